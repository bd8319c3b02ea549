#include "platform/chromium/engine_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace orv::platform::chromium {

namespace {

constexpr int engine_read_fd = 3;  // the engine reads our messages here
constexpr int engine_write_fd = 4; // and writes its own here
constexpr int exec_error_fd = 5;   // close-on-exec: carries errno to the parent when exec fails
// Larger pipes let big DevTools messages through in fewer wake-ups; the kernel's default ceiling for
// unprivileged processes is 1 MiB, and a refusal only costs speed.
constexpr int preferred_pipe_size = 1 << 20;

void close_fd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
};

// Everything below runs in the forked child before exec, so it keeps to async-signal-safe calls: no
// allocation, no locks, only system calls on values prepared by the parent.
[[noreturn]] void run_child(const char* executable, char* const* argv, char* const* envp, int to_engine,
                            int from_engine, int dev_null, int error_fd, pid_t parent, int fd_limit) {
    auto report = [&error_fd](int code) {
        // The parent learns why the engine could not start; it reads end-of-file when exec succeeds.
        [[maybe_unused]] ssize_t ignored = write(error_fd, &code, sizeof code);
        _exit(127);
    };

    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP)
            std::signal(signal_number, SIG_DFL); // ignored signals would otherwise stay ignored across exec
    }
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        report(errno);
    if (getppid() != parent)
        _exit(127); // the parent died before the death signal was armed

    // Lift every descriptor we need above the target numbers first, so that no dup2 below overwrites a
    // source that happens to sit on 0 to 5.
    const int high_to_engine = fcntl(to_engine, F_DUPFD, 10);
    const int high_from_engine = fcntl(from_engine, F_DUPFD, 10);
    const int high_null = fcntl(dev_null, F_DUPFD, 10);
    const int high_error = fcntl(error_fd, F_DUPFD_CLOEXEC, 10);
    if (high_to_engine < 0 || high_from_engine < 0 || high_null < 0 || high_error < 0)
        report(errno);
    error_fd = high_error;
    if (dup2(high_null, STDIN_FILENO) < 0 || dup2(high_null, STDOUT_FILENO) < 0 ||
        dup2(high_null, STDERR_FILENO) < 0 || dup2(high_to_engine, engine_read_fd) < 0 ||
        dup2(high_from_engine, engine_write_fd) < 0 || dup2(high_error, exec_error_fd) < 0 ||
        fcntl(exec_error_fd, F_SETFD, FD_CLOEXEC) < 0)
        report(errno);
    error_fd = exec_error_fd;
    if (close_range(exec_error_fd + 1, ~0U, 0) != 0) {
        for (int fd = exec_error_fd + 1; fd < fd_limit; ++fd)
            close(fd);
    }
    execve(executable, argv, envp);
    report(errno);
    _exit(127);
}

int exit_code_of(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

Result<EngineProcess> EngineProcess::start(const std::string& executable,
                                           const std::vector<std::string>& args) {
    if (executable.empty())
        return fail("no engine executable given");

    std::vector<std::string> arg_storage;
    arg_storage.reserve(args.size() + 1);
    arg_storage.push_back(executable);
    arg_storage.insert(arg_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : arg_storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    Pipe to_engine;
    Pipe from_engine;
    Pipe exec_error;
    if (!to_engine.open() || !from_engine.open() || !exec_error.open())
        return fail(std::string("could not create the engine pipe: ") + std::strerror(errno));
    fcntl(to_engine.write, F_SETPIPE_SZ, preferred_pipe_size);
    fcntl(from_engine.read, F_SETPIPE_SZ, preferred_pipe_size);
    int dev_null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (dev_null < 0)
        return fail(std::string("could not open /dev/null: ") + std::strerror(errno));

    rlimit limit{};
    int fd_limit = 65536;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536)
        fd_limit = static_cast<int>(limit.rlim_cur);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
        run_child(executable.c_str(), argv.data(), environ, to_engine.read, from_engine.write, dev_null,
                  exec_error.write, parent, fd_limit);
    }
    const int fork_errno = errno;
    close_fd(dev_null);
    close_fd(to_engine.read);
    close_fd(from_engine.write);
    close_fd(exec_error.write);
    if (pid < 0)
        return fail(std::string("could not start the engine: ") + std::strerror(fork_errno));

    int child_errno = 0;
    ssize_t got = 0;
    do {
        got = read(exec_error.read, &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return fail("could not start the engine " + executable + ": " + std::strerror(child_errno));
    }

    EngineProcess process(pid, std::exchange(from_engine.read, -1), std::exchange(to_engine.write, -1));
    return process;
}

EngineProcess::EngineProcess(EngineProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), read_fd_(std::exchange(other.read_fd_, -1)),
      write_fd_(std::exchange(other.write_fd_, -1)), exit_status_(std::exchange(other.exit_status_, {})) {}

EngineProcess& EngineProcess::operator=(EngineProcess&& other) noexcept {
    if (this != &other) {
        terminate();
        pid_ = std::exchange(other.pid_, -1);
        read_fd_ = std::exchange(other.read_fd_, -1);
        write_fd_ = std::exchange(other.write_fd_, -1);
        exit_status_ = std::exchange(other.exit_status_, {});
    }
    return *this;
}

EngineProcess::~EngineProcess() {
    terminate();
}

bool EngineProcess::running() {
    return pid_ > 0 && !try_reap().has_value();
}

std::optional<int> EngineProcess::try_reap() {
    if (exit_status_ || pid_ <= 0)
        return exit_status_;
    // Look without reaping first: while the ended engine is an unreaped zombie its number stays reserved,
    // so its process group can be swept of helpers that outlived it without hitting anyone else.
    siginfo_t info{};
    int waited = 0;
    do {
        waited = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        exit_status_ = -1; // reaped by someone else (SIGCHLD ignored, or a foreign wait): it is gone
    } else if (info.si_pid == pid_) {
        kill(-pid_, SIGKILL);
        reap();
    }
    return exit_status_;
}

void EngineProcess::reap() {
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    exit_status_ = reaped == pid_ ? exit_code_of(status) : -1;
}

bool EngineProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (try_reap())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A pidfd turns the child's exit into a readable descriptor, so the wait is an event, not a spin.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    while (!try_reap()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            const timespec pause{0, 5'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return exit_status_.has_value();
}

void EngineProcess::close_pipe() {
    close_fd(read_fd_);
    close_fd(write_fd_);
}

void EngineProcess::kill_now() {
    if (pid_ <= 0 || exit_status_)
        return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
}

void EngineProcess::terminate(std::chrono::milliseconds grace) {
    close_pipe();
    if (pid_ <= 0 || try_reap())
        return;
    kill(pid_, SIGTERM);
    if (!wait_for_exit(grace)) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        reap();
    }
}

} // namespace orv::platform::chromium
