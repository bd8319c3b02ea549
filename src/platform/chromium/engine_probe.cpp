/*
 * Runs a browser executable with `--version` and picks the version number out of what it prints.
 * `probe_engine_version` hands the launch to `version_output`, which reads the child's standard
 * output through a pipe until it ends, then reaps the child, and searches the text word by word.
 * One deadline covers both the reading and the wait for the exit, and the calling thread blocks
 * meanwhile. Failures of any kind come back as an empty optional, without a reason.
 */
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/chromium/chromium_engine.h"
#include "platform/chromium/engine_discovery.h"

namespace orv::platform::chromium {

namespace {

constexpr auto probe_timeout = std::chrono::seconds(10);
constexpr std::size_t output_limit = 4096;

// Runs `executable --version` and returns what it printed on its standard output, or nothing when it
// could not start, did not end in time or failed.
std::optional<std::string> version_output(const std::string& executable, char* const* environment) {
    int out[2];
    // Close-on-exec keeps both original pipe ends out of the child; the copy that dup2 puts on
    // descriptor 1 does not inherit the flag and so survives the exec.
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = executable;
    std::string flag = "--version";
    char* argv[] = {program.data(), flag.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before reading, or the pipe would never report
    // end-of-file.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + probe_timeout;
    bool finished = false;
    // Output that reaches the limit leaves `finished` false: after eight full reads of 512 bytes
    // the size is 4096, the loop stops, and the child is killed and its output dropped.
    while (!finished && output.size() < output_limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Also keeps a negative timeout from poll, which would take it as waiting without end.
        if (left.count() <= 0)
            break;
        pollfd fd{out[0], POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            finished = true;
        else
            output.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);

    int status = 0;
    if (!finished) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    // The output has ended; the process follows at once, but is given the rest of the time to do so.
    while (true) {
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid)
            break;
        // An interrupted wait goes on to the deadline check below; other errors mean that no exit
        // status can be had.
        if (reaped < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        usleep(10'000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

} // namespace

std::optional<std::string> probe_engine_version(const std::string& executable, char* const* environment) {
    const auto output = version_output(executable, environment);
    if (!output)
        return std::nullopt;
    // "Chromium 156.0.8078.149 built on Debian GNU/Linux 12 (bookworm)": the first word that is a
    // four-part version.
    std::string_view rest = *output;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        // The last word may have no blank after it: npos is then cut down to the length of what
        // remains.
        const std::size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        if (parse_engine_version(word) && word.find('/') == std::string_view::npos)
            return std::string(word);
    }
    return std::nullopt;
}

} // namespace orv::platform::chromium
