/*
 * Reads and changes the geometry, title, visibility and focus of GTK windows on X11, speaking
 * physical pixels to callers and scaled units to GTK. Getters try the live X window first through
 * frame_rect or the GDK window and, for a window that is not on screen, fall back on remembered or
 * estimated values. Two remembered fields tie the calls together: requested_size holds a size
 * asked for and is answered before the live one, and hidden_position carries the frame position
 * across a hide and the next show. An unknown id gives an empty answer from the getters and leaves
 * the setters without effect.
 */
#include "platform/gtk/gtk_units.h"
#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/monitor_info.h"
#include "platform/gtk/window_setup.h"
#include "platform/gtk/x11_frame.h"
#include "platform/window_bounds.h"

#include <gdk/gdkx.h>

namespace orv::platform::gtk {

namespace {

// GTK works in units of this integer factor: at scale 2, a width of 400 units covers 800 physical
// pixels. Values are multiplied by it on the way out and reduced by it on the way in.
int scale_of(const NativeWindow& native) {
    return gtk_widget_get_scale_factor(native.window);
}

} // namespace

// The outer rectangle as it is on screen now. It is empty for a window that is unrealized or
// unmapped, or whose root position cannot be read, and outer_size, outer_position and set_visible
// take that as the sign to use something else.
std::optional<PhysicalRect> GtkWindowSystem::frame_rect(const NativeWindow& native) {
    GdkWindow* gdk_window = gtk_widget_get_window(native.window);
    if (gdk_window == nullptr || !native.mapped) {
        return std::nullopt;
    }
    const auto origin = root_origin(gdk_window);
    if (!origin) {
        return std::nullopt;
    }
    const int scale = scale_of(native);
    const PhysicalSize inner{physical_extent(gdk_window_get_width(gdk_window), scale),
                             physical_extent(gdk_window_get_height(gdk_window), scale)};
    // A window manager that does not publish _NET_FRAME_EXTENTS: GDK measures its parent window instead.
    auto extents = window_frame_extents(gdk_window);
    if (!extents) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gdk_window, &x, &y);
        // The frame and the origin are in GDK units here, so each distance is scaled before the
        // physical inner size is taken off. At scale 2 with x = 110, frame.x = 100, frame.width =
        // 820 and an inner width of 1600, left is 10 * 2 = 20 and right is 810 * 2 - 1600 = 20.
        extents = FrameExtents{
            (x - frame.x) * scale, (frame.x + frame.width - x) * scale - std::int32_t(inner.width),
            (y - frame.y) * scale, (frame.y + frame.height - y) * scale - std::int32_t(inner.height)};
    }
    // The origin belongs to the client area, so the frame starts further left and up by its
    // extents. Sums below zero count as zero, because a negative value cast to unsigned would
    // become a huge size.
    return PhysicalRect{
        {origin->x - extents->left, origin->y - extents->top},
        {inner.width + static_cast<std::uint32_t>(std::max(extents->left + extents->right, 0)),
         inner.height + static_cast<std::uint32_t>(std::max(extents->top + extents->bottom, 0))}};
}

std::optional<PhysicalSize> GtkWindowSystem::inner_size(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return std::nullopt;
    }
    // While a requested size is set it wins over the live one, so a caller that reads right after
    // set_inner_size sees what it asked for even if the X window has not been resized yet.
    if (native->requested_size) {
        return native->requested_size;
    }
    const int scale = scale_of(*native);
    GdkWindow* gdk_window = gtk_widget_get_window(native->window);
    if (native->mapped && gdk_window != nullptr) {
        return PhysicalSize{physical_extent(gdk_window_get_width(gdk_window), scale),
                            physical_extent(gdk_window_get_height(gdk_window), scale)};
    }
    // Hidden: the size it will have when it is shown again.
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(native->window), &width, &height);
    return PhysicalSize{physical_extent(width, scale), physical_extent(height, scale)};
}

// Measured from the real frame when there is one, otherwise estimated. The estimate can
// dereference inner_size(id) because that call is empty just for an unknown id, which has been
// ruled out by then.
std::optional<PhysicalSize> GtkWindowSystem::outer_size(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return std::nullopt;
    }
    if (auto frame = frame_rect(*native)) {
        return frame->size;
    }
    // Not shown yet: the inner size plus the frame the window manager will add.
    PhysicalSize size = *inner_size(id);
    if (gtk_window_get_decorated(GTK_WINDOW(native->window))) {
        const FrameExtents extents = standard_frame(scale_of(*native));
        size.width += static_cast<std::uint32_t>(extents.left + extents.right);
        size.height += static_cast<std::uint32_t>(extents.top + extents.bottom);
    }
    return size;
}

// For a mapped window this is the root origin itself. Otherwise it is worked out from
// outer_position by adding the left and top borders, the reverse of what frame_rect does.
std::optional<PhysicalPosition> GtkWindowSystem::inner_position(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return std::nullopt;
    }
    GdkWindow* gdk_window = gtk_widget_get_window(native->window);
    if (native->mapped && gdk_window != nullptr) {
        if (auto origin = root_origin(gdk_window)) {
            return origin;
        }
    }
    // Not shown yet: where the client area will be under the requested frame position.
    PhysicalPosition position = *outer_position(id);
    if (gtk_window_get_decorated(GTK_WINDOW(native->window))) {
        const FrameExtents extents = standard_frame(scale_of(*native));
        position.x += extents.left;
        position.y += extents.top;
    }
    return position;
}

std::optional<PhysicalPosition> GtkWindowSystem::outer_position(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return std::nullopt;
    }
    if (auto frame = frame_rect(*native)) {
        return frame->position;
    }
    // Set by set_visible when it hides the window. It is preferred to GTK's own position below
    // because it was measured from the frame in physical pixels.
    if (native->hidden_position) {
        return native->hidden_position;
    }
    // Not shown yet: where the window was asked to go (0, 0 when the window manager will choose).
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(native->window), &x, &y);
    const int scale = scale_of(*native);
    return PhysicalPosition{physical_coordinate(x, scale), physical_coordinate(y, scale)};
}

std::optional<Monitor> GtkWindowSystem::window_monitor(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return std::nullopt;
    }
    GdkWindow* gdk_window = gtk_widget_get_window(native->window);
    GdkDisplay* display = gdk_display_get_default();
    // A window without a GDK window is not on a monitor yet, so the primary one stands in for it.
    if (gdk_window != nullptr && display != nullptr) {
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window)) {
            return monitor_info(monitor, 0);
        }
    }
    return primary_monitor();
}

std::optional<std::string> GtkWindowSystem::title(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return std::nullopt;
    }
    // GTK returns null for a window that was never given a title, and a std::string must not be
    // built from null.
    const char* text = gtk_window_get_title(GTK_WINDOW(native->window));
    return std::string(text != nullptr ? text : "");
}

bool GtkWindowSystem::is_visible(WindowId id) {
    NativeWindow* native = find(id);
    return native != nullptr && gtk_widget_get_visible(native->window);
}

bool GtkWindowSystem::is_focused(WindowId id) {
    NativeWindow* native = find(id);
    return native != nullptr && gtk_window_has_toplevel_focus(GTK_WINDOW(native->window));
}

void GtkWindowSystem::set_title(WindowId id, const std::string& title) {
    if (NativeWindow* native = find(id)) {
        // Written to the X server as window properties: a title longer than a request can carry would end
        // the program with an X error.
        gtk_window_set_title(GTK_WINDOW(native->window), bounded_title(title).c_str());
    }
}

// Converts the size to GTK units, records what inner_size is to report, then asks GTK for the
// resize.
void GtkWindowSystem::set_inner_size(WindowId id, PhysicalSize size) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return;
    }
    const int scale = scale_of(*native);
    const int width = bounded_scaled_extent(size.width, largest_window_extent, scale);
    const int height = bounded_scaled_extent(size.height, largest_window_extent, scale);
    // GTK sizes a non-resizable window by what its content requests and not by gtk_window_resize,
    // so the request on the content is what changes the size here.
    if (!native->resizable) {
        gtk_widget_set_size_request(native->content, width, height);
    }
    // Built from the converted width and height and not from the argument, so that inner_size
    // reports a size that whole GTK units can express, held within the window's limits.
    native->requested_size =
        clamp_to_limits(*native, PhysicalSize{physical_extent(width, scale), physical_extent(height, scale)});
    gtk_window_resize(GTK_WINDOW(native->window), width, height);
}

void GtkWindowSystem::set_outer_position(WindowId id, PhysicalPosition position) {
    if (NativeWindow* native = find(id)) {
        const int scale = scale_of(*native);
        const int x = bounded_scaled_coordinate(position.x, scale);
        const int y = bounded_scaled_coordinate(position.y, scale);
        // A window hidden with a known position has to have that record replaced too. Otherwise
        // outer_position would keep reporting the old place, and set_visible would move the window
        // back there on the next show.
        if (native->hidden_position) {
            // Where it goes when shown again.
            native->hidden_position =
                PhysicalPosition{physical_coordinate(x, scale), physical_coordinate(y, scale)};
        }
        gtk_window_move(GTK_WINDOW(native->window), x, y);
    }
}

void GtkWindowSystem::set_size_limits(WindowId id, std::optional<PhysicalSize> min,
                                      std::optional<PhysicalSize> max) {
    if (NativeWindow* native = find(id)) {
        // Limits beyond what a window can be would ask the window manager, and then the X server, for a
        // window of that size.
        native->min_inner_size = min ? std::optional(bounded_window_size(*min)) : std::nullopt;
        native->max_inner_size = max ? std::optional(bounded_window_size(*max)) : std::nullopt;
        // Takes the limits from the two fields just assigned, so it has to come after both.
        apply_size_limits(*native);
        // GTK would write the new hints at its next layout; a shown window gets them now, and the sync
        // makes the window manager see them before the caller is answered.
        if (gtk_widget_get_mapped(native->window)) {
            gtk_container_check_resize(GTK_CONTAINER(native->window));
            gdk_display_sync(gtk_widget_get_display(native->window));
        }
    }
}

void GtkWindowSystem::set_visible(WindowId id, bool visible) {
    NativeWindow* native = find(id);
    // Asking for the state the window is already in does nothing. A second hide therefore cannot
    // disturb the position saved by the first.
    if (native == nullptr || gtk_widget_get_visible(native->window) == visible) {
        return;
    }
    if (visible) {
        // The move comes before the show so that the window manager gets the old position along
        // with the window, instead of choosing a new place for it.
        if (native->hidden_position) {
            const int scale = scale_of(*native);
            gtk_window_move(GTK_WINDOW(native->window),
                            bounded_scaled_coordinate(native->hidden_position->x, scale),
                            bounded_scaled_coordinate(native->hidden_position->y, scale));
        }
        gtk_widget_show(native->window);
        // Dropped once the window is shown: from then on the user may move it, and a kept value
        // would be out of date.
        native->hidden_position.reset();
    } else {
        // Has to be read before the hide, since frame_rect gives nothing for an unmapped window.
        // The frame's corner is saved, not the client area's, to match what set_outer_position
        // takes.
        if (auto frame = frame_rect(*native)) {
            native->hidden_position = frame->position;
        }
        gtk_widget_hide(native->window);
    }
}

// A hidden window is left alone, because presenting a GTK window would also show it.
void GtkWindowSystem::focus(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr || !gtk_widget_get_visible(native->window)) {
        return;
    }
    // A fresh server timestamp: window managers that prevent focus stealing ignore activation requests
    // that carry an old one.
    GdkWindow* gdk_window = gtk_widget_get_window(native->window);
    gtk_window_present_with_time(GTK_WINDOW(native->window), gdk_x11_get_server_time(gdk_window));
}

// The X window id of the container widget, or 0 for an unknown window and for a container that has
// no GDK window yet.
std::uint64_t GtkWindowSystem::container(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return 0;
    }
    GdkWindow* gdk_window = gtk_widget_get_window(native->container);
    return gdk_window != nullptr ? gdk_x11_window_get_xid(gdk_window) : 0;
}

} // namespace orv::platform::gtk
