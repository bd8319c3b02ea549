#include "platform/gtk/desktop_dpi.h"
#include "platform/gtk/gtk_units.h"
#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/window_setup.h"
#include "platform/window_bounds.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <gdk/gdkx.h>
#include <string>

// The window commands' changes, each carried out on the X window as a desktop user expects it from a
// window manager. Results (a new size, a move, focus) come back as the usual GTK events.
namespace orv::platform::gtk {

namespace {

template <class... Ts> struct overloaded : Ts... { using Ts::operator()...; };

Display* xdisplay_of(GtkWidget* widget) {
    return gdk_x11_display_get_xdisplay(gtk_widget_get_display(widget));
}

// The pointer as the X server sees it now: where it is on the root window and which buttons are down.
struct PointerState {
    int root_x = 0;
    int root_y = 0;
    unsigned int buttons = 0; // Button1Mask ... Button5Mask
};

PointerState query_pointer(GtkWidget* widget) {
    Display* display = xdisplay_of(widget);
    Window root = None;
    Window child = None;
    PointerState state;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &state.root_x, &state.root_y, &window_x,
                  &window_y, &mask);
    state.buttons = mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
    return state;
}

// The lowest button held down (1 to 5), or 0 when none is.
int pressed_button(const PointerState& state) {
    for (int button = 1; button <= 5; ++button) {
        if ((state.buttons & (Button1Mask << (button - 1))) != 0) {
            return button;
        }
    }
    return 0;
}

GdkWindowEdge edge_of(ResizeDirection direction) {
    switch (direction) {
    case ResizeDirection::East:
        return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::North:
        return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::NorthEast:
        return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::NorthWest:
        return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeDirection::South:
        return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::SouthEast:
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::SouthWest:
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeDirection::West:
        return GDK_WINDOW_EDGE_WEST;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

GdkWindowState window_state(const NativeWindow& native) {
    GdkWindow* gdk_window = gtk_widget_get_window(native.window);
    return gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
}

// Whether the window manager lists `state` in the window's _NET_WM_STATE (GDK's own window state does not
// follow every one of them, ABOVE among them).
bool has_net_wm_state(GdkWindow* window, const char* state) {
    GdkDisplay* display = gdk_window_get_display(window);
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    const Atom wanted = gdk_x11_get_xatom_by_name_for_display(display, state);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(xdisplay, gdk_x11_window_get_xid(window),
                                          gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), 0,
                                          64, False, XA_ATOM, &type, &format, &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    bool found = false;
    if (status == Success && data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count && !found; ++i) {
                found = atoms[i] == wanted;
            }
        }
        XFree(data);
    }
    return found;
}

// Input shapes decide which clicks reach a window: an empty one lets every click through to whatever lies
// below (null restores the whole window).
void set_input_shape(GdkWindow* window, bool empty) {
    if (window == nullptr) {
        return;
    }
    if (empty) {
        cairo_region_t* nothing = cairo_region_create();
        gdk_window_input_shape_combine_region(window, nothing, 0, 0);
        cairo_region_destroy(nothing);
    } else {
        gdk_window_input_shape_combine_region(window, nullptr, 0, 0);
    }
}

// A disabled window takes no input: GTK's insensitive state covers our own widgets, and an empty input
// shape on the container keeps clicks away from the hosted engine window, whose events GTK never sees.
void apply_enabled(const NativeWindow& native) {
    gtk_widget_set_sensitive(native.window, native.enabled);
    set_input_shape(gtk_widget_get_window(native.container), !native.enabled);
}

void apply_functions(const NativeWindow& native) {
    apply_window_functions(native.window, WindowFunctions{native.resizable, native.minimizable,
                                                          native.maximizable, native.closable});
}

Result<void> grab_cursor(NativeWindow& native, bool grab) {
    GdkWindow* gdk_window = gtk_widget_get_window(native.window);
    if (gdk_window == nullptr) {
        return fail("the window has no native window");
    }
    Display* display = xdisplay_of(native.window);
    if (!grab) {
        if (native.cursor_grabbed) {
            XUngrabPointer(display, CurrentTime);
            XFlush(display);
        }
        native.cursor_grabbed = false;
        return {};
    }
    // A pointer grab confined to the window keeps the pointer inside it; events still go to whichever of
    // our windows is under it (owner events), so the hosted engine window keeps getting them. GDK's seat
    // grab has no confinement on X11, hence Xlib.
    const Window xid = gdk_x11_window_get_xid(gdk_window);
    const int status =
        XGrabPointer(display, xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, xid, None, CurrentTime);
    XFlush(display);
    switch (status) {
    case GrabSuccess:
        native.cursor_grabbed = true;
        return {};
    case GrabNotViewable:
        return fail("cannot grab the cursor: the window is not shown");
    case AlreadyGrabbed:
        return fail("cannot grab the cursor: another program holds it");
    case GrabFrozen:
        return fail("cannot grab the cursor: it is frozen by another grab");
    default:
        return fail("cannot grab the cursor");
    }
}

void apply_background(NativeWindow& native, const std::optional<Color>& color) {
    GtkStyleContext* style = gtk_widget_get_style_context(native.window);
    if (native.background_css == nullptr) {
        native.background_css = gtk_css_provider_new();
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(native.background_css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    std::string css;
    if (color) {
        char rule[128];
        std::snprintf(rule, sizeof rule,
                      "* { background-color: rgba(%u, %u, %u, %.4f); background-image: none; }", color->red,
                      color->green, color->blue, color->alpha / 255.0);
        css = rule;
    }
    gtk_css_provider_load_from_data(native.background_css, css.c_str(), -1, nullptr);
    // The container paints the window's background (window_create.cpp) wherever the hosted engine has not
    // drawn yet.
    gtk_widget_queue_draw(native.container);
    gtk_widget_queue_draw(native.window);
}

} // namespace

double GtkWindowSystem::scale_factor_of(const NativeWindow& native) {
    return desktop_scale_factor(gtk_widget_get_scale_factor(native.window));
}

std::optional<WindowSnapshot> GtkWindowSystem::snapshot(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return std::nullopt;
    }
    GtkWindow* window = GTK_WINDOW(native->window);
    const GdkWindowState state = window_state(*native);
    WindowSnapshot snapshot;
    snapshot.title = title(id).value_or("");
    snapshot.inner_position = *inner_position(id);
    snapshot.outer_position = *outer_position(id);
    snapshot.inner_size = *inner_size(id);
    snapshot.outer_size = *outer_size(id);
    snapshot.scale_factor = scale_factor_of(*native);
    snapshot.theme = *window_theme(id);
    snapshot.monitor = window_monitor(id);
    snapshot.min_inner_size = native->min_inner_size;
    snapshot.max_inner_size = native->max_inner_size;
    const bool mapped = native->mapped;
    snapshot.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    snapshot.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    snapshot.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    snapshot.focused = is_focused(id);
    snapshot.decorated = gtk_window_get_decorated(window) != FALSE;
    snapshot.resizable = native->resizable;
    snapshot.maximizable = native->maximizable;
    snapshot.minimizable = native->minimizable;
    snapshot.closable = native->closable;
    snapshot.visible = gtk_widget_get_visible(native->window) != FALSE;
    snapshot.enabled = native->enabled;
    // The window manager says whether it keeps the window above the others once it manages it.
    GdkWindow* gdk_window = gtk_widget_get_window(native->window);
    snapshot.always_on_top = mapped && gdk_window != nullptr
                                 ? has_net_wm_state(gdk_window, "_NET_WM_STATE_ABOVE")
                                 : native->always_on_top;
    return snapshot;
}

std::optional<std::pair<double, double>> GtkWindowSystem::cursor_position() {
    GdkDisplay* display = gdk_display_get_default();
    if (!on_main_thread() || display == nullptr) {
        return std::nullopt;
    }
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    Window root = None;
    Window child = None;
    int root_x = 0;
    int root_y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    // X pixels on the root window, which are the physical pixels of the whole desktop.
    if (!XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &root_x, &root_y, &window_x,
                       &window_y, &mask)) {
        return std::nullopt; // the pointer is on another screen
    }
    return std::pair<double, double>{root_x, root_y};
}

void GtkWindowSystem::set_window_theme(NativeWindow& native, std::optional<Theme> theme) {
    const Theme before = *window_theme(native.id);
    native.fixed_theme = theme;
    const Theme after = *window_theme(native.id);
    // The frame's variant is written for every theme, also when the window follows again, so that a fixed
    // theme taken away does not stay on the frame.
    apply_theme_variant(native, app_theme_.value_or(desktop_theme_));
    if (before != after) {
        emit(native.id, event::ThemeChanged{after});
    }
}

Result<void> GtkWindowSystem::set_flag(NativeWindow& native, change::Flag flag, bool value) {
    GtkWindow* window = GTK_WINDOW(native.window);
    using change::Flag;
    switch (flag) {
    case Flag::Enabled:
        native.enabled = value;
        apply_enabled(native);
        break;
    case Flag::Resizable: {
        native.resizable = value;
        // A window the user cannot resize is held at its size by its content's size request (GTK sizes such
        // a window to what its content asks for); a resizable one lets go of it.
        if (!value) {
            int width = 0;
            int height = 0;
            gtk_window_get_size(window, &width, &height);
            gtk_widget_set_size_request(native.content, width, height);
        } else {
            gtk_widget_set_size_request(native.content, -1, -1);
        }
        gtk_window_set_resizable(window, value);
        apply_functions(native);
        update_resize_borders(native);
        break;
    }
    case Flag::Maximizable:
        native.maximizable = value;
        apply_functions(native);
        break;
    case Flag::Minimizable:
        native.minimizable = value;
        apply_functions(native);
        break;
    case Flag::Closable:
        native.closable = value;
        gtk_window_set_deletable(window, value);
        apply_functions(native);
        break;
    case Flag::Decorations:
        gtk_window_set_decorated(window, value);
        update_resize_borders(native);
        break;
    case Flag::Shadow:
        native.shadow = value; // the window manager or compositor draws the shadow, if any
        break;
    case Flag::AlwaysOnTop:
        native.always_on_top = value;
        if (value) {
            native.always_on_bottom = false; // GDK leaves the bottom band as it raises the window's band
        }
        gtk_window_set_keep_above(window, value);
        break;
    case Flag::AlwaysOnBottom:
        native.always_on_bottom = value;
        if (value) {
            native.always_on_top = false;
        }
        gtk_window_set_keep_below(window, value);
        break;
    case Flag::ContentProtected:
        native.content_protected = value; // no X11 counterpart: screen capture sees every window
        break;
    case Flag::Fullscreen:
    case Flag::SimpleFullscreen:
        // X11 has one fullscreen state; the window manager puts the window over every panel either way.
        if (value) {
            gtk_window_fullscreen(window);
        } else {
            gtk_window_unfullscreen(window);
        }
        break;
    case Flag::Focusable:
        gtk_window_set_accept_focus(window, value);
        gtk_window_set_focus_on_map(window, value);
        break;
    case Flag::SkipTaskbar:
        gtk_window_set_skip_taskbar_hint(window, value);
        gtk_window_set_skip_pager_hint(window, value);
        break;
    case Flag::CursorGrab:
        return grab_cursor(native, value);
    case Flag::CursorVisible:
        native.cursor_visible = value;
        apply_cursor(native);
        break;
    case Flag::IgnoreCursorEvents:
        native.ignore_cursor_events = value;
        // The top-level window's input shape covers its children too, the hosted engine window included.
        set_input_shape(gtk_widget_get_window(native.window), value);
        break;
    case Flag::VisibleOnAllWorkspaces:
        if (value) {
            gtk_window_stick(window);
        } else {
            gtk_window_unstick(window);
        }
        break;
    }
    return {};
}

Result<void> GtkWindowSystem::act(NativeWindow& native, change::Action action) {
    GtkWindow* window = GTK_WINDOW(native.window);
    using change::Action;
    switch (action) {
    case Action::Center: {
        const std::optional<Monitor> monitor = window_monitor(native.id);
        if (!monitor) {
            return fail("failed to get monitor");
        }
        const PhysicalRect area = monitor->work_area.value_or(monitor->bounds);
        const PhysicalSize outer = *outer_size(native.id);
        const auto centered = [](std::int32_t start, std::uint32_t room, std::uint32_t extent) {
            return start + (static_cast<std::int32_t>(room) - static_cast<std::int32_t>(extent)) / 2;
        };
        set_outer_position(native.id, {centered(area.position.x, area.size.width, outer.width),
                                       centered(area.position.y, area.size.height, outer.height)});
        break;
    }
    case Action::Show:
        set_visible(native.id, true);
        break;
    case Action::Hide:
        set_visible(native.id, false);
        break;
    case Action::Maximize:
        gtk_window_maximize(window);
        break;
    case Action::Unmaximize:
        gtk_window_unmaximize(window);
        break;
    case Action::ToggleMaximize:
        if ((window_state(native) & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
            gtk_window_unmaximize(window);
        } else {
            gtk_window_maximize(window);
        }
        break;
    case Action::Minimize:
        gtk_window_iconify(window);
        break;
    case Action::Unminimize:
        gtk_window_deiconify(window);
        break;
    case Action::Focus:
        // A minimized window comes back first: presenting it does that on X11.
        focus(native.id);
        break;
    case Action::StartDragging: {
        const PointerState pointer = query_pointer(native.window);
        const int button = pressed_button(pointer);
        if (button == 0) {
            return fail("cannot start dragging: no mouse button is pressed");
        }
        const int scale = gtk_widget_get_scale_factor(native.window);
        // The window manager takes the drag over from the pressed button (_NET_WM_MOVERESIZE); GDK lets go
        // of our own implicit grab first.
        gtk_window_begin_move_drag(window, button, logical_coordinate(pointer.root_x, scale),
                                   logical_coordinate(pointer.root_y, scale), GDK_CURRENT_TIME);
        gdk_display_flush(gtk_widget_get_display(native.window)); // before the button comes up
        break;
    }
    }
    return {};
}

Result<void> GtkWindowSystem::change_window(WindowId id, const WindowChange& change) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return fail("window not found");
    }
    GtkWindow* window = GTK_WINDOW(native->window);
    return std::visit(
        overloaded{
            [&](const change::SetFlag& flag) { return set_flag(*native, flag.flag, flag.value); },
            [&](const change::Do& action) { return act(*native, action.action); },
            [&](const change::Title& title) -> Result<void> {
                set_title(id, title.title);
                return {};
            },
            [&](const change::InnerSize& size) -> Result<void> {
                set_inner_size(id, size.size);
                return {};
            },
            [&](const change::SizeLimits& limits) -> Result<void> {
                set_size_limits(id, limits.min, limits.max);
                return {};
            },
            [&](const change::OuterPosition& position) -> Result<void> {
                set_outer_position(id, position.position);
                return {};
            },
            [&](const change::CursorPosition& position) -> Result<void> {
                GdkWindow* gdk_window = gtk_widget_get_window(native->window);
                if (gdk_window == nullptr) {
                    return fail("the window has no native window");
                }
                // X pixels relative to the client area's corner: no conversion through GDK's units. The
                // request carries 16-bit coordinates; the server keeps the pointer on the screen.
                Display* display = xdisplay_of(native->window);
                const PhysicalPosition to = bounded_position(position.position);
                XWarpPointer(display, None, gdk_x11_window_get_xid(gdk_window), 0, 0, 0, 0, to.x, to.y);
                XFlush(display);
                return {};
            },
            [&](const change::BackgroundColor& color) -> Result<void> {
                apply_background(*native, color.color);
                return {};
            },
            [&](const change::Cursor& cursor) -> Result<void> {
                native->cursor = cursor.icon;
                apply_cursor(*native);
                return {};
            },
            [&](const change::WindowTheme& theme) -> Result<void> {
                set_window_theme(*native, theme.theme);
                return {};
            },
            [&](const change::ProgressBar& progress) -> Result<void> {
                launcher_.set_progress(progress.status, progress.progress);
                return {};
            },
            [&](const change::BadgeCount& badge) -> Result<void> {
                launcher_.set_count(badge.count);
                return {};
            },
            [&](const change::UserAttention& attention) -> Result<void> {
                // X11 has one way to ask for attention, the urgency hint of WM_HINTS; docks that read the
                // launcher entry get its urgent mark as well.
                gtk_window_set_urgency_hint(window, attention.type.has_value());
                launcher_.set_urgent(attention.type.has_value());
                return {};
            },
            [&](const change::ResizeDragging& resize) -> Result<void> {
                const PointerState pointer = query_pointer(native->window);
                const int button = pressed_button(pointer);
                if (button == 0) {
                    return fail("cannot start resize dragging: no mouse button is pressed");
                }
                const int scale = gtk_widget_get_scale_factor(native->window);
                gtk_window_begin_resize_drag(window, edge_of(resize.direction), button,
                                             logical_coordinate(pointer.root_x, scale),
                                             logical_coordinate(pointer.root_y, scale), GDK_CURRENT_TIME);
                gdk_display_flush(gtk_widget_get_display(native->window));
                return {};
            },
            [&](const change::WindowIcon& icon) -> Result<void> {
                if (!icon.icon) {
                    gtk_window_set_icon(window, native->default_icon);
                    return {};
                }
                auto pixbuf = make_icon_pixbuf(*icon.icon);
                if (!pixbuf) {
                    return std::unexpected(pixbuf.error());
                }
                gtk_window_set_icon(window, *pixbuf);
                g_object_unref(*pixbuf);
                return {};
            },
        },
        change);
}

} // namespace orv::platform::gtk
