// Large call bodies in real headless Chromium: a remote page's refused call of 64 MiB costs the shell about
// the message the engine sends it and stalls no other call; a body over the limit is answered with its text
// by either route; granted large calls of the local page still work by both routes. The memory figures are
// the host's own (the harness runs it in this process); times are printed, never asserted.

#include "bridge_e2e_fixture.h"
#include "platform/chromium/chromium_webview.h"
#include "process_memory.h"
#include "support/call_limits.h"
#include "support/json_writer.h"

#include <cstdio>
#include <thread>

namespace orv::testing {
namespace {

constexpr std::string_view local_page = "http://fenra.localhost/";
constexpr std::size_t mib64 = std::size_t{64} << 20;

// Starts `count` calls of `command` at once with a body of `size` bytes (raw bytes, or a JSON object text
// of exactly that length) and, while they are under way, one small granted call after another. Returns
// {results: [outcome...], seconds, small: {count, max, median}} with times in milliseconds.
constexpr std::string_view calls_script = R"JS(
(async (command, size, json, count) => {
  const internals = window.__FENRA_INTERNALS__;
  const payload = json ? { text: 'x'.repeat(size - 11) } : new Uint8Array(size).fill(7);
  const started = performance.now();
  let done = false;
  const big = Promise.all(Array.from({ length: count },
                                     () => __bridgeTest.outcome(internals.invoke(command, payload))))
                  .finally(() => { done = true; });
  const small = [];
  while (!done) {
    const t = performance.now();
    await internals.invoke('plugin:test|call_info');
    small.push(performance.now() - t);
  }
  const results = await big;
  small.sort((a, b) => a - b);
  return { results, seconds: (performance.now() - started) / 1000,
           small: { count: small.length, max: small[small.length - 1] || 0,
                    median: small[Math.floor(small.length / 2)] || 0 } };
})
)JS";

struct CallFigures {
    std::string results; // JSON array of the big calls' outcomes
    double seconds = 0;
    double small_max_ms = 0;
    double small_median_ms = 0;
    int small_calls = 0;
    double loop_stall_ms = 0;
    std::uint64_t peak_growth = 0; // VmHWM during the calls above VmRSS before them
};

std::string refused(std::string_view command) {
    return "{\"error\":" + json_string("Command " + std::string(command) + " not allowed by ACL") + "}";
}
std::string too_large() {
    return "{\"error\":" + json_string(body_too_large_text) + "}";
}
std::string repeated(const std::string& outcome, int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + outcome;
    return list + "]";
}

// A page payload of `size` bytes, byte i being i % 251, and what the test's echo reports for it.
std::string bytes_payload(std::size_t size) {
    return "new Uint8Array(" + std::to_string(size) + ").map((_, i) => i % 251)";
}
// What the echo reports for the bytes of calls_script (every byte 7).
std::string echoed_fill(std::size_t size) {
    return R"({"ok":{"byteLength":)" + std::to_string(size) + R"(,"sum":)" + std::to_string(7 * size % 65536) + "}}";
}
std::string echoed_bytes(std::size_t size) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = (sum + i % 251) % 65536;
    return R"({"ok":{"byteLength":)" + std::to_string(size) + R"(,"sum":)" + std::to_string(sum) + "}}";
}

class BridgeBodyBounds : public BridgeEngineTest {
  protected:
    void SetUp() override {
        use_test_routing();
        server.serve("/page", {.body = "<!doctype html><title>remote</title><p>remote page</p>"});
    }

    // Evaluates `expression` in the top document, waiting up to `timeout` (large calls take long in a debug
    // build): the value as JSON text, "error: ..." or "timeout".
    std::string evaluate_long(const std::string& expression, std::chrono::milliseconds timeout = 180s) {
        static int next = 1;
        const std::string id = "bounds-" + std::to_string(next++);
        const std::string post = "window.ipc.postMessage(JSON.stringify({probe: 'eval-long', id: '" + id + "'";
        on_loop([&] {
            webviews->run_script("main", "(async () => (" + expression + "))().then(value => " + post +
                                             ", value})), error => " + post + ", error: String(error)})));");
        });
        auto answer = wait_message(
            [&](const PageMessage& message) {
                return json_at(message.text, "/probe") == "eval-long" && json_at(message.text, "/id") == id;
            },
            timeout);
        if (!answer)
            return "timeout";
        if (const std::string error = json_at(answer->text, "/error"); error != "<missing>")
            return "error: " + error;
        return json_at(answer->text, "/value");
    }

    // invoke() with room for a large call's time.
    std::string invoke_long(std::string_view command, const std::string& payload) {
        return evaluate_long("__bridgeTest.outcome(window.__FENRA_INTERNALS__.invoke(" + json_string(command) + ", " +
                             payload + "))");
    }

    CallFigures measure_calls(std::string_view command, std::size_t size, bool json, int count) {
        CallFigures figures;
        const ProcessMemory before = process_memory();
        const bool reset = reset_memory_peak();
        LoopStallProbe probe(system);
        const std::string value = evaluate_long("(" + std::string(calls_script) + ")(" + json_string(command) +
                                                ", " + std::to_string(size) + ", " + (json ? "true" : "false") +
                                                ", " + std::to_string(count) + ")");
        probe.stop();
        const ProcessMemory after = process_memory();
        figures.results = json_at(value, "/results");
        figures.seconds = std::atof(json_at(value, "/seconds").c_str());
        figures.small_max_ms = std::atof(json_at(value, "/small/max").c_str());
        figures.small_median_ms = std::atof(json_at(value, "/small/median").c_str());
        figures.small_calls = std::atoi(json_at(value, "/small/count").c_str());
        figures.loop_stall_ms = probe.longest_ms();
        const std::uint64_t peak = reset ? after.peak : std::max(after.peak, after.rss);
        figures.peak_growth = peak > before.rss ? peak - before.rss : 0;
        return figures;
    }

    platform::chromium::DirectRoute* route_on_loop() {
        auto* webview = dynamic_cast<platform::chromium::ChromiumWebview*>(webviews->engine_webview("main"));
        return webview ? webview->direct_route() : nullptr;
    }
    std::size_t route_answers() {
        return on_loop([&] { return route_on_loop() ? route_on_loop()->answered() : std::size_t{0}; });
    }

    // The calls of `command` that reached the scheme handler so far.
    std::size_t handled(std::string_view command) {
        std::size_t n = 0;
        for (const SchemeExchange& exchange : scheme_exchanges())
            n += exchange.method == "POST" && exchange.url == "ipc://localhost/" + percent_encoded(command);
        return n;
    }
    static std::string percent_encoded(std::string_view command) {
        std::string out;
        for (char c : command) {
            if (c == ':')
                out += "%3A";
            else if (c == '|')
                out += "%7C";
            else
                out += c;
        }
        return out;
    }

    LoopbackServer server;
};

TEST_F(BridgeBodyBounds, ARemotePagesRefusedLargeCallCostsAboutItsMessageAndStallsNoOtherCall) {
    run([&] {
        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(open_at(main_settings(page), page));
        ASSERT_NE(invoke("plugin:test|call_info").find("{\"ok\":"), std::string::npos) << "small calls are granted";

        struct Case {
            const char* name;
            std::size_t size;
            bool json;
            int count;
            bool posted; // by the message route (bytes go as a JSON array there, two bytes of text each)
        };
        constexpr std::size_t mib30 = std::size_t{30} << 20;
        const Case cases[] = {
            {"64 MiB of bytes", mib64, false, 1, false},
            {"64 MiB of JSON", mib64, true, 1, false},
            {"four 64 MiB calls at once", mib64, false, 4, false},
            {"a posted message of 64 MiB of JSON", mib64 - 4096, true, 1, true},
            {"a posted message of 30 MiB of bytes", mib30, false, 1, true},
            {"four posted messages of 30 MiB of bytes at once", mib30, false, 4, true},
        };
        const std::string command = "plugin:test|echo";
        bool posting = false;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.posted && !posting) {
                // A failed scheme request switches the document to the message route for good.
                fail_scheme_requests(SchemeFailure::UnreadableBody);
                ASSERT_NE(invoke("plugin:test|call_info").find("{\"ok\":"), std::string::npos);
                fail_scheme_requests(SchemeFailure::None);
                posting = true;
            }
            const std::size_t message_size = c.json || !c.posted ? c.size : 2 * c.size;
            const CallFigures figures = measure_calls(command, c.size, c.json, c.count);
            std::printf("[ figures  ] %s refused: %.2f s; shell peak +%.1f MiB (%.2f x one message); loop stall "
                        "%.1f ms; %d small calls meanwhile, median %.1f ms, longest %.1f ms\n",
                        c.name, figures.seconds, mib(figures.peak_growth),
                        static_cast<double>(figures.peak_growth) / static_cast<double>(message_size),
                        figures.loop_stall_ms, figures.small_calls, figures.small_median_ms, figures.small_max_ms);
            EXPECT_EQ(figures.results, repeated(refused(command), c.count));
            // The engine sends each call as one message, which the shell must take in whole; beyond that a
            // refusal costs next to nothing. Three of its size leave room for the allocator and the test's
            // own buffers, and still catch the copies and parses that refusals once cost (25 bodies by
            // the scheme, 6 by message).
            EXPECT_LT(figures.peak_growth, 3 * message_size);
            EXPECT_GT(figures.small_calls, 0) << "no small call was answered while the large ones were under way";
        }
    });
}

TEST_F(BridgeBodyBounds, ABodyOverTheLimitGetsItsTextByEitherRoute) {
    run([&] {
        // A remote page: its calls are intercepted.
        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(open_at(main_settings(page), page));
        const std::size_t info_calls = handled("plugin:test|call_info");
        EXPECT_EQ(invoke_long("plugin:test|call_info", bytes_payload(max_call_body + 1)), too_large());
        EXPECT_EQ(invoke_long("plugin:test|call_info", "{text: 'x'.repeat(" + std::to_string(max_call_body) + ")}"),
                  too_large());
        EXPECT_EQ(handled("plugin:test|call_info"), info_calls) << "a body over the limit reached the handler";

        // The local page: large calls take the direct route, and by interception once it is gone.
        ASSERT_NO_FATAL_FAILURE(navigate(std::string(local_page)));
        const std::size_t answered = route_answers();
        const std::size_t echo_calls = handled("plugin:test|echo");
        EXPECT_EQ(invoke_long("plugin:test|echo", bytes_payload(max_call_body + 1)), too_large());
        EXPECT_EQ(invoke_long("plugin:test|echo", "{text: 'x'.repeat(" + std::to_string(max_call_body) + ")}"),
                  too_large());
        EXPECT_EQ(route_answers(), answered + 2) << "the direct route did not answer them";
        EXPECT_EQ(handled("plugin:test|echo"), echo_calls) << "a body over the limit reached the handler";
        // A body of exactly the limit is taken.
        EXPECT_EQ(invoke_long("plugin:test|echo", bytes_payload(max_call_body)), echoed_bytes(max_call_body));
        EXPECT_EQ(handled("plugin:test|echo"), echo_calls + 1);

        on_loop([&] { route_on_loop()->close(); });
        EXPECT_EQ(invoke_long("plugin:test|echo", bytes_payload(max_call_body + 1)), too_large());
        EXPECT_EQ(handled("plugin:test|echo"), echo_calls + 1) << "a body over the limit reached the handler";
        for (const ConsoleLine& line : console_lines())
            EXPECT_NE(line.level, "warn") << (line.args.empty() ? "" : line.args[0]);

        // By the message route, where no reply can name the call's callbacks before its text is read: the
        // page's console has the limit's text, and nothing reaches a handler.
        fail_scheme_requests(SchemeFailure::UnreadableBody);
        ASSERT_NE(invoke("plugin:test|call_info").find("{\"ok\":"), std::string::npos);
        fail_scheme_requests(SchemeFailure::None);
        const std::string dropped = "IPC message dropped: " + std::string(body_too_large_text);
        const auto dropped_lines = [&] {
            std::size_t n = 0;
            for (const ConsoleLine& line : console_lines())
                n += line.level == "error" && !line.args.empty() && line.args[0] == dropped;
            return n;
        };
        for (const std::string& payload : {"{text: 'x'.repeat(" + std::to_string(max_call_body) + ")}",
                                          "{text: '\\u00fc'.repeat(" + std::to_string(max_call_body / 2) + ")}"}) {
            SCOPED_TRACE(payload);
            const std::size_t before = dropped_lines();
            EXPECT_EQ(evaluate_long("(window.__FENRA_INTERNALS__.invoke('plugin:test|echo', " + payload + "), true)"),
                      "true");
            const auto deadline = std::chrono::steady_clock::now() + 120s;
            while (dropped_lines() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(50ms);
            EXPECT_EQ(dropped_lines(), before + 1) << "no console error with the limit's text";
            EXPECT_EQ(handled("plugin:test|echo"), echo_calls + 1) << "it went by the scheme";
        }
        // The route still answers calls within the limit.
        EXPECT_EQ(invoke_long("plugin:test|echo", "{text: 'kept'}"), R"({"ok":{"text":"kept"}})");
    });
}

TEST_F(BridgeBodyBounds, GrantedLargeCallsOfTheLocalPageWorkByBothRoutes) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        constexpr std::size_t size = std::size_t{16} << 20;
        const std::string json_text = "{text: 'y'.repeat(" + std::to_string(size) + ")}";

        const std::size_t answered = route_answers();
        EXPECT_EQ(invoke_long("plugin:test|echo", bytes_payload(size)), echoed_bytes(size));
        EXPECT_EQ(evaluate_long("__bridgeTest.outcome(window.__FENRA_INTERNALS__.invoke('plugin:test|echo', " +
                                json_text + ")).then(o => o.ok && o.ok.text.length)"),
                  std::to_string(size));
        EXPECT_EQ(route_answers(), answered + 2);

        on_loop([&] { route_on_loop()->close(); });
        const CallFigures figures = measure_calls("plugin:test|echo", size, false, 1);
        std::printf("[ figures  ] 16 MiB granted echo by interception: %.2f s; shell peak +%.1f MiB (%.2f x the body)\n",
                    figures.seconds, mib(figures.peak_growth),
                    static_cast<double>(figures.peak_growth) / static_cast<double>(size));
        EXPECT_EQ(figures.results, "[" + echoed_fill(size) + "]");
        EXPECT_EQ(evaluate_long("__bridgeTest.outcome(window.__FENRA_INTERNALS__.invoke('plugin:test|echo', " +
                                json_text + ")).then(o => o.ok && o.ok.text.length)"),
                  std::to_string(size));
        EXPECT_EQ(route_answers(), answered + 2) << "the closed route still answered";

        // By the message route: the payload is read on the handler's thread and the call routed after.
        fail_scheme_requests(SchemeFailure::UnreadableBody);
        ASSERT_NE(invoke("plugin:test|call_info").find("{\"ok\":"), std::string::npos);
        fail_scheme_requests(SchemeFailure::None);
        EXPECT_EQ(evaluate_long("__bridgeTest.outcome(window.__FENRA_INTERNALS__.invoke('plugin:test|echo', " +
                                json_text + ")).then(o => o.ok && o.ok.text.length)"),
                  std::to_string(size));
    });
}

} // namespace
} // namespace orv::testing
