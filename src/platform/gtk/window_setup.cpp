/*
 * Applies single parts of a window description to a GtkWindow: size limits, theme variant, icon
 * pixels and the functions the window manager may offer. Limits are kept in physical pixels and
 * divided by the widget's scale on their way into GTK, while clamping stays in physical pixels
 * throughout. The theme and the functions are written to the GdkWindow, so both do nothing until
 * the widget is realized.
 */
#include "platform/gtk/window_setup.h"

#include "platform/gtk/gtk_units.h"

#include <gdk/gdkx.h>

namespace orv::platform::gtk {

int screen_scale() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return 1;
    }
    // An X screen may have no monitor marked as primary; the first one then stands in, and with no
    // monitor at all the scale is 1.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    return monitor != nullptr ? std::max(gdk_monitor_get_scale_factor(monitor), 1) : 1;
}

// A limit that is not set leaves its bit out of the mask, so GTK ignores the zeros in its fields.
// With both unset the mask is 0, which lifts limits written earlier.
void apply_size_limits(NativeWindow& native) {
    const int scale = gtk_widget_get_scale_factor(native.window);
    GdkGeometry geometry{};
    int mask = 0;
    if (native.min_inner_size) {
        geometry.min_width = logical_extent(native.min_inner_size->width, scale);
        geometry.min_height = logical_extent(native.min_inner_size->height, scale);
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (native.max_inner_size) {
        geometry.max_width = logical_extent(native.max_inner_size->width, scale);
        geometry.max_height = logical_extent(native.max_inner_size->height, scale);
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(native.window), nullptr, &geometry,
                                  static_cast<GdkWindowHints>(mask));
}

// The minimum is applied last and so wins when the two conflict: with a maximum width of 300 and a
// minimum of 400, a width of 500 becomes 300 and then 400.
PhysicalSize clamp_to_limits(const NativeWindow& native, PhysicalSize size) {
    if (native.max_inner_size) {
        size.width = std::min(size.width, native.max_inner_size->width);
        size.height = std::min(size.height, native.max_inner_size->height);
    }
    if (native.min_inner_size) {
        size.width = std::max(size.width, native.min_inner_size->width);
        size.height = std::max(size.height, native.min_inner_size->height);
    }
    return size;
}

// The window's own theme comes before the application's. With neither, the property is left
// untouched.
void apply_theme_variant(const NativeWindow& native, std::optional<Theme> app_theme) {
    GdkWindow* gdk_window = gtk_widget_get_window(native.window);
    const std::optional<Theme> theme = native.fixed_theme ? native.fixed_theme : app_theme;
    if (!theme || gdk_window == nullptr) {
        return;
    }
    // GDK declares the variant as a mutable string but only reads it.
    const char* variant = *theme == Theme::Dark ? "dark" : "light";
    gdk_x11_window_set_theme_variant(gdk_window, const_cast<char*>(variant));
}

Result<GdkPixbuf*> make_icon_pixbuf(const Icon& icon) {
    // A 32 by 32 icon needs exactly 4096 bytes. The 4096-pixel bound on each side also keeps the
    // row stride, at most 16384 bytes, well inside an int.
    const std::uint64_t expected = std::uint64_t{icon.width} * icon.height * 4;
    if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096 ||
        icon.rgba.size() != expected) {
        return fail("the icon's pixel data does not match its size");
    }
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon's lifetime. The
    // pixbuf takes its own reference to the bytes, which is why ours is dropped even when creation
    // fails. The caller owns the returned pixbuf.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    if (pixbuf == nullptr) {
        return fail("the icon could not be made");
    }
    return pixbuf;
}

void apply_window_functions(GtkWidget* window, const WindowDescription& description) {
    if (description.resizable && description.minimizable && description.maximizable && description.closable) {
        return; // everything allowed: leave the window manager's defaults
    }
    apply_window_functions(window, WindowFunctions{description.resizable, description.minimizable,
                                                   description.maximizable, description.closable});
}

void apply_window_functions(GtkWidget* window, WindowFunctions allowed) {
    // The mask replaces the whole set of functions, so it is built up from moving alone; a
    // function missing here is withdrawn.
    GdkWMFunction functions = GDK_FUNC_MOVE;
    if (allowed.resizable) {
        functions = static_cast<GdkWMFunction>(functions | GDK_FUNC_RESIZE);
    }
    if (allowed.minimizable) {
        functions = static_cast<GdkWMFunction>(functions | GDK_FUNC_MINIMIZE);
    }
    if (allowed.maximizable) {
        functions = static_cast<GdkWMFunction>(functions | GDK_FUNC_MAXIMIZE);
    }
    if (allowed.closable) {
        functions = static_cast<GdkWMFunction>(functions | GDK_FUNC_CLOSE);
    }
    if (GdkWindow* gdk_window = gtk_widget_get_window(window)) {
        gdk_window_set_functions(gdk_window, functions);
    }
}

} // namespace orv::platform::gtk
