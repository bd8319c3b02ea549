#include <mutex>

#include "engine_harness.h"

namespace orv::testing {
namespace {

// The fallback page sends its document on to the music service with a refresh as soon as it has loaded;
// pages of the asset origin stay where they are for these tests.
constexpr std::string_view stay_on_asset_pages = R"JS(
if (location.hostname.startsWith('fenra.')) addEventListener('DOMContentLoaded', () => window.stop());
)JS";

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

    // Opens the configured window (its start page is out of reach here) and takes it to an asset page.
    // The start page's navigation may still be under way, or end in the engine's error page after our
    // navigation began and replace it; so the navigation is repeated until the asset page has loaded.
    void open_asset_page(const std::string& url) {
        ASSERT_EQ(open_window(main_settings()), std::nullopt);
        bool loaded = false;
        for (int attempt = 0; attempt < 6 && !loaded; ++attempt) {
            on_loop([&] { webviews->run_script("main", "location.href = '" + url + "'"); });
            loaded = wait_loaded(url, 5s).has_value();
        }
        ASSERT_TRUE(loaded) << "the asset page did not load";
    }
};

TEST_F(LocalSchemes, AssetOriginServesTheFallbackPageForAnyPathWithTheWindowOrigin) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_asset_page("http://fenra.localhost/"));
        const std::string index = json_at("[" + evaluate("fetch('/').then(r => r.text())") + "]", "/0");
        EXPECT_NE(index.find("<title>Orvendale Music</title>"), std::string::npos) << index;
        for (const std::string url : {"http://fenra.localhost/", "http://fenra.localhost", "/index.html?x=1#y",
                                      "/missing.js", "/a%20b"}) {
            const std::string answer = evaluate(fetch_summary(url));
            EXPECT_EQ(json_at(answer, "/status"), "200") << url << ": " << answer;
            EXPECT_EQ(json_at(answer, "/type").rfind("text/html", 0), 0u) << url << ": " << answer;
            // The allowed origin is that of the window's configured start page, whatever page asks.
            EXPECT_EQ(json_at(answer, "/acao"), "https://music.orvendale.com") << url;
            EXPECT_EQ(json_at(answer, "/csp"), "null") << url;
            EXPECT_EQ(json_at(answer, "/body"), index) << url;
        }

        // Any host under the scheme's name is the asset scheme too.
        on_loop([&] { webviews->run_script("main", "location.href = 'http://fenra.other/'"); });
        ASSERT_TRUE(wait_loaded("http://fenra.other/"));
        EXPECT_EQ(evaluate("document.title"), "\"Orvendale Music\"");
    });
}

} // namespace
} // namespace orv::testing
