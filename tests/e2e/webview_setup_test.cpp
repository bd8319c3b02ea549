// Creating a web view is all or nothing: when the engine refuses any of the set-up calls (the settings, the
// scripts, the request filters), the creation fails with the engine's own text, the window goes with it,
// and the start page is never asked for, so that no page runs without the bridge or without interception.
// And the engine gets the configured browser arguments as they were meant.
#include "engine_harness.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace orv::testing {
namespace {

class WebviewSetup : public EngineHarness {
  protected:
    void SetUp() override {
        server.serve("/refused", {.body = "<!doctype html><title>Refused</title>"});
        server.serve("/second", {.body = "<!doctype html><title>Second</title>"});
    }

    // After a failed creation: no web view, no window, and a window created next works (its page loads and
    // has the bridge), while the refused start page was never loaded.
    void expect_nothing_kept_and_next_window_works() {
        EXPECT_FALSE(on_loop([&] { return webviews->has_webview("main"); }));
        EXPECT_TRUE(on_loop([&] { return windows->labels(); }).empty());
        EXPECT_TRUE(on_loop([&] { return system.window_ids(); }).empty());

        WindowSettings second = main_settings(server.origin() + "/second");
        second.label = "second";
        ASSERT_EQ(open_window(second), std::nullopt);
        auto loaded = wait_loaded(server.origin() + "/second");
        ASSERT_TRUE(loaded);
        EXPECT_EQ(json_at(loaded->text, "/bridge"), "function");
        const auto paths = server.requested_paths();
        EXPECT_EQ(std::ranges::count(paths, "/refused"), 0);
    }

    LoopbackServer server;
};

TEST_F(WebviewSetup, RefusedRequestFilterFailsTheCreationWithTheEnginesText) {
    run([&] {
        refuse_next_filter = true;
        EXPECT_EQ(open_window(main_settings(server.origin() + "/refused")),
                  "runtime error: failed to create webview: Unsupported request stage 'Refused'");
        expect_nothing_kept_and_next_window_works();
    });
}

TEST_F(WebviewSetup, RefusedSettingFailsTheCreationWithTheEnginesText) {
    run([&] {
        // A user agent that is no valid header value: the engine refuses it.
        WindowSettings settings = main_settings(server.origin() + "/refused");
        settings.user_agent = "Orvendale\nMusic";
        EXPECT_EQ(open_window(settings),
                  "runtime error: failed to create webview: Invalid characters found in userAgent");
        expect_nothing_kept_and_next_window_works();
    });
}

// Configured browser arguments are split like a command line: a quoted value with blanks reaches the
// engine as one argument.
TEST_F(WebviewSetup, QuotedBrowserArgumentReachesTheEngineWhole) {
    run([&] {
        WindowSettings settings = main_settings(server.origin() + "/second");
        settings.additional_browser_args = "--user-agent=\"Orvendale Test 'Agent' 1.0\" --mute-audio";
        ASSERT_EQ(open_window(settings), std::nullopt);
        ASSERT_TRUE(wait_loaded(server.origin() + "/second"));
        EXPECT_EQ(evaluate("navigator.userAgent"), "\"Orvendale Test 'Agent' 1.0\"");
    });
}

// Whether an engine is installed is decided when the engine is made, from where engines are looked for at
// that moment, and without starting one: later changes of the environment (the window system and callers
// set variables of their own) neither hide the engine nor conjure one up.
TEST(EngineLookup, DecidedWhenTheEngineIsMadeWithoutStartingIt) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"PATH", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    auto restore = [&] {
        for (const Saved& entry : saved) {
            if (entry.value)
                setenv(entry.name, entry.value->c_str(), 1);
            else
                unsetenv(entry.name);
        }
    };
    platform::HeadlessWindowSystem system;
    auto found = platform::make_web_engine(system);
    setenv("PATH", "/nonexistent", 1);
    unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    auto missing = platform::make_web_engine(system);
    restore();
    ASSERT_TRUE(found.has_value()) << found.error().message;
    ASSERT_TRUE(missing.has_value()) << missing.error().message;
    EXPECT_TRUE((*found)->installed());
    EXPECT_EQ((*found)->running_version(), std::nullopt) << "no browser runs before a web view is made";
    EXPECT_FALSE((*missing)->installed());
    EXPECT_EQ((*missing)->running_version(), std::nullopt);
}

// Once a web view runs, the engine tells the version its browser reported: four parts, the major one the
// one the page's user agent names (which hides the others).
TEST_F(WebviewSetup, TheRunningEngineTellsTheVersionItsBrowserReported) {
    run([&] {
        ASSERT_EQ(open_window(main_settings(server.origin() + "/second")), std::nullopt);
        ASSERT_TRUE(wait_loaded(server.origin() + "/second"));
        const auto version = on_loop([&] { return engine->running_version(); });
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(std::ranges::count(*version, '.'), 3) << *version;
        const std::string major = version->substr(0, version->find('.'));
        EXPECT_NE(evaluate("navigator.userAgent").find("Chrome/" + major + "."), std::string::npos)
            << evaluate("navigator.userAgent");
    });
}

} // namespace
} // namespace orv::testing
