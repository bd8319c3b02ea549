#pragma once

#include <optional>
#include <vector>

#include "bridge/dpi.h"
#include "platform/window_system.h"

namespace orv {

struct WindowSettings;

// The monitor a window opens on: the one holding its logical position when both x and y are given,
// otherwise the primary one (the first of `monitors`).
std::optional<platform::Monitor> target_monitor(const std::vector<platform::Monitor>& monitors,
                                                std::optional<LogicalPosition> position);

// The inner size of `settings` in logical pixels, clamped to its min/max limits.
LogicalSize clamped_inner_size(const WindowSettings& settings);

// The outer position that centres the window in the monitor's work area (the whole monitor when the work
// area is unknown), in logical pixels. `frame` is the standard frame at the monitor's scale; it is added
// (its total width, and its top extent only) when the window is decorated. Integer division; a window
// larger than the work area gets a negative offset.
LogicalPosition centered_position(const platform::Monitor& monitor, platform::PhysicalSize inner,
                                  const platform::FrameExtents& frame, bool decorated);

struct Placement {
    platform::PhysicalSize inner_size;
    std::optional<platform::PhysicalPosition> outer_position;
};

// Shrinks the window (inner size plus frame) to fit in the work area less a margin, and moves a given
// position so that the window lies inside the work area.
Placement prevent_overflow(const platform::Monitor& monitor, Placement placement, const platform::FrameExtents& frame,
                           platform::PhysicalSize margin);

} // namespace orv
