#pragma once

#include "platform/window_system.h"

#include <gtk/gtk.h>
#include <optional>

// Window frames and positions read from the X server in X (physical) pixels, so that no rounding through
// GDK's scaled coordinates creeps in.
namespace orv::platform::gtk {

// What the window manager says about the frame it puts around a standard decorated window.
struct FrameAnswer {
    bool window_manager_running = false;
    std::optional<FrameExtents> extents; // nullopt: no answer in time
};

// Asks the running window manager with _NET_REQUEST_FRAME_EXTENTS for an unmapped window of its own
// and waits a short while for the _NET_FRAME_EXTENTS answer, on a separate X connection so GDK's events
// are left alone.
FrameAnswer ask_frame_extents(GdkDisplay* display);

// The _NET_FRAME_EXTENTS the window manager has set on a top-level window, if any.
std::optional<FrameExtents> window_frame_extents(GdkWindow* window);

// Where the window's top-left corner is on the root window.
std::optional<PhysicalPosition> root_origin(GdkWindow* window);

} // namespace orv::platform::gtk
