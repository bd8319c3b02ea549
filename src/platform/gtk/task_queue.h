#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orv::platform::gtk {

// The tasks posted to the main thread. Each posted task adds one idle source to the default GLib main
// context, and each idle dispatch runs the oldest queued task, so the order is the order of posting
// whatever order GLib dispatches its sources in, and posted tasks still run inside nested loops (a modal
// dialog), as posted messages do in a native message loop.
class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
  public:
    using Task = std::function<void()>;

    // Safe from any thread. A task posted after `close` is destroyed without running.
    void push(Task task);
    // Destroys every queued task without running it and refuses later ones; whoever waits for a reply
    // from such a task sees its promise broken.
    void close();

  private:
    bool run_oldest();

    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool closed_ = false;
};

} // namespace orv::platform::gtk
