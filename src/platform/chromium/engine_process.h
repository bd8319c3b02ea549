#pragma once

#include "support/error.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::platform::chromium {

// The engine's browser process, started with the DevTools pipe on its fds 3 (it reads our messages) and
// 4 (it writes its own). The caller passes `--remote-debugging-pipe` among the arguments; this class only
// lays out the descriptors.
//
// In the child only fds 0 to 4 stay open: 0 reads /dev/null, 1 and 2 write to /dev/null (the engine's
// console chatter never reaches our output), 3 and 4 are the pipe. Our ends of the pipe are close-on-exec,
// so no other child we start inherits them. The child is started with fork and exec rather than
// posix_spawn because it needs prctl(PR_SET_PDEATHSIG, SIGKILL): if this process dies without ending the
// engine (a crash, SIGKILL), the kernel kills the engine too instead of leaving it running. That signal is
// tied to the thread that forked, so start the engine from a thread that lives as long as the process
// (the main thread). The engine also gets its own process group, so that a terminal's Ctrl+C reaches
// only us (we then end it in order), and so that a forced end can take its helper processes with it.
//
// Move-only. Destroying a running engine terminates it with the default grace period.
class EngineProcess {
  public:
    static constexpr std::chrono::milliseconds default_grace{3000};

    static Result<EngineProcess> start(const std::string& executable, const std::vector<std::string>& args);

    EngineProcess(EngineProcess&& other) noexcept;
    EngineProcess& operator=(EngineProcess&& other) noexcept;
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess();

    pid_t pid() const { return pid_; }
    // Our ends of the pipe (close-on-exec): we read the engine's messages from read_fd() and write ours to
    // write_fd(). They are -1 once terminate() has run. The read end reaching end-of-file is the first
    // sign that the engine has ended.
    int read_fd() const { return read_fd_; }
    int write_fd() const { return write_fd_; }

    // Whether the process has not been reaped yet (reaps it when it has just ended).
    bool running();
    // Reaps the process if it has ended, without waiting: its exit code, or 128 plus the signal number
    // that ended it (-1 when someone else reaped it). Reaping also kills what is left of its process
    // group. Once reaped, the same value is returned on every later call.
    std::optional<int> try_reap();
    // Waits up to `timeout` for the process to end by itself and reaps it; whether it has ended.
    bool wait_for_exit(std::chrono::milliseconds timeout);

    // Kills the engine and its helpers at once (SIGKILL to its process group; a stopped process dies too),
    // leaving our pipe ends open so that their reader sees the end as with any other death.
    void kill_now();

    // Ends the engine: closes our pipe ends, sends SIGTERM, waits up to `grace` for it to exit, else kills
    // its whole process group with SIGKILL, and reaps it. Safe to call more than once.
    void terminate(std::chrono::milliseconds grace = default_grace);

  private:
    EngineProcess(pid_t pid, int read_fd, int write_fd) : pid_(pid), read_fd_(read_fd), write_fd_(write_fd) {}
    void close_pipe();
    void reap();

    pid_t pid_ = -1;
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::optional<int> exit_status_;
};

} // namespace orv::platform::chromium
