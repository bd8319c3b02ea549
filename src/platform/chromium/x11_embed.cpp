#include "platform/chromium/x11_embed.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace orv::platform::chromium {

namespace {

// The engine's window belongs to another client and may go away at any moment, and Xlib's default answer
// to an error is to end the process. Every request of ours runs inside one of these: errors are swallowed
// while it lives, and the previous handler (the toolkit's) is back afterwards. All of this runs on the
// main thread only.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display) {
        failed_ = false;
        previous_ = XSetErrorHandler(&ErrorTrap::ignore);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether any request so far failed (waits for the server's answers).
    bool failed() {
        XSync(display_, False);
        return failed_;
    }

  private:
    static int ignore(Display*, XErrorEvent*) {
        failed_ = true;
        return 0;
    }

    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
    static inline bool failed_ = false;
};

std::optional<std::string> window_title(Display* display, Window window, Atom net_wm_name, Atom utf8) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (type == utf8)
            return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return std::nullopt;
}

Window parent_of(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return None;
    if (children != nullptr)
        XFree(children);
    return parent;
}

// The display connection, shared by the embedder and the windows it embedded, which may outlive it.
using SharedDisplay = std::shared_ptr<Display>;

class X11EmbeddedWindow final : public EmbeddedWindow {
  public:
    X11EmbeddedWindow(SharedDisplay display, Window window) : connection_(std::move(display)), window_(window) {}

    void set_bounds(PhysicalSize size) override {
        if (size.width == 0 || size.height == 0)
            return;
        ErrorTrap trap(display_);
        XMoveResizeWindow(display_, window_, 0, 0, size.width, size.height);
    }

    void set_visible(bool visible) override {
        ErrorTrap trap(display_);
        if (visible)
            XMapWindow(display_, window_);
        else
            XUnmapWindow(display_, window_);
    }

    void focus() override {
        // Fails harmlessly (BadMatch) while the window is not viewable.
        ErrorTrap trap(display_);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    }

  private:
    SharedDisplay connection_;
    Display* display_ = connection_.get();
    Window window_;
};

class X11Embedder final : public WindowEmbedder {
  public:
    explicit X11Embedder(SharedDisplay display)
        : connection_(std::move(display)), net_wm_name_(XInternAtom(display_, "_NET_WM_NAME", False)),
          utf8_(XInternAtom(display_, "UTF8_STRING", False)) {}

    std::optional<std::uint64_t> find_window(std::string_view title) override {
        ErrorTrap trap(display_);
        // Top-level windows sit under the root, or one or two levels down inside the window manager's frames.
        const Window found = search(DefaultRootWindow(display_), title, 3);
        if (found == None)
            return std::nullopt;
        return static_cast<std::uint64_t>(found);
    }

    Result<std::unique_ptr<EmbeddedWindow>> embed(std::uint64_t id, std::uint64_t container_id,
                                                  PhysicalSize size) override {
        const auto window = static_cast<Window>(id);
        const auto container = static_cast<Window>(container_id);
        const Window root = DefaultRootWindow(display_);
        ErrorTrap trap(display_);
        // Unmapped, the window is given up by the window manager, which puts it back under the root;
        // reparenting it before that would be undone by the manager.
        XUnmapWindow(display_, window);
        XSync(display_, False);
        for (int i = 0; i < 100 && parent_of(display_, window) != root; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int attempt = 0; attempt < 3; ++attempt) {
            XReparentWindow(display_, window, container, 0, 0);
            XMapWindow(display_, window);
            if (size.width > 0 && size.height > 0)
                XMoveResizeWindow(display_, window, 0, 0, size.width, size.height);
            XSync(display_, False);
            if (trap.failed())
                return fail("the engine's window could not be moved into the web view's container");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (parent_of(display_, window) == container)
                return std::unique_ptr<EmbeddedWindow>(std::make_unique<X11EmbeddedWindow>(connection_, window));
        }
        return fail("the engine's window did not stay in the web view's container");
    }

  private:
    Window search(Window window, std::string_view title, int depth) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0)
            return None;
        Window found = None;
        for (unsigned int i = 0; i < count && found == None; ++i) {
            if (window_title(display_, children[i], net_wm_name_, utf8_) == title)
                found = children[i];
            else if (depth > 1)
                found = search(children[i], title, depth - 1);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    SharedDisplay connection_;
    Display* display_ = connection_.get();
    Atom net_wm_name_;
    Atom utf8_;
};

} // namespace

Result<std::unique_ptr<WindowEmbedder>> make_x11_embedder() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return fail("cannot open the X display for the engine's windows");
    SharedDisplay shared(display, [](Display* open) { XCloseDisplay(open); });
    return std::unique_ptr<WindowEmbedder>(std::make_unique<X11Embedder>(std::move(shared)));
}

} // namespace orv::platform::chromium
