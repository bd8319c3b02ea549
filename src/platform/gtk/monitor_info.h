#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/window_system.h"

namespace orv::platform::gtk {

// A GDK monitor in physical pixels. `index` names a monitor that reports neither model nor maker.
Monitor monitor_info(GdkMonitor* monitor, int index);

// What the window manager says about the frame it puts around a standard decorated window.
struct FrameAnswer {
    bool window_manager_running = false;
    std::optional<FrameExtents> extents; // nullopt: no answer in time
};

// Asks the running window manager with _NET_REQUEST_FRAME_EXTENTS for an unmapped window of its own
// and waits a short while for the _NET_FRAME_EXTENTS answer, on a separate X connection so GDK's events
// are left alone.
FrameAnswer ask_frame_extents(GdkDisplay* display);

} // namespace orv::platform::gtk
