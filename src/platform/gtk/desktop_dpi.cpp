#include "platform/gtk/desktop_dpi.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cstdlib>
#include <gdk/gdkx.h>
#include <string>

namespace orv::platform::gtk {

namespace {

// The value of RESOURCE_MANAGER as it stands now. Xlib's XResourceManagerString is the copy taken when the
// display was opened, which misses every later xrdb.
std::optional<double> resource_dpi() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return std::nullopt;
    }
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay), XA_RESOURCE_MANAGER, 0, 1 << 20, False,
                           XA_STRING, &type, &format, &count, &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    const std::string resources(reinterpret_cast<const char*>(data), count);
    XFree(data);
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources.c_str());
    if (database == nullptr) {
        return std::nullopt;
    }
    std::optional<double> dpi;
    char* found_type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &found_type, &value) && value.addr != nullptr) {
        char* end = nullptr;
        const double parsed = std::strtod(value.addr, &end);
        if (end != value.addr && parsed > 0) {
            dpi = parsed;
        }
    }
    XrmDestroyDatabase(database);
    return dpi;
}

std::optional<double> settings_dpi() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return std::nullopt;
    }
    gint dpi = -1; // 1024 times the DPI; -1 when nobody set it
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    if (dpi <= 0) {
        return std::nullopt;
    }
    return dpi / 1024.0;
}

// The DPI as last read; read again after a change of the resources, so that monitors() and friends need no
// round trip each.
struct DpiCache {
    bool valid = false;
    std::optional<double> resources;
} cache;

} // namespace

namespace {

// Whether a settings daemon (XSETTINGS) speaks for the desktop. Without one GTK takes Xft.dpi from the
// resources once, at start, and never again; so the resources are read here themselves.
bool settings_daemon_runs() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(xdisplay));
    return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, selection.c_str(), False)) != None;
}

} // namespace

std::optional<double> desktop_dpi() {
    if (settings_daemon_runs()) {
        if (auto dpi = settings_dpi()) {
            return dpi;
        }
    }
    if (!cache.valid) {
        cache.resources = resource_dpi();
        cache.valid = true;
    }
    return cache.resources;
}

double desktop_scale_factor(int gdk_scale) {
    if (auto dpi = desktop_dpi()) {
        return *dpi / 96.0;
    }
    return static_cast<double>(std::max(gdk_scale, 1));
}

struct DpiWatch {
    std::function<void()> on_change;
    GdkWindow* root = nullptr;
    gulong settings_handler = 0;
};

namespace {

GdkFilterReturn filter_resources(GdkXEvent* native_event, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native_event);
    auto* watch = static_cast<DpiWatch*>(data);
    if (event->type == PropertyNotify && event->xproperty.atom == XA_RESOURCE_MANAGER) {
        cache.valid = false;
        watch->on_change();
    }
    return GDK_FILTER_CONTINUE;
}

} // namespace

DpiWatch* watch_desktop_dpi(std::function<void()> on_change) {
    auto* watch = new DpiWatch{std::move(on_change)};
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        watch->root = gdk_get_default_root_window();
        // Property changes of the root window come to us only when we ask for them.
        gdk_window_set_events(watch->root, static_cast<GdkEventMask>(gdk_window_get_events(watch->root) |
                                                                     GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(watch->root, filter_resources, watch);
    }
    if (GtkSettings* settings = gtk_settings_get_default()) {
        watch->settings_handler = g_signal_connect(settings, "notify::gtk-xft-dpi",
                                                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                                                       static_cast<DpiWatch*>(data)->on_change();
                                                   }),
                                                   watch);
    }
    return watch;
}

void unwatch_desktop_dpi(DpiWatch* watch) {
    if (watch == nullptr) {
        return;
    }
    if (watch->root != nullptr) {
        gdk_window_remove_filter(watch->root, filter_resources, watch);
    }
    if (watch->settings_handler != 0) {
        if (GtkSettings* settings = gtk_settings_get_default()) {
            g_signal_handler_disconnect(settings, watch->settings_handler);
        }
    }
    delete watch;
}

} // namespace orv::platform::gtk
