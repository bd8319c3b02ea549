#include "platform/gtk/focus_forwarding.h"

#include "platform/gtk/gtk_window_system.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace orv::platform::gtk {

namespace {

// The topmost viewable child of `container`: the engine window reparented into it.
Window hosted_window(Display* display, Window container) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, container, &root, &parent, &children, &count) == 0) {
        return None;
    }
    Window found = None;
    for (unsigned int i = count; i > 0 && found == None; --i) { // the list runs bottom to top
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i - 1], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            found = children[i - 1];
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Whether `window` is `ancestor` or lies inside it.
bool is_within(Display* display, Window window, Window ancestor) {
    while (window != None && window != PointerRoot) {
        if (window == ancestor) {
            return true;
        }
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root) {
            return false;
        }
        window = parent;
    }
    return false;
}

void forward_focus(Display* display, Window container) {
    const Window hosted = hosted_window(display, container);
    if (hosted == None) {
        return;
    }
    Window focused = None;
    int revert_to = 0;
    XGetInputFocus(display, &focused, &revert_to);
    if (is_within(display, focused, hosted)) {
        return; // already there (the engine took it on a click of its own)
    }
    XSetInputFocus(display, hosted, RevertToParent, CurrentTime);
}

GdkFilterReturn filter_focus(GdkXEvent* native_event, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native_event);
    if (event->type != FocusIn || event->xfocus.detail == NotifyPointer) {
        return GDK_FILTER_CONTINUE;
    }
    auto* system = static_cast<GtkWindowSystem*>(data);
    for (const auto& [id, native] : system->windows()) {
        GdkWindow* top = gtk_widget_get_window(native->window);
        GdkWindow* container = gtk_widget_get_window(native->container);
        if (top == nullptr || container == nullptr) {
            continue;
        }
        GdkDisplay* display = gdk_window_get_display(top);
        Display* xdisplay = gdk_x11_display_get_xdisplay(display);
        // The hosted window belongs to another client and may vanish at any moment.
        gdk_x11_display_error_trap_push(display);
        const bool ours = is_within(xdisplay, event->xfocus.window, gdk_x11_window_get_xid(top));
        // A disabled window keeps the keyboard away from the hosted engine window as well.
        if (ours && native->enabled) {
            forward_focus(xdisplay, gdk_x11_window_get_xid(container));
        }
        gdk_x11_display_error_trap_pop_ignored(display);
        if (ours) {
            break;
        }
    }
    return GDK_FILTER_CONTINUE;
}

} // namespace

void install_focus_forwarding(GtkWindowSystem& system) {
    gdk_window_add_filter(nullptr, filter_focus, &system);
}

void remove_focus_forwarding(GtkWindowSystem& system) {
    gdk_window_remove_filter(nullptr, filter_focus, &system);
}

} // namespace orv::platform::gtk
