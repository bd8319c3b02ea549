#include "platform/chromium/x11_embed.h"

#include "platform/chromium/direct_route.h"
#include "platform/window_bounds.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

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

// Whether process `pid` is an engine we started: our own child, started with the DevTools pipe. Other
// programs we start (a web browser for a link, say) keep their windows where they are. The engine may have
// rewritten its command line as a process title (Chromium does so whenever a session bus is running): the
// arguments are then one blank-separated string in place of the NUL-separated list, so both count as
// separators.
bool is_our_engine(pid_t pid) {
    if (parent_process(pid) != getpid())
        return false;
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string line{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    constexpr std::string_view flag = "--remote-debugging-pipe";
    for (std::size_t at = line.find(flag); at != std::string::npos; at = line.find(flag, at + 1)) {
        const bool starts = at == 0 || line[at - 1] == '\0' || line[at - 1] == ' ';
        const std::size_t end = at + flag.size();
        const bool ends = end == line.size() || line[end] == '\0' || line[end] == ' ' || line[end] == '=';
        if (starts && ends)
            return true;
    }
    return false;
}

// Keeps the engine's top-level windows off the desktop from the moment they exist. The engine maps its
// windows itself, and a window that is mapped while it is a child of the root goes to the window manager,
// which shows it. So a thread of its own watches the root for new windows and moves every one that a
// process we started (the engine) makes into a holder window of ours that is never mapped, before the
// engine gets to map it: mapped there, it is never viewable. The embedder later moves the application
// window from the holder into its container; every other browser window (a tabbed window, the task
// manager, developer tools) stays held until the engine closes it. Dialogs the user needs are let go to
// the desktop: a window transient for one of the engine's windows that is a dialog (a file chooser, the
// system print dialog). Menus and other override-redirect windows are the engine's business and stay put.
// The thread speaks XCB on a connection of its own: XCB reports errors (a window that went away meanwhile)
// as values, where Xlib would call the one process-wide error handler that the main thread swaps.
class WindowHolder {
  public:
    static std::unique_ptr<WindowHolder> start() {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            xcb_disconnect(connection);
            return nullptr;
        }
        int wake[2];
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            xcb_disconnect(connection);
            return nullptr;
        }
        return std::unique_ptr<WindowHolder>(new WindowHolder(connection, wake));
    }
    ~WindowHolder() {
        [[maybe_unused]] ssize_t ignored = write(wake_write_, "x", 1);
        thread_.join();
        close(wake_read_);
        close(wake_write_);
        xcb_destroy_window(connection_, holder_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }
    WindowHolder(const WindowHolder&) = delete;
    WindowHolder& operator=(const WindowHolder&) = delete;

    std::uint64_t holder() const { return holder_; }

  private:
    WindowHolder(xcb_connection_t* connection, const int wake[2])
        : connection_(connection), wake_read_(wake[0]), wake_write_(wake[1]) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        net_wm_pid_ = intern("_NET_WM_PID");
        net_wm_window_type_ = intern("_NET_WM_WINDOW_TYPE");
        dialog_type_ = intern("_NET_WM_WINDOW_TYPE_DIALOG");
        net_wm_state_ = intern("_NET_WM_STATE");
        fullscreen_state_ = intern("_NET_WM_STATE_FULLSCREEN");
        // Never mapped, and out of sight should anyone map it.
        holder_ = xcb_generate_id(connection_);
        const std::uint32_t override_redirect = 1;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, holder_, root_, -10000, -10000, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                          &override_redirect);
        const std::uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &root_events);
        // Answered only once the server has done all of the above: from here on no new window slips by.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        thread_ = std::thread([this] { run(); });
    }

    xcb_atom_t intern(const char* name) {
        xcb_atom_t atom = XCB_ATOM_NONE;
        if (auto* reply = xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr)) {
            atom = reply->atom;
            free(reply);
        }
        return atom;
    }

    void run() {
        while (true) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                switch (event->response_type & 0x7f) {
                case XCB_CREATE_NOTIFY: {
                    auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                    if (created->parent == root_ && !created->override_redirect)
                        consider(created->window);
                    break;
                }
                case XCB_PROPERTY_NOTIFY: {
                    auto* changed = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (changed->atom == net_wm_pid_)
                        consider(changed->window);
                    else if (held_.contains(changed->window) &&
                             (changed->atom == XCB_ATOM_WM_TRANSIENT_FOR || changed->atom == net_wm_window_type_))
                        release_if_dialog(changed->window);
                    break;
                }
                case XCB_REPARENT_NOTIFY: {
                    auto* moved = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
                    if (moved->window == moved->event && held_.contains(moved->window))
                        on_held_window_moved(moved->window, moved->parent);
                    break;
                }
                case XCB_CLIENT_MESSAGE: {
                    auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (message->type == net_wm_state_ && message->format == 32 &&
                        embedded_.contains(message->window))
                        change_state(message->window, message->data.data32);
                    break;
                }
                case XCB_DESTROY_NOTIFY: {
                    const xcb_window_t gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                    decided_.erase(gone);
                    held_.erase(gone);
                    embedded_.erase(gone);
                    break;
                }
                default:
                    break; // errors included: the window went away, and with it the question
                }
                free(event);
            }
            if (xcb_connection_has_error(connection_) != 0)
                return;
            pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_read_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents != 0)
                return;
        }
    }

    // The server is grabbed while a window is looked at and moved: between the look and the move no other
    // client (the engine mapping the window, the window manager taking it) gets a request in.
    class ServerGrab {
      public:
        explicit ServerGrab(xcb_connection_t* connection) : connection_(connection) {
            xcb_grab_server(connection_);
        }
        ~ServerGrab() {
            xcb_ungrab_server(connection_);
            xcb_flush(connection_);
        }
        ServerGrab(const ServerGrab&) = delete;
        ServerGrab& operator=(const ServerGrab&) = delete;

      private:
        xcb_connection_t* connection_;
    };

    // Decides, once its process is known, whether a new top-level window is the engine's, and holds it.
    void consider(xcb_window_t window) {
        if (decided_.contains(window))
            return;
        ServerGrab grab(connection_);
        // The process is named by _NET_WM_PID, which the engine sets right after making the window; until
        // then we listen for it (listening first, then looking, so that it cannot slip by).
        const std::uint32_t listening = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &listening);
        const auto pid = window_pid(window);
        if (!pid)
            return;
        decided_.insert(window);
        if (!is_our_engine(*pid)) {
            const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &structure);
            return;
        }
        // The engine's windows stay listened to: a dialog says what it is (transient-for, its type) only
        // after _NET_WM_PID, and the window manager may still take a window it was asked to map just before.
        auto* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool unmapped_output = attributes != nullptr && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                                     !attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
        free(attributes);
        if (!unmapped_output || parent_of(window) != root_ || is_dialog(window))
            return;
        held_.insert(window);
        xcb_reparent_window(connection_, window, holder_, 0, 0);
    }

    // A held window that turns out to be a dialog the user needs goes back to the root, where the window
    // manager shows it as the engine maps it (a window mapped in the holder is mapped again by the move).
    void release_if_dialog(xcb_window_t window) {
        ServerGrab grab(connection_);
        if (parent_of(window) != holder_ || !is_dialog(window))
            return;
        held_.erase(window);
        xcb_reparent_window(connection_, window, root_, 0, 0);
    }

    // A held window that reached a window manager's frame (the manager took it on a map request that came
    // before our move) goes back into the holder at once; the manager lets go of a window moved out of its
    // frame. A move into a container of the embedder is the embedding, and the window is no longer ours.
    void on_held_window_moved(xcb_window_t window, xcb_window_t parent) {
        if (parent == holder_)
            return;
        const bool on_desktop = parent == root_ || parent_of(parent) == root_;
        if (!on_desktop) {
            held_.erase(window);
            embedded_.insert(window);
            return;
        }
        ServerGrab grab(connection_);
        if (parent_of(window) == parent && !is_dialog(window))
            xcb_reparent_window(connection_, window, holder_, 0, 0);
    }

    // An embedded window has no window manager: asked for a change of its state (the engine's window entering
    // or leaving fullscreen for a page's element), the engine waits for the manager to set the state on the
    // window, and until then it holds the page fullscreen and takes every Escape for leaving it. Its window
    // fills the web view's container, which follows the shell's window (itself made fullscreen with the
    // page), so the holder answers in the manager's place for fullscreen: the state is set on the window as
    // asked (0 removes, 1 adds, 2 toggles). Other states stay the engine's wish.
    void change_state(xcb_window_t window, const std::uint32_t data[5]) {
        const std::uint32_t action = data[0];
        if (action > 2 || (data[1] != fullscreen_state_ && data[2] != fullscreen_state_))
            return;
        std::vector<xcb_atom_t> states;
        if (auto* reply = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, net_wm_state_, XCB_ATOM_ATOM, 0, 64), nullptr)) {
            if (reply->format == 32) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
                states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
            }
            free(reply);
        }
        const bool had = std::ranges::find(states, fullscreen_state_) != states.end();
        const bool wanted = action == 2 ? !had : action == 1;
        if (wanted == had)
            return;
        if (wanted)
            states.push_back(fullscreen_state_);
        else
            std::erase(states, fullscreen_state_);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, net_wm_state_, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
        xcb_flush(connection_);
    }

    // A dialog the user needs: transient for a window of the same process, and of the dialog type.
    bool is_dialog(xcb_window_t window) {
        const auto owner = window_property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
        if (!owner || *owner == XCB_NONE || window_pid(*owner) != window_pid(window))
            return false;
        return window_property(window, net_wm_window_type_, XCB_ATOM_ATOM) == dialog_type_;
    }

    xcb_window_t parent_of(xcb_window_t window) {
        xcb_window_t parent = XCB_NONE;
        if (auto* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr)) {
            parent = reply->parent;
            free(reply);
        }
        return parent;
    }

    // The first 32-bit value of a window's property of the given type.
    std::optional<std::uint32_t> window_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1),
                                             nullptr);
        std::optional<std::uint32_t> value;
        if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        free(reply);
        return value;
    }

    std::optional<pid_t> window_pid(xcb_window_t window) {
        if (auto value = window_property(window, net_wm_pid_, XCB_ATOM_CARDINAL))
            return static_cast<pid_t>(*value);
        return std::nullopt;
    }

    xcb_connection_t* connection_;
    int wake_read_;
    int wake_write_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t net_wm_pid_ = XCB_ATOM_NONE;
    xcb_atom_t net_wm_window_type_ = XCB_ATOM_NONE;
    xcb_atom_t dialog_type_ = XCB_ATOM_NONE;
    xcb_window_t holder_ = XCB_NONE;
    std::set<xcb_window_t> decided_; // windows whose process is known
    std::set<xcb_window_t> held_;    // the engine's windows taken off the desktop and not yet embedded
    std::set<xcb_window_t> embedded_; // the engine's windows moved from the holder into a container
    xcb_atom_t net_wm_state_ = XCB_ATOM_NONE;
    xcb_atom_t fullscreen_state_ = XCB_ATOM_NONE;
    std::thread thread_;
};

// The display connection, shared by the embedder and the windows it embedded, which may outlive it.
using SharedDisplay = std::shared_ptr<Display>;

class X11EmbeddedWindow final : public EmbeddedWindow {
  public:
    X11EmbeddedWindow(SharedDisplay display, Window window) : connection_(std::move(display)), window_(window) {}

    // The engine's window is never made larger than the engine can draw in time (window_bounds.h), and
    // its place stays within X's 16-bit coordinates: the container around it may be larger.
    void set_bounds(PhysicalSize size) override {
        if (size.width == 0 || size.height == 0)
            return;
        const PhysicalSize bounded = bounded_webview_size(size);
        ErrorTrap trap(display_);
        XMoveResizeWindow(display_, window_, position_.x, position_.y, bounded.width, bounded.height);
    }

    void set_position(PhysicalPosition position) override {
        position_ = bounded_position(position);
        ErrorTrap trap(display_);
        XMoveWindow(display_, window_, position_.x, position_.y);
    }

    // Unmapped alone, the engine's window still counts as shown to the engine (its pages stay visible
    // documents); the engine follows _NET_WM_STATE, which a window manager sets, and takes
    // _NET_WM_STATE_HIDDEN for its window being minimised. No window manager looks after the embedded window,
    // so the state is set here (the engine reads it when the property changes), keeping the other states
    // (fullscreen) as they are. Hidden: marked first, then unmapped; shown: mapped, then unmarked.
    void set_visible(bool visible) override {
        ErrorTrap trap(display_);
        if (visible) {
            XMapWindow(display_, window_);
            mark_hidden(false);
        } else {
            mark_hidden(true);
            XUnmapWindow(display_, window_);
        }
    }

    void focus() override {
        // Fails harmlessly (BadMatch) while the window is not viewable.
        ErrorTrap trap(display_);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    }

  private:
    void mark_hidden(bool hidden) {
        const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
        const Atom hidden_state = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
        std::vector<Atom> states;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window_, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr) {
            if (type == XA_ATOM && format == 32) {
                const auto* atoms = reinterpret_cast<const unsigned long*>(data);
                states.assign(atoms, atoms + count);
            }
            XFree(data);
        }
        const bool had = std::ranges::find(states, hidden_state) != states.end();
        if (had == hidden)
            return;
        if (hidden)
            states.push_back(hidden_state);
        else
            std::erase(states, hidden_state);
        XChangeProperty(display_, window_, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    }

    SharedDisplay connection_;
    Display* display_ = connection_.get();
    Window window_;
    PhysicalPosition position_; // kept for later resizes, which must not move the window back
};

class X11Embedder final : public WindowEmbedder {
  public:
    X11Embedder(SharedDisplay display, std::unique_ptr<WindowHolder> holder)
        : connection_(std::move(display)), holder_(std::move(holder)),
          net_wm_name_(XInternAtom(display_, "_NET_WM_NAME", False)),
          utf8_(XInternAtom(display_, "UTF8_STRING", False)) {}

    std::optional<std::uint64_t> find_window(std::string_view title) override {
        ErrorTrap trap(display_);
        // Top-level windows sit under the root, or one or two levels down inside the window manager's frames.
        const Window found = search(DefaultRootWindow(display_), title, 3);
        if (found == None)
            return std::nullopt;
        return static_cast<std::uint64_t>(found);
    }

    void embed(std::uint64_t id, std::uint64_t container_id, PhysicalSize size, Later later,
               Embedded done) override {
        const auto window = static_cast<Window>(id);
        const Window held_in = holder_ ? static_cast<Window>(holder_->holder()) : None;
        bool on_desktop = false;
        {
            ErrorTrap trap(display_);
            on_desktop = parent_of(display_, window) != held_in;
            if (on_desktop) {
                // A window that reached the desktop (the holder missed it): unmapped, it is given up by the
                // window manager, which puts it back under the root; reparenting it before that would be
                // undone by the manager.
                XUnmapWindow(display_, window);
            }
        }
        auto move = std::make_shared<Move>(Move{window, static_cast<Window>(container_id), size, std::move(later),
                                                std::move(done)});
        if (on_desktop)
            given_back(move, 0);
        else
            attempt(move, 0);
    }

    std::optional<std::uint64_t> sole_held_window(int pid) override {
        if (!holder_ || pid <= 0)
            return std::nullopt;
        ErrorTrap trap(display_);
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, static_cast<Window>(holder_->holder()), &root, &parent, &children, &count) == 0)
            return std::nullopt;
        std::optional<std::uint64_t> found;
        int of_pid = 0;
        for (unsigned int i = 0; i < count; ++i) {
            if (window_pid_of(children[i]) == pid) {
                ++of_pid;
                found = static_cast<std::uint64_t>(children[i]);
            }
        }
        if (children != nullptr)
            XFree(children);
        if (of_pid != 1 || trap.failed())
            return std::nullopt;
        return found;
    }

  private:
    // One embedding on its way.
    struct Move {
        Window window;
        Window container;
        PhysicalSize size;
        Later later;
        Embedded done;
    };
    static constexpr int move_attempts = 3;
    static constexpr auto settle_time = std::chrono::milliseconds(20);
    static constexpr int give_back_checks = 100;
    static constexpr auto give_back_interval = std::chrono::milliseconds(10);

    // Waits, a look at a time, for the window manager to give the window back to the root.
    void given_back(const std::shared_ptr<Move>& move, int checks) {
        bool back = false;
        {
            ErrorTrap trap(display_);
            back = parent_of(display_, move->window) == DefaultRootWindow(display_);
        }
        if (back || checks >= give_back_checks) {
            attempt(move, 0);
            return;
        }
        std::weak_ptr<bool> alive = alive_;
        move->later(give_back_interval, [this, alive, move, checks] {
            if (!alive.expired())
                given_back(move, checks + 1);
        });
    }

    // Moves the window into the container and looks, once the server and the engine have had a moment,
    // whether it stayed there (the engine may still be handing its window to a window manager).
    void attempt(const std::shared_ptr<Move>& move, int attempts) {
        {
            ErrorTrap trap(display_);
            XReparentWindow(display_, move->window, move->container, 0, 0);
            XMapWindow(display_, move->window);
            if (move->size.width > 0 && move->size.height > 0) {
                const PhysicalSize bounded = bounded_webview_size(move->size);
                XMoveResizeWindow(display_, move->window, 0, 0, bounded.width, bounded.height);
            }
            if (trap.failed()) {
                move->done(fail("the engine's window could not be moved into the web view's container"));
                return;
            }
        }
        std::weak_ptr<bool> alive = alive_;
        move->later(settle_time, [this, alive, move, attempts] {
            if (alive.expired())
                return;
            bool stayed = false;
            {
                ErrorTrap trap(display_);
                stayed = parent_of(display_, move->window) == move->container;
            }
            if (stayed)
                move->done(std::unique_ptr<EmbeddedWindow>(std::make_unique<X11EmbeddedWindow>(connection_, move->window)));
            else if (attempts + 1 < move_attempts)
                attempt(move, attempts + 1);
            else
                move->done(fail("the engine's window did not stay in the web view's container"));
        });
    }

    std::optional<long> window_pid_of(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::optional<long> pid;
        if (XGetWindowProperty(display_, window, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && items == 1 && data != nullptr)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr)
            XFree(data);
        return pid;
    }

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
    std::unique_ptr<WindowHolder> holder_;
    Atom net_wm_name_;
    Atom utf8_;
    Atom net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

Result<std::unique_ptr<WindowEmbedder>> make_x11_embedder() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return fail("cannot open the X display for the engine's windows");
    SharedDisplay shared(display, [](Display* open) { XCloseDisplay(open); });
    // Without the holder the engine's windows still end up embedded, only after showing on the desktop.
    return std::unique_ptr<WindowEmbedder>(std::make_unique<X11Embedder>(std::move(shared), WindowHolder::start()));
}

} // namespace orv::platform::chromium
