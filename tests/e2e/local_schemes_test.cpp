// The local origin as pages meet it in real Chromium: every path of the asset scheme serves the fallback
// page, with the window's origin as the allowed origin and no content security policy; any host under the
// scheme's name is the scheme; useHttpsScheme moves the local origins to https and leaves the http form to
// the network.
#include "engine_harness.h"

#include <mutex>

namespace orv::testing {
namespace {

std::string fetch_summary(const std::string& url, const std::string& init = "{}") {
    return "fetch('" + url + "', " + init +
           ").then(async r => ({status: r.status, statusText: r.statusText, "
           "type: r.headers.get('content-type'), acao: r.headers.get('access-control-allow-origin'), "
           "csp: r.headers.get('content-security-policy'), good: r.headers.get('x-good'), "
           "bad: r.headers.get('x-bad'), body: await r.text()}))";
}

class LocalSchemes : public EngineHarness {
  protected:
    void SetUp() override { add_initialization_script(std::string(stay_on_asset_pages)); }

    // Opens a window with `settings` (the configured window's start page is out of reach here) and takes
    // it to `url`. The start page's navigation may still be under way, or end in the engine's error page
    // after our navigation began and replace it; so the navigation is repeated until the page has loaded.
    void open_asset_page(const std::string& url, std::optional<WindowSettings> settings = std::nullopt) {
        ASSERT_EQ(open_window(settings.value_or(main_settings())), std::nullopt);
        navigate_to(url);
    }

    void navigate_to(const std::string& url) {
        bool loaded = false;
        for (int attempt = 0; attempt < 6 && !loaded; ++attempt) {
            on_loop([&] { webviews->run_script("main", "location.href = '" + url + "'"); });
            loaded = wait_loaded(url, 5s).has_value();
        }
        ASSERT_TRUE(loaded) << url << " did not load";
    }

    // The fallback page as the asset origin serves it.
    std::string fallback_page() {
        return json_at("[" + evaluate("fetch('http://fenra.localhost/').then(r => r.text())") + "]", "/0");
    }
};

TEST_F(LocalSchemes, AssetOriginServesTheFallbackPageForAnyPathWithTheWindowOrigin) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_asset_page("http://fenra.localhost/"));
        const std::string index = fallback_page();
        EXPECT_NE(index.find("<title>Orvendale Music</title>"), std::string::npos) << index;
        for (const std::string url :
             {"http://fenra.localhost/", "http://fenra.localhost", "/index.html?x=1#y", "/missing.js",
              "/docs/", "/docs", "/a%20b", "/a b", "/%ff%fe", "/.."}) {
            const std::string answer = evaluate(fetch_summary(url));
            EXPECT_EQ(json_at(answer, "/status"), "200") << url << ": " << answer;
            EXPECT_EQ(json_at(answer, "/statusText"), "OK") << url;
            // The sniffer recognises the HTML, so even /missing.js is text/html, not text/javascript.
            EXPECT_EQ(json_at(answer, "/type"), "text/html") << url << ": " << answer;
            // The allowed origin is that of the window's configured start page, whatever page asks.
            EXPECT_EQ(json_at(answer, "/acao"), "https://music.orvendale.com") << url;
            EXPECT_EQ(json_at(answer, "/csp"), "null") << url;
            EXPECT_EQ(json_at(answer, "/body"), index) << url;
        }

        // Any host under the scheme's name is the asset scheme too.
        navigate_to("http://fenra.other/");
        EXPECT_EQ(evaluate("document.title"), "\"Orvendale Music\"");
        const std::string answer = evaluate(fetch_summary("/deep/path.css?v=2"));
        EXPECT_EQ(json_at(answer, "/status"), "200") << answer;
        EXPECT_EQ(json_at(answer, "/type"), "text/html") << answer;
        EXPECT_EQ(json_at(answer, "/body"), index);
    });
}

TEST_F(LocalSchemes, EveryAssetPathLoadsAsTheFallbackDocument) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_asset_page("http://fenra.localhost/"));
        // Frames of the local origin load each path as a document of their own; as the origin is the same,
        // the top document can read what each became.
        struct Case {
            std::string src;
            std::string href;
        };
        const std::vector<Case> cases = {
            {"http://fenra.localhost", "http://fenra.localhost/"},
            {"http://fenra.localhost/", "http://fenra.localhost/"},
            {"/index.html?x=1#y", "http://fenra.localhost/index.html?x=1#y"},
            {"/missing.js", "http://fenra.localhost/missing.js"},
            {"/docs/", "http://fenra.localhost/docs/"},
            {"/a%20b", "http://fenra.localhost/a%20b"},
        };
        std::string add = "";
        for (const Case& c : cases)
            add += "{const f = document.createElement('iframe'); f.src = '" + c.src +
                   "'; document.body.append(f);}";
        on_loop([&] { webviews->run_script("main", add); });
        for (const Case& c : cases)
            ASSERT_TRUE(wait_loaded(c.href)) << c.src;

        const std::string frames = evaluate("[...document.querySelectorAll('iframe')].map(f => ({"
                                            "href: f.contentWindow.location.href, "
                                            "type: f.contentDocument.contentType, "
                                            "title: f.contentDocument.title, "
                                            "lang: f.contentDocument.documentElement.lang}))");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string at = "/" + std::to_string(i);
            EXPECT_EQ(json_at(frames, at + "/href"), cases[i].href) << frames;
            EXPECT_EQ(json_at(frames, at + "/type"), "text/html") << cases[i].src;
            EXPECT_EQ(json_at(frames, at + "/title"), "Orvendale Music") << cases[i].src;
            EXPECT_EQ(json_at(frames, at + "/lang"), "zh-CN") << cases[i].src;
        }
    });
}

TEST_F(LocalSchemes, AllowedOriginLetsOnlyTheStartPagesOriginRead) {
    LoopbackServer server;
    server.serve("/start", {.body = "<!doctype html><title>Start</title>"});
    run([&] {
        // A window whose start page is another origin, with a port: that origin is the one allowed, so its
        // pages can read the asset scheme's answers across origins (the engine checks the header; a
        // cross-origin reader does not get to see it).
        ASSERT_EQ(open_window(main_settings(server.origin() + "/start")), std::nullopt);
        ASSERT_TRUE(wait_loaded(server.origin() + "/start"));
        const std::string answer = evaluate(fetch_summary("http://fenra.localhost/missing.js"));
        EXPECT_EQ(json_at(answer, "/status"), "200") << answer;
        EXPECT_EQ(json_at(answer, "/type"), "text/html") << answer;

        // A page of any other origin in the same web view cannot.
        on_loop(
            [&] { webviews->run_script("main", "location.href = '" + server.other_origin() + "/start'"); });
        ASSERT_TRUE(wait_loaded(server.other_origin() + "/start"));
        const std::string refused = evaluate(fetch_summary("http://fenra.localhost/"));
        EXPECT_EQ(refused.rfind("error: TypeError", 0), 0u) << refused;

        // Read from the local origin itself, the header is the start page's origin, port included.
        navigate_to("http://fenra.localhost/");
        EXPECT_EQ(json_at(evaluate(fetch_summary("/")), "/acao"), server.origin());
    });
}

TEST_F(LocalSchemes, HttpsSettingMovesTheLocalOriginsToHttpsAndLeavesHttpToTheNetwork) {
    LoopbackServer server;
    server.serve("/plain", {.body = "<!doctype html><title>Network</title>"});
    run([&] {
        WindowSettings settings = main_settings();
        settings.use_https_scheme = true;
        ASSERT_NO_FATAL_FAILURE(open_asset_page("https://fenra.localhost/", settings));
        EXPECT_EQ(evaluate("document.title"), "\"Orvendale Music\"");
        const std::string answer = evaluate(fetch_summary("/missing.js"));
        EXPECT_EQ(json_at(answer, "/status"), "200") << answer;
        EXPECT_EQ(json_at(answer, "/acao"), "https://music.orvendale.com") << answer;
        EXPECT_EQ(json_at(answer, "/body"),
                  json_at("[" + evaluate("fetch('/').then(r => r.text())") + "]", "/0"));

        // The http form is not intercepted: *.localhost names the loopback host, where the server answers.
        const std::string plain = "http://fenra.localhost:" + std::to_string(server.port()) + "/plain";
        navigate_to(plain);
        EXPECT_EQ(evaluate("document.title"), "\"Network\"");
        const auto asked = server.requested_paths();
        EXPECT_NE(std::ranges::find(asked, "/plain"), asked.end());
    });
}

} // namespace
} // namespace orv::testing
