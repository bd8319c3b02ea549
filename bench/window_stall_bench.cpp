// How long the shell's main loop stands still while a page creates web view windows (of the running
// browser, in private, and on a data folder of their own, which starts and ends a browser), prints, clears
// its browsing data and closes windows, in real headless Chromium through the shell's own bridge (a table that
// grants the whole catalogue to local pages, as the granting test build does). A task on the loop that
// asks to run again 1 ms later keeps the longest gap between two of its runs beyond that millisecond: the
// longest stall of the loop. Meanwhile the page makes small calls (the window's title) one after another
// while each operation is in flight; their count, median and longest time are printed too.
// Options: --rounds N (3, the figures of each round are printed).

#include "../tests/e2e/bridge_e2e_fixture.h"
#include "../tests/e2e/process_memory.h"
#include "support/json_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orv::testing {
namespace {

// The operation `start()` (a promise), with small calls one after another until it has settled.
constexpr std::string_view meanwhile_script = R"JS(
(async (start) => {
  const internals = window.__FENRA_INTERNALS__;
  const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
  const started = performance.now();
  let done = false;
  let took = 0;
  const operation = outcome(start(internals)).finally(() => { done = true; took = performance.now() - started; });
  const small = [];
  while (!done) {
    const t = performance.now();
    await outcome(internals.invoke('plugin:window|title'));
    small.push(performance.now() - t);
  }
  const result = await operation;
  small.sort((a, b) => a - b);
  return { result, ms: took,
           small: { count: small.length, max: small[small.length - 1] || 0,
                    median: small[Math.floor(small.length / 2)] || 0 } };
})
)JS";

// A task on the loop that runs every millisecond and keeps the longest time beyond that between two runs.
class LoopGapTimer {
  public:
    explicit LoopGapTimer(platform::WindowSystem& system) : system_(system), state_(std::make_shared<State>()) {}
    ~LoopGapTimer() { state_->stop = true; }
    LoopGapTimer(const LoopGapTimer&) = delete;
    LoopGapTimer& operator=(const LoopGapTimer&) = delete;

    // On the loop.
    void start() {
        state_->last = std::chrono::steady_clock::now();
        schedule(system_, state_);
    }
    void reset() { state_->reset = true; }
    double longest_ms() const { return state_->longest_us.load() / 1000.0; }

  private:
    struct State {
        std::atomic<bool> stop{false};
        std::atomic<bool> reset{false};
        std::atomic<std::int64_t> longest_us{0};
        std::chrono::steady_clock::time_point last;
    };
    static void schedule(platform::WindowSystem& system, std::shared_ptr<State> state) {
        system.post_after(std::chrono::milliseconds(1), [&system, state] {
            if (state->stop)
                return;
            const auto now = std::chrono::steady_clock::now();
            const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now - state->last).count() - 1000;
            state->last = now;
            if (state->reset.exchange(false))
                state->longest_us = 0;
            else if (gap > state->longest_us)
                state->longest_us = gap;
            schedule(system, state);
        });
    }

    platform::WindowSystem& system_;
    std::shared_ptr<State> state_;
};

class WindowStallBench : public BridgeEngineTest {
  public:
    explicit WindowStallBench(int rounds) : rounds_(rounds) {}
    void TestBody() override {}

    int measure() {
        grant_every_command();
        int status = 1;
        run([&] { status = scenario(); });
        return status;
    }

  private:
    std::string evaluate_slow(const std::string& expression, const std::string& label = "main") {
        const std::string tag = "stall-" + std::to_string(++evaluations_);
        const std::string post = "window.ipc.postMessage(JSON.stringify({probe: '" + tag + "', value: ";
        on_loop([&] {
            webviews->run_script(label, "(async () => (" + expression + "))().then(v => " + post + "v})), e => " +
                                            post + "String(e)})));");
        });
        auto answer = wait_message([&](const PageMessage& m) { return json_at(m.text, "/probe") == tag; }, 120s);
        return answer ? json_at(answer->text, "/value") : "timeout";
    }

    // Runs `operation` (a function of the page's internals giving a promise) from window `main`'s page.
    bool step(const char* name, const std::string& operation) {
        on_loop([&] { timer_.reset(); });
        const std::string value = evaluate_slow("(" + std::string(meanwhile_script) + ")(" + operation + ")");
        const double stall = on_loop([&] { return timer_.longest_ms(); });
        if (json_at(value, "/result/error") != "<missing>" || value == "timeout") {
            std::fprintf(stderr, "%s failed: %s\n", name, value.c_str());
            return false;
        }
        std::printf("%-34s %8.1f ms  longest loop stall %7.1f ms  small calls %3s, median %6.1f ms, longest %7.1f ms\n",
                    name, std::atof(json_at(value, "/ms").c_str()), stall, json_at(value, "/small/count").c_str(),
                    std::atof(json_at(value, "/small/median").c_str()), std::atof(json_at(value, "/small/max").c_str()));
        return true;
    }

    int scenario() {
        const std::string page = "http://fenra.localhost/";
        add_initialization_script(std::string(stay_on_asset_pages));
        if (auto failed = open_window(local_settings())) {
            std::fprintf(stderr, "could not open the window: %s\n", failed->c_str());
            return 1;
        }
        if (!wait_loaded(page, "main", 30s)) {
            std::fprintf(stderr, "the local page did not load\n");
            return 1;
        }
        on_loop([&] { timer_.start(); });
        std::printf("Loop stalls of window and web view operations in headless Chromium %s\n",
                    engine->running_version().value_or("?").c_str());
        const auto invoke = [](const std::string& command, const std::string& args) {
            return "(i) => i.invoke(" + json_string(command) + ", " + args + ")";
        };
        for (int i = 1; i <= rounds_; ++i) {
            std::printf("round %d\n", i);
            const std::string label = "second" + std::to_string(i);
            const std::string in_private = "private" + std::to_string(i);
            if (!step("create_webview_window", invoke("plugin:webview|create_webview_window",
                                                      "{options: {label: '" + label + "', url: 'index.html'}}")) ||
                !step("create_webview_window (in-private)",
                      invoke("plugin:webview|create_webview_window",
                             "{options: {label: '" + in_private + "', url: 'index.html', incognito: true}}")) ||
                !step("print", invoke("plugin:webview|print", "{label: '" + label + "'}")) ||
                !step("clear_all_browsing_data", invoke("plugin:webview|clear_all_browsing_data", "{label: '" + label + "'}")) ||
                !step("webview_close", invoke("plugin:webview|webview_close", "{label: '" + label + "'}")) ||
                !step("destroy (window)", invoke("plugin:window|destroy", "{label: '" + label + "'}")) ||
                !step("destroy (in-private window)", invoke("plugin:window|destroy", "{label: '" + in_private + "'}")))
                return 1;
            // A window on a data folder of its own starts a browser of its own, which ends with the window.
            const std::string own = "own" + std::to_string(i);
            if (!step("create_webview_window (own browser)",
                      invoke("plugin:webview|create_webview_window",
                             "{options: {label: '" + own + "', url: 'index.html', dataDirectory: 'bench-" + own + "'}}")) ||
                !step("destroy (own browser)", invoke("plugin:window|destroy", "{label: '" + own + "'}")))
                return 1;
        }
        return 0;
    }

    int rounds_;
    int evaluations_ = 0;
    LoopGapTimer timer_{system};
};

} // namespace
} // namespace orv::testing

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--rounds" && value > 0)
            rounds = value;
        else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    orv::testing::WindowStallBench bench(rounds);
    return bench.measure();
}
