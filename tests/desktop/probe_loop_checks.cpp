#include "probe_loop_checks.h"

#include "platform/main_thread.h"
#include "platform/window_system.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::probe {

namespace {

using platform::WindowSystem;

int failures = 0;

void expect(bool condition, const std::string& what) {
    if (!condition) {
        std::fprintf(stderr, "loop check failed: %s\n", what.c_str());
        ++failures;
    }
}

// Tasks posted before the loop runs wait for it, and run after the start callback.
void check_start_order(WindowSystem& system) {
    std::vector<std::string> order;
    system.post([&] { order.push_back("posted before run"); });
    system.run([&] {
        order.push_back("started");
        system.post([&] {
            order.push_back("posted from the start callback");
            system.quit();
        });
    });
    expect(order ==
               std::vector<std::string>{"started", "posted before run", "posted from the start callback"},
           "the start callback runs first, then posted tasks in posting order");
}

// Tasks from a worker and from the main thread each run in the order they were posted, a task posted
// from inside a task runs after those already queued, and none is lost.
void check_posting_order(WindowSystem& system) {
    constexpr int per_poster = 20000;
    std::vector<int> from_worker;
    std::vector<int> from_main;
    std::vector<std::string> nested;
    std::atomic<bool> worker_off_main{true};
    std::thread worker;
    system.run([&] {
        expect(system.on_main_thread(), "the start callback runs on the main thread");
        // The main thread's tasks are queued before the worker starts, so the worker's first round trip
        // comes after all of them, and its second one after what they posted in turn.
        for (int i = 0; i < per_poster; ++i) {
            system.post([&, i] { from_main.push_back(i); });
        }
        system.post([&] {
            nested.push_back("first");
            system.post([&] { nested.push_back("posted inside first"); });
        });
        system.post([&] { nested.push_back("second"); });
        worker = std::thread([&] {
            worker_off_main = !system.on_main_thread();
            for (int i = 0; i < per_poster; ++i) {
                system.post([&, i] { from_worker.push_back(i); });
            }
            // Waits for every earlier task: they are ahead of this one in the queue.
            auto seen = platform::run_on_main(system, [&] { return from_worker.size(); });
            expect(seen && *seen == per_poster, "a reply from the main thread comes after the earlier tasks");
            (void)platform::run_on_main(system, [] { return 0; });
            system.quit(); // from the worker thread
        });
    });
    worker.join();
    expect(worker_off_main, "a worker thread is not the main thread");
    bool in_order = from_worker.size() == per_poster && from_main.size() == per_poster;
    for (int i = 0; in_order && i < per_poster; ++i) {
        in_order = from_worker[i] == i && from_main[i] == i;
    }
    expect(in_order, "every task ran once, in posting order");
    expect(nested == std::vector<std::string>{"first", "second", "posted inside first"},
           "a task posted from a task runs after the tasks already queued");
}

// A watched descriptor reports reading, writing and hang-up on the main thread, its interest can
// change, and a watch removed from inside its own callback is not called again.
void check_fd_watches(WindowSystem& system) {
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) {
        expect(false, "a pipe for the descriptor checks");
        return;
    }
    std::string received;
    bool saw_hangup = false;
    bool on_main = true;
    int writable_calls = 0;
    std::uint64_t reader = 0;
    std::uint64_t writer = 0;
    std::thread worker;
    system.run([&] {
        reader = system.watch_fd(fds[0], WindowSystem::FdInterest::Read, [&](WindowSystem::FdReady ready) {
            on_main = on_main && system.on_main_thread();
            if (ready.readable) {
                char buffer[64];
                const auto n = read(fds[0], buffer, sizeof buffer);
                if (n > 0) {
                    received.append(buffer, static_cast<std::size_t>(n));
                    return;
                }
            }
            saw_hangup = saw_hangup || ready.hangup;
            if (ready.hangup || ready.readable) { // readable with nothing to read: the writer has gone
                system.unwatch_fd(reader);
                system.quit();
            }
        });
        // The write end: first only read interest (nothing to report), then write interest, once.
        writer = system.watch_fd(fds[1], WindowSystem::FdInterest::Read, [&](WindowSystem::FdReady ready) {
            if (ready.writable) {
                ++writable_calls;
                system.unwatch_fd(writer);
                worker = std::thread([&] {
                    const std::string text = "from a worker";
                    expect(write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()),
                           "writing to the pipe");
                    close(fds[1]);
                });
            }
        });
        expect(reader != 0 && writer != 0, "watching descriptors");
        system.set_fd_interest(writer, WindowSystem::FdInterest::ReadWrite);
    });
    if (worker.joinable()) {
        worker.join();
    }
    close(fds[0]);
    expect(received == "from a worker", "the data written by the worker arrives through the watch");
    expect(saw_hangup, "the watch reports the hang-up once the writer has closed");
    expect(writable_calls == 1, "a watch removed inside its callback is not called again");
    expect(on_main, "descriptor callbacks run on the main thread");
}

// A quit from the start callback ends the loop at once.
void check_quit_from_start(WindowSystem& system) {
    bool started = false;
    system.run([&] {
        started = true;
        system.quit();
    });
    expect(started, "run returns after a quit from the start callback");
}

} // namespace

int check_loop() {
    // Only the process's main thread may make the window system, even with a display at hand.
    std::optional<std::string> refused;
    std::thread([&] {
        auto elsewhere = platform::make_window_system();
        if (!elsewhere)
            refused = elsewhere.error().message;
    }).join();
    expect(refused == std::string(platform::loop_off_main_thread_message),
           "the window system refuses to be made off the main thread");
    std::future<void> dropped;
    {
        auto system = platform::make_window_system();
        if (!system) {
            std::fprintf(stderr, "window_probe: %s\n", system.error().message.c_str());
            return 1;
        }
        check_start_order(**system);
        check_posting_order(**system);
        check_quit_from_start(**system);
        check_fd_watches(**system);
        // A task still queued when the system goes is destroyed unrun, so a waiter is not left hanging.
        auto reply = std::make_shared<std::promise<void>>();
        dropped = reply->get_future();
        (*system)->post([reply] { reply->set_value(); });
    }
    bool broken = false;
    try {
        dropped.get();
    } catch (const std::future_error&) {
        broken = true;
    }
    expect(broken, "a task queued when the system is destroyed is dropped unrun");
    if (failures == 0) {
        std::printf("loop checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}

} // namespace orv::probe
