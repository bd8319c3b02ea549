#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/window_setup.h"

#include <array>

// An undecorated window has no frame for the user to resize it by, so it gets thin input-only windows of
// its own along its edges and in its corners, above the container (and so above the hosted engine window):
// they show the resize pointer and a press on one hands the drag to the window manager.
namespace orv::platform::gtk {

namespace {

// In GDK's order of GdkWindowEdge, so that the index of a border is its edge.
constexpr std::array<const char*, 8> edge_cursors = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                                     "e-resize",  "sw-resize", "s-resize",  "se-resize"};
// How far into the client area the borders reach, in GDK units: the edges and the corners' squares.
constexpr int edge_width = 5;
constexpr int corner_size = 10;

gboolean did_press_border(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    for (std::size_t edge = 0; edge < native->resize_borders.size(); ++edge) {
        if (native->resize_borders[edge] == event->window && event->button == GDK_BUTTON_PRIMARY) {
            gtk_window_begin_resize_drag(GTK_WINDOW(widget), static_cast<GdkWindowEdge>(edge),
                                         static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                         static_cast<gint>(event->y_root), event->time);
            return TRUE;
        }
    }
    return FALSE;
}

void create_borders(NativeWindow& native, GdkWindow* top) {
    GdkDisplay* display = gdk_window_get_display(top);
    for (const char* name : edge_cursors) {
        GdkWindowAttr attributes{};
        attributes.wclass = GDK_INPUT_ONLY;
        attributes.window_type = GDK_WINDOW_CHILD;
        attributes.event_mask = GDK_BUTTON_PRESS_MASK;
        attributes.width = 1;
        attributes.height = 1;
        attributes.cursor = gdk_cursor_new_from_name(display, name);
        const int mask = attributes.cursor != nullptr ? GDK_WA_CURSOR : 0;
        GdkWindow* border = gdk_window_new(top, &attributes, mask);
        if (attributes.cursor != nullptr) {
            g_object_unref(attributes.cursor);
        }
        // Events of the border go to the window's widget, which tells them apart by their GdkWindow.
        gdk_window_set_user_data(border, native.window);
        // Native, so that it can lie above the container's native window and the engine's inside it.
        gdk_window_ensure_native(border);
        native.resize_borders.push_back(border);
    }
    g_signal_connect(native.window, "button-press-event", G_CALLBACK(did_press_border), &native);
}

} // namespace

void update_resize_borders(NativeWindow& native) {
    GdkWindow* top = gtk_widget_get_window(native.window);
    if (top == nullptr) {
        return;
    }
    const GdkWindowState state = gdk_window_get_state(top);
    const bool wanted = !gtk_window_get_decorated(GTK_WINDOW(native.window)) && native.resizable &&
                        (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
    if (!wanted) {
        for (GdkWindow* border : native.resize_borders) {
            gdk_window_hide(border);
        }
        return;
    }
    if (native.resize_borders.empty()) {
        create_borders(native, top);
    }
    const int width = gdk_window_get_width(top);
    const int height = gdk_window_get_height(top);
    const int corner = std::min({corner_size, width / 2, height / 2});
    const int middle_width = std::max(width - 2 * corner, 1);
    const int middle_height = std::max(height - 2 * corner, 1);
    const GdkRectangle places[8] = {
        {0, 0, corner, corner},
        {corner, 0, middle_width, edge_width},
        {width - corner, 0, corner, corner},
        {0, corner, edge_width, middle_height},
        {width - edge_width, corner, edge_width, middle_height},
        {0, height - corner, corner, corner},
        {corner, height - edge_width, middle_width, edge_width},
        {width - corner, height - corner, corner, corner},
    };
    for (std::size_t edge = 0; edge < native.resize_borders.size(); ++edge) {
        GdkWindow* border = native.resize_borders[edge];
        const GdkRectangle& place = places[edge];
        gdk_window_move_resize(border, place.x, place.y, std::max(place.width, 1), std::max(place.height, 1));
        gdk_window_show(border); // shows and raises it above the container
    }
}

} // namespace orv::platform::gtk
