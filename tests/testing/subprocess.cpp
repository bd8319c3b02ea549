/*
 * Starts a child with posix_spawn, gathers its two output streams through pipes and returns them
 * with its exit code. The argument and environment strings are built first; then the child runs
 * while both pipes are read until they close, and only after that is it waited for. The call
 * blocks throughout, with no time limit.
 */
#include "testing/subprocess.h"

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

extern char** environ;

namespace orv::testing {

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    ProcessResult result;
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the started program; the dup2 copies made
    // below do not inherit the flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;

    std::string data_home;
    const bool own_data_home = std::ranges::none_of(
        extra_env, [](const std::string& entry) { return entry.starts_with("XDG_DATA_HOME="); });
    if (own_data_home) {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv-test-data-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            data_home = pattern;
    }
    // The entries given come first: the environment's first entry of a name is the one that counts.
    std::vector<std::string> env_storage(extra_env.begin(), extra_env.end());
    if (!data_home.empty())
        env_storage.push_back("XDG_DATA_HOME=" + data_home);
    for (char** e = environ; *e != nullptr; ++e)
        env_storage.emplace_back(*e);
    // These pointers refer into env_storage, so it must not grow from here on.
    std::vector<char*> envp;
    for (auto& e : env_storage)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end open, read would never report end of file and the loop
    // below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }

    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    // Both pipes are drained together, since a child blocked on a full stderr pipe would never
    // close stdout.
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal fails this test and keeps the exit code at -1.
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (!data_home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(data_home, ignored);
    }
    return result;
}

} // namespace orv::testing
