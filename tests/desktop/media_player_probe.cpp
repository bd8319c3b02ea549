// The desktop window system's media player, for media_player_test.sh. Modes:
//   player        opens window `main` (title "Orvendale Music"), prints "ready", takes commands on standard
//                 input and prints every control its windows' players receive as
//                 "control WINDOW ACTION VALUE", and every close request as "close-requested WINDOW":
//                   open NAME                 another window, titled NAME
//                   set WINDOW FIELD=VALUE;…  the window's player state (fields below); prints "set WINDOW"
//                   none WINDOW               the window has no player; prints "none WINDOW"
//                   mark TEXT                 prints "control mark TEXT": what came before it has been done
//                   destroy WINDOW | quit
//                 fields: id, title, artists (a,b), album, art, length (µs), position (µs), rate, volume,
//                 status (playing|paused|stopped), actions (comma-separated action names, or none),
//                 seeked (1).
//
//                 Every key press that reaches the program from the X server is printed as "x-key KEYCODE",
//                 before the window system sees it.
//   desktop-keys  a desktop's own media-key handling: grabs the media keys on the root window, prints
//                 "grabbed", and calls the player's method for each press over the session bus, printing
//                 "desktop-key METHOD"; ends on standard input's end.
#include "platform/window_system.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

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

constexpr const char* action_names[] = {"Play",   "Pause",       "Stop",         "NextTrack", "PreviousTrack",
                                        "SeekTo", "SeekForward", "SeekBackward", "SetVolume"};

std::optional<MediaAction> action_named(const std::string& name) {
    for (std::size_t i = 0; i < std::size(action_names); ++i)
        if (name == action_names[i])
            return static_cast<MediaAction>(i);
    return std::nullopt;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// The state of "set": unknown fields and values fail, so that a mistyped test case does not pass unseen.
std::optional<MediaPlayerState> parse_state(const std::string& fields) {
    MediaPlayerState state;
    for (const std::string& field : split(fields, ';')) {
        const auto equals = field.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        const std::string key = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        if (key == "id") {
            state.track_id = value;
        } else if (key == "title") {
            state.title = value;
        } else if (key == "artists") {
            state.artists = split(value, ',');
        } else if (key == "album") {
            state.album = value;
        } else if (key == "art") {
            state.art_url = value;
        } else if (key == "length") {
            state.length_us = std::stoll(value);
        } else if (key == "position") {
            state.position_us = std::stoll(value);
        } else if (key == "rate") {
            state.rate = std::stod(value);
        } else if (key == "volume") {
            state.volume = std::stod(value);
        } else if (key == "status") {
            if (value == "playing")
                state.status = PlaybackStatus::Playing;
            else if (value == "paused")
                state.status = PlaybackStatus::Paused;
            else if (value == "stopped")
                state.status = PlaybackStatus::Stopped;
            else
                return std::nullopt;
        } else if (key == "actions") {
            if (value == "none")
                continue;
            for (const std::string& name : split(value, ',')) {
                const auto action = action_named(name);
                if (!action)
                    return std::nullopt;
                state.actions |= media_action_bit(*action);
            }
        } else if (key == "seeked") {
            state.seeked = value == "1";
        } else {
            return std::nullopt;
        }
    }
    return state;
}

struct Probe {
    WindowSystem& system;
    std::map<std::string, WindowId> windows;

    std::string name_of(WindowId id) const {
        for (const auto& [name, window] : windows)
            if (window == id)
                return name;
        return "?";
    }

    bool open(const std::string& name) {
        WindowDescription description;
        description.title = name == "main" ? "Orvendale Music" : name;
        description.class_name = "Fenra Window";
        description.inner_size = {480, 360};
        auto created = system.create_window(description);
        if (!created) {
            std::fprintf(stderr, "media_player_probe: %s\n", created.error().message.c_str());
            return false;
        }
        windows[name] = *created;
        return true;
    }

    void run_command(const std::string& line) {
        std::istringstream words(line);
        std::string command;
        std::string name;
        words >> command >> name;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (command == "quit") {
            system.quit();
            return;
        }
        if (command == "mark") {
            say("control mark %s", name.c_str());
            return;
        }
        if (command == "open") {
            if (open(name))
                say("opened %s", name.c_str());
            return;
        }
        const auto window = windows.find(name);
        if (window == windows.end()) {
            say("unknown-window %s", name.c_str());
            return;
        }
        const WindowId id = window->second;
        if (command == "set") {
            auto state = parse_state(rest);
            if (!state) {
                say("bad-state %s", rest.c_str());
                return;
            }
            system.set_media_player(id, std::move(state), [name](const MediaControl& control) {
                say("control %s %s %g", name.c_str(), action_names[static_cast<int>(control.action)],
                    control.value);
            });
            say("set %s", name.c_str());
        } else if (command == "none") {
            system.set_media_player(id, std::nullopt, nullptr);
            say("none %s", name.c_str());
        } else if (command == "destroy") {
            system.destroy_window(id);
        } else {
            say("unknown-command %s", command.c_str());
        }
    }
};

// Runs before the windows' own filters (where the window system takes the keys it holds).
GdkFilterReturn report_key_press(GdkXEvent* native_event, GdkEvent*, gpointer) {
    const auto* event = static_cast<const XEvent*>(native_event);
    if (event->type == KeyPress)
        say("x-key %u", event->xkey.keycode);
    return GDK_FILTER_CONTINUE;
}

int run_player(WindowSystem& system) {
    Probe probe{system, {}};
    int status = 0;
    system.set_event_handler([&](WindowId id, const WindowEvent& event) {
        if (std::holds_alternative<event::CloseRequested>(event)) {
            // Kept open: the test asks for the end itself, as a page that vetoes the close would.
            say("close-requested %s", probe.name_of(id).c_str());
        } else if (std::holds_alternative<event::Destroyed>(event)) {
            say("destroyed %s", probe.name_of(id).c_str());
            std::erase_if(probe.windows, [id](const auto& entry) { return entry.second == id; });
        }
    });
    gdk_window_add_filter(nullptr, report_key_press, nullptr);
    system.run([&] {
        if (!probe.open("main")) {
            status = 1;
            system.quit();
            return;
        }
        say("ready");
        // Commands arrive on a worker thread and are carried out on the main thread.
        std::thread([&system, &probe] {
            std::string line;
            while (std::getline(std::cin, line))
                system.post([&probe, line] { probe.run_command(line); });
            system.post([&system] { system.quit(); });
        }).detach();
    });
    return status;
}

// A desktop that takes the media keys for itself, as a settings daemon does: grabs on the root window,
// and the player's methods called for each press.
int run_desktop_keys() {
    Display* display = XOpenDisplay(nullptr);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (display == nullptr || bus == nullptr) {
        std::fprintf(stderr, "media_player_probe: no display or no session bus\n");
        return 1;
    }
    const std::pair<unsigned int, const char*> keys[] = {
        {XF86XK_AudioPlay, "PlayPause"}, {XF86XK_AudioPause, "Pause"},   {XF86XK_AudioStop, "Stop"},
        {XF86XK_AudioNext, "Next"},      {XF86XK_AudioPrev, "Previous"},
    };
    const Window root = DefaultRootWindow(display);
    std::map<unsigned int, const char*> methods;
    for (const auto& [keysym, method] : keys) {
        const KeyCode keycode = XKeysymToKeycode(display, keysym);
        methods[keycode] = method;
        XGrabKey(display, keycode, 0, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    say("grabbed");
    pollfd entries[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != KeyPress)
                continue;
            const auto method = methods.find(event.xkey.keycode);
            if (method == methods.end())
                continue;
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.mpris.MediaPlayer2.com.orvendale.music", "/org/mpris/MediaPlayer2",
                "org.mpris.MediaPlayer2.Player", method->second, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                5000, nullptr, &error);
            if (reply != nullptr) {
                g_variant_unref(reply);
                say("desktop-key %s", method->second);
            } else {
                say("desktop-key-failed %s %s", method->second, error->message);
                g_error_free(error);
            }
        }
        poll(entries, 2, -1);
        if ((entries[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    XCloseDisplay(display);
    g_object_unref(bus);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "player";
    if (mode == "desktop-keys")
        return run_desktop_keys();
    if (mode != "player") {
        std::fprintf(stderr, "media_player_probe: unknown mode %s\n", mode.c_str());
        return 2;
    }
    auto system = make_window_system();
    if (!system) {
        std::fprintf(stderr, "media_player_probe: %s\n", system.error().message.c_str());
        return 1;
    }
    return run_player(**system);
}
