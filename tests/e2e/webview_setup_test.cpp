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

// The engine is looked up, and asked for its version, while the shell goes on. What counts is the
// environment at the moment the engine was made: a caller that changes the environment right after (the
// window system and the tests set variables of their own) neither hides the engine nor races the lookup.
TEST(EngineLookup, UsesTheEnvironmentOfTheMomentTheEngineWasMade) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"PATH", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    std::optional<std::string> version;
    {
        platform::HeadlessWindowSystem system;
        auto engine = platform::make_web_engine(system);
        ASSERT_TRUE(engine.has_value()) << engine.error().message;
        setenv("PATH", "/nonexistent", 1);
        unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
        for (int i = 0; i < 200; ++i)
            setenv("ORV_LOOKUP_NOISE", std::to_string(i).c_str(), 1);
        unsetenv("ORV_LOOKUP_NOISE");
        version = (*engine)->available_version();
    }
    for (const Saved& entry : saved) {
        if (entry.value)
            setenv(entry.name, entry.value->c_str(), 1);
        else
            unsetenv(entry.name);
    }
    ASSERT_TRUE(version.has_value()) << "the engine was looked up in the environment changed after its making";
    EXPECT_NE(version->find('.'), std::string::npos) << *version;
}

} // namespace
} // namespace orv::testing
