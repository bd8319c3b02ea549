/*
 * Checks the pure translation from window settings and environment variables to what the web
 * engine is given: command-line arguments, start address, data folder, language, settings and
 * controller options. Most tests walk a table of cases through one function and compare whole
 * results, so a new rule usually means a new row. Nothing here needs an engine or a window. The
 * environment test changes variables of the whole process.
 */
#include "host/webview_options.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace orv {
namespace {

// The defaults apply when the window brings no arguments of its own, and a valid proxy is appended
// to them. A proxy without a port gets 80 for http, while for socks5 the colon stays with nothing
// after it. Other schemes are refused.
TEST(WebviewOptions, BrowserArgumentsForDefaultsOwnArgumentsAndProxies) {
    const std::string defaults =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
    struct Case {
        std::optional<std::string> additional;
        std::optional<std::string> proxy;
        std::string expected; // or the error text
        bool ok;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, defaults, true},
        {"--enable-logging --v=1", std::nullopt, "--enable-logging --v=1", true},
        {"--x", "socks5://127.0.0.1:1080", "--x", true}, // own arguments replace everything, proxy included
        {std::nullopt, "socks5://proxy.example:1080", defaults + " --proxy-server=socks5://proxy.example:1080", true},
        {std::nullopt, "http://proxy.example:3128", defaults + " --proxy-server=http://proxy.example:3128", true},
        {std::nullopt, "http://proxy.example", defaults + " --proxy-server=http://proxy.example:80", true},
        {std::nullopt, "socks5://proxy.example", defaults + " --proxy-server=socks5://proxy.example:", true},
        {std::nullopt, "https://proxy.example:443", "Invalid proxy url", false},
        {std::nullopt, "socks4://proxy.example:1080", "Invalid proxy url", false},
    };
    for (const auto& c : cases) {
        WindowSettings settings;
        settings.additional_browser_args = c.additional;
        settings.proxy_url = c.proxy;
        auto args = browser_arguments(settings);
        // Stops here on a mismatch, because the next line reads either the value or the error, and
        // the one read must exist.
        ASSERT_EQ(args.has_value(), c.ok) << c.expected;
        EXPECT_EQ(c.ok ? *args : args.error().message, c.expected);
    }
}

// For App addresses the https flag picks the scheme, index.html becomes the root, a leading slash
// is not doubled and a space turns into %20. External addresses pass through as they are.
TEST(WebviewOptions, StartUrlResolution) {
    using Kind = WindowUrl::Kind;
    struct Case {
        WindowUrl url;
        bool https;
        // An empty optional with an empty error text is a success with no address to open, as for
        // about:blank.
        std::optional<std::string> expected;
        std::string error;
    };
    const Case cases[] = {
        {{Kind::App, "index.html"}, false, "http://fenra.localhost/", ""},
        {{Kind::App, "index.html"}, true, "https://fenra.localhost/", ""},
        {{Kind::App, "docs/a b.html"}, false, "http://fenra.localhost/docs/a%20b.html", ""},
        {{Kind::App, "/settings"}, false, "http://fenra.localhost/settings", ""},
        {{Kind::External, "https://music.orvendale.com/music/"}, false, "https://music.orvendale.com/music/", ""},
        {{Kind::CustomProtocol, "about:blank"}, false, std::nullopt, ""},
        {{Kind::CustomProtocol, "data:text/html,<p>x</p>"}, false, std::nullopt,
         "data URLs are not supported in this build"},
    };
    for (const auto& c : cases) {
        auto resolved = resolve_start_url(c.url, c.https);
        // A failed result holds no value, so the comparison at the end of the loop must be
        // skipped.
        if (!c.error.empty()) {
            ASSERT_FALSE(resolved) << c.url.value;
            EXPECT_EQ(resolved.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(resolved) << c.url.value;
        EXPECT_EQ(*resolved, c.expected) << c.url.value;
    }
}

// A configured directory replaces the identifier instead of being added to it. An absolute one
// needs no base folder, so it works even where none is known; with neither there is no folder at
// all.
TEST(WebviewOptions, DataFolderFromIdentifierOrConfiguredDirectory) {
    const std::optional<std::string> data = "/home/u/.local/share";
    EXPECT_EQ(engine_data_folder(std::nullopt, "com.orvendale.music", data), "/home/u/.local/share/com.orvendale.music");
    EXPECT_EQ(engine_data_folder("profiles/a", "com.orvendale.music", data), "/home/u/.local/share/profiles/a");
    EXPECT_EQ(engine_data_folder("/srv/engine", "com.orvendale.music", data), "/srv/engine");
    EXPECT_EQ(engine_data_folder("/srv/engine", "com.orvendale.music", std::nullopt), "/srv/engine");
    EXPECT_EQ(engine_data_folder(std::nullopt, "com.orvendale.music", std::nullopt), std::nullopt);
}

TEST(WebviewOptions, EnvironmentGivesDataFolderAndLanguage) {
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(local_app_data_folder(), "/tmp/xdg-data");
    // A relative XDG_DATA_HOME counts as unset, and the folder then comes from HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/listener", 1);
    EXPECT_EQ(local_app_data_folder(), "/home/listener/.local/share");
    unsetenv("XDG_DATA_HOME");

    struct Case {
        // A null pointer means that the variable is unset for this case.
        const char* lc_all;
        const char* lang;
        std::string expected;
    };
    // LC_ALL wins over LANG. The encoding and the modifier are cut off and the underscore becomes
    // a hyphen, so de_AT.UTF-8@euro gives de-AT. The C locale names no language and falls back to
    // en-US.
    const Case cases[] = {
        {nullptr, "zh_CN.UTF-8", "zh-CN"},
        {"de_AT.UTF-8@euro", "zh_CN.UTF-8", "de-AT"},
        {nullptr, "C.UTF-8", "en-US"},
        {nullptr, nullptr, "en-US"},
    };
    for (const auto& c : cases) {
        c.lc_all ? setenv("LC_ALL", c.lc_all, 1) : unsetenv("LC_ALL");
        // LC_MESSAGES ranks between the other two, so a value from the machine running the test
        // could decide the result.
        unsetenv("LC_MESSAGES");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(user_interface_language(), c.expected);
    }
}

TEST(WebviewOptions, SettingsAndControllerFollowTheWindowSettings) {
    WindowSettings settings;
    settings.devtools = true;
    settings.zoom_hotkeys_enabled = true;
    settings.javascript_disabled = true;
    settings.user_agent = "Agent/1";
    auto engine = engine_settings(settings);
    // Asking for devtools in the window settings leaves the engine's dev_tools off.
    EXPECT_FALSE(engine.dev_tools);
    // One setting drives both kinds of zoom.
    EXPECT_TRUE(engine.zoom_control && engine.pinch_zoom);
    EXPECT_FALSE(engine.script_enabled);
    EXPECT_EQ(engine.user_agent, "Agent/1");
    // This line and the next check values that the test never set.
    EXPECT_FALSE(engine.status_bar || engine.swipe_navigation);
    EXPECT_TRUE(engine.default_context_menus && engine.browser_accelerator_keys && engine.non_client_region_support);

    settings.incognito = true;
    settings.background_color = Color{10, 20, 30, 128};
    auto controller = controller_options(settings);
    EXPECT_TRUE(controller.in_private);
    ASSERT_TRUE(controller.default_background);
    EXPECT_EQ(controller.default_background->a, 255); // any alpha but 0 is opaque
    settings.background_color->a = 0;
    EXPECT_EQ(controller_options(settings).default_background->a, 0);
    // Transparency wins over the colour: alpha is 0 although the colour itself is opaque.
    settings.transparent = true;
    settings.background_color = Color{10, 20, 30, 255};
    EXPECT_EQ(controller_options(settings).default_background->a, 0);
}

} // namespace
} // namespace orv
