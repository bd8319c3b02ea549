// Origins as the engine sends them, from pages whose hosts are internationalised, symbolic or unusual, and
// from documents whose origin is opaque. Pages of other hosts come from the loopback server acting as the
// window's HTTP proxy, so that any host name reaches it without a name lookup.

#include "bridge_e2e_fixture.h"
#include "loopback_server.h"
#include "support/json_writer.h"

namespace orv::testing {
namespace {

constexpr std::string_view local_page = "http://fenra.localhost/";
constexpr std::string_view plain_page = "<!doctype html><title>remote</title><p>remote page</p>";

std::string refused(std::string_view command) {
    return "{\"error\":" + json_string("Command " + std::string(command) + " not allowed by ACL") + "}";
}

const std::string unparsable_origin = R"({"error":"Origin header is not a valid URL"})";

class OriginHosts : public BridgeEngineTest {
  protected:
    void SetUp() override { use_test_routing(); }

    // The window `main` at `url`, with every request that the engine does not intercept sent to the loopback
    // server as a proxy request ("GET http://host/path").
    WindowSettings proxied_settings(const std::string& url) const {
        WindowSettings settings = main_settings(url);
        settings.proxy_url = server.origin();
        return settings;
    }

    // Takes window `main` to `address` and waits until the document has loaded at `href`, the address as the
    // engine canonicalised it.
    void go(const std::string& address, const std::string& href) {
        const std::size_t before = page_messages().size();
        on_loop([&] { webviews->run_script("main", "location.href = " + json_string(address)); });
        ASSERT_TRUE(wait_loaded(href, "main", 20s, before)) << address << " did not load as " << href;
    }

    // The Origin headers of the POST requests the IPC scheme has seen so far.
    std::vector<std::string> posted_origins() const {
        std::vector<std::string> origins;
        for (const SchemeExchange& exchange : scheme_exchanges()) {
            const std::string* origin = exchange.header("Origin");
            if (exchange.method == "POST" && origin)
                origins.push_back(*origin);
        }
        return origins;
    }

    // Whether the bridge ran a script holding `text` (replies of the message route).
    bool bridge_ran(const std::string& text) {
        return wait_until([&] {
            for (const BridgeScript& script : bridge_scripts()) {
                if (script.script.find(text) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

    LoopbackServer server;
};

// Hosts that strict IDNA rules refuse but browsers load: already-encoded labels, symbols and emoji, labels
// that start or end with "-", and labels over 63 bytes. Their pages' calls are read, classified as remote and
// refused by the access table, on both routes, instead of failing as unreadable origins.
TEST_F(OriginHosts, PagesOnHostsBrowsersLoadAreRemotePagesOnBothRoutes) {
    run([&] {
        struct Case {
            std::string address; // as the page is opened
            std::string origin;  // as the engine serialises it
        };
        const std::string long_label(64, 'a');
        std::string long_unicode_label;
        for (int i = 0; i < 64; ++i)
            long_unicode_label += "\xc3\xbc";
        const Case cases[] = {
            {"http://\xf0\x9f\x92\xa9.la/page", "http://xn--ls8h.la"},
            {"http://xn--n3h.com/page", "http://xn--n3h.com"},
            {"http://%e2%98%83.example/page", "http://xn--n3h.example"},
            {"http://-b\xc3\xbc"
             "cher-.example/page",
             "http://xn---bcher--o2a.example"},
            {"http://" + long_label + ".example/page", "http://" + long_label + ".example"},
            {"http://" + long_unicode_label + ".example/page",
             "http://xn--tda" + std::string(63, 'a') + ".example"},
        };
        for (const Case& c : cases)
            server.serve(c.origin + "/page", {.body = std::string(plain_page)});

        ASSERT_NO_FATAL_FAILURE(
            open_at(proxied_settings(cases[0].origin + "/page"), cases[0].origin + "/page"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.address);
            ASSERT_NO_FATAL_FAILURE(go(c.address, c.origin + "/page"));
            EXPECT_EQ(evaluate("location.origin"), json_string(c.origin));
            EXPECT_EQ(invoke("plugin:test|call_info"), refused("plugin:test|call_info"));
            const auto origins = posted_origins();
            ASSERT_FALSE(origins.empty());
            EXPECT_EQ(origins.back(), c.origin);
        }

        // By message the same page's document URL is its origin for routing: refused, not dropped.
        fail_scheme_requests(SchemeFailure::UnreadableBody);
        ASSERT_NO_FATAL_FAILURE(navigate(cases[0].origin + "/page"));
        EXPECT_EQ(invoke("plugin:test|greet", "{name: 'x'}"), refused("plugin:test|greet"));
        EXPECT_GE(failed_scheme_requests("POST"), 1) << "the call did not travel by message";
        for (const ConsoleLine& line : console_lines()) {
            for (const std::string& arg : line.args)
                EXPECT_EQ(arg.find("IPC message dropped"), std::string::npos) << arg;
        }
    });
}

// A sandboxed frame has an opaque origin, which the engine sends as "null": no URL, so the call is refused
// before routing and no command runs, while the same document in a plain frame is the local page it is.
TEST_F(OriginHosts, ADocumentWithAnOpaqueOriginGetsNoCommandByScheme) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        const std::string calls = R"([["plugin:test|echo", {"a": 1}], ["plugin:test|hold", {}]])";
        // Frames the local page, sandboxed or not; the frame makes the calls and posts their outcomes.
        auto add_frame = [&](bool sandboxed) {
            const std::size_t before = page_messages().size();
            evaluate(std::string("(() => { const f = document.createElement('iframe');") +
                     (sandboxed ? " f.sandbox = 'allow-scripts';" : "") + " f.name = 'bridge-test:' + " +
                     json_string(calls) + "; f.src = " + json_string(local_page) +
                     "; document.body.appendChild(f); return 0; })()");
            return before;
        };
        auto results = [&](std::size_t from) -> std::string {
            auto posted = wait_message(
                [&](const PageMessage& message) {
                    return json_at(message.text, "/probe") == "frame" &&
                           json_at(message.text, "/href") == local_page;
                },
                20s, from);
            return posted ? json_at(posted->text, "/results") : "no answer";
        };

        EXPECT_EQ(results(add_frame(true)), "[" + unparsable_origin + "," + unparsable_origin + "]");
        EXPECT_EQ(test_module().held(), 0u) << "a command of the opaque document ran";
        const auto origins = posted_origins();
        EXPECT_EQ(origins, (std::vector<std::string>{"null", "null"}));

        // The same document framed without the sandbox: echo answers, hold is held until released.
        const std::size_t from = add_frame(false);
        ASSERT_TRUE(wait_until([&] { return test_module().held() == 1; }));
        EXPECT_EQ(test_module().release_held("7"), 1u);
        EXPECT_EQ(results(from), R"([{"ok":{"a":1}},{"ok":7}])");
    });
}

} // namespace
} // namespace orv::testing
