#pragma once

#include "platform/window_system.h"

#include <gtk/gtk.h>
#include <optional>

namespace orv::platform::gtk {

// A GDK monitor in physical pixels. `index` names a monitor that reports neither model nor maker.
Monitor monitor_info(GdkMonitor* monitor, int index);

} // namespace orv::platform::gtk
