// The shell's page bridge under load in real headless Chromium, through the shell's own bridge with every
// catalogue command granted to local pages:
//   - 10,000 invokes started at once from one page (plugin:path|join, whose reply depends on the call's
//     argument): time, calls per second, and how many settled exactly once with their own value; by the IPC
//     scheme first, and at the end once more by message (the scheme made to fail);
//   - 100,000 events emitted from the native side to one page listener: time to the last arrival, events
//     per second, how many arrived and how many in emission order;
//   - 1,000 channel messages of 16 KiB, each parked and fetched by the page: time, how many were fetched
//     exactly once, and what is left parked;
//   - a soak: a page that reloads every second while calling and listening to events emitted every 50 ms,
//     for ten minutes (--soak-seconds N to change it, 0 to leave it out). Every 10 s it prints the resident
//     memory (VmRSS) of this process, which is the shell under test (window system, web view host, bridge
//     and routing run here; only Chromium runs in child processes), and beside it that of the engine's
//     processes; then first, last and largest, and the growth ratios.
// Options: --calls N, --events N, --parked N, --soak-seconds N.

#include "../tests/e2e/bridge_e2e_fixture.h"
#include "bridge/page_channel.h"
#include "platform/chromium/direct_route.h"
#include "json_numbers.h"
#include "support/json_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::testing {
namespace {

// Starts `count` path joins at once, each joining "call" and its own index, and resolves once all have
// settled with [milliseconds, settled exactly once, with their own value, with another value, rejected].
constexpr std::string_view concurrent_script = R"JS(
(async (count) => {
  const internals = window.__FENRA_INTERNALS__;
  const settled = new Uint32Array(count);
  let own = 0, other = 0, rejected = 0;
  const start = performance.now();
  const calls = [];
  for (let i = 0; i < count; ++i) {
    calls.push(internals.invoke('plugin:path|join', { paths: ['call', String(i)] }).then(
      (value) => { ++settled[i]; if (value === 'call/' + i) ++own; else ++other; },
      () => { ++settled[i]; ++rejected; }));
  }
  await Promise.all(calls);
  const time = performance.now() - start;
  let once = 0;
  for (const n of settled) once += n === 1 ? 1 : 0;
  return [time, once, own, other, rejected];
})
)JS";

// A listener of `event` that posts {probe: tag, count, ordered, distinct} once `expected` events came.
constexpr std::string_view listener_script = R"JS(
((event, expected, tag) => {
  const internals = window.__FENRA_INTERNALS__;
  const got = [];
  const handler = internals.transformCallback((e) => {
    got.push(e.payload);
    if (got.length !== expected) return;
    let ordered = 0;
    for (let i = 0; i < got.length; ++i) ordered += got[i] === i ? 1 : 0;
    window.ipc.postMessage(JSON.stringify({ probe: tag, count: got.length, ordered, distinct: new Set(got).size }));
  });
  return internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
})
)JS";

// A channel callback for `count` messages of `size` characters ("<index, six digits>:" and filling): posts
// {probe: tag, once, bad} once every index has arrived and the end too.
constexpr std::string_view parked_receiver = R"JS(
((count, size, tag) => {
  const seen = new Uint32Array(count);
  let received = 0, bad = 0, ended = false, posted = false;
  const finish = () => {
    if (posted || !ended || received < count) return;
    posted = true;
    let once = 0;
    for (const n of seen) once += n === 1 ? 1 : 0;
    window.ipc.postMessage(JSON.stringify({ probe: tag, once, bad, received }));
  };
  return window.__FENRA_INTERNALS__.transformCallback((m) => {
    if (m.end) ended = true;
    else if (m.index >= 0 && m.index < count) {
      ++seen[m.index];
      ++received;
      const head = String(m.index).padStart(6, '0') + ':';
      if (typeof m.message !== 'string' || m.message.length !== size || !m.message.startsWith(head)) ++bad;
    } else ++bad;
    finish();
  });
})
)JS";

// The soak page (the local page with "?soak"): listens to "soak-tick", keeps four chains of path joins
// going, and after a second posts what it did and reloads, leaving its last calls in flight.
constexpr std::string_view soak_page = R"JS(
if (location.search === '?soak') addEventListener('DOMContentLoaded', () => {
  const internals = window.__FENRA_INTERNALS__;
  let calls = 0, wrong = 0, failed = 0, heard = 0, reason = null;
  const failure = (what, e) => { ++failed; reason = reason || what + ': ' + String(e); };
  const handler = internals.transformCallback(() => { ++heard; });
  internals.invoke('plugin:event|listen', { event: 'soak-tick', target: { kind: 'Any' }, handler })
    .catch((e) => failure('listen', e));
  const chain = async (lane) => {
    for (let i = 0; ; ++i) {
      try {
        const value = await internals.invoke('plugin:path|join', { paths: ['soak', String(lane), String(i)] });
        if (value !== 'soak/' + lane + '/' + i) ++wrong;
      } catch (e) { failure('join', e); }
      ++calls;
    }
  };
  for (let lane = 0; lane < 4; ++lane) chain(lane);
  setTimeout(() => {
    window.ipc.postMessage(JSON.stringify({ probe: 'soak', calls, wrong, failed, heard, reason }));
    location.reload();
  }, 1000);
});
)JS";

std::string parked_text(int index, std::size_t size) {
    std::string head = std::to_string(index);
    head.insert(0, 6 - head.size(), '0');
    head += ':';
    return head + std::string(size - head.size(), 'p');
}

// VmRSS of process `pid` in KiB, from /proc/<pid>/status; 0 when it cannot be read.
long rss_kib(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// The processes below this one (the engine's browser, renderers and helpers): their VmRSS summed, in KiB,
// and how many there are.
std::pair<long, int> descendants_rss_kib() {
    long total = 0;
    int count = 0;
    for (pid_t pid : orv::platform::chromium::process_tree(getpid())) {
        if (pid == getpid())
            continue;
        total += rss_kib(pid);
        ++count;
    }
    return {total, count};
}

double mib(long kib) {
    return kib / 1024.0;
}

struct Options {
    int calls = 10000;
    int events = 100000;
    int parked = 1000;
    int soak_seconds = 600;
};

class LoadBench : public BridgeEngineTest {
  public:
    explicit LoadBench(Options options) : options_(options) {
        add_initialization_script(std::string(soak_page));
        grant_every_command();
    }
    void TestBody() override {}

    int measure() {
        int status = 1;
        run([&] { status = scenario(); });
        return status;
    }

  private:
    // Evaluates an expression that may take longer than evaluate() waits: its value is posted under a probe
    // of its own. The value's JSON text, or "timeout".
    std::string evaluate_slow(const std::string& expression, std::chrono::seconds timeout = 300s) {
        const std::string tag = "slow-" + std::to_string(++slow_);
        const std::string post = "window.ipc.postMessage(JSON.stringify({probe: '" + tag + "', value: ";
        on_loop([&] {
            webviews->run_script("main", "(async () => (" + expression + "))().then(v => " + post + "v})), e => " +
                                             post + "String(e)})));");
        });
        auto answer = wait_message([&](const PageMessage& m) { return json_at(m.text, "/probe") == tag; }, timeout);
        return answer ? json_at(answer->text, "/value") : "timeout";
    }

    std::optional<PageMessage> wait_probe(const std::string& tag, std::chrono::seconds timeout) {
        return wait_message([&](const PageMessage& m) { return json_at(m.text, "/probe") == tag; }, timeout);
    }

    static double seconds_since(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    bool concurrent_invokes(const char* route) {
        evaluate_slow("(" + std::string(concurrent_script) + ")(200)"); // warm-up
        const auto figures = orv::bench::json_numbers(
            evaluate_slow("(" + std::string(concurrent_script) + ")(" + std::to_string(options_.calls) + ")"));
        if (figures.size() != 5) {
            std::fprintf(stderr, "the concurrent invokes failed\n");
            return false;
        }
        const double seconds = figures[0] / 1000.0;
        std::printf("%d concurrent invokes (plugin:path|join) %s: all settled in %.3f s = %.0f calls/s; settled "
                    "exactly once %.0f, with their own value %.0f, another value %.0f, rejected %.0f\n",
                    options_.calls, route, seconds, seconds > 0 ? options_.calls / seconds : 0.0, figures[1], figures[2],
                    figures[3], figures[4]);
        return true;
    }

    bool events_to_one_listener() {
        const std::string listening = evaluate("(" + std::string(listener_script) + ")('load-tick', " +
                                               std::to_string(options_.events) + ", 'events-done')");
        if (listening.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "the listener was not registered: %s\n", listening.c_str());
            return false;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < options_.events; ++i) {
            if (!bridge->events().emit("load-tick", std::to_string(i))) {
                std::fprintf(stderr, "emission %d failed\n", i);
                return false;
            }
        }
        const double emitting = seconds_since(start);
        auto done = wait_probe("events-done", 600s);
        const double seconds = seconds_since(start);
        if (!done) {
            std::fprintf(stderr, "the events did not all arrive\n");
            return false;
        }
        std::printf("%d events to one listener: emit calls took %.3f s, last arrival after %.3f s = %.0f "
                    "events/s; arrived %s, in emission order %s, distinct %s\n",
                    options_.events, emitting, seconds, options_.events / seconds,
                    json_at(done->text, "/count").c_str(), json_at(done->text, "/ordered").c_str(),
                    json_at(done->text, "/distinct").c_str());
        return true;
    }

    bool parked_messages() {
        constexpr std::size_t size = 16 * 1024;
        const std::string callback =
            evaluate("(" + std::string(parked_receiver) + ")(" + std::to_string(options_.parked) + ", " +
                     std::to_string(size) + ", 'parked-done')");
        if (callback.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "no channel callback: %s\n", callback.c_str());
            return false;
        }
        const auto id = static_cast<CallbackId>(std::stoul(callback));
        const auto start = std::chrono::steady_clock::now();
        {
            const std::uint64_t document = on_loop([&] { return webviews->document_id("main").value_or(0); });
            PageChannel channel(*webviews, bridge->channel_data(), DataOwner{"main", "http://fenra.localhost", document},
                                id);
            for (int i = 0; i < options_.parked; ++i) {
                if (!channel.send(InvokePayload::from_json(json_string(parked_text(i, size))))) {
                    std::fprintf(stderr, "channel message %d could not be sent\n", i);
                    return false;
                }
            }
        }
        auto done = wait_probe("parked-done", 300s);
        const double seconds = seconds_since(start);
        if (!done) {
            std::fprintf(stderr, "the parked messages were not all fetched\n");
            return false;
        }
        std::printf("%d parked channel messages of 16 KiB: all fetched in %.3f s = %.0f messages/s; fetched "
                    "once %s, bad %s, left parked %zu\n",
                    options_.parked, seconds, options_.parked / seconds, json_at(done->text, "/once").c_str(),
                    json_at(done->text, "/bad").c_str(), bridge->channel_data().size());
        return true;
    }

    // Totals of the soak page's reports so far: reloads, calls, wrong values, failures, events heard.
    struct SoakTotals {
        long reloads = 0, calls = 0, wrong = 0, failed = 0, heard = 0;
        std::map<std::string, int> reasons; // the first failure of each document that had one
    };
    SoakTotals soak_totals() const {
        SoakTotals totals;
        for (const PageMessage& m : page_messages()) {
            if (json_at(m.text, "/probe") != "soak")
                continue;
            ++totals.reloads;
            totals.calls += std::atol(json_at(m.text, "/calls").c_str());
            totals.wrong += std::atol(json_at(m.text, "/wrong").c_str());
            totals.failed += std::atol(json_at(m.text, "/failed").c_str());
            totals.heard += std::atol(json_at(m.text, "/heard").c_str());
            if (const std::string reason = json_at(m.text, "/reason"); reason != "null" && reason != "<missing>")
                ++totals.reasons[reason];
        }
        return totals;
    }

    bool soak() {
        const std::string url = "http://fenra.localhost/?soak";
        const std::size_t before = page_messages().size();
        on_loop([&] { webviews->run_script("main", "location.href = " + json_string(url)); });
        if (!wait_loaded(url, "main", 30s, before)) {
            std::fprintf(stderr, "the soak page did not load\n");
            return false;
        }
        std::atomic<bool> stop{false};
        std::atomic<long> emitted{0};
        std::thread emitter([&] {
            while (!stop) {
                if (bridge->events().emit("soak-tick", std::to_string(emitted.load())))
                    ++emitted;
                std::this_thread::sleep_for(50ms);
            }
        });

        std::printf("soak: the local page reloads every second while calling (4 chains of plugin:path|join) and "
                    "listening (an event every 50 ms), %d s\n",
                    options_.soak_seconds);
        std::printf("%7s %14s %14s %8s %9s %10s %7s\n", "time s", "shell RSS KiB", "engine RSS MiB", "procs",
                    "reloads", "calls", "heard");
        std::vector<long> curve;
        const auto start = std::chrono::steady_clock::now();
        for (int tick = 0;; ++tick) {
            const auto at = start + std::chrono::seconds(10 * tick);
            std::this_thread::sleep_until(at);
            const long shell = rss_kib(getpid());
            const auto [engine, processes] = descendants_rss_kib();
            const SoakTotals totals = soak_totals();
            curve.push_back(shell);
            std::printf("%7d %14ld %14.1f %8d %9ld %10ld %7ld\n", 10 * tick, shell, mib(engine), processes,
                        totals.reloads, totals.calls, totals.heard);
            std::fflush(stdout);
            if (10 * tick >= options_.soak_seconds)
                break;
        }
        stop = true;
        emitter.join();

        const SoakTotals totals = soak_totals();
        const long first = curve.front();
        const long last = curve.back();
        const long largest = *std::max_element(curve.begin(), curve.end());
        // After the first minute the engine and the allocator have settled; growth from there is what a
        // leak would show.
        const long settled = curve[std::min<std::size_t>(6, curve.size() - 1)];
        std::printf("shell RSS: first %ld KiB, last %ld KiB, max %ld KiB; growth last/first %.3f, "
                    "last/(at 60 s) %.3f\n",
                    first, last, largest, first > 0 ? double(last) / first : 0.0,
                    settled > 0 ? double(last) / settled : 0.0);
        std::printf("soak totals: %ld reloads, %ld calls (wrong value %ld, failed %ld), %ld events emitted, %ld "
                    "heard; parked entries left %zu, listener registrations left %zu\n",
                    totals.reloads, totals.calls, totals.wrong, totals.failed, emitted.load(), totals.heard,
                    bridge->channel_data().size(), bridge->events().registration_count());
        for (const auto& [reason, documents] : totals.reasons)
            std::printf("  failure in %d documents: %s\n", documents, reason.c_str());
        return true;
    }

    int scenario() {
        if (auto failed = open_window(local_settings())) {
            std::fprintf(stderr, "could not open the window: %s\n", failed->c_str());
            return 1;
        }
        if (!wait_loaded("http://fenra.localhost/", "main", 30s)) {
            std::fprintf(stderr, "the local page did not load\n");
            return 1;
        }
        std::printf("Bridge load in headless Chromium %s\n", engine->running_version().value_or("?").c_str());
        if ((options_.calls > 0 && !concurrent_invokes("by the IPC scheme")) || (options_.events > 0 && !events_to_one_listener()) ||
            (options_.parked > 0 && !parked_messages()) || (options_.soak_seconds > 0 && !soak()))
            return 1;
        if (options_.calls > 0) {
            // Last, since it lasts: the scheme made to fail, so that the page's first call moves it to the
            // message route, where every reply is a script run in the page.
            const std::size_t before = page_messages().size();
            on_loop([&] { webviews->run_script("main", "location.href = 'http://fenra.localhost/'"); });
            if (!wait_loaded("http://fenra.localhost/", "main", 30s, before)) {
                std::fprintf(stderr, "the local page did not load again\n");
                return 1;
            }
            fail_scheme_requests(SchemeFailure::UnreadableBody);
            if (evaluate("window.__FENRA_INTERNALS__.invoke('plugin:path|join', {paths: ['a', 'b']})") != "\"a/b\"" ||
                !concurrent_invokes("by message"))
                return 1;
        }
        return 0;
    }

    Options options_;
    int slow_ = 0;
};

} // namespace
} // namespace orv::testing

int main(int argc, char** argv) {
    orv::testing::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--calls")
            options.calls = value;
        else if (name == "--events")
            options.events = value;
        else if (name == "--parked")
            options.parked = value;
        else if (name == "--soak-seconds")
            options.soak_seconds = value;
        else {
            std::fprintf(stderr, "usage: %s [--calls N] [--events N] [--parked N] [--soak-seconds N]\n", argv[0]);
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    orv::testing::LoadBench bench(options);
    return bench.measure();
}
