// Creating a web view is all or nothing: when the engine refuses any of the set-up calls (the settings, the
// scripts, the request filters), the creation fails with the engine's own text, the window goes with it,
// and the start page is never asked for, so that no page runs without the bridge or without interception.
// And the engine gets the configured browser arguments as they were meant.
#include "engine_harness.h"

#include "host/shell_host.h"
#include "host/webview_options.h"
#include "platform/chromium/engine_environment.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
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

// The shell starts the browser for its first window before its window system; the first web view runs in
// that browser when it was started with the web view's own options, and otherwise that browser is ended
// before the web view starts its own (two browsers on one data folder cannot both run: the second would
// hand its work to the first and quit).
pid_t early_pid = -1;

std::unique_ptr<platform::EarlyEngine> remember_pid(std::unique_ptr<platform::EarlyEngine> early) {
    const auto* started = dynamic_cast<const platform::chromium::EarlyStart*>(early.get());
    early_pid = started != nullptr ? started->pid() : -1;
    return early;
}

class EarlyEngine : public EngineHarness {
  protected:
    explicit EarlyEngine(const std::function<std::unique_ptr<platform::EarlyEngine>(const AppContext&)>& start)
        : EngineHarness([start](const AppContext& app) { return remember_pid(start(app)); }) {
        server.serve("/page", {.body = "<!doctype html><title>Page</title>"});
    }

    // From the scenario: opens the first window on a page of the server and waits until its page has the
    // bridge; the browser that then runs on the data folder, or nothing when any of it failed.
    std::optional<BrowserProcess> open_first_window() {
        const auto error = open_window(main_settings(server.origin() + "/page"));
        EXPECT_EQ(error, std::nullopt);
        auto loaded = wait_loaded(server.origin() + "/page");
        EXPECT_TRUE(loaded);
        if (error || !loaded || json_at(loaded->text, "/bridge") != "function")
            return std::nullopt;
        auto browser = browser_process(data_folder());
        EXPECT_TRUE(browser.has_value());
        return browser;
    }

    LoopbackServer server;
};

class EarlyEngineForTheFirstWindow : public EarlyEngine {
  protected:
    EarlyEngineForTheFirstWindow() : EarlyEngine([](const AppContext& app) { return start_first_engine(app); }) {}
};

TEST_F(EarlyEngineForTheFirstWindow, TheFirstWebViewRunsInTheBrowserStartedBeforeIt) {
    ASSERT_GT(early_pid, 0) << "the browser was started with the engine";
    // The engine's launcher script becomes the browser a little later.
    std::optional<BrowserProcess> before;
    for (int i = 0; i < 500 && !(before = browser_process(data_folder())); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(before.has_value()) << "it runs before any window exists";
    EXPECT_EQ(before->pid, early_pid);
    run([&] {
        const auto browser = open_first_window();
        ASSERT_TRUE(browser.has_value());
        EXPECT_EQ(browser->pid, early_pid) << "no other browser was started";
        EXPECT_TRUE(on_loop([&] { return engine->running_version(); }).has_value());
    });
}

// A browser that ended before the first window came (killed here) is not taken on: the web view starts
// its own.
TEST_F(EarlyEngineForTheFirstWindow, ABrowserThatEndedMeanwhileIsReplaced) {
    ASSERT_GT(early_pid, 0);
    ASSERT_EQ(kill(early_pid, SIGKILL), 0);
    // Ended, and left for the engine to reap: the kernel shows it as a zombie once it has died.
    auto ended = [] {
        std::ifstream stat("/proc/" + std::to_string(early_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto after_name = text.rfind(')');
        return after_name != std::string::npos && text.compare(after_name, 3, ") Z") == 0;
    };
    for (int i = 0; i < 500 && !ended(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(ended());
    run([&] {
        const auto browser = open_first_window();
        ASSERT_TRUE(browser.has_value());
        EXPECT_NE(browser->pid, early_pid);
    });
}

class EarlyEngineWithOtherOptions : public EarlyEngine {
  protected:
    // Started as the first window's browser would be, but with one more switch.
    EarlyEngineWithOtherOptions()
        : EarlyEngine([](const AppContext& app) -> std::unique_ptr<platform::EarlyEngine> {
              const WindowSettings& first = app.config.windows.front();
              auto folder = engine_data_folder(first.data_directory, app.config.identifier, local_app_data_folder());
              std::error_code ignored;
              std::filesystem::create_directories(*folder, ignored);
              auto environment = engine_environment(first, folder, false);
              if (!environment)
                  return nullptr;
              environment->browser_arguments += " --mute-audio";
              return platform::start_engine_early(*environment, engine_settings(first));
          }) {}
};

TEST_F(EarlyEngineWithOtherOptions, TheEarlyBrowserIsEndedAndTheWebViewStartsItsOwn) {
    ASSERT_GT(early_pid, 0);
    run([&] {
        const auto browser = open_first_window();
        ASSERT_TRUE(browser.has_value());
        EXPECT_NE(browser->pid, early_pid);
        EXPECT_EQ(std::ranges::count(browser->args, "--mute-audio"), 0) << "it runs with the web view's options";
        // Ended and reaped, not left running beside the new one.
        EXPECT_EQ(kill(early_pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    });
}

} // namespace
} // namespace orv::testing
