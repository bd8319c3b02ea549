#include <gtest/gtest.h>
#include <regex>

#include "testing/subprocess.h"

namespace orv {
namespace {

using testing::run_process;

// The GTK loop's own catch points: a task, an event handler or window `main` failing inside the running
// GLib loop ends in the fatal report and status 101, not in a loop that goes on without its window.
TEST(StartupOnTheDesktop, FailuresInsideTheGtkLoopEndInTheFatalReport) {
    struct Case {
        std::string_view mode;
        std::string_view file;
        std::string_view message;
    };
    const Case cases[] = {
        {"task-throws", "src/platform/gtk/task_queue.cpp", "unexpected exception: posted task failed"},
        {"handler-throws", "src/platform/gtk/gtk_window_system.cpp", "unexpected exception: close handler failed"},
        {"main-window-fails", "src/host/window_host.cpp",
         "Failed to setup app: runtime error: failed to create webview: the engine crashed"},
        {"main-window-throws", "src/host/window_host.cpp",
         "Failed to setup app: unexpected exception: no room for the web view"},
    };
    for (const auto& c : cases) {
        auto run = run_process({ORV_WITH_XVFB, ORV_STARTUP_PROBE_GTK, std::string(c.mode)});
        EXPECT_EQ(run.exit_code, 101) << c.mode << ":\n" << run.err;
        const std::string pattern = "thread 'main' failed at " + std::string(c.file) + ":[0-9]+:[0-9]+:\n" +
                                    std::string(c.message) + "\nnote: run with `ORVENDALE_BACKTRACE=1`[^\n]*\n";
        EXPECT_TRUE(std::regex_search(run.err, std::regex(pattern))) << c.mode << ":\n" << run.err;
        EXPECT_EQ(run.out.find("loop ended"), std::string::npos) << c.mode;
    }
}

} // namespace
} // namespace orv
