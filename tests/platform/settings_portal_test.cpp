/*
 * Drives SettingsPortal over a private bus, so the results do not depend on the desktop the tests
 * run on. The fixture opens the reader's connection; a test starts the portal, then builds the
 * reader, whose first value is checked before any main loop runs. Later changes need
 * iterate_until, which runs the main context so that the change callback can fire.
 */
#include "platform/gtk/settings_portal.h"
#include "portal_stand_in.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace orv::platform::gtk {
namespace {

using orv::testing::dbus_daemon;
using orv::testing::iterate_until;
using orv::testing::PortalBus;

class SettingsPortalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(dbus_daemon))
            GTEST_SKIP() << "needs dbus-daemon (Debian package dbus-daemon) for a private bus";
        ASSERT_FALSE(bus.address().empty()) << "the private bus did not start";
        reader_bus = bus.connect();
        ASSERT_NE(reader_bus, nullptr);
    }
    // Runs after a skip or a failed assertion in SetUp too, when reader_bus may still be null.
    void TearDown() override {
        if (reader_bus != nullptr)
            g_object_unref(reader_bus);
    }

    // Built before SetUp runs: without the daemon the exec fails, the pipe closes and the address
    // stays empty, so construction still returns.
    PortalBus bus;
    GDBusConnection* reader_bus = nullptr;
};

TEST_F(SettingsPortalTest, ColourSchemeValuesMapToThemesOrNoPreference) {
    struct Case {
        guint32 value;
        std::optional<Theme> theme;
    };
    const Case cases[] = {{0, std::nullopt}, {1, Theme::Dark}, {2, Theme::Light}, {3, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(SettingsPortal::theme_for(c.value), c.theme) << c.value;
}

TEST_F(SettingsPortalTest, ReadsTheDesktopsPreferenceAtStart) {
    bus.start_portal(1);
    SettingsPortal portal([] {}, reader_bus);
    EXPECT_EQ(portal.colour_scheme(), Theme::Dark);
}

TEST_F(SettingsPortalTest, NoPortalOnTheBusMeansNoPreference) {
    SettingsPortal portal([] {}, reader_bus);
    EXPECT_EQ(portal.colour_scheme(), std::nullopt);
}

TEST_F(SettingsPortalTest, ReportsEachRealChangeOfTheColourSchemeOnly) {
    bus.start_portal(2);
    int changes = 0;
    SettingsPortal portal([&] { ++changes; }, reader_bus);
    ASSERT_EQ(portal.colour_scheme(), Theme::Light);

    bus.announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(iterate_until([&] { return changes == 1; }));
    EXPECT_EQ(portal.colour_scheme(), Theme::Dark);

    // Another setting, and the same value again, are not changes of the colour scheme.
    bus.announce("org.freedesktop.appearance", "accent-color", 2);
    bus.announce("org.freedesktop.appearance", "color-scheme", 1);
    // The last value is a real change, so the wait has an end. Had either announcement before it
    // been counted, the count or the final scheme would be wrong.
    bus.announce("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(iterate_until([&] { return changes == 2; }));
    EXPECT_EQ(portal.colour_scheme(), std::nullopt);
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace orv::platform::gtk
