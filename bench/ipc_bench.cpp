// Round trips of page calls in real headless Chromium, measured in the page with performance.now(): a trivial
// granted command by invoke over the IPC scheme, and a 1 MiB ArrayBuffer echoed by a command (large bodies
// take the engine's direct route; the bench prints how many calls did), each beside
// the floor that the engine's request interception sets: a raw fetch of the same shape, answered at once by
// the scheme handler with a canned reply (or its own body, for the echo). The two kinds of call alternate,
// so both see the same engine state. Prints p50 and p95 of each and the ratios, all from this one run.
// Then 10,000 calls started at once, three ways: trivial invokes, floor fetches of the same shape, and floor
// fetches that need no preflight; each prints calls per second and its ratio to 2,000 calls/s (10,000 in 5 s).

#include "../tests/e2e/engine_harness.h"
#include "floor_response.h"
#include "json_numbers.h"
#include "percentile.h"
#include "bridge/channel_queue.h"
#include "bridge/commands/app_module.h"
#include "bridge/ipc_scheme.h"
#include "bridge/module_registry.h"
#include "bridge/routing.h"
#include "platform/chromium/chromium_webview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <simdjson.h>
#include <string>
#include <vector>

namespace orv::testing {
namespace {

constexpr std::string_view main_window[] = {"main"};
constexpr AccessEntry local_main[] = {{OriginKind::Local, {}, main_window, {}, std::nullopt}};
constexpr CommandGrants bench_allowed[] = {
    {"plugin:app|version", local_main},
    {"plugin:bench|echo", local_main},
};
const AccessTable bench_table(bench_allowed, {}, {}, {}, false, {});

// The module "bench": echo replies with the payload as it came.
CommandModule bench_module() {
    return CommandModule{"bench", [](Call& call) {
                             if (call.message.command != "echo")
                                 return false;
                             call.reply(InvokeReply::success(call.message.payload));
                             return true;
                         }};
}

using orv::bench::floor_response;

// Runs `pairs` rounds in the page; each round makes one invoke and one raw fetch, in alternating order, and
// records both durations in milliseconds: the trivial command when `bytes` is 0, else an echo of an
// ArrayBuffer of that many bytes. The result: [[invoke...], [floor...]].
constexpr std::string_view measure_script = R"JS(
(async (pairs, bytes) => {
  const internals = window.__FENRA_INTERNALS__;
  const big = bytes > 0;
  const payload = big ? new ArrayBuffer(bytes) : undefined;
  if (big) new Uint8Array(payload).fill(7);
  const headers = {
    'Content-Type': big ? 'application/octet-stream' : 'application/json',
    'Fenra-Callback': '1', 'Fenra-Error': '2', 'Fenra-Invoke-Key': 'not-the-key',
  };
  const check = (value) => {
    if (big ? !(value instanceof ArrayBuffer) || value.byteLength !== bytes : value === undefined)
      throw new Error('unexpected reply');
  };
  const viaInvoke = async () => {
    const start = performance.now();
    const value = big ? await internals.invoke('plugin:bench|echo', payload)
                      : await internals.invoke('plugin:app|version');
    const time = performance.now() - start;
    check(value);
    return time;
  };
  const viaFetch = async () => {
    const start = performance.now();
    const response = await fetch(big ? 'http://ipc.localhost/floor-echo' : 'http://ipc.localhost/floor',
                                 { method: 'POST', body: big ? payload : '{}', headers });
    const value = big ? await response.arrayBuffer() : await response.json();
    const time = performance.now() - start;
    if (!big && value !== null) throw new Error('unexpected floor reply');
    if (big) check(value);
    return time;
  };
  const invoked = [];
  const floor = [];
  for (let i = 0; i < pairs; ++i) {
    if (i % 2 === 0) {
      invoked.push(await viaInvoke());
      floor.push(await viaFetch());
    } else {
      floor.push(await viaFetch());
      invoked.push(await viaInvoke());
    }
  }
  return [invoked, floor];
})
)JS";

// Starts `count` invokes of the trivial command (or, for the floor, raw fetches of the same shape) all at
// once and waits until every one has settled. Resolves with [milliseconds, fulfilled, failed].
constexpr std::string_view concurrent_script = R"JS(
(async (count, floor) => {
  const internals = window.__FENRA_INTERNALS__;
  const headers = {
    'Content-Type': 'application/json',
    'Fenra-Callback': '1', 'Fenra-Error': '2', 'Fenra-Invoke-Key': 'not-the-key',
  };
  const one = floor === 'simple'
    ? () => fetch('http://ipc.localhost/floor', { method: 'POST', body: '{}' }).then((r) => r.json())
    : floor
    ? () => fetch('http://ipc.localhost/floor', { method: 'POST', body: '{}', headers }).then((r) => r.json())
    : () => internals.invoke('plugin:app|version');
  const start = performance.now();
  const calls = [];
  for (let i = 0; i < count; ++i) calls.push(one());
  const settled = await Promise.allSettled(calls);
  const time = performance.now() - start;
  const fulfilled = settled.filter((s) => s.status === 'fulfilled').length;
  return [time, fulfilled, count - fulfilled];
})
)JS";

using orv::bench::percentile;

class IpcBench : public EngineHarness {
  public:
    IpcBench()
        : router_([this](std::string_view candidate) { return builder.invoke_key.matches(candidate); },
                  bench_table, modules_, *webviews),
          scheme_(*webviews, router_) {
        modules_.add(channel_module(queue_));
        modules_.add(app_module(context));
        modules_.add(bench_module());
        add_initialization_script(std::string(stay_on_asset_pages));
        webviews->set_ipc_handler([this](SchemeRequest request, SchemeResponder respond) {
            const bool floor = request.url == "ipc://localhost/floor";
            const bool floor_echo = request.url == "ipc://localhost/floor-echo";
            if (floor || floor_echo) {
                respond(floor_response(request, floor_echo));
                return;
            }
            scheme_.handle(std::move(request), std::move(respond));
        });
    }
    ~IpcBench() override { webviews->set_ipc_handler({}); }

    void TestBody() override {}

    // Only the many-calls-at-once case (for profiling it).
    void only_concurrent(int count) {
        only_concurrent_ = true;
        concurrent_ = count;
    }

    int measure() {
        int status = 1;
        run([&] { status = scenario(); });
        return status;
    }

  private:
    struct Series {
        std::vector<double> invoked;
        std::vector<double> floor;
    };

    // Runs `rounds` rounds in batches of `batch` (each batch is one evaluation in the page).
    bool collect(Series& series, int rounds, int batch, std::size_t bytes) {
        for (int done = 0; done < rounds; done += batch) {
            const int now = std::min(batch, rounds - done);
            const std::string answer = evaluate("(" + std::string(measure_script) + ")(" +
                                                std::to_string(now) + ", " + std::to_string(bytes) + ")");
            simdjson::dom::parser parser;
            simdjson::dom::array lists;
            if (parser.parse(answer).get_array().get(lists) || lists.size() != 2) {
                std::fprintf(stderr, "measurement failed: %s\n", answer.c_str());
                return false;
            }
            std::vector<double>* targets[] = {&series.invoked, &series.floor};
            std::size_t which = 0;
            for (simdjson::dom::element list : lists) {
                for (simdjson::dom::element value : list.get_array()) {
                    double number = 0;
                    if (!value.get_double().get(number))
                        targets[which]->push_back(number);
                }
                ++which;
            }
        }
        return true;
    }

    // As evaluate(), for expressions that may take longer than its wait: posts the value in a probe of its
    // own and waits up to two minutes. The value's JSON text, or "timeout".
    std::string evaluate_slow(const std::string& expression) {
        const std::string tag = "slow-" + std::to_string(++slow_evaluations_);
        const std::string script = "(async () => (" + expression + "))().then(value => window.ipc.postMessage(" +
                                   "JSON.stringify({probe: '" + tag + "', value})), error => " +
                                   "window.ipc.postMessage(JSON.stringify({probe: '" + tag +
                                   "', value: String(error)})));";
        on_loop([&] { webviews->run_script("main", script); });
        auto answer = wait_message([&](const PageMessage& m) { return json_at(m.text, "/probe") == tag; }, 120s);
        if (!answer)
            return "timeout";
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        simdjson::dom::element value;
        if (parser.parse(answer->text).get(root) || root["value"].get(value))
            return "<missing>";
        return simdjson::to_string(value);
    }


    static void report(const char* name, const Series& series) {
        const double invoke50 = percentile(series.invoked, 0.50);
        const double invoke95 = percentile(series.invoked, 0.95);
        const double floor50 = percentile(series.floor, 0.50);
        const double floor95 = percentile(series.floor, 0.95);
        std::printf("%-22s %6zu   %9.3f %9.3f   %9.3f %9.3f   %7.2f %7.2f\n", name, series.invoked.size(),
                    invoke50, invoke95, floor50, floor95, floor50 > 0 ? invoke50 / floor50 : 0.0,
                    floor95 > 0 ? invoke95 / floor95 : 0.0);
    }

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

        std::printf("IPC round trips in headless Chromium %s, measured in the page (milliseconds)\n",
                    engine ? engine->running_version().value_or("?").c_str() : "?");
        if (!only_concurrent_) {
            Series warm_up;
            Series trivial;
            Series big;
            Series huge;
            // Warm-up rounds are measured the same way and thrown away.
            if (!collect(warm_up, 30, 30, 0) || !collect(trivial, 400, 100, 0) ||
                !collect(warm_up, 2, 2, 1u << 20) || !collect(big, 40, 4, 1u << 20) ||
                !collect(huge, 6, 2, 16u << 20))
                return 1;
            std::printf("%-22s %6s   %9s %9s   %9s %9s   %15s\n", "call", "rounds", "invoke p50", "p95",
                        "floor p50", "p95", "ratio p50 p95");
            report("trivial command", trivial);
            report("1 MiB ArrayBuffer echo", big);
            report("16 MiB ArrayBuffer echo", huge);
            std::printf("calls answered by the direct route (a loopback socket instead of interception): %zu of %zu\n",
                        on_loop([&] {
                            auto* webview = dynamic_cast<platform::chromium::ChromiumWebview*>(
                                webviews->engine_webview("main"));
                            auto* route = webview ? webview->direct_route() : nullptr;
                            return route ? route->answered() : std::size_t{0};
                        }),
                        warm_up.invoked.size() + trivial.invoked.size() + big.invoked.size() +
                            huge.invoked.size());
            std::printf("goals: trivial invoke p50 / floor p50 %.2f (goal 0.70); 1 MiB echo p50 %.1f ms, ratio to the "
                        "50 ms goal %.2f; 16 MiB echo completed %zu of %zu rounds\n",
                        percentile(trivial.invoked, 0.5) / std::max(percentile(trivial.floor, 0.5), 1e-9),
                        percentile(big.invoked, 0.5), percentile(big.invoked, 0.5) / 50.0, huge.invoked.size(),
                        std::size_t{6});
        }
        // Many calls at once: how many settle per second, against the goal of 10,000 in 5 s.
        const int concurrent = concurrent_;
        constexpr double goal_per_second = 10000 / 5.0;
        // The floor as above, and a simple request (no custom headers, text body) that needs no preflight.
        for (const std::string_view kind : {"false", "true", "'simple'"}) {
            const bool floor = kind != "false";
            const std::string answer = evaluate_slow("(" + std::string(concurrent_script) + ")(" +
                                                     std::to_string(concurrent) + ", " + std::string(kind) + ")");
            const auto figures = orv::bench::json_numbers(answer);
            if (figures.size() != 3) {
                std::fprintf(stderr, "the concurrent calls failed: %s\n", answer.c_str());
                return 1;
            }
            const double per_second = figures[0] > 0 ? concurrent / (figures[0] / 1000.0) : 0.0;
            std::printf("%-22s %6d concurrent: all settled in %.3f s = %.0f calls/s (fulfilled %.0f, failed "
                        "%.0f); ratio to the goal (%.0f calls/s) %.2f\n",
                        kind == "'simple'" ? "no-preflight fetches"
                        : floor            ? "floor fetches"
                                           : "trivial invokes",
                        concurrent, figures[0] / 1000.0, per_second, figures[1], figures[2], goal_per_second,
                        per_second / goal_per_second);
        }
        std::printf(
            "floor: a raw fetch of the same shape to the IPC scheme, answered at once by a test handler\n"
            "(null for the trivial call, its own body for the echo); ratio = invoke / floor\n");
        return 0;
    }

    bool only_concurrent_ = false;
    int concurrent_ = 10000;
    int slow_evaluations_ = 0;
    ChannelDataQueue queue_;
    ModuleRegistry modules_;
    Router router_;
    IpcSchemeHandler scheme_;
};

} // namespace
} // namespace orv::testing

// With the argument "concurrent" (and optionally a count instead of 10,000), only the many-calls-at-once
// case runs.
int main(int argc, char** argv) {
    orv::testing::IpcBench bench;
    if (argc > 1 && std::string_view(argv[1]) == "concurrent")
        bench.only_concurrent(argc > 2 ? std::atoi(argv[2]) : 10000);
    return bench.measure();
}
