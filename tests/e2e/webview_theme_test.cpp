#include "engine_harness.h"

namespace orv::testing {
namespace {

// Reads the colour scheme from the first script of every document, before anything else of the page runs,
// and keeps every later change the page is told of.
constexpr std::string_view scheme_probe = R"JS(
(() => {
  const query = matchMedia('(prefers-color-scheme: dark)');
  window.__scheme = { first: query.matches ? 'dark' : 'light', changes: [] };
  query.addEventListener('change', (e) => window.__scheme.changes.push(e.matches ? 'dark' : 'light'));
  window.ipc.postMessage(JSON.stringify({ probe: 'scheme', href: location.href, first: window.__scheme.first }));
})();
)JS";

// Listens for the theme-changed event on the page's window through the bridge.
constexpr std::string_view theme_listener = R"JS(
window.__themes = [];
window.__listenForThemes = () => {
  const internals = window.__FENRA_INTERNALS__;
  const handler = internals.transformCallback((e) => window.__themes.push(e.payload));
  return internals.invoke('plugin:event|listen',
                          { event: 'fenra://theme-changed', target: { kind: 'Window', label: 'main' }, handler });
};
)JS";

class WebviewTheme : public EngineHarness {
  protected:
    void SetUp() override {
        add_initialization_script(std::string(stay_on_asset_pages));
        add_initialization_script(std::string(scheme_probe));
        add_initialization_script(std::string(theme_listener));
    }

    // Window `main` on the local page (where the event commands are granted), with the given theme setting.
    WindowSettings local_main(std::optional<Theme> theme) const {
        WindowSettings settings = main_settings();
        settings.url = WindowUrl{WindowUrl::Kind::App, "index.html"};
        settings.theme = theme;
        return settings;
    }

    std::string first_scheme() {
        auto message = wait_message([](const PageMessage& m) { return json_at(m.text, "/probe") == "scheme"; });
        return message ? json_at(message->text, "/first") : "no scheme message";
    }

    platform::WindowId main_window() {
        return on_loop([&] { return windows->find("main") ? windows->find("main")->native : 0; });
    }
};

// A window without a theme setting follows the desktop from its first script on: no light flash first.
TEST_F(WebviewTheme, DarkDesktopGivesThePageADarkSchemeFromItsFirstScript) {
    system.set_desktop_theme(platform::Theme::Dark);
    run([&] {
        ASSERT_EQ(open_window(local_main(std::nullopt)), std::nullopt);
        EXPECT_EQ(first_scheme(), "dark");
        EXPECT_EQ(evaluate("window.__scheme.changes"), "[]");
    });
}

// A window's own theme setting wins over the desktop's, at creation and when the desktop changes.
TEST_F(WebviewTheme, ThemeSettingOverridesTheDesktopAndIgnoresItsChanges) {
    system.set_desktop_theme(platform::Theme::Dark);
    run([&] {
        ASSERT_EQ(open_window(local_main(Theme::Light)), std::nullopt);
        EXPECT_EQ(first_scheme(), "light");
        ASSERT_EQ(evaluate("window.__listenForThemes().then(() => 'listening')"), "\"listening\"");
        on_loop([&] { system.set_desktop_theme(platform::Theme::Light); });
        on_loop([&] { system.set_desktop_theme(platform::Theme::Dark); });
        // Both changes have reached the loop; a round trip through the page lets any event arrive.
        EXPECT_EQ(evaluate("new Promise((r) => setTimeout(() => r(window.__themes), 200))"), "[]");
        EXPECT_EQ(evaluate("window.__scheme.changes"), "[]");
        EXPECT_EQ(evaluate("matchMedia('(prefers-color-scheme: dark)').matches"), "false");
    });
}

// A window that follows the desktop re-sets its page's scheme and announces theme-changed on each real change.
// The page is reached by navigation, as the event tests do: a listener registered from the very first
// document was seen delivered twice (two listener ids for one listen call), which is the transport's
// matter and not what this test is about.
TEST_F(WebviewTheme, FollowingWindowTracksEachDesktopChange) {
    run([&] {
        ASSERT_EQ(open_window(main_settings()), std::nullopt);
        EXPECT_EQ(first_scheme(), "light");
        bool loaded = false;
        for (int attempt = 0; attempt < 6 && !loaded; ++attempt) {
            on_loop([&] { webviews->run_script("main", "location.href = 'http://fenra.localhost/'"); });
            loaded = wait_loaded("http://fenra.localhost/", 5s).has_value();
        }
        ASSERT_TRUE(loaded);
        ASSERT_EQ(evaluate("window.__listenForThemes().then(() => 'listening')"), "\"listening\"");
        // Each step waits until the page has heard of it: the page's scheme and the event, in that order.
        const auto settled = [&](std::size_t count) {
            return evaluate("new Promise((r) => { const t0 = Date.now(); (function poll() { if ("
                            "(window.__scheme.changes.length >= " + std::to_string(count) + " && window.__themes.length >= " +
                            std::to_string(count) + ") || Date.now() - t0 > 5000) r({changes: window.__scheme.changes, "
                            "themes: window.__themes}); else setTimeout(poll, 20); })(); })");
        };
        on_loop([&] { system.set_desktop_theme(platform::Theme::Dark); });
        EXPECT_EQ(settled(1), R"({"changes":["dark"],"themes":["dark"]})");
        on_loop([&] { system.set_desktop_theme(platform::Theme::Dark); }); // no change: nothing to hear
        on_loop([&] { system.set_desktop_theme(platform::Theme::Light); });
        EXPECT_EQ(settled(2), R"({"changes":["dark","light"],"themes":["dark","light"]})");
    });
}

} // namespace
} // namespace orv::testing
