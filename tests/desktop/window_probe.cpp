// A small program on the desktop window system for the desktop tests. Modes:
//   window  (default) opens one window like the shell's main window, prints its X ids and every window
//           event, takes commands on standard input, and exits 0 once the window is closed.
//   changes as window, and prints the window's snapshot after every change it carries out (the
//           commands "change ..." and "snapshot TAG" work in window mode as well).
//   scaled  as window, with the main window's sizes taken as logical and converted to physical pixels at
//           the primary monitor's scale factor, as the shell's host does.
//   embed   as window, and puts a foreign X window (as the web view's engine would) into the container.
//   options opens windows that each use other parts of a window description, prints their X ids, and
//           exits 0 on the command "quit".
//   dialog  shows an error dialog and exits 0 when it is dismissed.
//   loop    checks the main loop's posting order and thread rules itself; exits 0 when they hold.
//   wm-close <window id>
//           asks the window manager to close that window, as its close button or Alt+F4 do (no GTK, no
//           window of its own); exits 0 once the request is sent.
//   catch-window <class> close|kill|close:<other class>
//           waits for a window of that WM_CLASS class to be moved away from the root (a window manager taking
//           it on, or the shell holding it) and at once asks for it to be closed, kills the process that owns
//           it (_NET_WM_PID), or asks for the first window of the other class to be closed; prints the
//           window's id and exits 0. Events, not polling, so even a window that is top-level only for a moment is caught.
#include "platform/main_thread.h"
#include "platform/window_system.h"
#include "probe_changes.h"
#include "probe_loop_checks.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtk/gtk.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orv::platform;

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

Icon probe_icon() {
    Icon icon{16, 16, {}};
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            const bool ring = x == 0 || y == 0 || x == 15 || y == 15;
            icon.rgba.insert(icon.rgba.end(), {std::uint8_t(ring ? 0x20 : 0xe0), 0x60, 0xa0, 0xff});
        }
    }
    return icon;
}

WindowDescription main_window_description() {
    WindowDescription description;
    description.title = "Orvendale Music";
    description.class_name = "Fenra Window";
    description.inner_size = {430, 820};
    description.min_inner_size = PhysicalSize{360, 640};
    description.icon = probe_icon();
    description.file_drops = true;
    return description;
}

void print_event(WindowId, const WindowEvent& event) {
    if (std::holds_alternative<event::CloseRequested>(event)) {
        say("event close-requested");
    } else if (std::holds_alternative<event::Destroyed>(event)) {
        say("event destroyed");
    } else if (const auto* resized = std::get_if<event::Resized>(&event)) {
        say("event resized %u %u", resized->inner_size.width, resized->inner_size.height);
    } else if (const auto* moved = std::get_if<event::Moved>(&event)) {
        say("event moved %d %d", moved->position.x, moved->position.y);
    } else if (const auto* focused = std::get_if<event::Focused>(&event)) {
        say("event focused %d", focused->focused ? 1 : 0);
    } else if (const auto* scale = std::get_if<event::ScaleFactorChanged>(&event)) {
        say("event scale %g", scale->scale_factor);
    } else if (const auto* theme = std::get_if<event::ThemeChanged>(&event)) {
        say("event theme %s", theme->theme == Theme::Dark ? "dark" : "light");
    } else if (const auto* drag = std::get_if<event::FileDrag>(&event)) {
        static constexpr const char* kinds[] = {"enter", "over", "drop", "leave"};
        std::string paths;
        for (const std::string& path : drag->paths)
            paths += " " + path;
        if (drag->kind == event::FileDrag::Kind::Leave)
            say("event drag leave");
        else
            say("event drag %s %g %g%s", kinds[static_cast<int>(drag->kind)], drag->x, drag->y, paths.c_str());
    }
}

// Prints what the window system says about the window, on one line tagged with `tag`.
void print_state(WindowSystem& system, WindowId id, const std::string& tag) {
    const auto inner = system.inner_size(id).value_or(PhysicalSize{});
    const auto outer = system.outer_size(id).value_or(PhysicalSize{});
    const auto inner_position = system.inner_position(id).value_or(PhysicalPosition{});
    const auto outer_position = system.outer_position(id).value_or(PhysicalPosition{});
    const auto monitor = system.window_monitor(id);
    say("state %s inner=%ux%u outer=%ux%u inner_position=%d,%d outer_position=%d,%d visible=%d focused=%d "
        "monitor=%s title=%s",
        tag.c_str(), inner.width, inner.height, outer.width, outer.height, inner_position.x, inner_position.y,
        outer_position.x, outer_position.y, system.is_visible(id) ? 1 : 0, system.is_focused(id) ? 1 : 0,
        monitor ? monitor->name.c_str() : "-", system.title(id).value_or("-").c_str());
}

// Commands from standard input, one a line; each runs on the main thread through `post`:
//   state TAG | resize W H | move X Y | limits MINW MINH MAXW MAXH | hide | show | focus | title TEXT |
//   destroy | keep-open (close requests leave the window open from then on) | quit |
//   prefer-dark 0|1 (changes the desktop's dark-theme preference, as a settings daemon would) |
//   change WORDS (one window change, see probe_changes.h; prints "changed" or "change-failed TEXT") |
//   snapshot TAG | pointer (the pointer's desktop position) | cursor (the cursor shown over the container) |
//   under-pointer (the innermost window the pointer is in, as the X server decides where input goes)
bool keep_open = false;

// Another program (the window manager, taking a drag over) grabbing the pointer away from our windows shows
// as a leave of mode NotifyGrab; printed as "grab-leave".
GdkFilterReturn report_grab_leave(GdkXEvent* native_event, GdkEvent*, gpointer) {
    const auto* event = static_cast<const XEvent*>(native_event);
    if (event->type == LeaveNotify && event->xcrossing.mode == NotifyGrab) {
        say("grab-leave");
    }
    return GDK_FILTER_CONTINUE;
}

unsigned long window_under_pointer() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    Window current = DefaultRootWindow(display);
    for (;;) {
        Window root = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, current, &root, &child, &root_x, &root_y, &x, &y, &mask) || child == None) {
            break;
        }
        current = child;
    }
    XCloseDisplay(display);
    return current;
}
bool snapshot_after_change = false;

void run_command(WindowSystem& system, WindowId id, const std::string& line) {
    char word[32] = {};
    if (std::sscanf(line.c_str(), "%31s", word) != 1) {
        return;
    }
    const std::string command = word;
    const std::string rest = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    unsigned a = 0, b = 0, c = 0, d = 0;
    int x = 0, y = 0;
    if (command == "state") {
        print_state(system, id, rest);
    } else if (command == "resize" && std::sscanf(rest.c_str(), "%u %u", &a, &b) == 2) {
        system.set_inner_size(id, {a, b});
    } else if (command == "move" && std::sscanf(rest.c_str(), "%d %d", &x, &y) == 2) {
        system.set_outer_position(id, {x, y});
    } else if (command == "limits" && std::sscanf(rest.c_str(), "%u %u %u %u", &a, &b, &c, &d) == 4) {
        system.set_size_limits(id, PhysicalSize{a, b}, PhysicalSize{c, d});
    } else if (command == "hide" || command == "show") {
        system.set_visible(id, command == "show");
    } else if (command == "focus") {
        system.focus(id);
    } else if (command == "title") {
        system.set_title(id, rest);
    } else if (command == "keep-open") {
        keep_open = true;
    } else if (command == "prefer-dark") {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     rest == "1" ? TRUE : FALSE, nullptr);
    } else if (command == "change") {
        const auto change = orv::probe::parse_change(rest);
        if (!change) {
            say("change-failed the probe does not know: %s", rest.c_str());
        } else if (auto done = system.change_window(id, *change); !done) {
            say("change-failed %s", done.error().message.c_str());
        } else {
            say("changed %s", rest.c_str());
        }
        if (snapshot_after_change) {
            if (auto snapshot = system.snapshot(id)) {
                say("snapshot %s", orv::probe::describe_snapshot(*snapshot).c_str());
            }
        }
    } else if (command == "snapshot") {
        const auto snapshot = system.snapshot(id);
        say("snapshot %s %s", rest.c_str(), snapshot ? orv::probe::describe_snapshot(*snapshot).c_str() : "none");
    } else if (command == "pointer") {
        const auto position = system.cursor_position();
        say("pointer %s", position ? (std::to_string(std::lround(position->first)) + " " +
                                      std::to_string(std::lround(position->second))).c_str()
                                   : "none");
    } else if (command == "under-pointer") {
        say("under-pointer 0x%lx", window_under_pointer());
    } else if (command == "cursor") {
        say("cursor %s", orv::probe::shown_cursor(system.container(id)).c_str());
    } else if (command == "quit") {
        system.quit();
    } else if (command == "destroy") {
        system.destroy_window(id);
    }
    say("done %s", command.c_str());
}

// The top-level X window around the container: its parent.
unsigned long top_level_of(Display* display, unsigned long container) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, container, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return parent;
}

// Logical pixels to physical ones at `scale`, rounded as the host rounds them.
PhysicalSize scaled_size(PhysicalSize size, double scale) {
    return {static_cast<std::uint32_t>(std::lround(size.width * scale)),
            static_cast<std::uint32_t>(std::lround(size.height * scale))};
}

int run_window(WindowSystem& system, bool embed, bool scaled = false) {
    // A connection of our own, as the web view's engine would have.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_probe: cannot open the display\n");
        return 1;
    }
    const FrameExtents frame = system.standard_frame(1.0);
    say("frame %d %d %d %d", frame.left, frame.right, frame.top, frame.bottom);
    for (const Monitor& monitor : system.monitors()) {
        const PhysicalRect work = monitor.work_area.value_or(PhysicalRect{});
        say("monitor %s %d %d %u %u work %d %d %u %u scale %g", monitor.name.c_str(),
            monitor.bounds.position.x, monitor.bounds.position.y, monitor.bounds.size.width,
            monitor.bounds.size.height, work.position.x, work.position.y, work.size.width, work.size.height,
            monitor.scale_factor);
    }
    int status = 0;
    WindowId id = 0;
    gdk_window_add_filter(nullptr, report_grab_leave, nullptr);
    system.set_event_handler([&](WindowId window, const WindowEvent& event) {
        print_event(window, event);
        if (std::holds_alternative<event::CloseRequested>(event)) {
            if (!keep_open) {
                system.destroy_window(window);
            }
        } else if (std::holds_alternative<event::Destroyed>(event)) {
            system.quit();
        }
    });
    system.run([&] {
        WindowDescription description = main_window_description();
        if (scaled) {
            const double scale = system.primary_monitor().value_or(Monitor{}).scale_factor;
            description.inner_size = scaled_size(description.inner_size, scale);
            description.min_inner_size = scaled_size(*description.min_inner_size, scale);
        }
        auto created = system.create_window(description);
        if (!created) {
            std::fprintf(stderr, "window_probe: %s\n", created.error().message.c_str());
            status = 1;
            system.quit();
            return;
        }
        id = *created;
        const unsigned long container = system.container(id);
        say("window 0x%lx", top_level_of(display, container));
        say("container 0x%lx", container);
        if (embed) {
            const auto size = system.inner_size(id).value_or(PhysicalSize{1, 1});
            const Window hosted =
                XCreateSimpleWindow(display, container, 0, 0, size.width, size.height, 0, 0, 0x336699);
            XMapWindow(display, hosted);
            XFlush(display);
            say("embedded 0x%lx", hosted);
        }
        // Commands arrive on a worker thread and are carried out on the main thread.
        std::thread([&system, id] {
            std::string line;
            while (std::getline(std::cin, line)) {
                system.post([&system, id, line] { run_command(system, id, line); });
            }
        }).detach();
    });
    XCloseDisplay(display);
    return status;
}

// Window descriptions that between them use every option the window manager can see.
std::vector<WindowDescription> option_specs() {
    std::vector<WindowDescription> descriptions;
    WindowDescription fixed;
    fixed.title = "Options Fixed";
    fixed.class_name = "Options Window";
    fixed.inner_size = {300, 200};
    fixed.outer_position = PhysicalPosition{50, 60};
    fixed.resizable = false;
    fixed.maximizable = false;
    fixed.minimizable = false;
    fixed.closable = false;
    fixed.always_on_top = true;
    fixed.skip_taskbar = true;
    fixed.theme = Theme::Dark;
    descriptions.push_back(fixed);
    WindowDescription bare;
    bare.title = "Options Bare";
    bare.class_name = "Options Window";
    bare.inner_size = {320, 240};
    bare.outer_position = PhysicalPosition{400, 300};
    bare.decorations = false;
    bare.always_on_bottom = true;
    bare.visible_on_all_workspaces = true;
    bare.transparent = true;
    bare.focus = false;
    descriptions.push_back(bare);
    WindowDescription maximized;
    maximized.title = "Options Maximized";
    maximized.class_name = "Options Window";
    maximized.inner_size = {400, 300};
    maximized.maximized = true;
    descriptions.push_back(maximized);
    WindowDescription fullscreen;
    fullscreen.title = "Options Fullscreen";
    fullscreen.class_name = "Options Window";
    fullscreen.inner_size = {400, 300};
    fullscreen.fullscreen = true;
    descriptions.push_back(fullscreen);
    WindowDescription hidden;
    hidden.title = "Options Hidden";
    hidden.class_name = "Options Window";
    hidden.inner_size = {400, 300};
    hidden.visible = false;
    descriptions.push_back(hidden);
    return descriptions;
}

int run_options(WindowSystem& system) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_probe: cannot open the display\n");
        return 1;
    }
    int status = 0;
    system.set_event_handler([&system](WindowId id, const WindowEvent& event) {
        if (const auto* theme = std::get_if<event::ThemeChanged>(&event)) {
            say("event theme %s %s", system.title(id).value_or("-").c_str(),
                theme->theme == Theme::Dark ? "dark" : "light");
        }
    });
    system.run([&] {
        WindowId first = 0;
        for (const WindowDescription& description : option_specs()) {
            auto created = system.create_window(description);
            if (!created) {
                std::fprintf(stderr, "window_probe: %s\n", created.error().message.c_str());
                status = 1;
                system.quit();
                return;
            }
            first = first == 0 ? *created : first;
            const unsigned long container = system.container(*created);
            say("options %s 0x%lx 0x%lx", description.title.c_str(), top_level_of(display, container), container);
        }
        std::thread([&system, first] {
            std::string line;
            while (std::getline(std::cin, line)) {
                system.post([&system, first, line] { run_command(system, first, line); });
            }
        }).detach();
    });
    XCloseDisplay(display);
    return status;
}

int run_dialog(WindowSystem& system) {
    system.show_error_dialog(ErrorDialog{
        .title = "Window Probe",
        .heading = "Something went wrong",
        .text = "The probe shows this dialog so that a test can dismiss it.",
        .link_text = "Read more about it",
        .link_url = "https://example.invalid/help?a=1&b=2",
        .footer = "Press OK or Escape to close it.",
    });
    say("dialog dismissed");
    return 0;
}

// A _NET_CLOSE_WINDOW request to the window manager, sent as a pager would on the user's behalf; the
// manager answers it as it does its own close button (WM_DELETE_WINDOW to the client).
int request_close(const char* id_text) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_probe: cannot open the display\n");
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::strtoul(id_text, nullptr, 0));
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // the request comes from the user, through a pager
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XCloseDisplay(display); // flushes the request
    return 0;
}

std::string window_class(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0)
        return {};
    std::string name = hint.res_class != nullptr ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

long window_pid(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (count == 1 && format == 32)
            pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// The first window of WM_CLASS class `wanted` among the root's children and theirs (a window manager's
// frames hold the windows it manages); 0 when there is none.
Window find_by_class(Display* display, Window parent, const std::string& wanted, int depth) {
    Window root_return = 0;
    Window parent_return = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root_return, &parent_return, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (window_class(display, children[i]) == wanted)
            found = children[i];
        else if (depth > 0)
            found = find_by_class(display, children[i], wanted, depth - 1);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

int catch_window(const std::string& wanted_class, const std::string& action) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_probe: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    // A window manager takes a window on by moving it into a frame of its own: a reparent away from the
    // root, which the root's substructure events report.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    say("watching");
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // windows of others may vanish any time
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (XPending(display) == 0) {
            pollfd entry{ConnectionNumber(display), POLLIN, 0};
            poll(&entry, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ReparentNotify || event.xreparent.parent == root)
            continue;
        const Window window = event.xreparent.window;
        if (window_class(display, window) != wanted_class)
            continue;
        if (action.starts_with("close:")) {
            // Another window is closed the moment this one appears, as a user's close would land then.
            const Window other = find_by_class(display, root, action.substr(6), 2);
            XCloseDisplay(display);
            if (other == 0) {
                std::fprintf(stderr, "window_probe: no window of class %s to close\n", action.substr(6).c_str());
                return 1;
            }
            request_close(std::to_string(other).c_str());
            say("caught %lu", window);
            return 0;
        }
        if (action == "kill") {
            const long pid = window_pid(display, window);
            if (pid <= 0) {
                std::fprintf(stderr, "window_probe: the window names no process\n");
                return 1;
            }
            kill(static_cast<pid_t>(pid), SIGKILL);
        } else {
            XCloseDisplay(display);
            request_close(std::to_string(window).c_str());
            say("caught %lu", window);
            return 0;
        }
        say("caught %lu", window);
        XCloseDisplay(display);
        return 0;
    }
    std::fprintf(stderr, "window_probe: no window of class %s was taken on\n", wanted_class.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "window";
    if (mode == "wm-close" && argc > 2) {
        return request_close(argv[2]);
    }
    if (mode == "catch-window" && argc > 3) {
        return catch_window(argv[2], argv[3]);
    }
    if (mode == "loop") {
        return orv::probe::check_loop();
    }
    auto system = make_window_system();
    if (!system) {
        std::fprintf(stderr, "window_probe: %s\n", system.error().message.c_str());
        return 1;
    }
    if (mode == "window" || mode == "embed" || mode == "changes" || mode == "scaled") {
        snapshot_after_change = mode == "changes";
        return run_window(**system, mode == "embed", mode == "scaled");
    }
    if (mode == "options") {
        return run_options(**system);
    }
    if (mode == "dialog") {
        return run_dialog(**system);
    }
    std::fprintf(stderr, "window_probe: unknown mode %s\n", mode.c_str());
    return 2;
}
