/*
 * Drives the in-memory window system and the bounding helpers through their public calls, and
 * compares what comes back with exact numbers. Most window tests build a Desk, which owns a system
 * with two monitors and a handler that turns each delivered event into a line of text. A test
 * opens a window, discards the events of its opening, applies changes, then runs the loop and
 * reads the lines. Changes take effect in the snapshot at once while their events wait for the
 * loop, so the order of change, delivery and comparison matters. The later tests feed sizes,
 * positions and titles beyond the permitted ranges and read back the bounded values.
 */
#include "platform/headless/headless_window_system.h"
#include "platform/window_bounds.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace orv::platform {
namespace {

// A pipe stands in for an external event source: one thread writes to it while the loop runs on
// the test's own thread, and the callback ends the loop once the whole message is in.
TEST(HeadlessWindowSystem, WatchedDescriptorWakesTheLoopOnTheMainThread) {
    HeadlessWindowSystem system;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    // Taken on the thread that later calls run, so the callback can compare its own thread with
    // it.
    auto main_id = std::this_thread::get_id();
    auto watch = system.watch_fd(fds[0], WindowSystem::FdInterest::Read, [&](WindowSystem::FdReady ready) {
        EXPECT_EQ(std::this_thread::get_id(), main_id);
        char buffer[16];
        if (ready.readable) {
            // Read only after the loop reports the descriptor readable: this pipe is in blocking
            // mode, and a read on it while empty would stop the loop.
            auto n = read(fds[0], buffer, sizeof buffer);
            // Zero means end of file and a negative count an error; neither may be turned into a
            // length for append.
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
        }
        // A pipe is a byte stream, so the text is gathered across calls and the loop ends on the
        // complete message, not on the first wakeup.
        if (received == "ping")
            system.quit();
    });
    // The write may happen before run starts to wait or after. Both work, because the pipe keeps
    // the bytes until they are read.
    std::thread writer([&] { ASSERT_EQ(write(fds[1], "ping", 4), 4); });
    system.run([] {});
    // Joined before the descriptors are closed and before the captured locals go out of scope,
    // since the writer uses them by reference.
    writer.join();
    EXPECT_EQ(received, "ping");
    // The watch ends before its descriptor is closed, so the loop does not hold a number that the
    // system may hand out again for another file.
    system.unwatch_fd(watch);
    close(fds[0]);
    close(fds[1]);
}

// Closing the write end leaves the read end in a lasting hangup state. That state serves both
// halves of the test: it must be reported while watched and ignored after unwatch_fd.
TEST(HeadlessWindowSystem, HangupIsReportedAndUnwatchedDescriptorsAreLeftAlone) {
    HeadlessWindowSystem system;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int hangups = 0;
    auto watch = system.watch_fd(fds[0], WindowSystem::FdInterest::Read, [&](WindowSystem::FdReady ready) {
        // The flag is added as 0 or 1, so the counter tells how many calls reported a hangup, not
        // merely that one did.
        hangups += ready.hangup;
    });
    // Nothing was written, so the closed write end is the sole reason for the read end to become
    // ready.
    close(fds[1]);
    // The limit keeps a missing hangup from blocking the test for good; the count below then fails
    // instead.
    system.turn(1000);
    EXPECT_EQ(hangups, 1);
    system.unwatch_fd(watch);
    // The pipe is still hung up here, so a watch left in place would be called again and raise the
    // count to 2.
    system.turn(0);
    EXPECT_EQ(hangups, 1);
    // The write end was closed above; closing its number a second time could hit an unrelated
    // descriptor.
    close(fds[0]);
}

// Delayed tasks run once due, earliest first and in posting order when due together, and a loop waiting
// without a time limit wakes for them, also when another thread posts them.
TEST(HeadlessWindowSystem, DelayedTasksRunWhenDueInOrderAndWakeAnIdleLoop) {
    using namespace std::chrono;
    HeadlessWindowSystem system;
    std::vector<std::string> ran;
    // Taken before the tasks are posted, so the time measured in the 120 ms task cannot come out
    // shorter than its delay.
    const auto start = steady_clock::now();
    milliseconds last_at{};
    // The longest delay is posted first, so running in plain posting order would put "late" ahead
    // of the others and be noticed.
    system.post_after(milliseconds(120), [&] {
        ran.push_back("late");
        last_at = duration_cast<milliseconds>(steady_clock::now() - start);
    });
    // Two tasks with the same delay, posted one after the other, show that the earlier one keeps
    // its place.
    system.post_after(milliseconds(40), [&] { ran.push_back("early-1"); });
    system.post_after(milliseconds(40), [&] { ran.push_back("early-2"); });
    system.post([&] { ran.push_back("now"); });
    // Runs what is due without waiting for the delayed tasks, so just the undelayed one may show
    // up.
    system.run_pending();
    EXPECT_EQ(ran, std::vector<std::string>{"now"}) << "a delayed task ran before it was due";
    // A turn may run one task or several, so the loop counts results instead of turns. The limit
    // of -1 means that a turn comes back because a task became due, not because a wait ran out.
    while (ran.size() < 4)
        ASSERT_TRUE(system.turn(-1));
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early-1", "early-2", "late"}));
    // Only the lower bound is checked: a busy machine may run the task later, but it may not run
    // early.
    EXPECT_GE(last_at, milliseconds(120));

    // From another thread, while the loop waits with no limit; the task ends the loop.
    std::thread poster([&] { system.post_after(milliseconds(30), [&] { system.quit(); }); });
    // Returns when the posted task calls quit. Were the waiting loop not woken by the post, it
    // would not learn of the new deadline and the test would hang here.
    system.run([] {});
    poster.join();
}

// Resizing and moving as the user does it: the described minimum applies to the dragged size, and
// crossing to a monitor of another scale changes the physical size so that the logical size stays.
TEST(HeadlessWindowSystem, UserResizeRespectsLimitsAndScaleChangesAcrossMonitors) {
    HeadlessWindowSystem system;
    // B begins at x = 1920, where A ends, so an x of 2000 lies on B.
    system.set_monitors({Monitor{"A", {{0, 0}, {1920, 1080}}, std::nullopt, 1.0},
                         Monitor{"B", {{1920, 0}, {2880, 1620}}, std::nullopt, 1.5}});
    std::vector<std::string> seen;
    system.set_event_handler([&](WindowId, const WindowEvent& event) {
        // Just these two kinds are recorded; other events, such as the move itself, do not enter
        // the comparison.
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
    // The width of 300 is below the minimum of 360 and is raised to it; the height of 700 is above
    // 640 and stays, which gives 360x700.
    system.user_resize(*id, {300, 700});
    // On B the 360x700 window is scaled by 1.5 to 540x1050.
    system.user_move(*id, {2000, 10});
    system.run_pending();
    // The new size arrives inside the scale event, without a resize event of its own.
    EXPECT_EQ(seen, (std::vector<std::string>{"resized 360", "scale 540x1050"}));
    EXPECT_EQ(system.window_monitor(*id)->name, "B");
}

// Each drag is sent to a window, and the lines expected from the reported rows are compared with
// what the handler recorded. Since the whole sequence is compared, a drag that should have been
// held back shows up as an extra line.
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
    // The same description is reused, so the two windows differ in this one setting.
    description.file_drops = false;
    auto refusing = system.create_window(description);
    ASSERT_TRUE(taking && refusing);

    struct Case {
        WindowId window;
        Kind kind;
        std::vector<std::string> paths;
        // Whether the window should hear of the drag. Over and Leave are reported with no paths at
        // all, while Enter and Drop need at least one.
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
        // The coordinates have to be given but are not part of the recorded line, so this test
        // says nothing about them.
        system.user_drag(c.window, event::FileDrag{c.kind, c.paths, 1.5, 2.5});
        if (c.reported) {
            // Built in the same form as the handler's line: window id, number of the kind, then
            // the paths, each after a space.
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
    // Set before the windows exist, so the first one has to pick up the present setting when it is
    // created and not just later changes.
    system.set_desktop_theme(Theme::Dark);
    WindowDescription following;
    WindowDescription fixed;
    fixed.theme = Theme::Light;
    const WindowId follower = *system.create_window(following);
    const WindowId light = *system.create_window(fixed);
    EXPECT_EQ(system.desktop_theme(), Theme::Dark);
    EXPECT_EQ(system.window_theme(follower), Theme::Dark);
    EXPECT_EQ(system.window_theme(light), Theme::Light);
    // An id that belongs to no window gives an empty result, not a default theme.
    EXPECT_EQ(system.window_theme(999), std::nullopt);

    std::vector<std::string> heard;
    // The handler is installed after the windows are open, so the record holds what the changes
    // below cause.
    system.set_event_handler([&](WindowId id, const WindowEvent& event) {
        if (auto* theme = std::get_if<event::ThemeChanged>(&event))
            heard.push_back(std::to_string(id) + (theme->theme == Theme::Dark ? " dark" : " light"));
    });
    system.set_desktop_theme(Theme::Light);
    system.set_desktop_theme(Theme::Light); // no change: nothing to hear
    system.set_desktop_theme(Theme::Dark);
    system.run_pending();
    // Three calls give two lines: the repeated Light adds none, and the window fixed to Light is
    // absent even when the desktop turns dark.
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
    // Runs the loop so that a request queued for the destroyed window would show as a second
    // entry.
    system.run_pending();
    EXPECT_EQ(closes, std::vector<WindowId>{id});
}


// Rectangles are written as corner, then size. The work area is 1040 high, 40 less than the
// monitor's 1080, so maximizing and centering can be told apart from filling the monitor.
Monitor left_monitor() { return Monitor{"LEFT", {{0, 0}, {1920, 1080}}, PhysicalRect{{0, 0}, {1920, 1040}}, 1.0}; }
// Its task bar takes 60 physical pixels (1620 - 1560), which is 40 at a scale of 1.5. It begins at
// x = 1920, directly beside the left monitor.
Monitor right_monitor() {
    return Monitor{"RIGHT", {{1920, 0}, {2880, 1620}}, PhysicalRect{{1920, 0}, {2880, 1560}}, 1.5};
}

// A desktop for window changes: a 100 % monitor (its task bar takes the bottom 40 pixels) and a 150 % monitor
// to its right, and a recorder of the events the loop delivers.
struct Desk {
    HeadlessWindowSystem system;
    // Filled by the handler as the loop runs and emptied by delivered, in the order of delivery.
    std::vector<std::pair<WindowId, std::string>> heard;

    Desk() {
        system.set_monitors({left_monitor(), right_monitor()});
        // The handler keeps a pointer to this Desk, so the object has to stay where it was built
        // for as long as the system may deliver events.
        system.set_event_handler([this](WindowId id, const WindowEvent& event) { heard.emplace_back(id, describe(event)); });
    }

    // Kinds without a text of their own become "other" instead of being dropped, so an unexpected
    // event still makes a comparison of the lists fail.
    static std::string describe(const WindowEvent& event) {
        return std::visit(
            [](const auto& e) -> std::string {
                using E = std::decay_t<decltype(e)>;
                // The branches are chosen at compile time because each kind has different members:
                // with a plain if, e.inner_size would have to compile for the focus event too.
                if constexpr (std::is_same_v<E, event::Resized>)
                    return "resized " + std::to_string(e.inner_size.width) + "x" + std::to_string(e.inner_size.height);
                else if constexpr (std::is_same_v<E, event::Moved>)
                    return "moved " + std::to_string(e.position.x) + "," + std::to_string(e.position.y);
                else if constexpr (std::is_same_v<E, event::Focused>)
                    return e.focused ? "focused" : "unfocused";
                else if constexpr (std::is_same_v<E, event::ScaleFactorChanged>)
                    {
                    // A stream prints 1.5 as "1.5" and 1.0 as "1", where std::to_string would add
                    // zeros up to six decimals. The expected texts such as "scale 1 400x300" rely
                    // on that.
                    std::ostringstream text;
                    text << "scale " << e.scale_factor << " " << e.inner_size.width << "x" << e.inner_size.height;
                    return text.str();
                }
                else if constexpr (std::is_same_v<E, event::ThemeChanged>)
                    return e.theme == Theme::Dark ? "theme dark" : "theme light";
                else
                    return "other";
            },
            event);
    }

    // A decorated 400×300 window whose frame starts at (100, 100); its client area starts at (108, 131).
    WindowId open(WindowDescription description = {}) {
        // A width of 0 counts as "no size given" and replaces the whole size, height included. A
        // test that wants to describe a width of 0 must therefore call create_window itself.
        description.inner_size = description.inner_size.width ? description.inner_size : PhysicalSize{400, 300};
        if (!description.outer_position)
            description.outer_position = PhysicalPosition{100, 100};
        auto id = system.create_window(description);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(id);
        return *id;
    }

    // The events delivered since the last call, each with its window.
    std::vector<std::pair<WindowId, std::string>> delivered() {
        // The loop has to run first: changes queue their events, and the handler fills the record
        // when the loop delivers them.
        system.run_pending();
        // Takes the record and leaves an empty one, so the next call starts from here. Tests also
        // call this just to discard the events of opening a window.
        return std::exchange(heard, {});
    }
    // The same for tests of one window.
    std::vector<std::string> delivered_to(WindowId id) {
        std::vector<std::string> texts;
        for (auto& [window, text] : delivered()) {
            // An event for another window fails the test, but its text is still kept so that the
            // caller's comparison shows it.
            EXPECT_EQ(window, id) << text;
            texts.push_back(text);
        }
        return texts;
    }

    // A failed ASSERT here leaves apply and not the calling test, which goes on with its next
    // line.
    void apply(WindowId id, const WindowChange& change) {
        auto done = system.change_window(id, change);
        ASSERT_TRUE(done) << done.error().message;
    }
};

using change::Action;
using change::Do;
using change::Flag;
using change::SetFlag;

// Each change from a fresh window (after the preparing changes), with the snapshot it leaves and the events
// the loop delivers for it, and for it alone.
TEST(HeadlessWindowSystem, EachChangeLeavesItsSnapshotAndItsEvents) {
    using Check = std::function<void(const WindowSnapshot&, const HeadlessWindowSystem::WindowState&)>;
    // The preparing changes run first and their events are discarded; events then lists what the
    // one change delivers, in order, and check looks at the state it leaves.
    struct Case {
        std::string name;
        std::vector<WindowChange> prepare;
        WindowChange change;
        std::vector<std::string> events;
        Check check;
    };
    const PhysicalPosition home{100, 100};
    const PhysicalSize normal{400, 300};
    // The frame at 100 % is 8 pixels left, right and below, and 31 above. So the client area
    // starts at 100 + 8, 100 + 31, and the outer size is 400 + 16 by 300 + 39.
    const auto at_home = [&](const WindowSnapshot& s) {
        EXPECT_EQ(s.outer_position, home);
        EXPECT_EQ(s.inner_position, (PhysicalPosition{108, 131}));
        EXPECT_EQ(s.inner_size, normal);
        EXPECT_EQ(s.outer_size, (PhysicalSize{416, 339}));
    };
    // The outer rectangle equals the work area, and the client area is what the frame leaves of
    // it: 1920 - 16 = 1904 and 1040 - 39 = 1001.
    const auto maximized_on_left = [](const WindowSnapshot& s) {
        EXPECT_TRUE(s.maximized);
        EXPECT_EQ(s.outer_position, (PhysicalPosition{0, 0}));
        EXPECT_EQ(s.outer_size, (PhysicalSize{1920, 1040})); // the work area, the task bar left free
        EXPECT_EQ(s.inner_size, (PhysicalSize{1904, 1001}));
        EXPECT_EQ(s.inner_position, (PhysicalPosition{8, 31}));
    };
    // Where a change alters both size and corner, the resize is heard before the move. An event is
    // expected just for a value that differs: leaving fullscreen for a maximized window has no
    // move, as both start at 0,0.
    const std::vector<Case> cases = {
        {"maximize fills the work area", {}, Do{Action::Maximize}, {"resized 1904x1001", "moved 0,0"},
         [&](auto& s, auto&) { maximized_on_left(s); }},
        {"unmaximize restores the rectangle", {Do{Action::Maximize}}, Do{Action::Unmaximize},
         {"resized 400x300", "moved 100,100"},
         [&](auto& s, auto& w) {
             EXPECT_FALSE(s.maximized);
             // The remembered rectangle is dropped once it has been applied; it would otherwise
             // outlive the state it belongs to.
             EXPECT_FALSE(w.restore);
             at_home(s);
         }},
        {"unmaximize of a normal window changes nothing", {}, Do{Action::Unmaximize}, {},
         [&](auto& s, auto&) { at_home(s); }},
        {"toggle maximizes", {}, Do{Action::ToggleMaximize}, {"resized 1904x1001", "moved 0,0"},
         [&](auto& s, auto&) { maximized_on_left(s); }},
        {"toggle restores", {Do{Action::Maximize}}, Do{Action::ToggleMaximize}, {"resized 400x300", "moved 100,100"},
         [&](auto& s, auto&) {
             EXPECT_FALSE(s.maximized);
             at_home(s);
         }},
        {"maximize leaves a window that is not resizable as it is", {SetFlag{Flag::Resizable, false}},
         Do{Action::Maximize}, {}, [&](auto& s, auto&) {
             // The request succeeds and does nothing, so a caller cannot tell from the result that
             // the window stayed as it was.
             EXPECT_FALSE(s.maximized);
             at_home(s);
         }},
        {"toggle leaves a window that is not resizable as it is", {SetFlag{Flag::Resizable, false}},
         Do{Action::ToggleMaximize}, {}, [&](auto& s, auto&) {
             EXPECT_FALSE(s.maximized);
             at_home(s);
         }},
        {"a maximized window made fixed is restored by toggle", {Do{Action::Maximize}, SetFlag{Flag::Resizable, false}},
         Do{Action::ToggleMaximize}, {"resized 400x300", "moved 100,100"}, [&](auto& s, auto&) {
             // Only the way into the maximized state is barred for a fixed-size window. The way
             // out stays open, or the window could not get back to its own rectangle.
             EXPECT_FALSE(s.maximized);
             at_home(s);
         }},
        {"maximize keeps to the largest size", {change::SizeLimits{std::nullopt, PhysicalSize{800, 600}}},
         Do{Action::Maximize}, {"resized 800x600", "moved 0,0"},
         [&](auto& s, auto&) { EXPECT_EQ(s.inner_size, (PhysicalSize{800, 600})); }},
        {"fullscreen fills the monitor without a frame", {}, SetFlag{Flag::Fullscreen, true},
         {"resized 1920x1080", "moved 0,0"},
         [&](auto& s, auto& w) {
             EXPECT_TRUE(s.fullscreen);
             // Both fullscreen flags lead to the same picture, and this one tells which of them
             // asked for it.
             EXPECT_FALSE(w.simple_fullscreen);
             // With no frame, the client area begins at the monitor's corner and its size equals
             // the outer size, task bar area included.
             EXPECT_EQ(s.inner_position, (PhysicalPosition{0, 0}));
             EXPECT_EQ(s.outer_size, (PhysicalSize{1920, 1080}));
             EXPECT_TRUE(s.decorated); // the setting stays; only the frame is gone
         }},
        {"leaving fullscreen restores the rectangle", {SetFlag{Flag::Fullscreen, true}}, SetFlag{Flag::Fullscreen, false},
         {"resized 400x300", "moved 100,100"},
         [&](auto& s, auto&) {
             EXPECT_FALSE(s.fullscreen);
             at_home(s);
         }},
        {"leaving fullscreen returns to maximized", {Do{Action::Maximize}, SetFlag{Flag::Fullscreen, true}},
         SetFlag{Flag::Fullscreen, false}, {"resized 1904x1001"}, [&](auto& s, auto&) { maximized_on_left(s); }},
        {"unmaximize under fullscreen shows when fullscreen ends",
         {Do{Action::Maximize}, SetFlag{Flag::Fullscreen, true}, Do{Action::Unmaximize}},
         SetFlag{Flag::Fullscreen, false}, {"resized 400x300", "moved 100,100"},
         [&](auto& s, auto&) {
             // The unmaximize was given while fullscreen covered the window and its events were
             // discarded with the preparation. Ending fullscreen then goes straight to 400x300,
             // without passing through the maximized size.
             EXPECT_FALSE(s.maximized);
             at_home(s);
         }},
        {"simple fullscreen is this desktop's fullscreen", {}, SetFlag{Flag::SimpleFullscreen, true},
         {"resized 1920x1080", "moved 0,0"},
         [&](auto& s, auto& w) {
             EXPECT_TRUE(s.fullscreen);
             EXPECT_TRUE(w.simple_fullscreen);
         }},
        {"a size for a maximized window is the one it returns to", {Do{Action::Maximize}},
         change::InnerSize{{500, 450}}, {},
         [&](auto& s, auto& w) {
             maximized_on_left(s);
             // The new size is stored in the rectangle kept for the restore, with its corner
             // unchanged, and nothing on screen changes, hence no event.
             EXPECT_EQ(w.restore, (PhysicalRect{home, {500, 450}}));
         }},
        {"minimize hides from view and takes the focus", {}, Do{Action::Minimize}, {"unfocused"},
         [&](auto& s, auto&) {
             EXPECT_TRUE(s.minimized);
             // Minimized and hidden are separate states: a minimized window still counts as
             // visible.
             EXPECT_TRUE(s.visible);
             EXPECT_FALSE(s.focused);
             at_home(s);
         }},
        {"unminimize brings it back without the focus", {Do{Action::Minimize}}, Do{Action::Unminimize}, {},
         [&](auto& s, auto&) {
             EXPECT_FALSE(s.minimized);
             // Minimizing gave the focus away, and bringing the window back does not take it
             // again; that needs a Focus request, as in the next case.
             EXPECT_FALSE(s.focused);
         }},
        {"focusing a minimized window restores it", {Do{Action::Minimize}}, Do{Action::Focus}, {"focused"},
         [&](auto& s, auto&) {
             // Focus undoes the minimizing as part of the same request, and the one event heard is
             // the focus.
             EXPECT_FALSE(s.minimized);
             EXPECT_TRUE(s.focused);
         }},
        {"hide takes the focus", {}, Do{Action::Hide}, {"unfocused"},
         [&](auto& s, auto&) {
             // Unlike minimizing, hiding clears visible; the focus is lost in both cases.
             EXPECT_FALSE(s.visible);
             EXPECT_FALSE(s.focused);
         }},
        {"show", {Do{Action::Hide}}, Do{Action::Show}, {}, [&](auto& s, auto&) { EXPECT_TRUE(s.visible); }},
        {"a hidden window takes no focus", {Do{Action::Hide}}, Do{Action::Focus}, {},
         [&](auto& s, auto&) { EXPECT_FALSE(s.focused); }},
        {"center on the work area", {}, Do{Action::Center}, {"moved 752,350"},
         [&](auto& s, auto&) { EXPECT_EQ(s.outer_position, (PhysicalPosition{752, 350})); }},
        {"center of an undecorated window", {SetFlag{Flag::Decorations, false}}, Do{Action::Center}, {"moved 760,370"},
         [&](auto& s, auto&) { EXPECT_EQ(s.inner_position, (PhysicalPosition{760, 370})); }},
        {"inner size", {}, change::InnerSize{{500, 450}}, {"resized 500x450"},
         [&](auto& s, auto&) {
             EXPECT_EQ(s.inner_size, (PhysicalSize{500, 450}));
             // The frame is added to the requested client size: 500 + 16 and 450 + 39. The outer
             // corner stays, so the window grows to the right and downwards.
             EXPECT_EQ(s.outer_size, (PhysicalSize{516, 489}));
             EXPECT_EQ(s.outer_position, home);
         }},
        {"the same inner size is no change", {}, change::InnerSize{normal}, {}, [&](auto& s, auto&) { at_home(s); }},
        {"inner size is clamped into the limits",
         {change::SizeLimits{PhysicalSize{300, 200}, PhysicalSize{600, 500}}}, change::InnerSize{{1000, 100}},
         {"resized 600x200"}, [&](auto& s, auto&) { EXPECT_EQ(s.inner_size, (PhysicalSize{600, 200})); }},
        {"new limits clamp the current size", {}, change::SizeLimits{PhysicalSize{500, 350}, std::nullopt},
         {"resized 500x350"},
         [&](auto& s, auto& w) {
             // Both sides of 400x300 lie below the new minimum, so both are raised at once,
             // without a separate size request.
             EXPECT_EQ(s.inner_size, (PhysicalSize{500, 350}));
             EXPECT_EQ(w.min_size, (PhysicalSize{500, 350}));
             EXPECT_FALSE(w.max_size);
         }},
        {"limits the size already keeps", {}, change::SizeLimits{PhysicalSize{100, 100}, PhysicalSize{900, 900}}, {},
         [&](auto& s, auto&) { at_home(s); }},
        {"limits on a maximized window", {Do{Action::Maximize}},
         change::SizeLimits{std::nullopt, PhysicalSize{800, 350}}, {"resized 800x350"},
         [&](auto& s, auto& w) {
             // The limits also apply to the maximized size: 1904x1001 is cut to 800x350. The
             // corner stays at 0,0, so no move is heard.
             EXPECT_EQ(s.inner_size, (PhysicalSize{800, 350}));
             // The stored 400x300 already fits within 800x350 and is left alone.
             EXPECT_EQ(w.restore, (PhysicalRect{home, {400, 300}}));
         }},
        {"outer position", {}, change::OuterPosition{{50, 60}}, {"moved 50,60"},
         [&](auto& s, auto&) {
             EXPECT_EQ(s.outer_position, (PhysicalPosition{50, 60}));
             // The position given is that of the frame, and the client area follows at 50 + 8, 60
             // + 31.
             EXPECT_EQ(s.inner_position, (PhysicalPosition{58, 91}));
         }},
        {"moving onto the 150 % monitor", {}, change::OuterPosition{{2000, 100}},
         {"moved 2000,100", "scale 1.5 600x450"},
         [&](auto& s, auto&) {
             EXPECT_EQ(s.scale_factor, 1.5);
             EXPECT_EQ(s.monitor, right_monitor());
             // 400x300 times 1.5. The scale event carries the new size, so no separate resize is
             // expected.
             EXPECT_EQ(s.inner_size, (PhysicalSize{600, 450})); // the same logical size
             // The frame grows with the scale: 8 becomes 12 and 31 becomes 46.5, rounded to 47,
             // which gives 2000 + 12 and 100 + 47.
             EXPECT_EQ(s.inner_position, (PhysicalPosition{2012, 147})); // the frame at 150 %
             // 600 + 12 + 12 by 450 + 47 + 12.
             EXPECT_EQ(s.outer_size, (PhysicalSize{624, 509}));
         }},
        {"a maximized window moved keeps its place until restored", {Do{Action::Maximize}},
         change::OuterPosition{{50, 60}}, {},
         [&](auto& s, auto& w) {
             maximized_on_left(s);
             // The position goes into the rectangle kept for the restore, just as a size does, and
             // takes effect when the window is unmaximized.
             EXPECT_EQ(w.restore->position, (PhysicalPosition{50, 60}));
         }},
        {"title", {}, change::Title{"Now playing"}, {}, [&](auto& s, auto&) { EXPECT_EQ(s.title, "Now playing"); }},
        {"without decorations the frame goes", {}, SetFlag{Flag::Decorations, false}, {},
         [&](auto& s, auto&) {
             EXPECT_FALSE(s.decorated);
             EXPECT_EQ(s.outer_position, home);
             // Without a frame the client area starts at the outer corner, so it shifts from
             // 108,131 to 100,100. No move is heard, because the move event reports the outer
             // corner and that did not change.
             EXPECT_EQ(s.inner_position, home);
             EXPECT_EQ(s.inner_size, normal);
             EXPECT_EQ(s.outer_size, normal);
         }},
        {"a maximized window without decorations fills the work area", {Do{Action::Maximize}},
         SetFlag{Flag::Decorations, false}, {"resized 1920x1040"},
         [&](auto& s, auto&) { EXPECT_EQ(s.inner_size, (PhysicalSize{1920, 1040})); }},
        {"a fixed dark theme", {}, change::WindowTheme{Theme::Dark}, {"theme dark"},
         [&](auto& s, auto& w) {
             EXPECT_EQ(s.theme, Theme::Dark);
             // The snapshot shows the theme in effect, while the description keeps the window's
             // own setting; the two can differ in how they came about.
             EXPECT_EQ(w.description.theme, Theme::Dark);
         }},
        {"a fixed theme the window already shows", {}, change::WindowTheme{Theme::Light}, {},
         [&](auto& s, auto& w) {
             EXPECT_EQ(s.theme, Theme::Light);
             // The setting is stored although nothing visible changes. From now on the window is
             // fixed to light, where before it merely followed the desktop.
             EXPECT_EQ(w.description.theme, Theme::Light);
         }},
        {"following the desktop again", {change::WindowTheme{Theme::Dark}}, change::WindowTheme{std::nullopt},
         {"theme light"},
         [&](auto& s, auto& w) {
             EXPECT_EQ(s.theme, Theme::Light);
             // Empty means that the window follows again; the light theme shown above comes from
             // the desktop.
             EXPECT_FALSE(w.description.theme);
         }},
        {"cursor icon", {}, change::Cursor{CursorIcon::Crosshair}, {},
         [&](auto&, auto& w) { EXPECT_EQ(w.cursor_icon, CursorIcon::Crosshair); }},
        {"background colour", {}, change::BackgroundColor{Color{1, 2, 3, 4}}, {},
         [&](auto&, auto& w) { EXPECT_EQ(w.background, (Color{1, 2, 3, 4})); }},
        {"the system's background again", {change::BackgroundColor{Color{1, 2, 3, 4}}},
         change::BackgroundColor{std::nullopt}, {}, [&](auto&, auto& w) { EXPECT_FALSE(w.background); }},
        {"progress bar", {}, change::ProgressBar{ProgressStatus::Paused, 40}, {},
         [&](auto&, auto& w) {
             EXPECT_EQ(w.progress_status, ProgressStatus::Paused);
             EXPECT_EQ(w.progress, 40u);
         }},
        {"progress alone keeps the status, and stops at 100", {change::ProgressBar{ProgressStatus::Normal, 40}},
         change::ProgressBar{std::nullopt, 250}, {},
         [&](auto&, auto& w) {
             // An absent status leaves the earlier one in place, and the value 250 is cut to 100.
             EXPECT_EQ(w.progress_status, ProgressStatus::Normal);
             EXPECT_EQ(w.progress, 100u);
         }},
        {"badge count", {}, change::BadgeCount{7}, {}, [&](auto&, auto& w) { EXPECT_EQ(w.badge_count, 7); }},
        {"a badge of 0 is none", {change::BadgeCount{7}}, change::BadgeCount{0}, {},
         [&](auto&, auto& w) { EXPECT_FALSE(w.badge_count); }},
        {"no badge", {change::BadgeCount{7}}, change::BadgeCount{std::nullopt}, {},
         [&](auto&, auto& w) { EXPECT_FALSE(w.badge_count); }},
        {"attention request", {}, change::UserAttention{AttentionType::Critical}, {},
         [&](auto&, auto& w) { EXPECT_EQ(w.attention, AttentionType::Critical); }},
        {"attention request cancelled", {change::UserAttention{AttentionType::Informational}},
         change::UserAttention{std::nullopt}, {}, [&](auto&, auto& w) { EXPECT_FALSE(w.attention); }},
        {"icon", {}, change::WindowIcon{Icon{1, 1, {9, 8, 7, 6}}}, {},
         [&](auto&, auto& w) {
             // An ASSERT, because the next line reads through the optional and must not run when
             // it is empty.
             ASSERT_TRUE(w.description.icon);
             EXPECT_EQ(w.description.icon->rgba, (std::vector<std::uint8_t>{9, 8, 7, 6}));
         }},
        {"the default icon again", {change::WindowIcon{Icon{1, 1, {9, 8, 7, 6}}}}, change::WindowIcon{std::nullopt},
         {}, [&](auto&, auto& w) { EXPECT_FALSE(w.description.icon); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk; // each case on its own desktop, so that the ids and the focus start the same
        const WindowId id = desk.open();
        for (const auto& step : c.prepare)
            ASSERT_TRUE(desk.system.change_window(id, step));
        // Runs the loop and throws away the events of opening and preparing, so that the
        // comparison below sees those of the tested change alone.
        desk.delivered();
        auto done = desk.system.change_window(id, c.change);
        ASSERT_TRUE(done) << done.error().message;
        // Has to come before delivered_to, which runs the loop. At this point the change is done
        // but its events must still be waiting.
        EXPECT_TRUE(desk.heard.empty()) << "an event was delivered outside the loop";
        EXPECT_EQ(desk.delivered_to(id), c.events);
        // The state is read after the events were delivered, so the check sees what remains once
        // the loop has settled.
        c.check(*desk.system.snapshot(id), *desk.system.window_state(id));
    }
}


// Every flag is kept as set and cleared again; the snapshot shows those it has a place for.
TEST(HeadlessWindowSystem, FlagsAreKeptAndShown) {
    using State = HeadlessWindowSystem::WindowState;
    // kept reads the system's own record of the window, and shown reads the public snapshot, so a
    // flag that is stored but not reported is found as well.
    struct Case {
        Flag flag;
        std::function<bool(const State&)> kept;
        std::function<bool(const WindowSnapshot&)> shown; // empty: the snapshot has no place for it
    };
    const std::vector<Case> cases = {
        {Flag::Enabled, [](auto& w) { return w.enabled; }, [](auto& s) { return s.enabled; }},
        {Flag::Resizable, [](auto& w) { return w.description.resizable; }, [](auto& s) { return s.resizable; }},
        {Flag::Maximizable, [](auto& w) { return w.description.maximizable; }, [](auto& s) { return s.maximizable; }},
        {Flag::Minimizable, [](auto& w) { return w.description.minimizable; }, [](auto& s) { return s.minimizable; }},
        {Flag::Closable, [](auto& w) { return w.description.closable; }, [](auto& s) { return s.closable; }},
        {Flag::Decorations, [](auto& w) { return w.description.decorations; }, [](auto& s) { return s.decorated; }},
        {Flag::Shadow, [](auto& w) { return w.description.shadow; }, {}},
        {Flag::AlwaysOnTop, [](auto& w) { return w.description.always_on_top; }, [](auto& s) { return s.always_on_top; }},
        {Flag::AlwaysOnBottom, [](auto& w) { return w.description.always_on_bottom; }, {}},
        {Flag::ContentProtected, [](auto& w) { return w.description.content_protected; }, {}},
        {Flag::Fullscreen, [](auto& w) { return w.fullscreen; }, [](auto& s) { return s.fullscreen; }},
        {Flag::SimpleFullscreen, [](auto& w) { return w.simple_fullscreen && w.fullscreen; },
         [](auto& s) { return s.fullscreen; }},
        {Flag::Focusable, [](auto& w) { return w.description.focusable; }, {}},
        {Flag::SkipTaskbar, [](auto& w) { return w.description.skip_taskbar; }, {}},
        {Flag::CursorGrab, [](auto& w) { return w.cursor_grab; }, {}},
        {Flag::CursorVisible, [](auto& w) { return w.cursor_visible; }, {}},
        {Flag::IgnoreCursorEvents, [](auto& w) { return w.ignore_cursor_events; }, {}},
        {Flag::VisibleOnAllWorkspaces, [](auto& w) { return w.description.visible_on_all_workspaces; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flag));
        // A new desk for each flag, since some flags act on others: keeping a window on top, for
        // instance, ends keeping it below.
        Desk desk;
        const WindowId id = desk.open();
        // The flag's default differs from case to case and may already be true. Three steps make
        // sure that both a real clearing and a real setting take place whatever it is.
        for (bool value : {true, false, true}) {
            ASSERT_TRUE(desk.system.change_window(id, SetFlag{c.flag, value}));
            EXPECT_EQ(c.kept(*desk.system.window_state(id)), value);
            // An empty std::function tests as false, and calling it would throw.
            if (c.shown) {
                EXPECT_EQ(c.shown(*desk.system.snapshot(id)), value);
            }
        }
    }
}

// A window is kept above the others or below them, never both.
TEST(HeadlessWindowSystem, AboveAndBelowExcludeEachOther) {
    Desk desk;
    const WindowId id = desk.open();
    ASSERT_TRUE(desk.system.change_window(id, SetFlag{Flag::AlwaysOnTop, true}));
    // Setting one of the pair clears the other, so the later request wins instead of being
    // refused.
    ASSERT_TRUE(desk.system.change_window(id, SetFlag{Flag::AlwaysOnBottom, true}));
    EXPECT_FALSE(desk.system.window_state(id)->description.always_on_top);
    EXPECT_FALSE(desk.system.snapshot(id)->always_on_top);
    // The same in the other direction, as the two flags are handled by separate requests.
    ASSERT_TRUE(desk.system.change_window(id, SetFlag{Flag::AlwaysOnTop, true}));
    EXPECT_FALSE(desk.system.window_state(id)->description.always_on_bottom);
    // Clearing one leaves the other alone.
    ASSERT_TRUE(desk.system.change_window(id, SetFlag{Flag::AlwaysOnBottom, false}));
    // The flag cleared just before was already off, so this shows that clearing it does not touch
    // its counterpart.
    EXPECT_TRUE(desk.system.snapshot(id)->always_on_top);
}

// Focus moves from one window to another, and both hear of it; a window that cannot take the focus (not
// focusable, or hidden) leaves it where it is.
TEST(HeadlessWindowSystem, FocusMovesOnlyToWindowsThatCanTakeIt) {
    Desk desk;
    const WindowId first = desk.open(); // takes the focus as it opens
    WindowDescription quiet;
    // Asks for no focus on opening, yet the window remains able to take it later, unlike the next
    // two.
    quiet.focus = false;
    const WindowId second = desk.open(quiet);
    WindowDescription unfocusable;
    // The wish for focus on opening keeps its default here and for the hidden window. That neither
    // of them takes the focus from the first window is checked below.
    unfocusable.focusable = false;
    const WindowId third = desk.open(unfocusable);
    WindowDescription hidden;
    hidden.visible = false;
    const WindowId fourth = desk.open(hidden);
    desk.delivered();
    EXPECT_TRUE(desk.system.snapshot(first)->focused);

    using Heard = std::vector<std::pair<WindowId, std::string>>;
    // The rows share one desk and build on each other: each starts with the focus where the row
    // before left it, so their order is part of the test.
    struct Case {
        WindowId target;
        Heard heard;
        WindowId focused;
    };
    const Case cases[] = {
        {second, {{first, "unfocused"}, {second, "focused"}}, second},
        {second, {}, second}, // already there
        {third, {}, second},
        {fourth, {}, second},
        {first, {{second, "unfocused"}, {first, "focused"}}, first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The request succeeds even for a window that cannot take the focus; it just has no
        // effect.
        ASSERT_TRUE(desk.system.change_window(c.target, Do{Action::Focus}));
        // The window losing the focus hears of it before the one gaining it.
        EXPECT_EQ(desk.delivered(), c.heard);
        EXPECT_EQ(desk.system.focused_window(), c.focused);
        // Checks all four snapshots, so that two windows claiming the focus at once would be
        // noticed.
        for (WindowId id : {first, second, third, fourth})
            EXPECT_EQ(desk.system.snapshot(id)->focused, id == c.focused);
    }

    // Shown, the hidden window can take it; made unfocusable, the first no longer can.
    ASSERT_TRUE(desk.system.change_window(fourth, Do{Action::Show}));
    // Showing the window did not give it the focus by itself: the expected events below place the
    // change at this request.
    ASSERT_TRUE(desk.system.change_window(fourth, Do{Action::Focus}));
    EXPECT_EQ(desk.delivered(), (Heard{{first, "unfocused"}, {fourth, "focused"}}));
    ASSERT_TRUE(desk.system.change_window(first, SetFlag{Flag::Focusable, false}));
    ASSERT_TRUE(desk.system.change_window(first, Do{Action::Focus}));
    // The user's own attempt is held to the same rule as the program's request above.
    desk.system.user_focus(first);
    EXPECT_EQ(desk.delivered(), Heard{});
    EXPECT_EQ(desk.system.focused_window(), fourth);
}

// A request for the user's attention lasts until the user turns to the window.
TEST(HeadlessWindowSystem, AttentionRequestEndsWhenTheWindowGainsFocus) {
    Desk desk;
    const WindowId first = desk.open();
    WindowDescription quiet;
    // Keeps the focus with the first window; a second window that already had it could not gain it
    // later.
    quiet.focus = false;
    const WindowId second = desk.open(quiet);
    ASSERT_TRUE(desk.system.change_window(second, change::UserAttention{AttentionType::Informational}));
    // This window already has the focus, so nothing moves and the second window's request has to
    // survive.
    ASSERT_TRUE(desk.system.change_window(first, Do{Action::Focus})); // the other window: no answer
    EXPECT_EQ(desk.system.window_state(second)->attention, AttentionType::Informational);
    // Here the second window really gains the focus, and that ends its request.
    desk.system.user_focus(second);
    desk.delivered();
    EXPECT_FALSE(desk.system.window_state(second)->attention);
}

// A window's fixed theme wins over the application's, which wins over the desktop's; letting the window
// follow again shows the application's, and only real changes are heard.
TEST(HeadlessWindowSystem, WindowThemeFollowsTheApplicationThenTheDesktop) {
    Desk desk;
    const WindowId id = desk.open();
    desk.delivered();
    // The desktop is light here, so a window without a theme of its own turns dark and hears of
    // it.
    desk.system.set_app_theme(Theme::Dark);
    EXPECT_EQ(desk.delivered_to(id), (std::vector<std::string>{"theme dark"}));
    struct Case {
        std::optional<Theme> fixed;
        std::vector<std::string> heard;
        Theme shown;
    };
    // The rows run in order on one window. The first fixes it to the dark theme it already shows
    // and so is silent; the third lets go of light and falls back to the application's dark.
    const Case cases[] = {
        {Theme::Dark, {}, Theme::Dark},
        {Theme::Light, {"theme light"}, Theme::Light},
        {std::nullopt, {"theme dark"}, Theme::Dark}, // the application's, not the desktop's light
        {std::nullopt, {}, Theme::Dark},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(desk.system.change_window(id, change::WindowTheme{c.fixed}));
        EXPECT_EQ(desk.delivered_to(id), c.heard);
        EXPECT_EQ(desk.system.snapshot(id)->theme, c.shown);
    }
    // Fixed again, the window no longer hears of the application's changes.
    ASSERT_TRUE(desk.system.change_window(id, change::WindowTheme{Theme::Dark}));
    // Without the application's theme a following window would turn to the desktop's light. The
    // fixed window stays dark, so nothing may be heard.
    desk.system.set_app_theme(std::nullopt);
    desk.system.set_desktop_theme(Theme::Light);
    EXPECT_EQ(desk.delivered_to(id), std::vector<std::string>{});
}

// The pointer is put relative to a window's client area and read on the desktop; it stays where it was put
// when the window moves.
TEST(HeadlessWindowSystem, CursorPositionIsReadInDesktopCoordinates) {
    Desk desk;
    using Point = std::pair<double, double>;
    // The middle of the left monitor: 1920 / 2 and 1080 / 2.
    EXPECT_EQ(desk.system.cursor_position(), (Point{960, 540})); // where the desktop starts it
    const WindowId id = desk.open();
    ASSERT_TRUE(desk.system.change_window(id, change::CursorPosition{{10, 20}}));
    // The client area starts at 108,131, so the offset 10,20 gives 118,151.
    EXPECT_EQ(desk.system.cursor_position(), (Point{118, 151}));
    ASSERT_TRUE(desk.system.change_window(id, change::OuterPosition{{300, 300}}));
    EXPECT_EQ(desk.system.cursor_position(), (Point{118, 151}));
    // Removes the frame, so that the client area now starts at the outer corner, 300,300.
    ASSERT_TRUE(desk.system.change_window(id, SetFlag{Flag::Decorations, false}));
    ASSERT_TRUE(desk.system.change_window(id, change::CursorPosition{{-5, 0}}));
    // A negative offset is allowed and lands outside the window: 300 - 5 = 295.
    EXPECT_EQ(desk.system.cursor_position(), (Point{295, 300}));

    HeadlessWindowSystem bare;
    bare.set_monitors({});
    // With no monitor there is no desktop to be on, so the position is empty and not 0,0.
    EXPECT_FALSE(bare.cursor_position());
}

// No pointer button is held in memory, so nothing can be dragged; the window stays as it was.
TEST(HeadlessWindowSystem, DraggingFailsWithoutAPressedButtonAndUnknownWindowsFail) {
    Desk desk;
    const WindowId id = desk.open();
    desk.delivered();
    // A copy taken before the attempts, to compare with once both have failed.
    const auto before = *desk.system.snapshot(id);
    auto moved = desk.system.change_window(id, Do{Action::StartDragging});
    ASSERT_FALSE(moved);
    // The texts are compared whole, so rewording a message means changing it here too.
    EXPECT_EQ(moved.error().message, "cannot drag the window: no mouse button is pressed");
    auto resized = desk.system.change_window(id, change::ResizeDragging{ResizeDirection::SouthEast});
    ASSERT_FALSE(resized);
    EXPECT_EQ(resized.error().message, "cannot resize the window by dragging: no mouse button is pressed");
    EXPECT_EQ(desk.system.snapshot(id)->inner_size, before.inner_size);
    EXPECT_EQ(desk.system.snapshot(id)->outer_position, before.outer_position);
    // A refused request must leave no event behind either.
    EXPECT_EQ(desk.delivered(), (std::vector<std::pair<WindowId, std::string>>{}));

    desk.system.destroy_window(id);
    // After the window is destroyed its id yields an empty snapshot and, below, an error from
    // change_window, so callers holding an old id get an answer they can test.
    EXPECT_FALSE(desk.system.snapshot(id));
    auto gone = desk.system.change_window(id, change::Title{"x"});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "the window does not exist");
}

// Without a monitor there is no work area to center on, and no monitor to report.
TEST(HeadlessWindowSystem, CenteringWithoutAMonitorFails) {
    HeadlessWindowSystem system;
    system.set_monitors({});
    // Opening a window succeeds even without a monitor; just the request that needs a work area
    // fails.
    const WindowId id = *system.create_window(WindowDescription{});
    auto centered = system.change_window(id, Do{Action::Center});
    ASSERT_FALSE(centered);
    EXPECT_EQ(centered.error().message, "there is no monitor to center the window on");
    EXPECT_FALSE(system.snapshot(id)->monitor);
    // With no monitor to take a scale from, the window falls back to 1.
    EXPECT_EQ(system.snapshot(id)->scale_factor, 1.0);
}

// On the 150 % monitor the snapshot carries its scale and its frame; maximize and fullscreen fill that
// monitor, and a window moved there from the 100 % one hears of the new scale.
TEST(HeadlessWindowSystem, WindowsOnAMonitorAt150Percent) {
    Desk desk;
    WindowDescription description;
    description.outer_position = PhysicalPosition{2000, 100};
    // Physical pixels, used as given: the scale of 1.5 is not applied to them a second time.
    description.inner_size = {645, 1230};
    const WindowId there = desk.open(description);
    auto snapshot = *desk.system.snapshot(there);
    EXPECT_EQ(snapshot.scale_factor, 1.5);
    EXPECT_EQ(snapshot.monitor, right_monitor());
    EXPECT_EQ(snapshot.inner_position, (PhysicalPosition{2012, 147}));
    // 645 + 24 by 1230 + 59, the frame at 150 % being 12 pixels at the sides and below and 47
    // above.
    EXPECT_EQ(snapshot.outer_size, (PhysicalSize{669, 1289}));
    desk.delivered();

    ASSERT_TRUE(desk.system.change_window(there, Do{Action::Maximize}));
    // The work area of 2880x1560 less the same frame: 2880 - 24 and 1560 - 59.
    EXPECT_EQ(desk.delivered_to(there), (std::vector<std::string>{"resized 2856x1501", "moved 1920,0"}));
    snapshot = *desk.system.snapshot(there);
    EXPECT_EQ(snapshot.outer_size, (PhysicalSize{2880, 1560}));
    EXPECT_EQ(snapshot.scale_factor, 1.5);
    ASSERT_TRUE(desk.system.change_window(there, SetFlag{Flag::Fullscreen, true}));
    // Fullscreen also takes in the frame and the task bar. The corner is already at 1920,0, so no
    // move is heard.
    EXPECT_EQ(desk.delivered_to(there), (std::vector<std::string>{"resized 2880x1620"}));

    const WindowId here = desk.open();
    desk.delivered();
    ASSERT_TRUE(desk.system.change_window(here, change::OuterPosition{{2400, 300}}));
    EXPECT_EQ(desk.delivered_to(here), (std::vector<std::string>{"moved 2400,300", "scale 1.5 600x450"}));
    EXPECT_EQ(desk.system.snapshot(here)->scale_factor, 1.5);
    // Going back divides by the same scale, 600 / 1.5 and 450 / 1.5, and returns to exactly the
    // first size.
    ASSERT_TRUE(desk.system.change_window(here, change::OuterPosition{{100, 100}}));
    EXPECT_EQ(desk.delivered_to(here), (std::vector<std::string>{"moved 100,100", "scale 1 400x300"}));
}

// A window that opens maximized or fullscreen is in place at once and returns to its described rectangle.
TEST(HeadlessWindowSystem, WindowsOpenedMaximizedOrFullscreenRestoreTheirDescribedRectangle) {
    struct Case {
        bool maximized;
        bool fullscreen;
        PhysicalSize inner;
        // Applied one after the other; heard lists the events of all these steps together.
        std::vector<WindowChange> leave;
        std::vector<std::string> heard;
    };
    // The rectangle that open gives a window by default, expected although the window has not yet
    // been shown in it.
    const std::vector<std::string> restored{"resized 400x300", "moved 100,100"};
    const Case cases[] = {
        {true, false, {1904, 1001}, {Do{Action::Unmaximize}}, restored},
        {false, true, {1920, 1080}, {SetFlag{Flag::Fullscreen, false}}, restored},
        // Out of fullscreen it is maximized first.
        {true, true, {1920, 1080}, {SetFlag{Flag::Fullscreen, false}, Do{Action::Unmaximize}},
         {"resized 1904x1001", "resized 400x300", "moved 100,100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maximized) + " " + std::to_string(c.fullscreen));
        Desk desk;
        WindowDescription description;
        description.maximized = c.maximized;
        description.fullscreen = c.fullscreen;
        const WindowId id = desk.open(description);
        // Read before the loop has run: the window opens at its final size and is not resized into
        // it afterwards.
        EXPECT_EQ(desk.system.snapshot(id)->inner_size, c.inner);
        EXPECT_EQ(desk.system.snapshot(id)->outer_position, (PhysicalPosition{0, 0}));
        // A window can be both at once. Fullscreen then decides the size, and the maximized state
        // waits beneath it.
        EXPECT_EQ(desk.system.snapshot(id)->maximized, c.maximized);
        EXPECT_EQ(desk.system.snapshot(id)->fullscreen, c.fullscreen);
        desk.delivered();
        for (const auto& step : c.leave)
            ASSERT_TRUE(desk.system.change_window(id, step));
        EXPECT_EQ(desk.system.snapshot(id)->inner_size, (PhysicalSize{400, 300}));
        EXPECT_EQ(desk.system.snapshot(id)->outer_position, (PhysicalPosition{100, 100}));
        EXPECT_EQ(desk.delivered_to(id), c.heard);
    }
}

// Reserves by bytes, not characters: "é€" counts 2 + 3 = 5 for each repetition.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Titles as a window takes them: valid UTF-8, ending before a NUL, at most 4096 bytes, cut before the first
// character that would not fit whole.
TEST(WindowBounds, TitlesAreValidUtf8CutBeforeACharacterAtMost4KiB) {
    // U+FFFD, the replacement character, as its three UTF-8 bytes. One stands for each invalid
    // byte, so a three-byte surrogate form becomes three of them.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string name;
        std::string given;
        std::string kept;
    };
    // The limit counts bytes. 819 times "é€" is 4095 bytes and the next "é" needs two, so one byte
    // stays unused. A replacement needs three, so after 4095 letters it is dropped whole. The
    // literals are split after \x80 and \xff because a hex escape would otherwise swallow the
    // letter that follows.
    const Case cases[] = {
        {"short", "Orvendale Music", "Orvendale Music"},
        {"empty", "", ""},
        {"exactly the limit", std::string(4096, 'a'), std::string(4096, 'a')},
        {"20 MiB", std::string(20 << 20, 'a'), std::string(4096, 'a')},
        {"two-byte and three-byte characters", repeated("é€", 1000), repeated("é€", 819)}, // 4095 bytes
        {"four-byte characters", repeated("😀", 1025), repeated("😀", 1024)},
        {"a replacement that does not fit", std::string(4095, 'a') + "\xff", std::string(4095, 'a')},
        {"NUL ends it", std::string("ab\0cd", 5), "ab"},
        {"stray continuation and lead bytes", "a\x80" "b\xff" "c", "a" + fffd + "b" + fffd + "c"},
        {"overlong slash", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte form", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"UTF-16 surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"cut short at the end", "ab\xE2\x82", "ab" + fffd + fffd},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bounded_title(c.given), c.kept);
    }
}

// Coordinates in a toolkit's units stay inside X's range once multiplied back by the scale.
TEST(WindowBounds, ScaledCoordinatesAndExtentsStayInsideTheRangeOnceMultipliedBack) {
    struct Case {
        std::int32_t physical;
        int scale;
        int units;
    };
    // Halves round away from zero (101 / 2 gives 51, -101 / 2 gives -51) unless the product would
    // leave the range: 32767 / 2 gives 16383, since 16384 * 2 is 32768. Likewise -10923 * 3 would
    // be -32769, so -10922 is kept.
    const Case coordinates[] = {
        {40000, 1, 32767}, {-40000, 1, -32768}, {32767, 2, 16383}, {-32768, 2, -16384},
        {32767, 3, 10922}, {-32768, 3, -10922}, {101, 2, 51},      {-101, 2, -51},
    };
    for (const Case& c : coordinates) {
        SCOPED_TRACE(std::to_string(c.physical) + " at " + std::to_string(c.scale));
        EXPECT_EQ(bounded_scaled_coordinate(c.physical, c.scale), c.units);
    }
    const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    // An extent is at least 1 unit, even for 0 pixels, so a window cannot vanish.
    EXPECT_EQ(bounded_scaled_extent(0, largest_window_extent, 2), 1);
    EXPECT_EQ(bounded_scaled_extent(most, largest_window_extent, 1), 8192);
    // 4096 * 2 is exactly the largest extent of 8192.
    EXPECT_EQ(bounded_scaled_extent(most, largest_window_extent, 2), 4096);
    EXPECT_EQ(bounded_scaled_extent(8191, largest_window_extent, 3), 2730); // 2731 would be 8193
}

// The headless twin bounds what it is given as the desktop's window system does, and reads back what the
// window then has: sizes and size limits 1 … 8192, positions -32768 … 32767, titles of 4096 bytes.
TEST(HeadlessWindowSystem, OutOfRangeValuesAreBoundedAndReadBackAsTheWindowHasThem) {
    const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    using Check = std::function<void(const WindowSnapshot&)>;
    const auto inner = [](std::uint32_t width, std::uint32_t height) -> Check {
        // Captures by value, because the parameters are gone by the time the returned check runs.
        return [=](const WindowSnapshot& s) { EXPECT_EQ(s.inner_size, (PhysicalSize{width, height})); };
    };
    const auto at = [](std::int32_t x, std::int32_t y) -> Check {
        return [=](const WindowSnapshot& s) { EXPECT_EQ(s.outer_position, (PhysicalPosition{x, y})); };
    };
    struct Case {
        std::string name;
        std::vector<WindowChange> changes;
        Check check;
    };
    const Case cases[] = {
        {"size 0", {change::InnerSize{{0, 0}}}, inner(1, 1)},
        {"size 1", {change::InnerSize{{1, 1}}}, inner(1, 1)},
        {"size 32767", {change::InnerSize{{32767, 32767}}}, inner(8192, 8192)},
        {"size 40000", {change::InnerSize{{40000, 40000}}}, inner(8192, 8192)},
        {"size 4294967295", {change::InnerSize{{most, most}}}, inner(8192, 8192)},
        {"minimum 4294967295",
         {change::SizeLimits{PhysicalSize{most, most}, std::nullopt}},
         [](const WindowSnapshot& s) {
             // A minimum beyond the range is cut to 8192 first and then pulls the current size up
             // to it, so the two agree.
             EXPECT_EQ(s.min_inner_size, (PhysicalSize{8192, 8192}));
             EXPECT_EQ(s.inner_size, (PhysicalSize{8192, 8192}));
         }},
        {"maximum 0",
         {change::SizeLimits{std::nullopt, PhysicalSize{0, 0}}},
         [](const WindowSnapshot& s) {
             // A maximum of 0 is raised to 1 and still acts as a limit: it does not mean "no
             // limit", and the window shrinks to 1x1.
             EXPECT_EQ(s.max_inner_size, (PhysicalSize{1, 1}));
             EXPECT_EQ(s.inner_size, (PhysicalSize{1, 1}));
         }},
        {"limits 0 and 40000, then size 4294967295",
         {change::SizeLimits{PhysicalSize{0, 0}, PhysicalSize{40000, 40000}}, change::InnerSize{{most, most}}},
         [](const WindowSnapshot& s) {
             EXPECT_EQ(s.min_inner_size, (PhysicalSize{1, 1}));
             EXPECT_EQ(s.max_inner_size, (PhysicalSize{8192, 8192}));
             EXPECT_EQ(s.inner_size, (PhysicalSize{8192, 8192}));
         }},
        {"position 40000, -40000", {change::OuterPosition{{40000, -40000}}}, at(32767, -32768)},
        {"position of the 32-bit ends", {change::OuterPosition{{lowest, highest}}}, at(-32768, 32767)},
        {"position at the ends of X's range", {change::OuterPosition{{-32768, 32767}}}, at(-32768, 32767)},
        {"position while maximized, kept for the restore",
         {Do{Action::Maximize}, change::OuterPosition{{40000, 40000}}, Do{Action::Unmaximize}},
         at(32767, 32767)},
        {"20 MiB title",
         {change::Title{std::string(20 << 20, 'x')}},
         [](const WindowSnapshot& s) { EXPECT_EQ(s.title, std::string(4096, 'x')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each case, so that limits or a maximized state from one row cannot affect
        // the next.
        Desk desk;
        const WindowId id = desk.open();
        for (const auto& step : c.changes)
            desk.apply(id, step);
        c.check(*desk.system.snapshot(id));
    }

    // The pointer, put far beyond the client area (whose corner is at 108, 131), stays inside X's range.
    Desk desk;
    const WindowId id = desk.open();
    desk.apply(id, change::CursorPosition{{highest, lowest}});
    // The offset is bounded first, then the corner is added and the sum bounded again. For x,
    // 32767 + 108 is cut back to 32767; for y, -32768 + 131 = -32637 already lies in range. Adding
    // 108 to the raw 32-bit maximum would overflow.
    EXPECT_EQ(desk.system.cursor_position(), (std::pair<double, double>{32767, 131 - 32768}));
}

// A window described with values beyond X11's opens with them bounded.
TEST(HeadlessWindowSystem, DescribedOutOfRangeValuesAreBoundedAtCreation) {
    const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    Desk desk;
    WindowDescription description;
    // The ending marks the far end of the text, so a title cut from the wrong side would show it.
    description.title = std::string(20 << 20, 'x') + "tail";
    description.inner_size = {0, most};
    description.min_inner_size = PhysicalSize{0, 0};
    description.max_inner_size = PhysicalSize{most, 40000};
    description.outer_position = PhysicalPosition{-40000, 40000};
    // Called directly, because open would take the width of 0 for a missing size and replace it.
    const auto id = desk.system.create_window(description);
    ASSERT_TRUE(id);
    const WindowSnapshot s = *desk.system.snapshot(*id);
    EXPECT_EQ(s.title, std::string(4096, 'x'));
    // The width of 0 is raised to 1 and the height is cut to 8192; each side is bounded by itself.
    EXPECT_EQ(s.inner_size, (PhysicalSize{1, 8192}));
    EXPECT_EQ(s.min_inner_size, (PhysicalSize{1, 1}));
    EXPECT_EQ(s.max_inner_size, (PhysicalSize{8192, 8192}));
    EXPECT_EQ(s.outer_position, (PhysicalPosition{-32768, 32767}));
    // The separate title call has to give the same bounded text as the snapshot.
    EXPECT_EQ(desk.system.title(*id), std::string(4096, 'x'));
}

} // namespace
} // namespace orv::platform
