/*
 * Carries SIGTERM and SIGINT out of signal context into the window system's loop through a pipe.
 * The loop gets the read end first; only then is the write end published in signal_pipe and the
 * handler installed. The destructor puts the default handling back before it takes the pipe apart.
 * The handler and the loop callback share only the pipe.
 */
#include "host/exit_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orv {

namespace {

std::atomic<int> signal_pipe{-1};

void on_exit_signal(int) {
    const int saved = errno;
    const char byte = 1;
    // A negative value means no watcher is active, and the byte is dropped. A failed write is
    // ignored, since a full pipe already holds bytes that will wake the loop.
    if (const int fd = signal_pipe.load(); fd >= 0)
        (void)!write(fd, &byte, 1);
    errno = saved;
}

constexpr int exit_signals[] = {SIGTERM, SIGINT};

} // namespace

Result<std::unique_ptr<ExitSignals>> ExitSignals::watch(platform::WindowSystem& system, std::function<void()> on_signal) {
    std::unique_ptr<ExitSignals> watcher(new ExitSignals());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    // Stored at once, so that on a later failure the destructor closes both ends.
    watcher->read_fd_ = fds[0];
    watcher->write_fd_ = fds[1];
    watcher->system_ = &system;
    watcher->on_signal_ = std::move(on_signal);
    ExitSignals* self = watcher.get();
    watcher->watch_ = system.watch_fd(fds[0], platform::WindowSystem::FdInterest::Read,
                                      [self](platform::WindowSystem::FdReady) {
                                          char bytes[64];
                                          bool signalled = false;
                                          // Reads until the non-blocking pipe is empty, so signals
                                          // that pile up before the loop runs give one call.
                                          while (read(self->read_fd_, bytes, sizeof bytes) > 0)
                                              signalled = true;
                                          if (signalled && self->on_signal_)
                                              self->on_signal_();
                                      });
    if (watcher->watch_ == 0)
        return fail("the window system cannot watch the signal pipe");
    signal_pipe.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : exit_signals)
        sigaction(signal, &action, nullptr);
    return watcher;
}

ExitSignals::~ExitSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : exit_signals)
        sigaction(signal, &action, nullptr);
    // Cleared before the close below, so that a later load cannot yield a closed descriptor.
    signal_pipe.store(-1);
    if (watch_ != 0 && system_ != nullptr)
        system_->unwatch_fd(watch_);
    if (read_fd_ >= 0)
        close(read_fd_);
    if (write_fd_ >= 0)
        close(write_fd_);
}

} // namespace orv
