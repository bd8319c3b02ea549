#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace orv {

// A small fixed set of threads that run submitted jobs in submission order (several at once when there is
// more than one thread). Jobs still queued when the pool is destroyed are run before the threads end.
// A job that throws ends the process with the fatal report, which names the thread `thread_name`.
class WorkerPool {
  public:
    static constexpr std::string_view thread_name = "orv worker";

    explicit WorkerPool(std::size_t threads = 2);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace orv
