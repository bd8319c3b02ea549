#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/window_setup.h"

namespace orv::platform::gtk {

const char* cursor_name(CursorIcon icon) {
    // The CSS cursor names: GDK looks them up in the cursor theme and falls back to the X core cursor
    // font's nearest shape where the theme lacks one.
    switch (icon) {
    case CursorIcon::Default:
    case CursorIcon::Arrow:
        return "default";
    case CursorIcon::Crosshair:
        return "crosshair";
    case CursorIcon::Hand:
        return "pointer";
    case CursorIcon::Move:
        return "move";
    case CursorIcon::Text:
        return "text";
    case CursorIcon::Wait:
        return "wait";
    case CursorIcon::Help:
        return "help";
    case CursorIcon::Progress:
        return "progress";
    case CursorIcon::NotAllowed:
        return "not-allowed";
    case CursorIcon::ContextMenu:
        return "context-menu";
    case CursorIcon::Cell:
        return "cell";
    case CursorIcon::VerticalText:
        return "vertical-text";
    case CursorIcon::Alias:
        return "alias";
    case CursorIcon::Copy:
        return "copy";
    case CursorIcon::NoDrop:
        return "no-drop";
    case CursorIcon::Grab:
        return "grab";
    case CursorIcon::Grabbing:
        return "grabbing";
    case CursorIcon::AllScroll:
        return "all-scroll";
    case CursorIcon::ZoomIn:
        return "zoom-in";
    case CursorIcon::ZoomOut:
        return "zoom-out";
    case CursorIcon::EResize:
        return "e-resize";
    case CursorIcon::NResize:
        return "n-resize";
    case CursorIcon::NeResize:
        return "ne-resize";
    case CursorIcon::NwResize:
        return "nw-resize";
    case CursorIcon::SResize:
        return "s-resize";
    case CursorIcon::SeResize:
        return "se-resize";
    case CursorIcon::SwResize:
        return "sw-resize";
    case CursorIcon::WResize:
        return "w-resize";
    case CursorIcon::EwResize:
        return "ew-resize";
    case CursorIcon::NsResize:
        return "ns-resize";
    case CursorIcon::NeswResize:
        return "nesw-resize";
    case CursorIcon::NwseResize:
        return "nwse-resize";
    case CursorIcon::ColResize:
        return "col-resize";
    case CursorIcon::RowResize:
        return "row-resize";
    }
    return "default";
}

void apply_cursor(const NativeWindow& native) {
    GdkDisplay* display = gtk_widget_get_display(native.window);
    GdkCursor* cursor = nullptr;
    if (!native.cursor_visible) {
        cursor = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
    } else if (native.cursor != CursorIcon::Default) {
        cursor = gdk_cursor_new_from_name(display, cursor_name(native.cursor));
        // A name that neither the theme nor the core cursor font knows leaves the default pointer.
    }
    // Both windows: the container covers the client area, the top-level window shows around it while
    // GTK lays the container out.
    for (GtkWidget* widget : {native.window, native.container}) {
        if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
            gdk_window_set_cursor(gdk_window, cursor);
        }
    }
    if (cursor != nullptr) {
        g_object_unref(cursor);
    }
}

} // namespace orv::platform::gtk
