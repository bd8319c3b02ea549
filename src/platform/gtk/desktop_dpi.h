#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <optional>

namespace orv::platform::gtk {

// The DPI the X desktop asks applications to draw at: the GTK settings' gtk-xft-dpi when a settings daemon
// (XSETTINGS) runs and publishes one, else Xft.dpi from the X resources (RESOURCE_MANAGER on the root
// window, read anew after each change); nullopt when neither says anything.
std::optional<double> desktop_dpi();

// The scale factor the desktop asks for: its DPI over 96. Without a DPI, GDK's integer window scale
// (GDK_SCALE or the settings daemon's scale) is all the desktop says.
double desktop_scale_factor(int gdk_scale);

// Calls `on_change` on the main thread whenever the desktop's DPI may have changed: the X resources were
// rewritten (xrdb) or the GTK settings' DPI changed. Returns a handle for `unwatch_desktop_dpi`.
struct DpiWatch;
DpiWatch* watch_desktop_dpi(std::function<void()> on_change);
void unwatch_desktop_dpi(DpiWatch* watch);

} // namespace orv::platform::gtk
