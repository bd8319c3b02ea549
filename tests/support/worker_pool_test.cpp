#include "support/worker_pool.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;

// A gate that jobs wait at until the test opens it (or a generous time passes, so that a fault shows as a
// failed expectation instead of a hung test).
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(WorkerPool, OneThreadRunsJobsInSubmissionOrderOffTheCallingThread) {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> runners;
    {
        WorkerPool pool(1);
        for (int i = 0; i < 200; ++i) {
            pool.submit([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
                runners.push_back(std::this_thread::get_id());
            });
        }
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    for (const std::thread::id& runner : runners) {
        EXPECT_NE(runner, std::this_thread::get_id());
        EXPECT_EQ(runner, runners.front());
    }
}

// The destructor lets the threads finish every queued job: both threads are held at a gate while the pool
// is destroyed, with fifty jobs still waiting behind them.
TEST(WorkerPool, JobsQueuedAtDestructionStillRun) {
    Gate gate;
    std::mutex mutex;
    int ran = 0;
    int held = 0;
    std::thread opener;
    {
        WorkerPool pool(2);
        for (int i = 0; i < 2; ++i) {
            pool.submit([&] {
                const bool opened = gate.wait();
                std::lock_guard lock(mutex);
                held += opened ? 1 : 0;
                ++ran;
            });
        }
        for (int i = 0; i < 50; ++i) {
            pool.submit([&] {
                std::lock_guard lock(mutex);
                ++ran;
            });
        }
        opener = std::thread([&] {
            std::this_thread::sleep_for(200ms);
            gate.open();
        });
    }
    opener.join();
    EXPECT_EQ(held, 2);
    EXPECT_EQ(ran, 52);
}

// With two threads two jobs run at once: each waits for the other to have started, which one thread
// could never satisfy.
TEST(WorkerPool, TwoThreadsRunTwoJobsAtOnce) {
    Gate first_started;
    Gate second_started;
    bool first_saw_second = false;
    bool second_saw_first = false;
    {
        WorkerPool pool(2);
        pool.submit([&] {
            first_started.open();
            first_saw_second = second_started.wait();
        });
        pool.submit([&] {
            second_started.open();
            second_saw_first = first_started.wait();
        });
    }
    EXPECT_TRUE(first_saw_second);
    EXPECT_TRUE(second_saw_first);
}

TEST(WorkerPool, ZeroThreadsMeansOne) {
    bool ran = false;
    {
        WorkerPool pool(0);
        pool.submit([&] { ran = true; });
    }
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace orv
