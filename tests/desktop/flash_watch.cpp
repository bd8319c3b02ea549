// Watches the desktop for windows of the engine that a user could see outside the shell's window:
//   flash_watch <seconds> <engine class> [<window name part>]
// Samples the window tree as fast as the X server answers until the time is up or standard input closes.
// A window counts as the engine's own top-level window when its class is <engine class> (WM_CLASS) and it
// sits directly under the root or directly inside a window manager frame; windows embedded deeper (inside
// the shell's window) do not count. Such a window is seen when it is viewable and overlaps the screen.
// Prints one line per sighting ("seen 0x... WxH+X+Y in sample N") and, at the end, "samples N seen M".
// With a window name part, also reports once ("present <title>") when a window whose title contains it
// exists at those levels at all, viewable or not: the engine's windows held out of sight count too.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <set>
#include <string>
#include <unistd.h>

namespace {

bool has_class(Display* display, Window window, const std::string& wanted) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0)
        return false;
    const bool match = (hint.res_class != nullptr && wanted == hint.res_class);
    if (hint.res_name != nullptr)
        XFree(hint.res_name);
    if (hint.res_class != nullptr)
        XFree(hint.res_class);
    return match;
}

// The window's title as window managers show it: _NET_WM_NAME, else WM_NAME.
std::string window_name(Display* display, Window window) {
    static const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 256, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (type == utf8)
            return name;
    }
    char* plain = nullptr;
    if (XFetchName(display, window, &plain) != 0 && plain != nullptr) {
        name = plain;
        XFree(plain);
    }
    return name;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; } // windows come and go while we look

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: flash_watch <seconds> <engine class> [<window name part>]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const std::string engine_class = argv[2];
    const std::string watched_name = argc == 4 ? argv[3] : "";
    bool present = false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "flash_watch: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(display);
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long samples = 0;
    long seen = 0;
    std::set<Window> reported;

    auto check = [&](Window window) {
        if (!watched_name.empty() && !present) {
            if (const std::string name = window_name(display, window); name.find(watched_name) != std::string::npos) {
                present = true;
                std::printf("present %s\n", name.c_str());
                std::fflush(stdout);
            }
        }
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return;
        if (!has_class(display, window, engine_class))
            return;
        int x = 0;
        int y = 0;
        Window child = None;
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        if (x + attributes.width <= 0 || y + attributes.height <= 0 || x >= screen_width || y >= screen_height)
            return;
        ++seen;
        if (reported.insert(window).second)
            std::printf("seen 0x%lx %dx%d+%d+%d in sample %ld\n", window, attributes.width, attributes.height, x, y,
                        samples);
    };

    auto last = std::chrono::steady_clock::now();
    double longest_gap = 0;
    const auto begin = last;
    while (std::chrono::steady_clock::now() < end) {
        // A few milliseconds between samples leave the engine, which is starting meanwhile, its share of
        // the machine; a window the user could notice stays up far longer.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 3) > 0) {
            char byte = 0;
            if (read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
        Window parent = None;
        Window ignored = None;
        Window* tops = nullptr;
        unsigned int top_count = 0;
        if (XQueryTree(display, root, &ignored, &parent, &tops, &top_count) != 0) {
            for (unsigned int i = 0; i < top_count; ++i) {
                check(tops[i]);
                Window* inner = nullptr;
                unsigned int inner_count = 0;
                if (XQueryTree(display, tops[i], &ignored, &parent, &inner, &inner_count) != 0) {
                    for (unsigned int j = 0; j < inner_count; ++j)
                        check(inner[j]);
                    if (inner != nullptr)
                        XFree(inner);
                }
            }
            if (tops != nullptr)
                XFree(tops);
        }
        ++samples;
        const auto now = std::chrono::steady_clock::now();
        longest_gap = std::max(longest_gap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    std::printf("interval mean %.1f ms longest %.1f ms\n",
                samples > 0 ? std::chrono::duration<double, std::milli>(last - begin).count() / samples : 0.0,
                longest_gap);
    std::printf("samples %ld seen %ld\n", samples, seen);
    XCloseDisplay(display);
    return 0;
}
