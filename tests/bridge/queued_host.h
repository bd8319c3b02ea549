#pragma once

#include "bridge/bridge_host.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv::testing {

// Stands for the native host of one web view, "main", for the steps of a call handler that run off the main
// thread: work posted for the main thread waits until the test runs it, the scripts run in the page are
// recorded, and the test can replace the page's document meanwhile.
class QueuedHost final : public BridgeHost {
  public:
    bool has_webview(const std::string& label) const override { return label == "main"; }
    std::optional<std::string> window_label(const std::string&) const override { return "main"; }
    std::optional<std::uint64_t> document_id(const std::string&) const override {
        std::lock_guard lock(mutex_);
        return document_;
    }
    void run_script(const std::string& label, std::string script) override {
        std::lock_guard lock(mutex_);
        scripts_.push_back(label + ": " + script);
    }
    bool post_to_main(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        posted_.notify_all();
        return true;
    }

    // Waits until work has been posted (30 s at most) and runs the first; false when none came.
    bool run_posted() {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty(); }))
                return false;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        return true;
    }
    // A new document in the page, as after a navigation.
    void next_document() {
        std::lock_guard lock(mutex_);
        ++document_;
    }
    std::vector<std::string> recorded_scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    std::uint64_t document_ = 1;
    std::vector<std::string> scripts_;
};

} // namespace orv::testing
