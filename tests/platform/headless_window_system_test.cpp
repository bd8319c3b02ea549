#include "platform/headless/headless_window_system.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace orv::platform {
namespace {

TEST(HeadlessWindowSystem, WatchedDescriptorWakesTheLoopOnTheMainThread) {
    HeadlessWindowSystem system;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    auto main_id = std::this_thread::get_id();
    auto watch = system.watch_fd(fds[0], WindowSystem::FdInterest::Read, [&](WindowSystem::FdReady ready) {
        EXPECT_EQ(std::this_thread::get_id(), main_id);
        char buffer[16];
        if (ready.readable) {
            auto n = read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
        }
        if (received == "ping")
            system.quit();
    });
    std::thread writer([&] { ASSERT_EQ(write(fds[1], "ping", 4), 4); });
    system.run([] {});
    writer.join();
    EXPECT_EQ(received, "ping");
    system.unwatch_fd(watch);
    close(fds[0]);
    close(fds[1]);
}

TEST(HeadlessWindowSystem, HangupIsReportedAndUnwatchedDescriptorsAreLeftAlone) {
    HeadlessWindowSystem system;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int hangups = 0;
    auto watch = system.watch_fd(fds[0], WindowSystem::FdInterest::Read, [&](WindowSystem::FdReady ready) {
        hangups += ready.hangup;
    });
    close(fds[1]);
    system.turn(1000);
    EXPECT_EQ(hangups, 1);
    system.unwatch_fd(watch);
    system.turn(0);
    EXPECT_EQ(hangups, 1);
    close(fds[0]);
}

TEST(HeadlessWindowSystem, UserResizeRespectsLimitsAndScaleChangesAcrossMonitors) {
    HeadlessWindowSystem system;
    system.set_monitors({Monitor{"A", {{0, 0}, {1920, 1080}}, std::nullopt, 1.0},
                         Monitor{"B", {{1920, 0}, {2880, 1620}}, std::nullopt, 1.5}});
    std::vector<std::string> seen;
    system.set_event_handler([&](WindowId, const WindowEvent& event) {
        if (auto* scale = std::get_if<event::ScaleFactorChanged>(&event))
            seen.push_back("scale " + std::to_string(scale->inner_size.width) + "x" +
                           std::to_string(scale->inner_size.height));
        if (auto* resized = std::get_if<event::Resized>(&event))
            seen.push_back("resized " + std::to_string(resized->inner_size.width));
    });
    WindowDescription description;
    description.inner_size = {430, 820};
    description.min_inner_size = PhysicalSize{360, 640};
    auto id = system.create_window(description);
    ASSERT_TRUE(id);
    system.user_resize(*id, {300, 700});
    system.user_move(*id, {2000, 10});
    system.run_pending();
    EXPECT_EQ(seen, (std::vector<std::string>{"resized 360", "scale 540x1050"}));
    EXPECT_EQ(system.window_monitor(*id)->name, "B");
}

TEST(HeadlessWindowSystem, FileDragsReachOnlyWindowsThatTakeDropsAndOnlyWithPaths) {
    using Kind = event::FileDrag::Kind;
    HeadlessWindowSystem system;
    std::vector<std::string> seen;
    system.set_event_handler([&](WindowId id, const WindowEvent& event) {
        if (auto* drag = std::get_if<event::FileDrag>(&event)) {
            std::string line = std::to_string(id) + " " + std::to_string(static_cast<int>(drag->kind));
            for (const auto& path : drag->paths)
                line += " " + path;
            seen.push_back(line);
        }
    });
    WindowDescription description;
    description.file_drops = true;
    auto taking = system.create_window(description);
    description.file_drops = false;
    auto refusing = system.create_window(description);
    ASSERT_TRUE(taking && refusing);

    struct Case {
        WindowId window;
        Kind kind;
        std::vector<std::string> paths;
        bool reported;
    };
    const Case cases[] = {
        {*taking, Kind::Enter, {"/a", "/b"}, true},
        {*taking, Kind::Over, {}, true},
        {*taking, Kind::Drop, {"/a", "/b"}, true},
        {*taking, Kind::Leave, {}, true},
        {*taking, Kind::Enter, {}, false}, // a drag without files is no file drag
        {*taking, Kind::Drop, {}, false},
        {*refusing, Kind::Enter, {"/a"}, false},
        {*refusing, Kind::Drop, {"/a"}, false},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        system.user_drag(c.window, event::FileDrag{c.kind, c.paths, 1.5, 2.5});
        if (c.reported) {
            std::string line = std::to_string(c.window) + " " + std::to_string(static_cast<int>(c.kind));
            for (const auto& path : c.paths)
                line += " " + path;
            expected.push_back(line);
        }
    }
    system.run_pending();
    EXPECT_EQ(seen, expected);
}

// A window without a theme of its own has the desktop's; it hears of each real change of the desktop's
// setting, and a window with a fixed theme hears of none.
TEST(HeadlessWindowSystem, WindowsWithoutAThemeFollowTheDesktopAndHearOnlyRealChanges) {
    HeadlessWindowSystem system;
    system.set_desktop_theme(Theme::Dark);
    WindowDescription following;
    WindowDescription fixed;
    fixed.theme = Theme::Light;
    const WindowId follower = *system.create_window(following);
    const WindowId light = *system.create_window(fixed);
    EXPECT_EQ(system.desktop_theme(), Theme::Dark);
    EXPECT_EQ(system.window_theme(follower), Theme::Dark);
    EXPECT_EQ(system.window_theme(light), Theme::Light);
    EXPECT_EQ(system.window_theme(999), std::nullopt);

    std::vector<std::string> heard;
    system.set_event_handler([&](WindowId id, const WindowEvent& event) {
        if (auto* theme = std::get_if<event::ThemeChanged>(&event))
            heard.push_back(std::to_string(id) + (theme->theme == Theme::Dark ? " dark" : " light"));
    });
    system.set_desktop_theme(Theme::Light);
    system.set_desktop_theme(Theme::Light); // no change: nothing to hear
    system.set_desktop_theme(Theme::Dark);
    system.run_pending();
    EXPECT_EQ(heard, (std::vector<std::string>{std::to_string(follower) + " light", std::to_string(follower) + " dark"}));
    EXPECT_EQ(system.window_theme(follower), Theme::Dark);
    EXPECT_EQ(system.window_theme(light), Theme::Light);
}

// What fills a window may be closed by the user on its own: that is reported at once as the window's close
// request, so a close during the window's creation is not lost.
TEST(HeadlessWindowSystem, ReportedCloseRequestArrivesAtOnceForOpenWindowsOnly) {
    HeadlessWindowSystem system;
    const WindowId id = *system.create_window(WindowDescription{});
    std::vector<WindowId> closes;
    system.set_event_handler([&](WindowId window, const WindowEvent& event) {
        if (std::holds_alternative<event::CloseRequested>(event))
            closes.push_back(window);
    });
    system.report_close_request(id);
    EXPECT_EQ(closes, std::vector<WindowId>{id}); // without a turn of the loop
    system.destroy_window(id);
    system.report_close_request(id);
    system.run_pending();
    EXPECT_EQ(closes, std::vector<WindowId>{id});
}

} // namespace
} // namespace orv::platform
