// The engine failing under a running shell, in real headless Chromium: the browser process killed, or
// stopped so that it hangs. The window says so, the engine starts again and the web view comes back at the
// address it showed, with a working bridge; an engine that keeps failing is given up with a notice, and the
// window still closes as usual.
#include "bridge_e2e_fixture.h"
#include "platform/chromium/engine_environment.h"

#include <algorithm>
#include <csignal>
#include <sys/wait.h>

namespace orv::testing {
namespace {

constexpr std::string_view kept_page = "http://fenra.localhost/?kept";

class EngineFailure : public BridgeEngineTest {
  protected:
    // On the loop: the notice window `main` shows now (empty: none); nothing when the window is gone.
    std::optional<std::string> notice_on_loop() {
        const HostWindow* window = windows->find("main");
        if (window == nullptr)
            return std::nullopt;
        auto state = system.window_state(window->native);
        if (!state)
            return std::nullopt;
        return state->notice;
    }
    // From the scenario.
    std::optional<std::string> notice() {
        return on_loop([&] { return notice_on_loop(); });
    }
    // How many times window `main` has shown `text` so far (on the loop).
    std::size_t times_shown_on_loop(std::string_view text) {
        const HostWindow* window = windows->find("main");
        auto state = window ? system.window_state(window->native) : std::nullopt;
        return state ? static_cast<std::size_t>(std::ranges::count(state->notices_shown, text)) : 0;
    }

    // The browser process on the test's data folder; fails the test when there is none.
    int browser_pid() {
        auto process = browser_process(data_folder());
        EXPECT_TRUE(process.has_value()) << "no browser runs on the data folder";
        return process ? process->pid : 0;
    }

    // Whether process `pid` has gone (reaped, or never ours) within `timeout`.
    static bool ended(int pid, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (kill(pid, 0) != 0)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Opens window `main` at the kept page with a mark in its document that a reload would lose.
    void open_marked_page() {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), "http://fenra.localhost/"));
        ASSERT_NO_FATAL_FAILURE(navigate(std::string(kept_page)));
        ASSERT_EQ(evaluate("(window.mark = 'old document', location.href)"), "\"" + std::string(kept_page) + "\"");
    }

    // After the engine failed: the window shows the restart notice, then the page is back at the kept
    // address as a new document with a working bridge, and the notice is gone.
    void expect_restarted(std::size_t messages_before, std::size_t notices_before,
                          std::chrono::milliseconds detection) {
        EXPECT_TRUE(wait_on_loop(
            [&] { return times_shown_on_loop(engine_restarting_notice) == notices_before + 1; }, detection))
            << "the window did not say that the engine is starting again";
        ASSERT_TRUE(wait_loaded(std::string(kept_page), "main", 60s, messages_before))
            << "the page did not come back";
        EXPECT_TRUE(wait_on_loop([&] { return webviews->engine_webview("main") != nullptr; }, 20s));
        EXPECT_TRUE(wait_on_loop([&] { return notice_on_loop() == ""; }, 20s))
            << "the notice stayed after the page came back";
        EXPECT_EQ(evaluate("typeof window.mark"), "\"undefined\"") << "the page was not loaded anew";
        EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":"0.1.0"})");
    }
};

TEST_F(EngineFailure, AKilledEngineIsStartedAgainAndThePageComesBackWhereItWas) {
    StderrCapture errors;
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_marked_page());
        const int first = browser_pid();
        ASSERT_GT(first, 0);
        const std::size_t before = page_messages().size();
        ASSERT_EQ(kill(first, SIGKILL), 0);
        ASSERT_NO_FATAL_FAILURE(expect_restarted(before, 0, 20s));

        EXPECT_TRUE(ended(first, 10s)) << "the killed browser was left unreaped";
        const int second = browser_pid();
        EXPECT_NE(second, first);
        EXPECT_EQ(notice(), std::optional<std::string>(""));
    });
    EXPECT_NE(errors.text().find("The web engine ended unexpectedly; starting it again.\n"), std::string::npos)
        << errors.text();
}

// A page that failed to load shows the engine's error page, whose own address loads nothing: the web view
// keeps the address that failed and goes back to it when the engine starts again.
TEST_F(EngineFailure, AnErrorPageComesBackForTheAddressThatFailed) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), "http://fenra.localhost/"));
        const std::string failing = "http://127.0.0.1:1/unreachable";
        on_loop([&] { webviews->run_script("main", "location.href = '" + failing + "'"); });
        auto address = [&] { return on_loop([&] { return webviews->address("main").value_or("(gone)"); }); };
        EXPECT_TRUE(wait_on_loop([&] { return webviews->address("main") == failing; }, 20s)) << address();
        const int first = browser_pid();
        ASSERT_GT(first, 0);
        ASSERT_EQ(kill(first, SIGKILL), 0);
        EXPECT_TRUE(wait_on_loop([&] { return times_shown_on_loop(engine_restarting_notice) == 1; }, 20s));
        EXPECT_TRUE(wait_on_loop([&] { return notice_on_loop() == "" && webviews->engine_webview("main"); }, 60s));
        // The new engine's page loaded the failing address again, and its error page stands for it too.
        const auto settled = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < settled) {
            EXPECT_EQ(address(), failing);
            std::this_thread::sleep_for(100ms);
        }
    });
}

TEST_F(EngineFailure, AHungEngineIsEndedByTheWatchdogAndStartedAgain) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_marked_page());
        const int stopped = browser_pid();
        ASSERT_GT(stopped, 0);
        const std::size_t before = page_messages().size();
        // A stopped browser keeps its pipe open and answers nothing: only the watchdog can tell.
        ASSERT_EQ(kill(stopped, SIGSTOP), 0);
        ASSERT_NO_FATAL_FAILURE(expect_restarted(before, 0, platform::chromium::hang_limit + 20s));
        EXPECT_TRUE(ended(stopped, 10s)) << "the hung browser was not ended";
        EXPECT_NE(browser_pid(), stopped);
    });
}

TEST_F(EngineFailure, AnEngineThatKeepsFailingIsGivenUpWithANoticeAndTheWindowStillCloses) {
    StderrCapture errors;
    run([&] {
        // Two starts at most, within a period longer than this test (the shell's own allows three a minute).
        on_loop([&] { webviews->set_engine_restart_policy({.limit = 2, .period = std::chrono::hours(1)}); });
        ASSERT_NO_FATAL_FAILURE(open_marked_page());
        // Two failures in a row are each followed by a new start.
        for (int failure = 1; failure <= 2; ++failure) {
            const std::size_t before = page_messages().size();
            const int pid = browser_pid();
            ASSERT_GT(pid, 0);
            ASSERT_EQ(kill(pid, SIGKILL), 0);
            ASSERT_NO_FATAL_FAILURE(expect_restarted(before, failure - 1, 20s)) << "failure " << failure;
        }
        // The third within the period is not: the window stays, says so, and has no web view.
        const int last = browser_pid();
        ASSERT_EQ(kill(last, SIGKILL), 0);
        const std::string given_up = engine_given_up_notice("Orvendale Music");
        EXPECT_TRUE(wait_on_loop([&] { return notice_on_loop() == given_up; }, 10s))
            << notice().value_or("(no window)");
        EXPECT_TRUE(wait_on_loop([&] { return !webviews->has_webview("main"); }, 10s));
        EXPECT_TRUE(ended(last, 10s));
        std::this_thread::sleep_for(2s);
        EXPECT_FALSE(browser_process(data_folder())) << "the engine was started a third time";

        // The user closes the window: it goes like any other. (A second window keeps the loop running once
        // `main` is gone.)
        WindowSettings keeper = main_settings("about:blank");
        keeper.label = "keeper";
        ASSERT_EQ(open_window(keeper), std::nullopt);
        const platform::WindowId main_window = on_loop([&] { return windows->find("main")->native; });
        system.request_close(main_window);
        EXPECT_TRUE(wait_on_loop([&] { return windows->find("main") == nullptr; }, 10s));
    });
    EXPECT_NE(errors.text().find("The web engine keeps ending; it is not started again.\n"), std::string::npos)
        << errors.text();
}

} // namespace
} // namespace orv::testing
