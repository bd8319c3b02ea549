/*
 * Checks the arithmetic that turns window settings into physical pixels: unit conversion,
 * centring, choice of monitor, overflow and size limits. Centred positions come back in logical
 * units and are converted with the monitor's scale before they are compared, so those checks cover
 * the round trip as well. The helpers below supply shared geometry, and changing either shifts the
 * expected numbers of several tests.
 */
#include "host/placement.h"

#include <gtest/gtest.h>

#include "bridge/dpi.h"

namespace orv {
namespace {

using platform::FrameExtents;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalRect;
using platform::PhysicalSize;

// The taskbar is taken off the bottom, so 1080 with the default 40 leaves a work area 1040 high at
// the same origin. Heights are unsigned, so taskbar must not exceed h.
Monitor monitor_at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale,
                   std::uint32_t taskbar = 40) {
    return Monitor{"M", {{x, y}, {w, h}}, PhysicalRect{{x, y}, {w, h - taskbar}}, scale};
}

constexpr FrameExtents frame_100{8, 8, 31, 8};

TEST(Dpi, ConvertsWithRoundingAndClamping) {
    EXPECT_EQ(to_physical(LogicalSize{430, 820}, 1.5), (PhysicalSize{645, 1230}));
    EXPECT_EQ(to_physical(LogicalSize{360, 640}, 1.5), (PhysicalSize{540, 960}));
    EXPECT_EQ(to_physical(LogicalSize{100.5, 0.4}, 1.0), (PhysicalSize{101, 0}));
    // Out-of-range values stop at the ends of the target type instead of wrapping, so a negative
    // size becomes 0.
    EXPECT_EQ(to_physical(LogicalSize{-5, 1e12}, 1.0), (PhysicalSize{0, 4294967295u}));
    EXPECT_EQ(to_physical(LogicalPosition{-1e12, 1e12}, 1.0), (PhysicalPosition{INT32_MIN, INT32_MAX}));
    // The scaled values are −13.125 and 41.625, each taken to the nearest whole pixel.
    EXPECT_EQ(to_physical(LogicalPosition{-10.5, 33.3}, 1.25), (PhysicalPosition{-13, 42}));
    EXPECT_EQ(to_physical(LogicalSize{100, 100}, 0.0), (PhysicalSize{100, 100})); // no usable DPI: 96
    EXPECT_DOUBLE_EQ(to_logical(PhysicalSize{645, 1230}, 1.5).width, 430);
}

// Centring adds 16 to the width for the frame but just its 31 to the height: (1024 − 851) / 2 = 86
// on the second monitor. prevent_overflow below subtracts the other 8 too.
TEST(Placement, CentresInTheWorkAreaWithFrameAndIntegerDivision) {
    struct Case {
        const char* what;
        Monitor monitor;
        PhysicalSize inner;
        FrameExtents frame;
        bool decorated;
        PhysicalPosition expected; // physical outer position
    };
    const Case cases[] = {
        // The default 800×600: (1920 − 816) / 2 = 552, (1040 − 631) / 2 = 204.
        {"default size, decorated", monitor_at(0, 0, 1920, 1080, 1.0), {800, 600}, frame_100, true, {552, 204}},
        {"undecorated", monitor_at(0, 0, 1920, 1080, 1.0), {800, 600}, frame_100, false, {560, 220}},
        // Taller than the work area: (1040 − 1231) / 2 = −95 (truncated), not clamped.
        {"taller than the work area", monitor_at(0, 0, 1920, 1080, 1.0), {800, 1200}, frame_100, true, {552, -95}},
        {"second monitor", monitor_at(1920, 0, 1280, 1024, 1.0, 0), {430, 820}, frame_100, true, {2337, 86}},
        {"150 %", monitor_at(0, 0, 2880, 1620, 1.5, 60), {645, 1230}, FrameExtents{12, 12, 47, 12}, true, {1105, 141}},
    };
    for (const auto& c : cases) {
        auto logical = centered_position(c.monitor, c.inner, c.frame, c.decorated);
        EXPECT_EQ(to_physical(logical, c.monitor.scale_factor), c.expected) << c.what;
    }
}

TEST(Placement, UsesTheWholeMonitorWithoutAWorkArea) {
    Monitor monitor{"M", {{0, 0}, {1000, 800}}, std::nullopt, 1.0};
    auto logical = centered_position(monitor, {200, 100}, {}, false);
    EXPECT_EQ(to_physical(logical, 1.0), (PhysicalPosition{400, 350}));
}

TEST(Placement, TargetMonitorHoldsThePositionOrIsThePrimary) {
    // The second monitor covers physical x from 1920 up to 4480. A logical x of 500 is 1000 at its
    // 2× scale, still left of it.
    std::vector<Monitor> monitors = {monitor_at(0, 0, 1920, 1080, 1.0), monitor_at(1920, 0, 2560, 1440, 2.0)};
    monitors[1].name = "second";
    EXPECT_EQ(target_monitor(monitors, std::nullopt)->name, "M");
    EXPECT_EQ(target_monitor(monitors, LogicalPosition{2000, 10})->name, "second"); // 4000 physical at 2×
    EXPECT_EQ(target_monitor(monitors, LogicalPosition{500, 10})->name, "M");
    // No monitor holds this point, so the first of the list is used.
    EXPECT_EQ(target_monitor(monitors, LogicalPosition{-5000, 0})->name, "M");
    EXPECT_FALSE(target_monitor({}, std::nullopt));
}

TEST(Placement, PreventOverflowShrinksAndMovesIntoTheWorkArea) {
    auto monitor = monitor_at(0, 0, 1920, 1080, 1.0);
    auto fitted = prevent_overflow(monitor, {{800, 1200}, PhysicalPosition{552, -95}}, frame_100, {0, 0});
    EXPECT_EQ(fitted.inner_size, (PhysicalSize{800, 1001})); // 1040 − 31 − 8
    EXPECT_EQ(fitted.outer_position, (PhysicalPosition{552, 0}));

    // The width becomes 1920 − 100 − 16 = 1804, and a missing position stays missing.
    auto with_margin = prevent_overflow(monitor, {{3000, 500}, std::nullopt}, frame_100, {100, 0});
    EXPECT_EQ(with_margin.inner_size, (PhysicalSize{1804, 500}));
    EXPECT_FALSE(with_margin.outer_position);

    // The size fits, so the window is just moved back: 1920 − 416 = 1504 and 1040 − 339 = 701.
    auto fits = prevent_overflow(monitor, {{400, 300}, PhysicalPosition{1800, 900}}, frame_100, {0, 0});
    EXPECT_EQ(fits.inner_size, (PhysicalSize{400, 300}));
    EXPECT_EQ(fits.outer_position, (PhysicalPosition{1504, 701}));
}

TEST(Placement, InnerSizeIsClampedToTheLimits) {
    WindowSettings settings;
    settings.width = 300;
    settings.height = 2000;
    settings.min_width = 360;
    settings.max_height = 900;
    auto size = clamped_inner_size(settings);
    EXPECT_EQ(size.width, 360);
    EXPECT_EQ(size.height, 900);
}

} // namespace
} // namespace orv
