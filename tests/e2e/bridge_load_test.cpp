// The bridge under load in real headless Chromium: many calls in flight from one page at once, a long run of
// events to one listener, and many parked channel messages. Correctness only: every call settles once with
// its own value, every event arrives in emission order, every parked message is fetched once. The times and
// rates of the same cases are printed by bench/load_bench.cpp.

#include "bridge/page_channel.h"
#include "bridge_e2e_fixture.h"
#include "support/json_writer.h"

#include <set>

namespace orv::testing {
namespace {

constexpr std::string_view local_page = "http://fenra.localhost/";

// Counts that keep each case well within the minute an end-to-end test may take on a busy two-core machine
// with a debug build (about 20 s each there). Calls by the IPC scheme settle at a few hundred per second
// there, as the engine's request interception allows, so that case has 1,000; the message route takes the
// full 10,000. The bench runs 10,000 calls each way, 100,000 events and 1,000 messages.
constexpr int concurrent_calls = 1000;
constexpr int concurrent_messages = 10000;
constexpr int emitted_events = 20000;
constexpr int parked_messages = 1000;

// Starts `count` echo calls at once, each with its own index in the payload, and resolves once all have
// settled with: how many settled exactly once, how many with their own value, how many with another value,
// how many were rejected, and how many settlement callbacks ran in all.
constexpr std::string_view concurrent_script = R"JS(
(async (count) => {
  const internals = window.__FENRA_INTERNALS__;
  const settled = new Uint32Array(count);
  let own = 0, other = 0, rejected = 0, callbacks = 0;
  const calls = [];
  for (let i = 0; i < count; ++i) {
    calls.push(internals.invoke('plugin:test|echo', { index: i, text: 'call ' + i }).then(
      (value) => {
        ++callbacks;
        ++settled[i];
        if (value && value.index === i && value.text === 'call ' + i) ++own; else ++other;
      },
      () => { ++callbacks; ++settled[i]; ++rejected; }));
  }
  await Promise.all(calls);
  // A late second answer to any call would show up here or as a console warning of an unknown callback.
  await new Promise((resolve) => setTimeout(resolve, 200));
  let once = 0;
  for (const n of settled) once += n === 1;
  return { once, own, other, rejected, callbacks };
})
)JS";

// A listener of `event` that records each payload (the emission index) in arrival order.
constexpr std::string_view listener_script = R"JS(
((event) => {
  const internals = window.__FENRA_INTERNALS__;
  const got = [];
  window.__load = { got };
  const handler = internals.transformCallback((e) => got.push(e.payload));
  return internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
})
)JS";

// What the listener got: how many, how many in emission order (the i-th arrival is emission i), and how many
// distinct indexes.
constexpr std::string_view listener_summary = R"JS(
(() => {
  const got = window.__load.got;
  let ordered = 0;
  for (let i = 0; i < got.length; ++i) ordered += got[i] === i;
  return { count: got.length, ordered, distinct: new Set(got).size };
})()
)JS";

// A channel callback for `count` messages, each the text "<index, six digits>:" followed by filling up to
// `size` characters: counts deliveries per index, checks each message's text, and keeps the end's index.
constexpr std::string_view parked_receiver = R"JS(
((count, size) => {
  const seen = new Uint32Array(count);
  const state = { bad: 0, stray: 0, end: -1 };
  window.__parked = { seen, state };
  return window.__FENRA_INTERNALS__.transformCallback((m) => {
    if (m.end) { state.end = m.index; return; }
    if (!(m.index >= 0 && m.index < count)) { ++state.stray; return; }
    ++seen[m.index];
    const head = String(m.index).padStart(6, '0') + ':';
    if (typeof m.message !== 'string' || m.message.length !== size || !m.message.startsWith(head)) ++state.bad;
  });
})
)JS";

constexpr std::string_view parked_summary = R"JS(
(() => {
  const { seen, state } = window.__parked;
  let once = 0, received = 0;
  for (const n of seen) { once += n === 1; received += n; }
  return { once, received, bad: state.bad, stray: state.stray, end: state.end };
})()
)JS";

std::string parked_text(int index, std::size_t size) {
    std::string head = std::to_string(index);
    head.insert(0, 6 - head.size(), '0');
    head += ':';
    return head + std::string(size - head.size(), 'p');
}

class BridgeLoad : public BridgeEngineTest {
  protected:
    // Polls the summary expression until `done` holds for its text, for up to `timeout`; the last text.
    std::string poll(const std::string& expression, const std::function<bool(const std::string&)>& done,
                     std::chrono::seconds timeout) {
        std::string last;
        wait_until(
            [&] {
                last = evaluate(expression);
                // A page busy with the load may not answer within evaluate()'s wait; ask again.
                return last != "timeout" && done(last);
            },
            timeout);
        return last;
    }

    // Waits for the outcome that __bridgeTest keeps under `name`, for up to `timeout`.
    std::string settled(const std::string& name, std::chrono::seconds timeout) {
        return poll("__bridgeTest.settled('" + name + "', 5000)",
                    [](const std::string& state) { return state != R"({"pending":true})"; }, timeout);
    }

    // The first console warning or error of any page, as "level: first argument"; empty when there was none.
    std::string first_console_line() const {
        const std::vector<ConsoleLine> lines = console_lines();
        if (lines.empty())
            return "";
        return lines.front().level + ": " + (lines.front().args.empty() ? "" : lines.front().args.front());
    }

    std::size_t unknown_callback_warnings() const {
        std::size_t count = 0;
        for (const ConsoleLine& line : console_lines())
            count += !line.args.empty() && line.args[0].starts_with("[FENRA] Couldn't find");
        return count;
    }
};

class BridgeTestLoad : public BridgeLoad {
  protected:
    void SetUp() override { use_test_routing(); }
};

TEST_F(BridgeTestLoad, ManyConcurrentCallsFromOnePageEachSettleOnceWithTheirOwnValue) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        evaluate("__bridgeTest.start('many', (" + std::string(concurrent_script) + ")(" +
                 std::to_string(concurrent_calls) + ")), 0");
        const std::string outcome = settled("many", 50s);
        const std::string n = std::to_string(concurrent_calls);
        EXPECT_EQ(outcome, R"({"ok":{"once":)" + n + R"(,"own":)" + n + R"(,"other":0,"rejected":0,"callbacks":)" +
                               n + "}}");

        // Each call reached the bridge once, by its own request, and was answered.
        std::set<std::string> callbacks;
        std::size_t requests = 0;
        std::size_t answered = 0;
        for (const SchemeExchange& exchange : scheme_exchanges()) {
            if (exchange.method != "POST" || !exchange.url.ends_with("/plugin%3Atest%7Cecho"))
                continue;
            ++requests;
            answered += exchange.response.has_value();
            if (const std::string* callback = exchange.header("Fenra-Callback"))
                callbacks.insert(*callback);
        }
        EXPECT_EQ(requests, static_cast<std::size_t>(concurrent_calls));
        EXPECT_EQ(answered, requests);
        EXPECT_EQ(callbacks.size(), requests) << "two requests of one call";
        // Nothing fell back to the message route, and no answer found its callback gone.
        EXPECT_EQ(first_console_line(), "");
    });
}

// The same over the message route, where every reply is a script run in the page: one reply script per call,
// and no reply that finds its callback gone.
TEST_F(BridgeTestLoad, ManyConcurrentCallsByMessageEachSettleOnceWithTheirOwnValue) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        fail_scheme_requests(SchemeFailure::UnreadableBody);
        // The first call meets the failing scheme and moves the document to the message route.
        EXPECT_EQ(invoke("plugin:test|echo", "{first: true}"), R"({"ok":{"first":true}})");
        const std::size_t scripts_before = bridge_scripts().size();
        evaluate("__bridgeTest.start('many', (" + std::string(concurrent_script) + ")(" +
                 std::to_string(concurrent_messages) + ")), 0");
        const std::string outcome = settled("many", 50s);
        const std::string n = std::to_string(concurrent_messages);
        EXPECT_EQ(outcome, R"({"ok":{"once":)" + n + R"(,"own":)" + n + R"(,"other":0,"rejected":0,"callbacks":)" +
                               n + "}}");
        EXPECT_EQ(bridge_scripts().size() - scripts_before, static_cast<std::size_t>(concurrent_messages));
        EXPECT_EQ(unknown_callback_warnings(), 0u);
        EXPECT_EQ(failed_scheme_requests("POST"), 1) << "only the first call tried the scheme";
    });
}

// Through the shell's bridge, whose host knows the documents that parked data belongs to. The page counts its
// own fetch requests per data id: a message fetched twice, or a fetch that found nothing, would show there.
TEST_F(BridgeLoad, AThousandParkedChannelMessagesAreEachFetchedOnce) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        evaluate("(() => { const original = window.fetch; const counts = new Map(); window.__fetches = counts;"
                 " window.fetch = (url, init) => { if (String(url).includes('__FENRA_CHANNEL__')) {"
                 " const id = new Headers((init && init.headers) || {}).get('Fenra-Channel-Id');"
                 " counts.set(id, (counts.get(id) || 0) + 1); } return original(url, init); }; return 0; })()");
        constexpr std::size_t size = 16 * 1024;
        const std::string callback = evaluate("(" + std::string(parked_receiver) + ")(" +
                                              std::to_string(parked_messages) + ", " + std::to_string(size) + ")");
        const auto id = static_cast<CallbackId>(std::stoul(callback));
        {
            const std::uint64_t document = on_loop([&] { return webviews->document_id("main").value_or(0); });
            PageChannel channel(*webviews, bridge->channel_data(),
                                DataOwner{"main", "http://fenra.localhost", document}, id);
            for (int i = 0; i < parked_messages; ++i)
                ASSERT_TRUE(channel.send(InvokePayload::from_json(json_string(parked_text(i, size))))) << i;
        }
        const std::string n = std::to_string(parked_messages);
        const std::string expected =
            R"({"once":)" + n + R"(,"received":)" + n + R"(,"bad":0,"stray":0,"end":)" + n + "}";
        EXPECT_EQ(poll(std::string(parked_summary), [&](const std::string& s) { return s == expected; }, 50s),
                  expected);
        EXPECT_EQ(bridge->channel_data().size(), 0u) << "entries left unfetched";
        // One fetch request per message, each for its own id.
        EXPECT_EQ(evaluate("(() => { const c = window.__fetches; return [c.size, [...c.values()].filter((n) => n "
                           "=== 1).length]; })()"),
                  "[" + n + "," + n + "]");
        EXPECT_EQ(first_console_line(), "");
    });
}

TEST_F(BridgeLoad, ALongRunOfEventsToOneListenerAllArrivesInEmissionOrder) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        const std::string listening = evaluate("(" + std::string(listener_script) + ")('load-tick')");
        ASSERT_TRUE(listening.find_first_not_of("0123456789") == std::string::npos) << listening;
        for (int i = 0; i < emitted_events; ++i) {
            auto emitted = bridge->events().emit("load-tick", std::to_string(i));
            ASSERT_TRUE(emitted) << i << ": " << emitted.error().message;
        }
        const std::string n = std::to_string(emitted_events);
        const std::string expected = R"({"count":)" + n + R"(,"ordered":)" + n + R"(,"distinct":)" + n + "}";
        EXPECT_EQ(poll(std::string(listener_summary), [&](const std::string& s) { return s == expected; }, 50s),
                  expected);
        EXPECT_EQ(unknown_callback_warnings(), 0u);
    });
}

} // namespace
} // namespace orv::testing
