#include <gtest/gtest.h>
#include <regex>

#include "testing/subprocess.h"

namespace orv {
namespace {

using testing::run_process;

// The frame of every fatal report: thread and location, message, hint.
std::string report_pattern(std::string_view thread, std::string_view file, std::string_view message) {
    return "thread '" + std::string(thread) + "' failed at " + std::string(file) + ":[0-9]+:[0-9]+:\n" +
           std::string(message) + "\nnote: run with `ORVENDALE_BACKTRACE=1` environment variable to display a " +
           "back-trace\n";
}

TEST(Startup, FatalPathsReportOnStandardErrorAndExitWith101) {
    struct Case {
        std::string_view mode;
        int exit_code;
        std::string stderr_pattern;
    };
    const std::string context_line = "the generated Fenra `Context` panicked during creation\n";
    const Case cases[] = {
        {"host-ok", 0, ""},
        {"host-error", 101,
         report_pattern("main", "src/app/startup.cpp",
                        R"(error while running fenra application: Error \{ message: "window host refused: \\"main\\"", )"
                        R"(location: "tests/app/startup_probe.cpp:[0-9]+" \})")},
        {"bad-start-url", 101,
         report_pattern("generated fenra context creation", "src/context/app_context.cpp",
                        "invalid start URL of window `main`: music service") +
             context_line},
        {"bad-version", 101,
         report_pattern("generated fenra context creation", "src/context/app_context.cpp",
                        R"(invalid package version: 0\.1)") +
             context_line},
        {"builder-throws", 101,
         report_pattern("generated fenra context creation", "src/app/startup.cpp",
                        "unexpected exception: out of room") +
             context_line},
    };
    for (const auto& c : cases) {
        auto run = run_process({ORV_STARTUP_PROBE, std::string(c.mode)});
        EXPECT_EQ(run.exit_code, c.exit_code) << c.mode;
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.stderr_pattern))) << c.mode << ":\n" << run.err;
    }
}

// Every failure on the main thread that nothing handles ends in the fatal report and status 101: never an
// abort, never a swallowed exception, never a loop left running without its window. Other threads report
// under their own names.
TEST(Startup, UnhandledFailuresEndInTheFatalReportUnderTheFailingThreadsName) {
    struct Case {
        std::string_view mode;
        std::string stderr_pattern;
    };
    const Case cases[] = {
        // The 8 MiB context thread cannot be made (no address space left for its stack).
        {"no-stack-for-context",
         report_pattern("main", "src/app/startup.cpp",
                        R"(unable to create thread with 8MiB stack: Resource temporarily unavailable \(os error 11\))")},
        // An exception out of the host and its loop.
        {"host-throws", report_pattern("main", "src/app/startup.cpp", "unexpected exception: lost the loop")},
        // A posted task and an event handler that throw inside the running loop.
        {"task-throws", report_pattern("main", "src/platform/headless/headless_window_system.cpp",
                                       "unexpected exception: posted task failed")},
        {"handler-throws", report_pattern("main", "src/platform/headless/headless_window_system.cpp",
                                          "unexpected exception: close handler failed")},
        // Window `main` cannot be made: its content fails, or throws.
        {"main-window-fails", report_pattern("main", "src/host/window_host.cpp",
                                             "Failed to setup app: runtime error: failed to create webview: the "
                                             "engine crashed")},
        {"main-window-throws", report_pattern("main", "src/host/window_host.cpp",
                                              "Failed to setup app: unexpected exception: no room for the web view")},
        // Threads other than the main one report under their own names.
        {"worker-throws", report_pattern("orv worker", "src/support/worker_pool.cpp", "unexpected exception: job failed")},
        {"unnamed-thread-throws",
         report_pattern("<unnamed>", "src/support/fatal.cpp", "unexpected exception: nobody caught this")},
        // The event loop refuses to be made off the main thread.
        {"loop-off-main-thread",
         report_pattern("<unnamed>", "src/app/startup.cpp",
                        R"(error while running fenra application: Error \{ message: "the event loop must be created )"
                        R"(on the main thread", location: "src/platform/headless/headless_window_system.cpp:[0-9]+" \})")},
    };
    for (const auto& c : cases) {
        auto run = run_process({ORV_STARTUP_PROBE, std::string(c.mode)});
        EXPECT_EQ(run.exit_code, 101) << c.mode << ":\n" << run.err;
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.stderr_pattern))) << c.mode << ":\n" << run.err;
        EXPECT_EQ(run.out.find("loop ended"), std::string::npos) << c.mode;
    }
}

TEST(Startup, GtkWindowSystemRefusesToBeMadeOffTheMainThreadEvenWithoutADisplay) {
    if (std::string_view(ORV_STARTUP_PROBE_GTK).empty())
        GTEST_SKIP() << "this build has no GTK window system";
    // The check comes before GTK is touched, so no display is needed to see it.
    auto run = run_process({ORV_STARTUP_PROBE_GTK, "loop-off-main-thread"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_TRUE(std::regex_match(
        run.err, std::regex(report_pattern("<unnamed>", "src/app/startup.cpp",
                                           R"(error while running fenra application: Error \{ message: "the event )"
                                           R"(loop must be created on the main thread", location: )"
                                           R"("src/platform/gtk/gtk_window_system.cpp:[0-9]+" \})"))))
        << run.err;
}

TEST(Startup, HostReceivesTheBuiltContextAndRenderedScript) {
    auto run = run_process({ORV_STARTUP_PROBE, "host-ok"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(std::regex_match(run.out, std::regex("host ran: com\\.orvendale\\.music 1 window\\(s\\), script [1-9][0-9]* bytes\n")))
        << run.out;
}

TEST(Startup, ContextFailureCreatesNoWindowAndRunsNoHost) {
    auto run = run_process({ORV_STARTUP_PROBE, "bad-start-url"});
    EXPECT_EQ(run.out, "");
}

TEST(Startup, BacktraceVariableReplacesTheHintWithABacktrace) {
    auto run = run_process({ORV_STARTUP_PROBE, "host-error"}, {"ORVENDALE_BACKTRACE=1"});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_NE(run.err.find("error while running fenra application: "), std::string::npos);
    EXPECT_NE(run.err.find("stack back-trace:\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("note: run with"), std::string::npos);
}

TEST(Startup, ShellIgnoresItsArguments) {
    // Without a display the desktop shell stops at the host; what it prints must not depend on arguments.
    const std::vector<std::string> no_display = {"DISPLAY=", "WAYLAND_DISPLAY="};
    auto plain = run_process({ORV_SHELL_BINARY}, no_display);
    EXPECT_EQ(plain.exit_code, 101);
    for (std::vector<std::string> argv : {std::vector<std::string>{ORV_SHELL_BINARY, "--help"},
                                          {ORV_SHELL_BINARY, "--url", "https://example.com/", "-v", ""}}) {
        auto run = run_process(argv, no_display);
        EXPECT_EQ(run.exit_code, plain.exit_code);
        EXPECT_EQ(run.out, plain.out);
        EXPECT_EQ(run.err, plain.err);
    }
}

} // namespace
} // namespace orv
