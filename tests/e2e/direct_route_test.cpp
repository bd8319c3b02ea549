// The engine's direct route for large page calls, in real headless Chromium: which calls take it, what the
// handler sees of them, and its failure paths (a client outside the engine, the route gone, the engine
// started again, a page of another origin served from the loopback interface, where the engine's own
// local-network checks do not apply).
#include "bridge_e2e_fixture.h"
#include "platform/chromium/chromium_webview.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace orv::testing {
namespace {

constexpr std::string_view local_page = "http://fenra.localhost/";

// A page payload of `size` bytes, byte i being i % 251, and what the test's echo reports for it.
std::string bytes_payload(std::size_t size) {
    return "new Uint8Array(" + std::to_string(size) + ").map((_, i) => i % 251)";
}
std::string echoed_bytes(std::size_t size) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = (sum + i % 251) % 65536;
    return R"({"ok":{"byteLength":)" + std::to_string(size) + R"(,"sum":)" + std::to_string(sum) + "}}";
}

struct RouteFigures {
    std::size_t answered = 0;
    std::size_t refused = 0;
    std::uint16_t port = 0;
    bool closed = true;
};

// What a client that is not of the engine gets from the route's port for `request`: the bytes that came
// back before the route closed the connection ("timeout" when it kept it open for 10 s).
std::string foreign_exchange(std::uint16_t port, const std::string& request) {
    const int fd = connect_loopback(port, std::chrono::steady_clock::now() + 10s);
    if (fd < 0)
        return "not connected";
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            got = "timeout";
            break;
        }
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return got;
}

class DirectRoute : public BridgeEngineTest {
  protected:
    void SetUp() override { use_test_routing(); }

    platform::chromium::DirectRoute* route_on_loop() {
        auto* webview = dynamic_cast<platform::chromium::ChromiumWebview*>(webviews->engine_webview("main"));
        return webview ? webview->direct_route() : nullptr;
    }
    RouteFigures figures() {
        return on_loop([&] {
            RouteFigures f;
            if (auto* route = route_on_loop())
                f = {route->answered(), route->refused(), route->port(), route->closed()};
            return f;
        });
    }
    // The echo calls the test routing got so far.
    std::size_t echo_calls() {
        std::size_t n = 0;
        for (const SchemeExchange& exchange : scheme_exchanges())
            n += exchange.method == "POST" && exchange.url == "ipc://localhost/plugin%3Atest%7Cecho";
        return n;
    }
};

TEST_F(DirectRoute, LargeCallsOfTheLocalPageTakeItAndReachTheHandlerAsInterceptedOnesDo) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        const RouteFigures start = figures();
        ASSERT_FALSE(start.closed) << "the local page's web view has no direct route";
        EXPECT_EQ(evaluate("typeof window.__FENRA_DIRECT_ROUTE__"), "\"undefined\"")
            << "the transport did not take the route before the page's scripts";

        struct Case {
            const char* name;
            std::string payload;
            std::string reply;
            bool by_route;
        };
        const Case cases[] = {
            {"1 MiB of bytes", bytes_payload(1 << 20), echoed_bytes(1 << 20), true},
            {"just at the threshold", bytes_payload(64 * 1024), echoed_bytes(64 * 1024), true},
            {"just below it", bytes_payload(64 * 1024 - 1), echoed_bytes(64 * 1024 - 1), false},
            {"small JSON", "{a: 1}", R"({"ok":{"a":1}})", false},
            {"large JSON", "{text: 'x'.repeat(100000)}", R"({"ok":{"text":")" + std::string(100000, 'x') + "\"}}",
             true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::size_t answered = figures().answered;
            const std::size_t calls = echo_calls();
            EXPECT_EQ(invoke("plugin:test|echo", c.payload), c.reply);
            EXPECT_EQ(figures().answered, answered + (c.by_route ? 1 : 0));
            EXPECT_EQ(echo_calls(), calls + 1) << "the call did not run exactly once";
        }
        // What the handler got by the route: the engine's Origin, the transport's headers, and neither the
        // route's key nor the connection's own headers.
        const auto exchanges = scheme_exchanges();
        const SchemeExchange& last = exchanges.back();
        ASSERT_NE(last.header("Origin"), nullptr);
        EXPECT_EQ(*last.header("Origin"), "http://fenra.localhost");
        ASSERT_NE(last.header("Content-Type"), nullptr);
        EXPECT_EQ(*last.header("Content-Type"), "application/json");
        EXPECT_NE(last.header("Fenra-Callback"), nullptr);
        EXPECT_EQ(last.header("Orv-Route-Key"), nullptr);
        EXPECT_EQ(last.header("Host"), nullptr);
        EXPECT_EQ(last.header("Content-Length"), nullptr);
        EXPECT_EQ(figures().refused, start.refused);
    });
}

TEST_F(DirectRoute, AnInPrivateWebViewMayReachItFromItsOwnBrowserContext) {
    run([&] {
        WindowSettings settings = local_settings();
        settings.incognito = true;
        ASSERT_NO_FATAL_FAILURE(open_at(settings, std::string(local_page)));
        ASSERT_FALSE(figures().closed);
        EXPECT_EQ(invoke("plugin:test|echo", bytes_payload(1 << 20)), echoed_bytes(1 << 20));
        EXPECT_EQ(figures().answered, 1u);
    });
}

TEST_F(DirectRoute, AClientOutsideTheEngineGetsNoAnswerAndRunsNothing) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        const RouteFigures start = figures();
        ASSERT_FALSE(start.closed);
        const std::size_t calls = echo_calls();
        // This process started the engine, but is none of its processes: well-formed requests with the
        // engine's Origin still get nothing.
        const std::string requests[] = {
            "OPTIONS /plugin%3Atest%7Cecho HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://fenra.localhost\r\n"
            "Access-Control-Request-Method: POST\r\n\r\n",
            "POST /plugin%3Atest%7Cecho HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://fenra.localhost\r\n"
            "Content-Type: application/json\r\nOrv-Route-Key: 00\r\nFenra-Callback: 1\r\nFenra-Error: 2\r\n"
            "Content-Length: 2\r\n\r\n{}",
        };
        for (const std::string& request : requests)
            EXPECT_EQ(foreign_exchange(start.port, request), "");
        EXPECT_EQ(figures().refused, start.refused + 2);
        EXPECT_EQ(echo_calls(), calls);
        // The page's own calls still take the route.
        EXPECT_EQ(invoke("plugin:test|echo", bytes_payload(1 << 20)), echoed_bytes(1 << 20));
        EXPECT_EQ(figures().answered, start.answered + 1);
    });
}

TEST_F(DirectRoute, WithTheRouteGoneCallsGoByInterceptionOnceEach) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        EXPECT_EQ(invoke("plugin:test|echo", bytes_payload(1 << 20)), echoed_bytes(1 << 20));
        const RouteFigures before = figures();
        ASSERT_EQ(before.answered, 1u);
        on_loop([&] { route_on_loop()->close(); });
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const std::size_t calls = echo_calls();
            EXPECT_EQ(invoke("plugin:test|echo", bytes_payload(1 << 20)), echoed_bytes(1 << 20));
            EXPECT_EQ(echo_calls(), calls + 1) << "the call did not run exactly once";
        }
        EXPECT_EQ(figures().answered, before.answered);
        // The document keeps to the scheme: no fallback to the message route.
        for (const ConsoleLine& line : console_lines())
            EXPECT_NE(line.level, "warn") << (line.args.empty() ? "" : line.args[0]);
    });
}

TEST_F(DirectRoute, AnEngineStartedAgainGetsARouteOfItsOwn) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        const RouteFigures first = figures();
        auto browser = browser_process(data_folder());
        ASSERT_TRUE(browser);
        const std::size_t messages = page_messages().size();
        ASSERT_EQ(kill(browser->pid, SIGKILL), 0);
        ASSERT_TRUE(wait_loaded(std::string(local_page), "main", 60s, messages)) << "the page did not come back";
        ASSERT_TRUE(wait_on_loop([&] { return route_on_loop() != nullptr; }, 20s));
        const RouteFigures second = figures();
        EXPECT_FALSE(second.closed);
        EXPECT_NE(second.port, first.port);
        EXPECT_EQ(second.answered, 0u);
        // The new browser's processes are the ones let in, and its page may reach the route.
        EXPECT_EQ(invoke("plugin:test|echo", bytes_payload(1 << 20)), echoed_bytes(1 << 20));
        EXPECT_EQ(figures().answered, 1u);
        EXPECT_EQ(figures().refused, 0u);
    });
}

TEST_F(DirectRoute, APageOfAnotherOriginHasNoRouteAndCannotReachIt) {
    LoopbackServer server;
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        const RouteFigures start = figures();
        server.serve("/page", {.body = "<!doctype html><title>remote</title><p>remote</p>"});
        ASSERT_NO_FATAL_FAILURE(navigate(server.origin() + "/page"));
        EXPECT_EQ(evaluate("typeof window.__FENRA_DIRECT_ROUTE__"), "\"undefined\"");
        // Its large calls go by interception, and the access table answers them as before.
        const std::size_t calls = echo_calls();
        EXPECT_EQ(invoke("plugin:test|echo", bytes_payload(1 << 20)),
                  R"({"error":"Command plugin:test|echo not allowed by ACL"})");
        EXPECT_EQ(echo_calls(), calls + 1);
        // Fetching the route's port itself, with or without a key, fails as a network error: this page is
        // of the loopback space, so the engine lets the request through, and the route refuses it.
        for (const char* headers : {"{}", "{'Orv-Route-Key': '00'}"}) {
            SCOPED_TRACE(headers);
            EXPECT_EQ(evaluate("fetch('http://127.0.0.1:" + std::to_string(start.port) +
                               "/plugin%3Atest%7Cecho', {method: 'POST', body: '{}', headers: " + headers +
                               "}).then(r => 'answered ' + r.status, e => e.name)"),
                      "\"TypeError\"");
        }
        EXPECT_EQ(figures().answered, start.answered);
    });
}

} // namespace
} // namespace orv::testing
