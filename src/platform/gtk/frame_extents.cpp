/*
 * Finds out how much room the window manager's frame takes around a window, and where a window
 * sits on the root window, by talking to the X server directly. Before any real window exists, a
 * hidden probe window on a private connection is used to ask for the frame, and the wait for the
 * answer is bounded by a deadline. For an existing window the same property is read once over
 * GDK's own connection, under an error trap and without waiting. Both paths share one property
 * reader, so they agree on what counts as a valid frame; an empty result means the frame or
 * position is unknown, not zero.
 */
#include "platform/gtk/x11_frame.h"
#include "platform/window_bounds.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <gdk/gdkx.h>
#include <poll.h>

namespace orv::platform::gtk {

namespace {

// Long enough for a busy window manager, short enough not to be felt when none answers.
constexpr auto answer_timeout = std::chrono::milliseconds(500);

bool has_window_property(Display* display, Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type,
                                          &actual_format, &count, &remaining, &data);
    // Success alone does not prove the property exists: for a missing one Xlib also returns
    // Success, with the type None and no items.
    const bool present = status == Success && actual_type == type && count > 0;
    if (data != nullptr) {
        XFree(data);
    }
    return present;
}

// The window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window.
bool window_manager_running(Display* display) {
    return has_window_property(display, DefaultRootWindow(display),
                               XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW);
}

std::optional<FrameExtents> read_frame_extents(Display* display, Window window, Atom property) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &actual_type,
                                          &actual_format, &count, &remaining, &data);
    std::optional<FrameExtents> extents;
    // A property with fewer than four values yields no extents rather than a partly filled frame.
    if (status == Success && actual_type == XA_CARDINAL && actual_format == 32 && count == 4) {
        // Format-32 properties arrive as longs. Each side of a frame lies within the X coordinate range;
        // anything else the property says is no frame a window can have.
        const auto* values = reinterpret_cast<const long*>(data);
        // Clamping happens while the value is still a long, so the narrowing cast cannot wrap: -5
        // becomes 0, 28 stays 28.
        const auto side = [&](int i) {
            return static_cast<std::int32_t>(std::clamp<long>(values[i], 0, highest_coordinate));
        };
        extents = FrameExtents{side(0), side(1), side(2), side(3)};
    }
    if (data != nullptr) {
        XFree(data);
    }
    return extents;
}

// Needs PropertyChangeMask selected on the window beforehand, and a connection whose events nobody
// else wants, since it discards every event that does not match.
std::optional<FrameExtents> wait_for_frame_extents(Display* display, Window window, Atom property) {
    const auto deadline = std::chrono::steady_clock::now() + answer_timeout;
    for (;;) {
        // Xlib may already have read events into its own queue, where poll would not see them, so
        // the queue is emptied before each sleep.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.window == window &&
                event.xproperty.atom == property && event.xproperty.state == PropertyNewValue) {
                return read_frame_extents(display, window, property);
            }
        }
        // Recomputed on every pass, so unrelated events cannot extend the wait: one arriving after
        // 120 ms leaves a poll of at most 380 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // A window manager may set the property without our having seen the event.
            return read_frame_extents(display, window, property);
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

} // namespace

FrameAnswer ask_frame_extents(GdkDisplay* gdk_display) {
    FrameAnswer answer;
    if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) {
        return answer;
    }
    // A connection of its own, because the wait below takes events off the queue that GDK would
    // otherwise miss.
    Display* display = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(gdk_display)));
    if (display == nullptr) {
        return answer;
    }
    // Without a window manager nobody would answer, so the probe and its full timeout are skipped.
    answer.window_manager_running = window_manager_running(display);
    if (answer.window_manager_running) {
        const Window root = DefaultRootWindow(display);
        const Atom frame_extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        // An unmapped, ordinary top-level window: the window manager answers for the frame it would give it.
        const Window probe = XCreateSimpleWindow(display, root, 0, 0, 200, 200, 0, 0, 0);
        // Selected before the request goes out; a quick answer could otherwise change the property
        // without an event.
        XSelectInput(display, probe, PropertyChangeMask);
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = probe;
        request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
        request.xclient.format = 32;
        // Sent to the root window with the substructure masks, which is how client messages reach
        // the window manager; the probe is named inside the event.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XFlush(display);
        answer.extents = wait_for_frame_extents(display, probe, frame_extents);
        XDestroyWindow(display, probe);
    }
    XCloseDisplay(display);
    return answer;
}

std::optional<FrameExtents> window_frame_extents(GdkWindow* window) {
    GdkDisplay* display = gdk_window_get_display(window);
    if (!GDK_IS_X11_DISPLAY(display)) {
        return std::nullopt;
    }
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    // The X window may already be gone, and an untrapped X error would end the process. The failed
    // read then shows up as a status other than Success, so the error code itself can be ignored.
    gdk_x11_display_error_trap_push(display);
    auto extents = read_frame_extents(xdisplay, gdk_x11_window_get_xid(window),
                                      gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"));
    gdk_x11_display_error_trap_pop_ignored(display);
    return extents;
}

std::optional<PhysicalPosition> root_origin(GdkWindow* window) {
    GdkDisplay* display = gdk_window_get_display(window);
    if (!GDK_IS_X11_DISPLAY(display)) {
        return std::nullopt;
    }
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    int x = 0;
    int y = 0;
    Window child = None;
    gdk_x11_display_error_trap_push(display);
    // Translates the window's own top-left corner (0, 0), so the result is the origin of this
    // window and not of the frame around it, in X pixels without GDK's scale.
    const Bool same_screen = XTranslateCoordinates(xdisplay, gdk_x11_window_get_xid(window),
                                                   DefaultRootWindow(xdisplay), 0, 0, &x, &y, &child);
    const int error = gdk_x11_display_error_trap_pop(display);
    if (!same_screen || error != 0) {
        return std::nullopt;
    }
    return PhysicalPosition{x, y};
}

} // namespace orv::platform::gtk
