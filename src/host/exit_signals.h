#pragma once

#include "platform/window_system.h"
#include "support/error.h"

#include <functional>
#include <memory>

namespace orv {

// SIGTERM (a logout, a service manager) and SIGINT (Ctrl+C in a terminal) end the shell the way its last
// window closing does: the loop ends, the windows and the engine go, and the process exits with status 0. The
// signal handler only writes a byte to a pipe; the window system's loop reads it and calls `on_signal` on the
// main thread. One watcher per process; the signals get their default handling back when it goes.
class ExitSignals {
  public:
    static Result<std::unique_ptr<ExitSignals>> watch(platform::WindowSystem& system, std::function<void()> on_signal);
    ~ExitSignals();
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

  private:
    ExitSignals() = default;

    platform::WindowSystem* system_ = nullptr;
    std::uint64_t watch_ = 0;
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::function<void()> on_signal_;
};

} // namespace orv
