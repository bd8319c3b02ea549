#include "platform/gtk/task_queue.h"

#include <glib.h>

#include "support/fatal.h"

namespace orv::platform::gtk {

namespace {

using QueueRef = std::shared_ptr<TaskQueue>;

} // namespace

void TaskQueue::push(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return; // `task` is destroyed here, unrun
        }
        tasks_.push_back(std::move(task));
    }
    // The idle source keeps the queue alive until it has run; adding a source from another thread wakes
    // the main context up.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<QueueRef*>(data))->run_oldest();
            return G_SOURCE_REMOVE;
        },
        new QueueRef(shared_from_this()), [](gpointer data) { delete static_cast<QueueRef*>(data); });
}

void TaskQueue::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
    }
    // `dropped` is destroyed outside the lock: a task's destructor may post again.
}

bool TaskQueue::run_oldest() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
            return false;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    try {
        if (task) {
            task();
        }
    } catch (...) {
        // Nothing may unwind through GLib, and a loop that went on after a task failed half way would hide
        // the failure: it is the main thread's, and fatal.
        fatal_unhandled_exception();
    }
    return true;
}

} // namespace orv::platform::gtk
