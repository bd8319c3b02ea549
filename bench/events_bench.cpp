// Events and channels in real headless Chromium: one emission to 1,000 listeners of one page (time from the
// emit call to the last callback, beside the same for a single listener), and a 10,000-message channel
// stream from the native side (messages per second, and how many arrived after a later one). All figures
// from this one run.

#include <algorithm>
#include <chrono>
#include <simdjson.h>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/e2e/engine_harness.h"
#include "json_numbers.h"
#include "percentile.h"
#include "bridge/page_channel.h"

namespace orv::testing {
namespace {

// Registers `count` listeners of event `name`, then emits it `rounds` times; each round's time runs from the
// emit call to the last callback. Resolves with the times in milliseconds.
constexpr std::string_view fan_out_script = R"JS(
(async (name, count, rounds) => {
  const internals = window.__FENRA_INTERNALS__;
  let heard = 0;
  let done = null;
  for (let i = 0; i < count; ++i) {
    const handler = internals.transformCallback(() => { if (++heard === count && done) done(); });
    await internals.invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler });
  }
  const times = [];
  for (let r = 0; r < rounds; ++r) {
    heard = 0;
    const all = new Promise((resolve) => { done = resolve; });
    const start = performance.now();
    internals.invoke('plugin:event|emit', { event: name, payload: { round: r } });
    await all;
    times.push(performance.now() - start);
  }
  return times;
})
)JS";

// The page side of the channel stream: counts messages and those that came after a later one, and posts a
// probe once the end has come and every message before it too (parked messages can arrive after the end).
constexpr std::string_view stream_receiver = R"JS(
((tag) => {
  let count = 0, late = 0, highest = -1, end = -1;
  const finish = () => {
    if (end >= 0 && count === end)
      window.ipc.postMessage(JSON.stringify({ probe: tag, count, late, end }));
  };
  return window.__FENRA_INTERNALS__.transformCallback((m) => {
    if (m.end) end = m.index;
    else {
      ++count;
      if (m.index < highest) ++late; else highest = m.index;
    }
    finish();
  });
})
)JS";

using orv::bench::json_numbers;
using orv::bench::percentile;

class EventsBench : public EngineHarness {
  public:
    EventsBench() { add_initialization_script(std::string(stay_on_asset_pages)); }
    void TestBody() override {}

    int measure() {
        int status = 1;
        run([&] { status = scenario(); });
        return status;
    }

  private:
    int scenario() {
        WindowSettings settings = main_settings();
        settings.url = WindowUrl{WindowUrl::Kind::App, "index.html"};
        if (auto failed = open_window(settings)) {
            std::fprintf(stderr, "could not open the window: %s\n", failed->c_str());
            return 1;
        }
        if (!wait_loaded("http://fenra.localhost/", 30s)) {
            std::fprintf(stderr, "the local page did not load\n");
            return 1;
        }
        // A few rounds first so that both series meet a warm engine.
        evaluate("(" + std::string(fan_out_script) + ")('warm', 10, 20)");
        const auto thousand = json_numbers(evaluate("(" + std::string(fan_out_script) + ")('many', 1000, 30)"));
        const auto single = json_numbers(evaluate("(" + std::string(fan_out_script) + ")('one', 1, 50)"));
        if (single.size() != 50 || thousand.size() != 30) {
            std::fprintf(stderr, "the emission rounds failed\n");
            return 1;
        }
        std::printf("Events in headless Chromium %s\n", engine->running_version().value_or("?").c_str());
        std::printf("emission, emit call to last callback (ms):  1 listener p50 %.3f p95 %.3f   "
                    "1,000 listeners p50 %.3f p95 %.3f   ratio p50 %.1f\n",
                    percentile(single, 0.5), percentile(single, 0.95), percentile(thousand, 0.5),
                    percentile(thousand, 0.95), percentile(thousand, 0.5) / std::max(percentile(single, 0.5), 1e-9));

        for (const auto& [label, every_large] : {std::pair{"small messages (40 bytes)", 0},
                                                  std::pair{"every 10th message 16 KiB", 10}}) {
            const std::string tag = "stream-" + std::to_string(every_large);
            const std::string callback = evaluate("(" + std::string(stream_receiver) + ")('" + tag + "')");
            const auto id = static_cast<CallbackId>(std::stoul(callback));
            constexpr int messages = 10000;
            const auto start = std::chrono::steady_clock::now();
            {
                const std::uint64_t document = on_loop([&] { return webviews->document_id("main").value_or(0); });
                PageChannel channel(*webviews, bridge->channel_data(),
                                    DataOwner{"main", "http://fenra.localhost", document}, id);
                for (int i = 0; i < messages; ++i) {
                    std::string json = (every_large != 0 && i % every_large == 0)
                                           ? "\"" + std::string(16384, 'x') + "\""
                                           : "{\"track\":" + std::to_string(i) + ",\"state\":\"playing\"}";
                    if (!channel.send(InvokePayload::from_json(std::move(json)))) {
                        std::fprintf(stderr, "a channel message could not be sent\n");
                        return 1;
                    }
                }
            }
            auto done = wait_message([&](const PageMessage& m) { return json_at(m.text, "/probe") == tag; }, 120s);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!done) {
                std::fprintf(stderr, "the stream did not end\n");
                return 1;
            }
            std::printf("channel stream, %s: %d messages in %.3f s = %.0f messages/s; received %s, "
                        "after a later one %s, end index %s\n",
                        label, messages, seconds, messages / seconds, json_at(done->text, "/count").c_str(),
                        json_at(done->text, "/late").c_str(), json_at(done->text, "/end").c_str());
        }
        return 0;
    }
};

} // namespace
} // namespace orv::testing

int main() {
    orv::testing::EventsBench bench;
    return bench.measure();
}
