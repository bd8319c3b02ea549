#pragma once

#include "context/window_settings.h"
#include "platform/window_system.h"

namespace orv {

// Logical pixels (LogicalSize, LogicalPosition) are what settings and pages speak; physical pixels are what
// the window system speaks. physical = logical × scale, where scale is the monitor's effective DPI / 96.

// Rounded to the nearest integer; sizes clamped to 0 … 4,294,967,295, positions to the 32-bit signed range.
std::uint32_t to_physical_length(double logical, double scale);
std::int32_t to_physical_coordinate(double logical, double scale);
platform::PhysicalSize to_physical(LogicalSize size, double scale);
platform::PhysicalPosition to_physical(LogicalPosition position, double scale);

LogicalSize to_logical(platform::PhysicalSize size, double scale);
LogicalPosition to_logical(platform::PhysicalPosition position, double scale);

// The scale a system reports, or 1 (96 DPI) when it reports nothing usable.
double usable_scale(double reported);

} // namespace orv
