// The GTK window system's desktop theme on a real display: from the settings portal where it states a
// preference, and each real change of it reported to the windows that follow the desktop.
#include "platform/gtk/gtk_window_system.h"
#include "portal_stand_in.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace orv::platform {
namespace {

using orv::testing::iterate_until;
using orv::testing::PortalBus;

TEST(GtkDesktopTheme, PortalPreferenceGivesTheDesktopThemeAndItsChangesReachFollowingWindowsOnly) {
    if (!std::filesystem::exists(orv::testing::dbus_daemon))
        GTEST_SKIP() << "needs dbus-daemon (Debian package dbus-daemon) for a private bus";
    PortalBus bus;
    ASSERT_FALSE(bus.address().empty());
    bus.start_portal(1); // the desktop prefers dark
    // The window system reaches the session bus through the usual variable; this process's only bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

    auto made = make_window_system();
    ASSERT_TRUE(made) << made.error().message;
    WindowSystem& system = **made;
    EXPECT_EQ(system.desktop_theme(), Theme::Dark);

    WindowDescription following;
    following.title = "following";
    following.visible = false;
    WindowDescription fixed = following;
    fixed.title = "fixed";
    fixed.theme = Theme::Dark;
    const WindowId follower = *system.create_window(following);
    const WindowId dark = *system.create_window(fixed);
    EXPECT_EQ(system.window_theme(follower), Theme::Dark);
    EXPECT_EQ(system.window_theme(dark), Theme::Dark);

    std::vector<std::string> heard;
    system.set_event_handler([&](WindowId id, const WindowEvent& event) {
        if (const auto* theme = std::get_if<event::ThemeChanged>(&event))
            heard.push_back(std::string(id == follower ? "following " : "fixed ") +
                            (theme->theme == Theme::Dark ? "dark" : "light"));
    });
    bus.announce("org.freedesktop.appearance", "color-scheme", 2); // the user switches to light
    ASSERT_TRUE(iterate_until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"following light"});
    EXPECT_EQ(system.desktop_theme(), Theme::Light);
    EXPECT_EQ(system.window_theme(follower), Theme::Light);
    EXPECT_EQ(system.window_theme(dark), Theme::Dark);

    // A portal without a preference leaves it to GTK's own setting (light here).
    bus.announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(iterate_until([&] { return heard.size() == 2; }));
    bus.announce("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(iterate_until([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"following light", "following dark", "following light"}));
    system.set_event_handler(nullptr);
}

} // namespace
} // namespace orv::platform
