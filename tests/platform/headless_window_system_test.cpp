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
    WindowSpec spec;
    spec.inner_size = {430, 820};
    spec.min_inner_size = PhysicalSize{360, 640};
    auto id = system.create_window(spec);
    ASSERT_TRUE(id);
    system.user_resize(*id, {300, 700});
    system.user_move(*id, {2000, 10});
    system.run_pending();
    EXPECT_EQ(seen, (std::vector<std::string>{"resized 360", "scale 540x1050"}));
    EXPECT_EQ(system.window_monitor(*id)->name, "B");
}

} // namespace
} // namespace orv::platform
