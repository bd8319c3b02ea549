// The two routes of a page call in real headless Chromium: the POST to the IPC scheme and the message posted
// through window.ipc, with the shell's bridge or routing over a test table.

#include "bridge_e2e_fixture.h"
#include "support/json_writer.h"

namespace orv::testing {
namespace {

// The trailing slash matters: the same text goes to open_at, which waits for the top document at
// exactly this address.
constexpr std::string_view local_page = "http://fenra.localhost/";
// Compared in full with the first argument of the page's console.warn, so a change of wording in
// the page script fails the fallback test.
constexpr std::string_view fallback_warning =
    "IPC custom protocol failed, Fenra will now use the postMessage interface instead";

// A JSON string literal is also a JavaScript one, so the result can be pasted into a script as
// well as into the JSON text a test expects; quotes and backslashes in the text come out escaped
// in both uses.
std::string js_text(std::string_view text) {
    return json_string(text);
}

// Helpers that read the state a call leaves in the page and its console. It sets up no routing, so
// tests directly on this class run against the shell's bridge; BridgeSchemeRequests below derives
// from it and switches to the test table.
class BridgeTransport : public BridgeEngineTest {
  protected:
    // How many callbacks the page's registry holds.
    std::string registered_callbacks() { return evaluate("window.__FENRA_INTERNALS__.callbacks.size"); }

    // The page's resource timing entries for the IPC scheme, by URL.
    std::string ipc_fetches() {
        // The entries come back in the order the requests started and cover the whole life of the
        // document, so a test that compares the full list must account for every call made since
        // the load. The prefix filter leaves out the page's own resources.
        return evaluate("performance.getEntriesByType('resource').map(e => e.name)"
                        ".filter(n => n.startsWith('http://ipc.localhost/'))");
    }

    // console_lines() returns its own vector, so moving lines out of it leaves the fixture's
    // record intact. Nothing is cleared between calls; tests take the size first and compare it
    // with the size afterwards.
    std::vector<ConsoleLine> lines_of(std::string_view level) {
        std::vector<ConsoleLine> found;
        for (ConsoleLine& line : console_lines()) {
            if (line.level == level)
                found.push_back(std::move(line));
        }
        return found;
    }
};

// Uses the default routing, so the replies come from the shell's app module and the refusal from
// the compiled access table. A refused command is still a completed scheme request: it reaches the
// page as an error outcome and must not trigger the fallback.
TEST_F(BridgeTransport, LocalPageGetsTheShellsReplyByTheSchemeRoute) {
    run([&] {
        // A fatal assertion inside a helper returns from that helper alone; the wrapper makes the
        // lambda stop too, so nothing is evaluated in a page that never loaded.
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        // A baseline rather than an assumed zero, because the page may have callbacks registered
        // before the test makes its first call.
        const std::string before = registered_callbacks();

        EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":"0.1.0"})");
        EXPECT_EQ(invoke("plugin:app|supports_multiple_windows"), R"({"ok":true})");
        EXPECT_EQ(invoke("plugin:app|fenra_version", "{ignored: [1, 2]}"), R"({"ok":"0.1.0"})");
        EXPECT_EQ(invoke("plugin:app|app_hide"),
                  R"({"error":"Command plugin:app|app_hide not allowed by ACL"})");

        // Each call went as a POST to the IPC scheme, and each call's two callbacks are gone again.
        EXPECT_EQ(ipc_fetches(), R"(["http://ipc.localhost/plugin%3Aapp%7Cversion",)"
                                 R"("http://ipc.localhost/plugin%3Aapp%7Csupports_multiple_windows",)"
                                 R"("http://ipc.localhost/plugin%3Aapp%7Cfenra_version",)"
                                 R"("http://ipc.localhost/plugin%3Aapp%7Capp_hide"])");
        EXPECT_EQ(registered_callbacks(), before);
        EXPECT_TRUE(lines_of("warn").empty()) << "the scheme route never failed";
    });
}

// The switch to messages is a state of the document, not of the process. Each case therefore
// starts with a reload, which gives a document that tries the scheme again, and the counts are
// taken as differences because they run on across cases.
TEST_F(BridgeTransport, AFailedSchemeRequestSwitchesTheDocumentToTheMessageRouteForGood) {
    struct Case {
        const char* name;
        SchemeFailure failure;
    };
    const Case cases[] = {
        {"unreadable reply", SchemeFailure::UnreadableBody},
        {"reply without CORS headers", SchemeFailure::NoCorsHeaders},
    };
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The reload comes before the failure is set and before the baselines are read:
            // without it the second case would begin in a document already on the message route,
            // and its first call would neither hit the scheme nor warn.
            ASSERT_NO_FATAL_FAILURE(reload());
            fail_scheme_requests(c.failure);
            // Both methods are summed because the refusal may stop the browser at the preflight or
            // come with the POST itself; either one proves that the scheme was tried.
            const int refused_before = failed_scheme_requests("OPTIONS") + failed_scheme_requests("POST");
            const std::size_t warnings_before = lines_of("warn").size();
            const std::string before = registered_callbacks();

            // The first call fails on the scheme and is sent again by message; the shell's message route
            // answers it with the same reply the scheme would have given.
            EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":"0.1.0"})");
            EXPECT_GT(failed_scheme_requests("OPTIONS") + failed_scheme_requests("POST"), refused_before);
            auto warnings = lines_of("warn");
            // Exactly one new warning is expected. The fatal form also protects the back() calls
            // below, which need a line to exist.
            ASSERT_EQ(warnings.size(), warnings_before + 1);
            ASSERT_FALSE(warnings.back().args.empty());
            EXPECT_EQ(warnings.back().args[0], fallback_warning);

            // From then on the document keeps to the message route, refusals included.
            const int options_now = failed_scheme_requests("OPTIONS");
            const int posts_now = failed_scheme_requests("POST");
            EXPECT_EQ(invoke("plugin:app|name"), R"({"ok":"Orvendale Music"})");
            EXPECT_EQ(invoke("plugin:tray|new"), R"({"error":"plugin tray not found"})");
            EXPECT_EQ(invoke("plugin:app|app_hide"),
                      R"({"error":"Command plugin:app|app_hide not allowed by ACL"})");
            EXPECT_EQ(invoke("hello"), R"({"error":"Command hello not found"})");
            EXPECT_EQ(failed_scheme_requests("OPTIONS"), options_now);
            EXPECT_EQ(failed_scheme_requests("POST"), posts_now);
            EXPECT_EQ(lines_of("warn").size(), warnings_before + 1);
            // The call that was sent twice must not leave its callbacks behind: the registry is
            // back at its size from before the first call.
            EXPECT_EQ(registered_callbacks(), before);
        }
    });
}

// Requests a page makes to the IPC scheme itself: the handler's texts, statuses and CORS headers.
class BridgeSchemeRequests : public BridgeTransport {
  protected:
    // The routing has to be in place before the first window opens, and each test opens its window
    // inside its own body, so this is early enough.
    void SetUp() override { use_test_routing(); }

    // A fetch from the page to the IPC scheme with `init` (a JavaScript object expression).
    std::string raw(std::string_view command, const std::string& init) {
        // The command is quoted by js_text and then percent-encoded in the page, so
        // "plugin:test|echo" is requested as plugin%3Atest%7Cecho. `init` is pasted in unquoted
        // and must already be a valid JavaScript expression.
        return evaluate("__bridgeTest.raw('http://ipc.localhost/' + encodeURIComponent(" + js_text(command) +
                        "), " + init + ")");
    }

    // The fetch options of a POST with the given headers (a JavaScript object expression, without the invoke
    // key) and body; the process's key is added unless `with_key` is false.
    std::string post(const std::string& headers, const std::string& body = "''", bool with_key = true) {
        // `headers` and `body` are inserted as source text, which is why the default body is a
        // pair of quotes, an empty JavaScript string, and not an empty C++ string. Object.assign
        // copies the key last, so it would replace a key given in `headers`.
        std::string init = "{method: 'POST', body: " + body + ", headers: Object.assign({}, " + headers;
        if (with_key)
            init += ", {'Fenra-Invoke-Key': " + key_literal() + "}";
        return init + ")}";
    }
};

// Each row compares the complete answer as text, then checks the exchanges that the row added to
// the recording. Rows with several defects fix the order of the handler's checks: the first POST
// row lacks the key and both ids, yet the answer is about its content type.
TEST_F(BridgeSchemeRequests, MethodsHeadersAndBodiesGetTheHandlersTextsWithCorsOnEveryAnswer) {
    struct Case {
        const char* name;
        std::string command;
        std::string init;
        std::string expected;
    };
    const std::string ids = "{'Content-Type': 'application/json', 'Fenra-Callback': '1', 'Fenra-Error': '2'}";
    // Ids are passed as text so that a row can send values no number would produce, such as an
    // empty string or "+7".
    auto with_ids = [](const std::string& callback, const std::string& error) {
        return "{'Content-Type': 'application/json', 'Fenra-Callback': " + js_text(callback) +
               ", 'Fenra-Error': " + js_text(error) + "}";
    };
    // The comparison is on exact text, so the member order here must match what the page helper
    // returns.
    auto failure = [](int status, std::string_view text) {
        return "{\"status\":" + std::to_string(status) +
               ",\"type\":\"text/plain\",\"response\":null,\"body\":" + js_text(text) + "}";
    };
    auto ok = [](std::string_view json) {
        return R"({"status":200,"type":"application/json","response":"ok","body":)" + js_text(json) + "}";
    };
    // The ids go in without quotes because call_info reports them as numbers: the header "+7" is
    // expected back as 7.
    auto info = [](std::string_view callback, std::string_view error) {
        return R"({"callback":)" + std::string(callback) + R"(,"error":)" + std::string(error) +
               R"(,"origin":"http://fenra.localhost/","window":"main","webview":"main"})";
    };
    const std::string not_numeric = "Fenra callback header value must be a numeric string";
    const std::string cors_refused = R"({"failed":"TypeError: Failed to fetch"})";
    // The id rows mark the edges of an unsigned 32-bit number: 4294967295 is accepted and
    // 4294967296 refused, for the callback and the error id alike. A leading plus is accepted, a
    // minus or an empty value is not. The last row shows that a refused command is still status
    // 200, with "error" in `response`.
    const Case cases[] = {
        // Methods other than GET, HEAD and POST need the browser's preflight to name them; the handler's
        // preflight answer allows any header and any origin but names no method, so the browser stops there.
        {"OPTIONS", "plugin:test|echo", "{method: 'OPTIONS'}", cors_refused},
        {"PUT", "plugin:test|echo", "{method: 'PUT', body: '{}'}", cors_refused},
        {"GET", "plugin:test|echo", "{}", failure(405, "only POST and OPTIONS are allowed")},
        {"unparsable content type comes before the missing key", "plugin:test|echo",
         post("{'Content-Type': 'json'}", "'{}'", false), failure(500, "unknown content type")},
        {"missing key", "plugin:test|echo", post(ids, "'{}'", false),
         failure(500, "missing Fenra-Invoke-Key header")},
        {"text/plain", "plugin:test|echo",
         post("{'Content-Type': 'text/plain', 'Fenra-Callback': '1', 'Fenra-Error': '2'}", "'hi'"),
         failure(500, "content type text/plain is not implemented")},
        {"callback with a plus sign", "plugin:test|call_info", post(with_ids("+7", "+8")),
         ok(info("7", "8"))},
        {"largest ids", "plugin:test|call_info", post(with_ids("4294967295", "0")),
         ok(info("4294967295", "0"))},
        {"callback one above the largest", "plugin:test|echo", post(with_ids("4294967296", "2")),
         failure(500, not_numeric)},
        {"negative callback", "plugin:test|echo", post(with_ids("-1", "2")), failure(500, not_numeric)},
        {"empty callback", "plugin:test|echo", post(with_ids("", "2")), failure(500, not_numeric)},
        {"error one above the largest", "plugin:test|echo", post(with_ids("1", "4294967296")),
         failure(500, "Fenra error header value must be a numeric string")},
        {"missing error id", "plugin:test|echo",
         post("{'Content-Type': 'application/json', 'Fenra-Callback': '1'}"),
         failure(500, "missing Fenra-Error header")},
        {"empty JSON body", "plugin:test|echo", post(ids, "''"), ok("{}")},
        {"JSON body", "plugin:test|echo", post(ids, "'[1, {\"a\": null}]'"), ok("[1, {\"a\": null}]")},
        {"refusal", "plugin:test|nope", post(ids, "''"),
         R"({"status":200,"type":"application/json","response":"error","body":"\"Command plugin:test|nope not allowed by ACL\""})"},
    };
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        for (const Case& c : cases) {
            const std::size_t before = scheme_exchanges().size();
            // Failures are labelled with the row's name and not with `init`, since `init` can hold
            // the invoke key.
            EXPECT_EQ(raw(c.command, c.init), c.expected) << c.name;

            // The preflights (when the browser sends one) and the request itself all carry the CORS headers.
            const auto exchanges = scheme_exchanges();
            ASSERT_GT(exchanges.size(), before) << c.name;
            if (c.expected == cors_refused) {
                // A single new exchange means the browser gave up after the preflight. The 200
                // below shows that the handler itself accepted that preflight, so the failed fetch
                // is the browser's decision.
                EXPECT_EQ(exchanges.size(), before + 1)
                    << c.name << ": only the preflight reaches the handler";
                EXPECT_EQ(exchanges.back().method, "OPTIONS") << c.name;
                EXPECT_EQ(exchanges.back().response ? exchanges.back().response->status : 0, 200) << c.name;
            } else {
                // A preflight precedes its request, so the last exchange is the request proper.
                // The GET row is the one whose `init` is a bare "{}"; the remaining rows here are
                // built by post().
                EXPECT_EQ(exchanges.back().method, c.init == "{}" ? "GET" : "POST") << c.name;
            }
            // Starts at the count from before the fetch, so a preflight is checked together with
            // its request and earlier rows are not checked again.
            for (std::size_t i = before; i < exchanges.size(); ++i) {
                const SchemeExchange& exchange = exchanges[i];
                ASSERT_TRUE(exchange.response) << c.name << " " << exchange.method;
                const std::string* allow_origin = exchange.response_header("Access-Control-Allow-Origin");
                const std::string* expose = exchange.response_header("Access-Control-Expose-Headers");
                EXPECT_TRUE(allow_origin && *allow_origin == "*") << c.name << " " << exchange.method;
                EXPECT_TRUE(expose && *expose == "Fenra-Response") << c.name << " " << exchange.method;
                if (exchange.method == "OPTIONS") {
                    const std::string* allow_headers =
                        exchange.response_header("Access-Control-Allow-Headers");
                    EXPECT_TRUE(allow_headers && *allow_headers == "*") << c.name;
                }
            }
        }
        // A body that is not JSON: the reader's own description, as a 500.
        const std::string broken = raw("plugin:test|echo", post(ids, "'{'"));
        // The status and type are fixed, but the body is the JSON reader's wording, so the test
        // asks just that there is some.
        EXPECT_EQ(json_at(broken, "/status"), "500") << broken;
        EXPECT_EQ(json_at(broken, "/type"), "text/plain") << broken;
        EXPECT_NE(json_at(broken, "/body"), "") << broken;
    });
}

// The scheme half must come first: once the failure is switched on, the document moves to messages
// and stays there, and the same payloads then show the other encoding.
TEST_F(BridgeSchemeRequests, PayloadsArriveAsEachRouteEncodesThem) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        EXPECT_EQ(invoke("plugin:test|echo"), R"({"ok":{}})") << "no payload is an empty object";
        // A Map travels as a JSON object, and bytes nested inside it become an array of numbers; a
        // byte array travels raw when it is the payload itself.
        EXPECT_EQ(invoke("plugin:test|echo", "new Map([['a', new Uint8Array([1])]])"), R"({"ok":{"a":[1]}})");
        // A plain array travels as the bytes it lists (not as its text form "1,2,3").
        EXPECT_EQ(invoke("plugin:test|echo", "[1, 2, 3]"), R"({"ok":{"bytes":[1,2,3]}})");
        EXPECT_EQ(
            invoke("plugin:test|greet", "['Ada']"),
            R"({"error":"invalid args `name` for command `greet`: command greet expected a value for key name)"
            R"( but the IPC call used a bytes payload"})");
        EXPECT_EQ(invoke("plugin:test|echo", "new Uint8Array([1, 2, 255])"), R"({"ok":{"bytes":[1,2,255]}})");
        // An empty buffer stays an empty byte payload and does not turn into the empty object that
        // stands for no payload.
        EXPECT_EQ(invoke("plugin:test|echo", "new ArrayBuffer(0)"), R"({"ok":{"bytes":[]}})");

        // By message the whole call is JSON, so the same array arrives as an array of numbers, and so do
        // bytes.
        fail_scheme_requests(SchemeFailure::UnreadableBody);
        // This call still tries the scheme, fails there and is repeated by message; the ones after
        // it go by message directly.
        EXPECT_EQ(invoke("plugin:test|echo"), R"({"ok":{}})");
        EXPECT_EQ(invoke("plugin:test|echo", "[1, 2, 3]"), R"({"ok":[1,2,3]})");
        EXPECT_EQ(invoke("plugin:test|echo", "new Uint8Array([1, 2, 255])"), R"({"ok":[1,2,255]})");
        // The error differs from the one by the scheme because the array is now JSON: the lookup
        // of `name` runs and finds no such key, instead of stopping at a bytes payload.
        EXPECT_EQ(
            invoke("plugin:test|greet", "['Ada']"),
            R"({"error":"invalid args `name` for command `greet`: command greet missing required key name"})");
    });
}

TEST_F(BridgeSchemeRequests, PostedMessagesThatDoNotParseGetAConsoleErrorAndNoReply) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        struct Case {
            const char* name;
            std::string message; // JavaScript expression; `ids` holds the registered callbacks
            std::string console_error;
        };
        // The rows that carry a key use the dummy 'x'. The expected errors concern the form of the
        // message, so parsing must fail before the value of the key plays a part.
        const Case cases[] = {
            {"no payload",
             "{cmd: 'plugin:test|echo', callback: ids.callback, error: ids.error, "
             "__FENRA_INVOKE_KEY__: 'x'}",
             "JSON error: missing field `payload`"},
            {"no key", "{cmd: 'plugin:test|echo', callback: ids.callback, error: ids.error, payload: {}}",
             "JSON error: missing field `__FENRA_INVOKE_KEY__`"},
            {"callback out of range",
             "{cmd: 'plugin:test|echo', callback: 4294967296, error: ids.error, "
             "payload: {}, __FENRA_INVOKE_KEY__: 'x'}",
             "JSON error: invalid value: integer `4294967296`, expected u32 for field `callback`"},
            {"not JSON", "'{cmd'", "JSON error: "},
        };
        int n = 0;
        for (const Case& c : cases) {
            // A fresh name per row (bad0, bad1 and so on) keeps the state checked at the end from
            // being that of an earlier row.
            const std::string name = "bad" + std::to_string(n++);
            const std::size_t errors_before = lines_of("error").size();
            evaluate("(() => { const ids = __bridgeTest.expect('" + name + "'); __bridgeTest.post(" +
                     c.message + "); return 0; })()");
            // Posting returns before the native side has answered, and the error arrives later as
            // a script run in the page, so the test polls for a new line before reading the last
            // one.
            ASSERT_TRUE(wait_until([&] { return lines_of("error").size() > errors_before; })) << c.name;
            const ConsoleLine last = lines_of("error").back();
            ASSERT_EQ(last.args.size(), 1u) << c.name;
            // The row with broken JSON ends in the reader's own description, so its prefix is all
            // that is compared; the other texts are compared whole.
            if (std::string_view(c.console_error) == "JSON error: ")
                EXPECT_TRUE(last.args[0].starts_with(c.console_error)) << c.name << ": " << last.args[0];
            else
                EXPECT_EQ(last.args[0], c.console_error) << c.name;
            // With no usable call there is nobody to answer: neither the success nor the error
            // callback has run.
            EXPECT_EQ(evaluate("__bridgeTest.state('" + name + "')"), R"({"pending":true})") << c.name;
        }

        // The six values as an array are a call too.
        evaluate("(() => { const ids = __bridgeTest.expect('array'); __bridgeTest.post(['plugin:test|greet', "
                 "ids.callback, ids.error, {name: 'Ada'}, null, " +
                 key_literal() + "]); return 0; })()");
        // The reply contains the name from the fourth element, which shows that the array was read
        // by position: command, callback, error, payload, options, key.
        EXPECT_EQ(evaluate("__bridgeTest.settled('array')"), R"({"ok":"Hello, Ada"})");
    });
}

TEST_F(BridgeSchemeRequests, LargeObjectRepliesByMessageTravelByChannelUnlessTheSchemeIsBlocked) {
    struct Case {
        std::uint32_t size;
        bool blocked;
        enum class Delivery { Inline, JsonParse, ChannelFetch } delivery;
    };
    using Delivery = Case::Delivery;
    // Sizes are lengths of the JSON text. With the scheme available, 8191 is still inline and 8192
    // goes by channel; with it blocked, 10240 is inline and 10241 is wrapped in JSON.parse. The
    // wrapper {"fill":""} takes 11 characters, so a reply of 20000 carries 19989 characters of
    // fill.
    const Case cases[] = {
        {20000, false, Delivery::ChannelFetch}, {20000, true, Delivery::JsonParse},
        {8191, false, Delivery::Inline},        {8192, false, Delivery::ChannelFetch},
        {10240, true, Delivery::Inline},        {10241, true, Delivery::JsonParse},
    };
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        int n = 0;
        for (const Case& c : cases) {
            const std::string trace = std::to_string(c.size) + (c.blocked ? " blocked" : " not blocked");
            const std::string name = "blob" + std::to_string(n++);
            const std::size_t scripts_before = bridge_scripts().size();
            const std::size_t exchanges_before = scheme_exchanges().size();
            // The message is posted by hand so that the row can set customProtocolIpcBlocked
            // itself, whatever the document's real state. The ids are returned because the
            // expected reply script names the callback.
            const std::string ids = evaluate(
                "(() => { const ids = __bridgeTest.expect('" + name +
                "'); __bridgeTest.post({cmd: 'plugin:test|blob', callback: ids.callback, error: ids.error, "
                "payload: {size: " +
                std::to_string(c.size) +
                "}, options: {customProtocolIpcBlocked: " + (c.blocked ? "true" : "false") +
                "}, __FENRA_INVOKE_KEY__: " + key_literal() + "}); return ids; })()");
            const std::string callback = json_at(ids, "/callback");

            // The page gets the whole object, whatever way it took.
            EXPECT_EQ(evaluate("__bridgeTest.settled('" + name + "').then(s => s.ok ? s.ok.fill.length : s)"),
                      std::to_string(c.size - 11))
                << trace;

            // Read after the page has settled the call, so the reply script and any fetch it
            // caused have already been recorded.
            const auto scripts = bridge_scripts();
            ASSERT_GT(scripts.size(), scripts_before) << trace;
            // The first script since the baseline is the reply; a channel delivery may run further
            // scripts after it.
            const std::string& reply = scripts[scripts_before].script;
            std::vector<std::string> fetched;
            const auto exchanges = scheme_exchanges();
            for (std::size_t i = exchanges_before; i < exchanges.size(); ++i) {
                // A fetch may bring a preflight with it, so counting POSTs alone gives one entry
                // per fetch.
                if (exchanges[i].method == "POST")
                    fetched.push_back(exchanges[i].url);
            }
            const std::string run_callback = "window.__FENRA_INTERNALS__.runCallback(" + callback + ", ";
            switch (c.delivery) {
            case Delivery::Inline:
                // The 9 added characters are the opening {"fill":" of the object, which shows that
                // it was written straight into the script as a literal. For JSON.parse below, the
                // 12 are the call's name, bracket and quote.
                EXPECT_EQ(reply.substr(0, run_callback.size() + 9), run_callback + "{\"fill\":\"") << trace;
                EXPECT_TRUE(fetched.empty()) << trace;
                break;
            case Delivery::JsonParse:
                EXPECT_EQ(reply.substr(0, run_callback.size() + 12), run_callback + "JSON.parse('") << trace;
                EXPECT_TRUE(fetched.empty()) << trace;
                break;
            case Delivery::ChannelFetch:
                EXPECT_TRUE(
                    reply.starts_with("window.__FENRA_INTERNALS__.invoke(\"plugin:__FENRA_CHANNEL__|fetch\""))
                    << trace;
                // The smallest reply sent this way is 8192 characters, so a script under 1000
                // cannot contain it.
                EXPECT_LT(reply.size(), 1000u) << trace << ": the data is not in the script";
                ASSERT_EQ(fetched.size(), 1u) << trace;
                EXPECT_EQ(fetched[0], "ipc://localhost/plugin%3A__FENRA_CHANNEL__%7Cfetch") << trace;
                break;
            }
            EXPECT_EQ(test_channel_data().size(), 0u) << trace << ": parked data is fetched once and gone";
        }
    });
}

TEST_F(BridgeSchemeRequests, ReplyForACallOfAReplacedDocumentOnlyWarnsInTheNewOne) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));

        // By the scheme: the pending request goes with its document; answering it later harms nothing.
        evaluate("__bridgeTest.start('held', window.__FENRA_INTERNALS__.invoke('plugin:test|hold')), 0");
        // The command must have reached the module before the reload; otherwise there might be no
        // held call to release.
        ASSERT_TRUE(wait_until([&] { return test_module().held() == 1; }));
        ASSERT_NO_FATAL_FAILURE(reload());
        // The count of 1 shows that the call outlived its document and was still answered. The
        // greeting after it shows that the new document's calls work as before.
        EXPECT_EQ(test_module().release_held("\"late\""), 1u);
        EXPECT_EQ(invoke("plugin:test|greet", "{name: 'again'}"), R"({"ok":"Hello, again"})");

        // By message: the reply is a script run in whatever document the web view shows by then.
        fail_scheme_requests(SchemeFailure::UnreadableBody);
        // The trailing ", 0" makes the expression's value a plain number, so evaluate returns at
        // once instead of waiting on a promise that stays pending until the release.
        evaluate("__bridgeTest.start('held', window.__FENRA_INTERNALS__.invoke('plugin:test|hold')), 0");
        ASSERT_TRUE(wait_until([&] { return test_module().held() == 1; }));
        // The last id belongs to the call just held; it is read now because the expected warning
        // has to name it.
        const CallbackId callback = test_module().held_callbacks().back();
        ASSERT_NO_FATAL_FAILURE(reload());
        EXPECT_EQ(test_module().release_held("\"late\""), 1u);
        const std::string expected = "[FENRA] Couldn't find callback id " + std::to_string(callback) +
                                     ". This can happen when the page was reloaded while the native side was "
                                     "still running an asynchronous operation.";
        // The filter on the prefix is needed because the fallback to messages has logged a warning
        // of its own at the same level, with a different opening.
        auto warning = wait_console([&](const ConsoleLine& line) {
            return line.level == "warn" && !line.args.empty() && line.args[0].starts_with("[FENRA]");
        });
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->args, std::vector<std::string>{expected});
        EXPECT_EQ(evaluate("__bridgeTest.state('held')"), "null")
            << "the new document knows nothing of the call";
    });
}

} // namespace
} // namespace orv::testing
