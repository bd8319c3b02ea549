#pragma once

// What a large call costs the process that runs the shell (the whole-system tests and benches run the host
// in their own process): its memory from /proc/self/status, and how late the main loop runs a task posted
// to it while the call is under way.

#include "platform/window_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orv::testing {

struct ProcessMemory {
    std::uint64_t rss = 0;  // VmRSS, bytes
    std::uint64_t peak = 0; // VmHWM, bytes: the most resident since the start or the last reset
};

inline ProcessMemory process_memory() {
    ProcessMemory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        const auto kib = [&](std::string_view name) {
            return std::stoull(line.substr(name.size())) * 1024;
        };
        if (line.starts_with("VmRSS:"))
            memory.rss = kib("VmRSS:");
        else if (line.starts_with("VmHWM:"))
            memory.peak = kib("VmHWM:");
    }
    return memory;
}

// Sets the peak back to what is resident now ("5" to clear_refs), so that the peak read later is the most
// a run in between held. False where the kernel does not allow it; the peak is then the process's.
inline bool reset_memory_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Posts a task to the loop every `interval` from a thread of its own and keeps the longest time one waited
// before it ran: how long the loop stood still while something else had it.
class LoopStallProbe {
  public:
    LoopStallProbe(platform::WindowSystem& system, std::chrono::milliseconds interval = std::chrono::milliseconds(5))
        : state_(std::make_shared<State>()) {
        thread_ = std::thread([this, &system, interval, state = state_] {
            while (!state->stop) {
                const auto posted = std::chrono::steady_clock::now();
                state->outstanding++;
                system.post([state, posted] {
                    const auto waited = std::chrono::steady_clock::now() - posted;
                    std::lock_guard lock(state->mutex);
                    state->longest = std::max(state->longest, waited);
                    state->ran++;
                    state->outstanding--;
                });
                // One task at a time: a stalled loop is measured by the task that waits, not by a pile.
                while (!state->stop && state->outstanding > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::this_thread::sleep_for(interval);
            }
        });
    }
    ~LoopStallProbe() { stop(); }
    LoopStallProbe(const LoopStallProbe&) = delete;
    LoopStallProbe& operator=(const LoopStallProbe&) = delete;

    void stop() {
        state_->stop = true;
        if (thread_.joinable())
            thread_.join();
    }
    // The longest wait of a task that ran, in milliseconds.
    double longest_ms() const {
        std::lock_guard lock(state_->mutex);
        return std::chrono::duration<double, std::milli>(state_->longest).count();
    }
    std::uint64_t ran() const {
        std::lock_guard lock(state_->mutex);
        return state_->ran;
    }

  private:
    struct State {
        std::atomic<bool> stop{false};
        std::atomic<int> outstanding{0};
        mutable std::mutex mutex;
        std::chrono::steady_clock::duration longest{};
        std::uint64_t ran = 0;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

inline double mib(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace orv::testing
