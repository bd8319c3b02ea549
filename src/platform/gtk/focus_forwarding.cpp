#include "platform/gtk/focus_forwarding.h"

#include "platform/gtk/gtk_window_system.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <memory>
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

// The window of ours whose top-level X window is `xid`, when it has a web view container.
NativeWindow* window_of(GtkWindowSystem& system, Window xid) {
    for (const auto& [id, native] : system.windows()) {
        GdkWindow* top = gtk_widget_get_window(native->window);
        if (top != nullptr && native->container != nullptr && gdk_x11_window_get_xid(top) == xid) {
            return native.get();
        }
    }
    return nullptr;
}

// A window manager that finds the input hint set moves the focus onto the top-level window itself on every
// click into it (and only then offers it with WM_TAKE_FOCUS), taking it away from the engine's window
// inside: the page sees a blur and a focus on each mouse press, and the engine closes an open <select> on
// that blur. With the hint cleared the manager only offers the focus, and the offer is answered below by
// giving it straight to the engine's window. GDK writes the hints again whenever it changes one of them
// (urgency, focusability, showing), so every change of WM_HINTS is followed by clearing the input flag.
void clear_input_hint(Display* display, Window xid) {
    XWMHints* hints = XGetWMHints(display, xid);
    if (hints == nullptr) {
        return;
    }
    if ((hints->flags & InputHint) == 0 || hints->input != False) {
        hints->flags |= InputHint;
        hints->input = False;
        XSetWMHints(display, xid, hints);
    }
    XFree(hints);
}

// The window manager's focus offers (WM_TAKE_FOCUS) reach GDK before any event filter does, and GDK answers
// each one by focusing a window of its own inside the top-level window, away from the engine's window. So
// the offers to our windows that host the engine are taken from Xlib as it reads them, before GDK sees
// them, and answered from the main loop: the focus goes to the engine's window unless it is there already,
// or to the top-level window itself while it hosts nothing. Nothing may call Xlib while it converts an
// event; the answer comes from an idle callback.
struct FocusOffers {
    GtkWindowSystem* system = nullptr;
    Display* display = nullptr;
    Atom protocols = None;
    Atom take_focus = None;
    Bool (*previous)(Display*, XEvent*, xEvent*) = nullptr;
};
FocusOffers offers;

struct FocusOffer {
    Window window = None;
    Time time = CurrentTime;
};

gboolean answer_focus_offer(gpointer data) {
    const std::unique_ptr<FocusOffer> offer(static_cast<FocusOffer*>(data));
    if (offers.system == nullptr) {
        return G_SOURCE_REMOVE;
    }
    NativeWindow* native = window_of(*offers.system, offer->window);
    if (native == nullptr) {
        return G_SOURCE_REMOVE;
    }
    GdkDisplay* display = gtk_widget_get_display(native->window);
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    GdkWindow* container = gtk_widget_get_window(native->container);
    // The hosted window belongs to another client and may vanish at any moment.
    gdk_x11_display_error_trap_push(display);
    const Window hosted = container == nullptr ? None : hosted_window(xdisplay, gdk_x11_window_get_xid(container));
    Window focused = None;
    int revert_to = 0;
    XGetInputFocus(xdisplay, &focused, &revert_to);
    if (hosted != None && native->enabled) {
        if (!is_within(xdisplay, focused, hosted)) {
            XSetInputFocus(xdisplay, hosted, RevertToParent, offer->time);
        }
    } else if (!is_within(xdisplay, focused, offer->window)) {
        XSetInputFocus(xdisplay, offer->window, RevertToParent, offer->time);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return G_SOURCE_REMOVE;
}

Bool convert_client_message(Display* display, XEvent* event, xEvent* wire) {
    const Bool keep = offers.previous(display, event, wire);
    if (!keep || offers.system == nullptr || event->type != ClientMessage ||
        event->xclient.message_type != offers.protocols ||
        static_cast<Atom>(event->xclient.data.l[0]) != offers.take_focus) {
        return keep;
    }
    // Only the windows' own records are looked at here: no Xlib call.
    for (const auto& [id, native] : offers.system->windows()) {
        GdkWindow* top = gtk_widget_get_window(native->window);
        if (top == nullptr || native->container == nullptr || gdk_x11_window_get_xid(top) != event->xclient.window) {
            continue;
        }
        if (!gtk_window_get_accept_focus(GTK_WINDOW(native->window))) {
            return keep;
        }
        g_idle_add_full(G_PRIORITY_HIGH, answer_focus_offer,
                        new FocusOffer{event->xclient.window, static_cast<Time>(event->xclient.data.l[1])},
                        nullptr);
        return False;
    }
    return keep;
}

void take_focus_offers_from(GtkWindowSystem& system, Display* display) {
    offers.system = &system;
    if (offers.display == display) {
        return;
    }
    offers.display = display;
    offers.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    offers.take_focus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    offers.previous = XESetWireToEvent(display, ClientMessage, convert_client_message);
}

GdkFilterReturn filter_focus(GdkXEvent* native_event, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native_event);
    auto* system = static_cast<GtkWindowSystem*>(data);
    if (event->type == PropertyNotify && event->xproperty.atom == XA_WM_HINTS) {
        NativeWindow* native = window_of(*system, event->xany.window);
        if (native != nullptr) {
            GdkDisplay* display = gtk_widget_get_display(native->window);
            gdk_x11_display_error_trap_push(display);
            clear_input_hint(event->xany.display, event->xany.window);
            gdk_x11_display_error_trap_pop_ignored(display);
        }
        return GDK_FILTER_CONTINUE;
    }
    if (event->type != FocusIn || event->xfocus.detail == NotifyPointer) {
        return GDK_FILTER_CONTINUE;
    }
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

void take_focus_offers(GtkWidget* window) {
    GdkWindow* top = gtk_widget_get_window(window);
    if (top == nullptr) {
        return;
    }
    GdkDisplay* display = gdk_window_get_display(top);
    gdk_x11_display_error_trap_push(display);
    clear_input_hint(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(top));
    gdk_x11_display_error_trap_pop_ignored(display);
}

void install_focus_forwarding(GtkWindowSystem& system) {
    if (GdkDisplay* display = gdk_display_get_default(); display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        take_focus_offers_from(system, gdk_x11_display_get_xdisplay(display));
    }
    gdk_window_add_filter(nullptr, filter_focus, &system);
}

void remove_focus_forwarding(GtkWindowSystem& system) {
    // The converter stays with the display (another may have been set over it); it answers nothing now.
    if (offers.system == &system) {
        offers.system = nullptr;
    }
    gdk_window_remove_filter(nullptr, filter_focus, &system);
}

} // namespace orv::platform::gtk
