/*
 * Exercises WindowHost on the headless window system: how settings become native windows, how
 * labels are checked, and how closes, exits and vetoes move the event loop to its end. Tests
 * either create a window directly and read the native state back, or call run and act from the
 * application callback, usually once Ready has come. The recorded event texts then give the exact
 * order of what the application heard. Two scripted contents stand in for web views, one that
 * answers during attachment and one that answers later, so that closes, failures and the loop's
 * end can fall in the middle of a creation.
 */
#include "host/window_host.h"

#include "create_now.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

#include "platform/headless/headless_window_system.h"
#include "platform/main_thread.h"

namespace orv {
namespace {

using platform::HeadlessWindowSystem;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalRect;
using platform::PhysicalSize;

// Sizes are logical: the 150 percent test expects each of them multiplied by 1.5 in the native
// window.
WindowSettings main_window() {
    WindowSettings settings;
    settings.title = "Orvendale Music";
    settings.width = 430;
    settings.height = 820;
    settings.min_width = 360;
    settings.min_height = 640;
    return settings;
}

using testing::create_now;

// 16 x 16 pixels at 4 bytes each make the 1024 bytes.
RgbaImage icon() { return RgbaImage{16, 16, std::vector<std::uint8_t>(1024, 0x80)}; }

std::string describe(const LoopEvent& event) {
    struct {
        std::string operator()(const loop::Ready&) const { return "ready"; }
        std::string operator()(const loop::Exit&) const { return "exit"; }
        std::string operator()(const loop::ExitRequested& e) const {
            // The code is optional. An exit that follows the closing of the last window has none
            // and reads `exit-requested`, while request_exit(0) reads `exit-requested(0)`.
            return "exit-requested" + (e.code ? "(" + std::to_string(*e.code) + ")" : std::string());
        }
        std::string operator()(const loop::WindowEvent& e) const {
            static const char* names[] = {"close-requested", "destroyed", "resized", "moved",
                                          "focused",         "scale",     "theme"};
            // The names are looked up by variant index, so they must stay in the order of the
            // event's alternatives, and a new alternative needs a name here.
            return e.label + ":" + names[e.event.index()];
        }
    } visitor;
    return std::visit(visitor, event);
}

// A host on the headless system whose application callback records every event and runs a scripted
// reaction, so a test can act as the user and as the application.
class HostFixture : public ::testing::Test {
protected:
    HeadlessWindowSystem system;
    std::vector<std::string> events;
    // Starts as a function that does nothing, because calling an empty std::function throws.
    std::function<void(const LoopEvent&)> react = [](const LoopEvent&) {};
    // Declared last so that it is destroyed first: its callback uses events and react, which must
    // outlive it.
    WindowHost host{system, icon(), [this](const LoopEvent& event) {
                        if (!std::holds_alternative<loop::WindowEvent>(event) ||
                            std::get<loop::WindowEvent>(event).event.index() <= 1) // close and destroy only
                            events.push_back(describe(event));
                        // Outside the filter above, so a reaction also sees the window events that
                        // are not recorded, such as resizes. It runs after the recording, so
                        // whatever it sets off is listed behind the event that caused it.
                        react(event);
                    }};

    // The window must exist and be finished: find gives null for an unknown label or a window
    // still being created, and the result is dereferenced unchecked.
    platform::WindowId native(std::string_view label) { return host.find(label)->native; }
};

TEST_F(HostFixture, MainWindowOpensWithItsSettingsOnA150PercentMonitor) {
    system.set_monitors({Monitor{"HiDPI", {{0, 0}, {2880, 1620}}, PhysicalRect{{0, 0}, {2880, 1560}}, 1.5}});
    auto created = create_now(host, main_window());
    ASSERT_TRUE(created) << created.error().message;
    auto state = system.window_state((*created)->native);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->description.title, "Orvendale Music");
    EXPECT_EQ(state->description.class_name, "Fenra Window");
    // 430 x 820 logical at scale 1.5 is 645 x 1230 physical, and the minimum of 360 x 640 becomes
    // 540 x 960.
    EXPECT_EQ(state->inner_size, (PhysicalSize{645, 1230}));
    EXPECT_EQ(state->min_size, (PhysicalSize{540, 960}));
    EXPECT_FALSE(state->max_size);
    ASSERT_TRUE(state->description.icon);
    EXPECT_EQ(state->description.icon->rgba.size(), 1024u);
    EXPECT_TRUE(state->description.resizable && state->description.decorations && state->visible);

    // The user cannot shrink it below the minimum.
    system.user_resize((*created)->native, {100, 100});
    system.run_pending();
    EXPECT_EQ(system.window_state((*created)->native)->inner_size, (PhysicalSize{540, 960}));
}

TEST_F(HostFixture, DefaultsGiveTheDefaultTitleAndClassName) {
    auto created = create_now(host, WindowSettings{});
    ASSERT_TRUE(created);
    auto state = system.window_state((*created)->native);
    EXPECT_EQ(state->description.title, "Fenra App");
    EXPECT_EQ(state->description.class_name, "Fenra Window");
    EXPECT_EQ(state->inner_size, (PhysicalSize{800, 600}));
}

TEST_F(HostFixture, CenteredWindowWithoutSizeIsCentredAs800By600) {
    WindowSettings settings;
    settings.center = true;
    auto created = create_now(host, settings);
    ASSERT_TRUE(created);
    EXPECT_EQ(system.window_state((*created)->native)->outer_position, (PhysicalPosition{552, 204}));
}

TEST_F(HostFixture, CenteredTallWindowGoesAboveTheWorkAreaUnlessOverflowIsPrevented) {
    WindowSettings tall;
    tall.label = "tall";
    tall.center = true;
    tall.height = 1200;
    auto created = create_now(host, tall);
    ASSERT_TRUE(created);
    // The window is 600 taller than the default one, so centring lifts its top by half of that:
    // from 204 to -95, which is 300 less one for rounding.
    EXPECT_EQ(system.window_state((*created)->native)->outer_position, (PhysicalPosition{552, -95}));

    // The first window still exists in this host, so the second needs another label.
    tall.label = "fitted";
    tall.prevent_overflow = PreventOverflow{true, std::nullopt};
    auto fitted = create_now(host, tall);
    ASSERT_TRUE(fitted);
    auto state = system.window_state((*fitted)->native);
    EXPECT_EQ(state->outer_position.y, 0);
    // The height is cut from 1200 to 1001, which lets the top edge sit at 0 instead of -95.
    EXPECT_EQ(state->inner_size.height, 1001u);
}

TEST_F(HostFixture, LabelsAreCheckedWithTheExactTexts) {
    struct Case {
        std::string label;
        std::string error; // empty: accepted
    };
    const std::string invalid = "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
    // The rows share one host and their order matters: the first `main` stays open, which is what
    // makes the later `main` a duplicate. Letters outside ASCII count as alphanumeric, while a
    // lone 0xff byte, which is not valid UTF-8, and the empty label are refused.
    const Case cases[] = {
        {"main", ""},
        {"a-b/c:d_e9", ""},
        {"fen\xc3\xaatre-\xe4\xb8\xbb", ""}, // accented letter and CJK character
        {"main", "a window with label `main` already exists"},
        {"a b", invalid},
        {"a.b", invalid},
        {"a#b", invalid},
        {"\xff", invalid},
        {"", invalid},
    };
    for (const auto& c : cases) {
        WindowSettings settings;
        settings.label = c.label;
        auto created = create_now(host, settings);
        if (c.error.empty())
            EXPECT_TRUE(created) << c.label;
        else
            EXPECT_EQ(created ? std::string("created") : created.error().message, c.error) << c.label;
    }
}

TEST_F(HostFixture, ClosingTheOnlyWindowEndsTheLoopWithStatusZero) {
    // Configured windows are created before Ready is sent, so `main` can already be looked up
    // here.
    react = [this](const LoopEvent& event) {
        if (std::holds_alternative<loop::Ready>(event))
            system.request_close(native("main"));
    };
    EXPECT_EQ(host.run({main_window()}), 0);
    // Closing the last window makes the host ask for the exit itself, which is why the request
    // carries no code.
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "main:close-requested", "main:destroyed", "exit-requested",
                                                "exit"}));
    EXPECT_TRUE(system.window_ids().empty());
}

TEST_F(HostFixture, VetoedCloseKeepsTheWindowOpenEveryTime) {
    int closes = 0;
    react = [&](const LoopEvent& event) {
        if (std::holds_alternative<loop::Ready>(event)) {
            system.request_close(native("main"));
            system.request_close(native("main"));
        }
        // Other window events reach this reaction too, so the veto is checked for null before a
        // close is counted.
        if (auto* e = std::get_if<loop::WindowEvent>(&event); e && e->close_veto) {
            // Requests 1 and 2 are vetoed. The second one then queues a third, which finds the
            // counter at 3 and goes through, so the loop can end.
            if (++closes <= 2)
                e->close_veto->veto();
            if (closes == 2) {
                EXPECT_NE(host.find("main"), nullptr);
                system.request_close(native("main")); // the third is not vetoed
            }
        }
    };
    EXPECT_EQ(host.run({main_window()}), 0);
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "main:close-requested", "main:close-requested",
                                                "main:close-requested", "main:destroyed", "exit-requested", "exit"}));
}

TEST_F(HostFixture, ExitRequestWithACodeEndsWithStatusZero) {
    react = [this](const LoopEvent& event) {
        if (std::holds_alternative<loop::Ready>(event))
            host.request_exit(3);
    };
    EXPECT_EQ(host.run({main_window()}), 0);
    // The code 3 shows up only in the event, not in the status. Windows still open when the loop
    // ends go without close-requested or destroyed events.
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "exit-requested(3)", "exit"}));
    EXPECT_TRUE(system.window_ids().empty()); // released when the loop ended
}

TEST_F(HostFixture, VetoedExitRequestKeepsTheLoopRunning) {
    int requests = 0;
    react = [&](const LoopEvent& event) {
        if (std::holds_alternative<loop::Ready>(event))
            host.request_exit(1);
        // The counter rises only for exit requests. The first is vetoed and the window closed
        // instead, so the second comes from the last window going and has no code: the vetoed 1 is
        // not kept.
        if (auto* e = std::get_if<loop::ExitRequested>(&event); e && ++requests == 1) {
            e->veto->veto();
            host.close_window("main");
        }
    };
    EXPECT_EQ(host.run({main_window()}), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "exit-requested(1)", "main:close-requested",
                                                "main:destroyed", "exit-requested", "exit"}));
}

TEST_F(HostFixture, WindowsNotMarkedForCreationAreSkipped) {
    auto hidden = main_window();
    hidden.label = "later";
    hidden.create = false;
    react = [this](const LoopEvent& event) {
        if (std::holds_alternative<loop::Ready>(event)) {
            // All configured windows have been dealt with by Ready, so the list is final and
            // `later` cannot still turn up.
            EXPECT_EQ(host.labels(), std::vector<std::string>{"main"});
            host.request_exit(0);
        }
    };
    host.run({main_window(), hidden});
}

TEST_F(HostFixture, WorkPostedFromWorkersRunsInOrderOnTheMainThread) {
    // Needs no lock: it is touched only by work on the main thread, and read by the test after the
    // loop has ended and the worker is joined.
    std::vector<int> order;
    auto main_id = std::this_thread::get_id();
    // Joined once the loop has ended: the worker is still inside its last post (waking the loop) when the
    // loop may already run the exit, so a detached worker could touch the window system after the test.
    std::thread worker;
    react = [&](const LoopEvent& event) {
        if (!std::holds_alternative<loop::Ready>(event))
            return;
        worker = std::thread([&] {
            for (int i = 0; i < 100; ++i)
                system.post([&, i] {
                    EXPECT_EQ(std::this_thread::get_id(), main_id);
                    order.push_back(i);
                });
            // A worker waiting for an answer from the main thread gets it after everything it posted before.
            auto answer = platform::run_on_main(system, [&] { return order.size(); });
            // The question is queued behind the 100 posts, so the size it reads on the main thread
            // is already 100.
            EXPECT_EQ(answer, 100u);
            host.request_exit(0);
        });
    };
    host.run({main_window()});
    worker.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// Content whose attachment runs a scripted step, standing in for a web view that takes its time: the user
// may close the window while it is being made.
class ScriptedContent final : public WindowContent {
public:
    // Succeeds unless a test replaces it. The outcome is the return value, so a creation with this
    // content is settled before attachment returns.
    std::function<Result<void>(HostWindow&)> on_attach = [](HostWindow&) -> Result<void> { return {}; };
    std::vector<std::string> released;
    Result<void> attach_now(const WindowSettings&, HostWindow& window) override { return on_attach(window); }
    void on_window_event(const HostWindow&, const platform::WindowEvent&) override {}
    void release(const HostWindow& window) override { released.push_back(window.label); }
};

// A user who closes window `main` at any moment of its creation ends the shell with status 0: a close
// that comes before the engine answers may take the engine down with it (the creation then fails, and
// that failure is the close's doing); one that comes later closes the finished window.
TEST_F(HostFixture, CloseDuringCreationEndsWithStatusZeroWhateverTheCreationsOutcome) {
    struct Case {
        std::string name;
        // True reports the close while the attachment is still running; false queues it, so the
        // loop delivers it after the creation.
        bool close_first;
        bool creation_fails;
        std::vector<std::string> events;
    };
    // In the first row the window never came to exist for the application, so it hears of no close
    // or destruction, only the exit. In the second the early close is held back until the window
    // is finished and Ready has been sent, which gives the same events as the third.
    const Case cases[] = {
        {"closed, then the engine went", true, true, {"ready", "exit-requested", "exit"}},
        {"closed, then the web view was made", true, false,
         {"ready", "main:close-requested", "main:destroyed", "exit-requested", "exit"}},
        {"closed through the loop while it was made", false, false,
         {"ready", "main:close-requested", "main:destroyed", "exit-requested", "exit"}},
    };
    for (const auto& c : cases) {
        // Each row gets its own system, host and event list, hiding the fixture's, so nothing
        // carries over from a loop that has already ended.
        HeadlessWindowSystem system;
        std::vector<std::string> events;
        WindowHost host(system, icon(), [&](const LoopEvent& event) {
            if (!std::holds_alternative<loop::WindowEvent>(event) ||
                std::get<loop::WindowEvent>(event).event.index() <= 1)
                events.push_back(describe(event));
        });
        ScriptedContent content;
        content.on_attach = [&](HostWindow& window) -> Result<void> {
            if (c.close_first)
                system.report_close_request(window.native); // what the engine reports when its window is closed
            else
                system.request_close(window.native); // the user's close, queued behind the creation
            if (c.creation_fails)
                return fail("failed to create webview: engine connection closed");
            return {};
        };
        host.set_content(&content);
        EXPECT_EQ(host.run({main_window()}), 0) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_TRUE(system.window_ids().empty()) << c.name;
        // Only content that was attached is released; after a failed attachment there is nothing
        // to give back.
        EXPECT_EQ(content.released, c.creation_fails ? std::vector<std::string>{} : std::vector<std::string>{"main"})
            << c.name;
    }
}

// A close during creation is still the application's to veto once the window exists.
TEST_F(HostFixture, CloseDuringCreationCanBeVetoedOnceTheWindowExists) {
    ScriptedContent content;
    content.on_attach = [&](HostWindow& window) -> Result<void> {
        system.report_close_request(window.native);
        return {};
    };
    host.set_content(&content);
    react = [this](const LoopEvent& event) {
        if (auto* e = std::get_if<loop::WindowEvent>(&event); e && e->close_veto) {
            e->close_veto->veto();
            EXPECT_NE(host.find("main"), nullptr);
            // The veto leaves the window open, so without this request the loop would go on
            // waiting.
            host.request_exit(0);
        }
    };
    EXPECT_EQ(host.run({main_window()}), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "main:close-requested", "exit-requested(0)", "exit"}));
}

// Content that is attached later, as a web view is: the attachment ends when the test says, from the loop.
class LaterContent final : public WindowContent {
public:
    // Callbacks that have not been called yet, by window label. An entry leaves the map when its
    // attachment is finished or cancelled.
    std::map<std::string, Attached> pending;
    std::vector<std::string> cancelled;
    std::vector<std::string> released;
    void attach(const WindowSettings&, HostWindow& window, Attached done) override {
        window.webview_labels.push_back(window.label);
        if (window.label == "main")
            return done({}); // window `main` has its content at once
        pending[window.label] = std::move(done);
    }
    void cancel_attach(const HostWindow& window) override {
        cancelled.push_back(window.label);
        // Drops the callback without calling it: the host has given up this creation and settles
        // its outcome itself.
        pending.erase(window.label);
    }
    void finish(const std::string& label, Result<void> outcome = {}) {
        // Taken out of the map before it is called, since the callback runs host code that may
        // come back into this object. The label must be pending: at throws for one that was
        // finished or cancelled.
        auto done = std::move(pending.at(label));
        pending.erase(label);
        done(std::move(outcome));
    }
    void on_window_event(const HostWindow&, const platform::WindowEvent&) override {}
    void release(const HostWindow& window) override { released.push_back(window.label); }
};

// While a window's content is being attached the loop goes on: the window holds its label (a second
// creation is refused) without counting among the windows, and what happens to it meanwhile decides the
// creation's outcome.
TEST_F(HostFixture, WindowsWhoseContentIsAttachedLater) {
    struct Case {
        std::string name;
        std::function<void(WindowHost&, LaterContent&)> meanwhile; // on the loop, while the content is attached
        std::string outcome;                                       // what the creation is told
        std::vector<std::string> windows;                          // afterwards
        std::vector<std::string> cancelled;
    };
    // In the last row the close does not abort the creation: it waits until the content is
    // attached, so the caller is told `created`, nothing is cancelled, and the window is gone
    // shortly afterwards. Destroying, by contrast, cancels the attachment at once and fails the
    // creation.
    const Case cases[] = {
        {"attached", [](WindowHost&, LaterContent& content) { content.finish("second"); }, "created",
         {"main", "second"}, {}},
        {"content failed", [](WindowHost&, LaterContent& content) { content.finish("second", fail("engine gone")); },
         "runtime error: engine gone", {"main"}, {}},
        {"destroyed", [](WindowHost& host, LaterContent&) { host.destroy_window("second"); },
         "runtime error: failed to create window", {"main"}, {"second"}},
        {"closed, then attached",
         [](WindowHost& host, LaterContent& content) {
             host.close_window("second");
             // Posted so that the attachment finishes in a later step of the loop, after
             // close_window has returned.
             host.system().post([&content] { content.finish("second"); });
         },
         "created", {"main"}, {}},
    };
    for (const auto& c : cases) {
        HeadlessWindowSystem system;
        // Declared ahead of the host because its callback refers to it; it is filled in below,
        // before run starts the loop.
        std::function<void()> on_ready;
        WindowHost host(system, icon(), [&](const LoopEvent& event) {
            if (std::holds_alternative<loop::Ready>(event))
                system.post(on_ready);
        });
        LaterContent content;
        host.set_content(&content);
        std::vector<std::string> told;
        std::vector<std::string> seen;
        std::vector<std::string> windows;
        on_ready = [&] {
            WindowSettings second = main_window();
            second.label = "second";
            host.create_window(second, [&](Result<const HostWindow*> created) {
                told.push_back(created ? "created" : created.error().message);
                // The list is read 20 ms after the outcome, which gives a close that was waiting
                // for the attachment time to remove the window.
                system.post_after(std::chrono::milliseconds(20), [&] {
                    windows = host.labels();
                    host.request_exit(0);
                });
            });
            // Meanwhile: the loop runs, the label is taken, the window is not among the windows yet.
            host.create_window(second, [&](Result<const HostWindow*> twin) {
                seen.push_back(twin ? "created" : twin.error().message);
            });
            seen.push_back(host.find("second") == nullptr ? "not found" : "found");
            seen.push_back(host.native_window("second") ? "native" : "no native");
            // Posted, so the three observations above are made while the content is still pending.
            system.post([&] { c.meanwhile(host, content); });
        };
        EXPECT_EQ(host.run({main_window()}), 0) << c.name;
        EXPECT_EQ(told, std::vector<std::string>{c.outcome}) << c.name;
        // The refusal stands first, ahead of the lookups made after the call, which shows that a
        // taken label is reported before create_window returns.
        EXPECT_EQ(seen, (std::vector<std::string>{"a window with label `second` already exists", "not found", "native"}))
            << c.name;
        EXPECT_EQ(windows, c.windows) << c.name;
        EXPECT_EQ(content.cancelled, c.cancelled) << c.name;
    }
}

// A window still being created when the loop ends is given up: its content hears so, its creation is told
// nothing, and its native window goes.
TEST_F(HostFixture, TheLoopEndingGivesUpWindowsBeingCreated) {
    LaterContent content;
    host.set_content(&content);
    bool told = false;
    react = [&](const LoopEvent& event) {
        if (!std::holds_alternative<loop::Ready>(event))
            return;
        WindowSettings second = main_window();
        second.label = "second";
        // Nothing finishes this attachment, so it is still pending when the exit requested next
        // ends the loop.
        host.create_window(second, [&](Result<const HostWindow*>) { told = true; });
        host.request_exit(0);
    };
    EXPECT_EQ(host.run({main_window()}), 0);
    EXPECT_FALSE(told);
    EXPECT_EQ(content.cancelled, std::vector<std::string>{"second"});
    // `second` is cancelled but not released: release is for content whose attachment succeeded,
    // as with `main`.
    EXPECT_EQ(content.released, std::vector<std::string>{"main"});
    EXPECT_TRUE(system.window_ids().empty());
}

TEST(WindowHostDeathTest, EngineFailureWithoutACloseIsStillFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HeadlessWindowSystem system;
    WindowHost host(system, icon(), [](const LoopEvent&) {});
    ScriptedContent content;
    // The same failure as in the first row of the close-during-creation test, but with no close
    // reported before it, so it is taken as a real start-up error.
    content.on_attach = [](HostWindow&) -> Result<void> { return fail("failed to create webview: engine connection closed"); };
    host.set_content(&content);
    EXPECT_EXIT(host.run({main_window()}), ::testing::ExitedWithCode(101),
                "Failed to setup app: runtime error: failed to create webview: engine connection closed");
}

TEST(WindowHostDeathTest, ConfiguredWindowThatCannotBeCreatedIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HeadlessWindowSystem system;
    WindowHost host(system, icon(), [](const LoopEvent&) {});
    WindowSettings bad = main_window();
    // The space makes the label invalid. This refusal reaches the fatal report without the
    // `runtime error:` that stands before a content failure.
    bad.label = "main window";
    EXPECT_EXIT(host.run({bad}), ::testing::ExitedWithCode(101),
                "Failed to setup app: Window labels must only include alphanumeric characters");
}

} // namespace
} // namespace orv
