#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/accelerator.h"
#include "support/error.h"

// The window side of the platform layer. Everything above src/platform/ sees windows, monitors and the
// main loop only through this interface; the implementation (GTK on X11, or the in-memory headless one)
// is chosen at build time by the file set that is compiled.
namespace orv::platform {

using WindowId = std::uint64_t;

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const PhysicalRect&) const = default;
};

// The frame that decorations add around a client area.
struct FrameExtents {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalRect bounds;
    // The monitor without panels and task bars; nullopt when the system cannot tell.
    std::optional<PhysicalRect> work_area;
    // Effective DPI / 96.
    double scale_factor = 1.0;
    bool operator==(const Monitor&) const = default;
};

enum class Theme { Light, Dark };

struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Icon&) const = default;
};

// A window description with every size already converted to physical pixels by the host.
struct WindowDescription {
    std::string title;
    std::string class_name;
    PhysicalSize inner_size;
    std::optional<PhysicalPosition> outer_position; // nullopt: the system places the window
    std::optional<PhysicalSize> min_inner_size;     // a missing dimension is 0
    std::optional<PhysicalSize> max_inner_size;     // a missing dimension is UINT32_MAX
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool shadow = true;
    // The window takes files dropped on its client area and reports the drag as FileDrag events.
    bool file_drops = false;
    std::optional<Theme> theme; // nullopt: follow the desktop's light or dark setting
    std::optional<Icon> icon;
};

namespace event {
struct CloseRequested {};
struct Destroyed {};
struct Resized {
    PhysicalSize inner_size;
};
struct Moved {
    PhysicalPosition position;
};
struct Focused {
    bool focused = false;
};
struct ScaleFactorChanged {
    double scale_factor = 1.0;
    PhysicalSize inner_size;
};
struct ThemeChanged {
    Theme theme = Theme::Light;
};
// Files dragged over the client area of a window that takes file drops: they came in (with their paths),
// moved, were dropped (with their paths again) or left. Positions are physical pixels from the top-left
// corner of the client area, fractional where the toolkit's units are; paths are file-system paths in the
// order the drag source listed them.
struct FileDrag {
    enum class Kind { Enter, Over, Drop, Leave };
    Kind kind = Kind::Enter;
    std::vector<std::string> paths; // Enter and Drop only
    double x = 0;                   // not for Leave
    double y = 0;
};
// The user chose an entry of the window's menu bar or context menu, or pressed its accelerator.
struct MenuActivated {
    std::uint64_t handle = 0;
};
// A key of the engine's own (browser_keys.h) pressed or released while the window had the keyboard, held
// back from the engine by the window system; the web view hands it on to the page as an ordinary key.
struct EngineKey {
    bool pressed = true;
    std::uint8_t modifiers = 0; // KeyModifier bits
    std::uint16_t key_code = 0; // Windows virtual-key code
};
} // namespace event

using WindowEvent = std::variant<event::CloseRequested, event::Destroyed, event::Resized, event::Moved,
                                 event::Focused, event::ScaleFactorChanged, event::ThemeChanged, event::FileDrag,
                                 event::MenuActivated, event::EngineKey>;

// The pointer shapes a window can show over its client area.
enum class CursorIcon {
    Default, Crosshair, Hand, Arrow, Move, Text, Wait, Help, Progress, NotAllowed, ContextMenu, Cell,
    VerticalText, Alias, Copy, NoDrop, Grab, Grabbing, AllScroll, ZoomIn, ZoomOut, EResize, NResize, NeResize,
    NwResize, SResize, SeResize, SwResize, WResize, EwResize, NsResize, NeswResize, NwseResize, ColResize,
    RowResize,
};

enum class ResizeDirection { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };
// Hidden: no progress indicator is shown (the "none" status of the window commands).
enum class ProgressStatus { Hidden, Normal, Indeterminate, Paused, Error };
enum class AttentionType { Critical, Informational };

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    bool operator==(const Color&) const = default;
};

// Everything the window commands read of one window, in one go on the main thread.
struct WindowSnapshot {
    std::string title;
    PhysicalPosition inner_position;
    PhysicalPosition outer_position;
    PhysicalSize inner_size;
    PhysicalSize outer_size;
    double scale_factor = 1.0;
    Theme theme = Theme::Light;
    std::optional<Monitor> monitor;
    std::optional<PhysicalSize> min_inner_size; // nullopt: no limit
    std::optional<PhysicalSize> max_inner_size;
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool enabled = true;
    bool always_on_top = false;
};

// The changes the window commands make to one window. Sizes and positions are physical pixels; a cursor
// position is relative to the top-left corner of the client area.
namespace change {
enum class Flag {
    Enabled, Resizable, Maximizable, Minimizable, Closable, Decorations, Shadow, AlwaysOnTop, AlwaysOnBottom,
    ContentProtected, Fullscreen, SimpleFullscreen, Focusable, SkipTaskbar, CursorGrab, CursorVisible,
    IgnoreCursorEvents, VisibleOnAllWorkspaces,
};
struct SetFlag {
    Flag flag = Flag::Enabled;
    bool value = false;
};
enum class Action {
    Center, Show, Hide, Maximize, Unmaximize, Minimize, Unminimize, ToggleMaximize, Focus, StartDragging,
};
struct Do {
    Action action = Action::Show;
};
struct Title {
    std::string title;
};
struct InnerSize {
    PhysicalSize size;
};
// The inner size limits; a missing limit is none. Either may be given alone by keeping the other's
// current value (the caller reads it from the snapshot first).
struct SizeLimits {
    std::optional<PhysicalSize> min;
    std::optional<PhysicalSize> max;
};
struct OuterPosition {
    PhysicalPosition position;
};
struct CursorPosition {
    PhysicalPosition position;
};
struct BackgroundColor {
    std::optional<Color> color; // nullopt: the system's
};
struct Cursor {
    CursorIcon icon = CursorIcon::Default;
};
struct WindowTheme {
    std::optional<Theme> theme; // nullopt: follow the application's, else the desktop's
};
// The task bar's progress indicator; `progress` is 0 to 100.
struct ProgressBar {
    std::optional<ProgressStatus> status;
    std::optional<std::uint64_t> progress;
};
struct BadgeCount {
    std::optional<std::int64_t> count; // nullopt or 0 removes the badge
};
struct UserAttention {
    std::optional<AttentionType> type; // nullopt cancels a request
};
struct ResizeDragging {
    ResizeDirection direction = ResizeDirection::East;
};
struct WindowIcon {
    std::optional<Icon> icon; // nullopt: the default icon
};
} // namespace change

using WindowChange =
    std::variant<change::SetFlag, change::Do, change::Title, change::InnerSize, change::SizeLimits,
                 change::OuterPosition, change::CursorPosition, change::BackgroundColor, change::Cursor,
                 change::WindowTheme, change::ProgressBar, change::BadgeCount, change::UserAttention,
                 change::ResizeDragging, change::WindowIcon>;

// A modal error message with a link, dismissed with its one OK button or Escape.
struct ErrorDialog {
    std::string title;
    std::string heading;
    std::string text;
    std::string link_text;
    std::string link_url;
    std::string footer;
};

// A menu as the window system shows it: drawn from the shell's menu objects, and drawn again whenever
// they change.
struct MenuEntry {
    enum class Kind { Item, Check, Separator, Submenu };
    Kind kind = Kind::Item;
    // How the window system names the entry when it reports the entry's activation (event::MenuActivated).
    std::uint64_t handle = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;                   // Check entries
    std::optional<Accelerator> accelerator; // fires while the window has the keyboard, its page included
    std::string icon_name;                  // a native icon name, shown where the desktop has a like icon
    std::optional<Icon> icon;               // pixels, shown in place of icon_name
    std::vector<MenuEntry> children;        // Submenu entries
    bool operator==(const MenuEntry&) const = default;
};

// What the desktop shows of the running app outside its windows: its media player (the session's media
// controls: panels, lock screens, media keys), its notifications, and the network it reaches the service by.

enum class PlaybackStatus { Stopped, Playing, Paused };

// What the desktop's media controls ask of a page's media, named as a media session names its actions.
// SetVolume is the controls' volume, applied to the page's media elements.
enum class MediaAction : std::uint8_t {
    Play, Pause, Stop, NextTrack, PreviousTrack, SeekTo, SeekForward, SeekBackward, SetVolume,
};
constexpr std::uint32_t media_action_bit(MediaAction action) { return 1u << static_cast<unsigned>(action); }

// The media a window's top document plays, as the desktop's media controls show it. Texts are already
// bounded by the engine layer.
struct MediaPlayerState {
    std::string track_id;             // changes whenever the track does
    std::string title;
    std::vector<std::string> artists;
    std::string album;
    std::string art_url;              // a file:// URL (a copy in the application's cache folder); empty: none
    std::optional<std::int64_t> length_us;
    std::int64_t position_us = 0;     // where playback is as this state is made
    double rate = 1.0;                // the position moves at this rate while playing
    std::optional<double> volume;     // 0 to 1, where the page's media exposes it
    PlaybackStatus status = PlaybackStatus::Stopped;
    std::uint32_t actions = 0;        // media_action_bit of each action the page answers
    bool seeked = false;              // the position jumped since the last state (not moved by playing)
    bool operator==(const MediaPlayerState&) const = default;
};

// One action of the media controls (the player's methods, or a media key pressed in the window).
// `value`: SeekTo the position, SeekForward and SeekBackward the offset (seconds, 0: the page's default
// step), SetVolume the volume (0 to 1).
struct MediaControl {
    MediaAction action = MediaAction::Play;
    double value = 0;
};
using MediaControlHandler = std::function<void(const MediaControl&)>;

// A page's notification as the desktop's notification service shows it, under the application's name and
// icon.
struct DesktopNotification {
    std::string title;
    std::string body;
    std::string image_path; // the page's icon: a file in the application's cache folder; empty: none
    bool silent = false;
    bool require_interaction = false; // stays until the user acts on it
    std::uint32_t replaces = 0;       // the id of one it replaces (the same tag); 0: none
    bool operator==(const DesktopNotification&) const = default;
};

// What becomes of a shown notification: the user activated it (the window system has already brought its
// window to the front) or it closed (dismissed, expired, or withdrawn). Each is called at most once, on
// the main thread.
struct NotificationHandlers {
    std::function<void()> on_activated;
    std::function<void()> on_closed;
};

// What an about dialog shows; empty texts are left out.
struct AboutDialog {
    std::string name;
    std::string version;
    std::string comments;
    std::string copyright;
    std::string license;
    std::string website;
    std::string website_label;
    std::vector<std::string> authors;
    std::string credits;
    std::optional<Icon> icon;
    bool operator==(const AboutDialog&) const = default;
};

// Why the window system refuses to be made on any thread but the process's main thread.
inline constexpr std::string_view loop_off_main_thread_message = "the event loop must be created on the main thread";

class WindowSystem {
public:
    using EventHandler = std::function<void(WindowId, const WindowEvent&)>;
    using Task = std::function<void()>;

    virtual ~WindowSystem() = default;

    // Main loop. `run` calls `on_started` from inside the loop once it runs, then dispatches events and
    // posted tasks on the calling (main) thread until `quit` is called.
    virtual void run(Task on_started) = 0;
    virtual void quit() = 0;
    // Queues `task` to run on the main thread, in posting order. Safe from any thread.
    virtual void post(Task task) = 0;
    // Queues `task` to run on the main thread once `delay` has passed; tasks due at the same time run in
    // posting order. Safe from any thread. The loop draws pending changes to windows before a delayed task
    // runs when the delay is long enough for a frame (a few tens of milliseconds).
    virtual void post_after(std::chrono::milliseconds delay, Task task) = 0;
    virtual bool on_main_thread() const = 0;

    // Watches a file descriptor from the main loop: `on_ready` runs on the main thread whenever the descriptor
    // is readable (or, with ReadWrite, writable), or has hung up. Used by the engine connection of the platform
    // layer; nothing above src/platform/ sees descriptors.
    enum class FdInterest { Read, ReadWrite };
    struct FdReady {
        bool readable = false;
        bool writable = false;
        bool hangup = false;
    };
    using FdCallback = std::function<void(FdReady)>;
    // Returns 0 when the system cannot watch descriptors.
    virtual std::uint64_t watch_fd(int /*fd*/, FdInterest /*interest*/, FdCallback /*on_ready*/) { return 0; }
    virtual void set_fd_interest(std::uint64_t /*watch*/, FdInterest /*interest*/) {}
    virtual void unwatch_fd(std::uint64_t /*watch*/) {}

    // Native window events are delivered here, on the main thread.
    virtual void set_event_handler(EventHandler handler) = 0;

    virtual std::vector<Monitor> monitors() = 0;
    virtual std::optional<Monitor> primary_monitor() = 0;
    // The frame a standard decorated window adds around its client area, at the given scale.
    virtual FrameExtents standard_frame(double scale_factor) = 0;

    // The light or dark look the desktop asks applications for. A change is reported as event::ThemeChanged
    // to every window that follows the desktop, once per real change.
    virtual Theme desktop_theme() = 0;
    // A window's current theme: its fixed one, else the application's, else the desktop's (nullopt for an
    // unknown window).
    virtual std::optional<Theme> window_theme(WindowId id) = 0;
    // The application's theme: what every window without a theme of its own shows instead of the desktop's
    // (nullopt: the desktop's again). Each such window whose theme changes reports event::ThemeChanged.
    virtual void set_app_theme(std::optional<Theme> theme) = 0;

    virtual Result<WindowId> create_window(const WindowDescription& description) = 0;
    // Destroys the native window; an event::Destroyed follows.
    virtual void destroy_window(WindowId id) = 0;
    // The user closed what fills the window rather than the window itself (on the desktop, the engine's
    // own window is one the window manager lets the user close until it has been moved into ours).
    // Reported at once, on the main thread, as the window's event::CloseRequested. Main thread only.
    virtual void report_close_request(WindowId id) = 0;

    virtual std::optional<PhysicalSize> inner_size(WindowId id) = 0;
    virtual std::optional<PhysicalSize> outer_size(WindowId id) = 0;
    virtual std::optional<PhysicalPosition> inner_position(WindowId id) = 0;
    virtual std::optional<PhysicalPosition> outer_position(WindowId id) = 0;
    virtual std::optional<Monitor> window_monitor(WindowId id) = 0;
    virtual std::optional<std::string> title(WindowId id) = 0;
    virtual bool is_visible(WindowId id) = 0;
    virtual bool is_focused(WindowId id) = 0;

    virtual void set_title(WindowId id, const std::string& title) = 0;
    virtual void set_inner_size(WindowId id, PhysicalSize size) = 0;
    virtual void set_outer_position(WindowId id, PhysicalPosition position) = 0;
    virtual void set_size_limits(WindowId id, std::optional<PhysicalSize> min, std::optional<PhysicalSize> max) = 0;
    virtual void set_visible(WindowId id, bool visible) = 0;
    virtual void focus(WindowId id) = 0;

    // The native id of the child window that fills the client area and hosts the web view
    // (an X window id on X11; an opaque number on the headless system).
    virtual std::uint64_t container(WindowId id) = 0;

    // The window commands. Main thread only.
    virtual std::optional<WindowSnapshot> snapshot(WindowId id) = 0;
    // Carries out one change; fails with the system's own text when it cannot (the caller prefixes it).
    // A change this system cannot show (a shadow, content protection on X11) is kept and succeeds.
    virtual Result<void> change_window(WindowId id, const WindowChange& change) = 0;
    // The pointer's position on the desktop, physical pixels; nothing when the system cannot tell.
    virtual std::optional<std::pair<double, double>> cursor_position() = 0;

    virtual void show_error_dialog(const ErrorDialog& dialog) = 0;

    // The window's menu bar, above its web views; no entries remove it. The web views' area is the client
    // area less the bar's height, which menu_bar_height gives in physical pixels (0 without a bar).
    virtual void set_menu_bar(WindowId id, std::vector<MenuEntry> entries) = 0;
    virtual std::uint32_t menu_bar_height(WindowId id) = 0;
    // Shows the entries as a context menu over the window, at `at` (physical pixels from the client area's
    // top-left corner) or at the pointer. Fails when the window is not there or not shown.
    virtual Result<void> popup_menu(WindowId id, std::vector<MenuEntry> entries,
                                    std::optional<PhysicalPosition> at) = 0;
    // Shows the entries as a context menu over the window, like popup_menu, but the chosen entry's handle
    // goes to `on_chosen` (on the main thread) instead of the window's event handler; closing the menu
    // without a choice calls nothing. The web engine's own context menu is shown this way.
    using MenuChoice = std::function<void(std::uint64_t handle)>;
    virtual Result<void> popup_menu_with_choice(WindowId id, std::vector<MenuEntry> entries,
                                                std::optional<PhysicalPosition> at, MenuChoice on_chosen) = 0;
    // The desktop's clipboard: a text, or an image given as the bytes of an image file (PNG, JPEG, GIF,
    // WebP, ... whatever the system decodes). Fails when the image cannot be decoded.
    virtual void set_clipboard_text(const std::string& text) = 0;
    virtual Result<void> set_clipboard_image(const std::vector<std::uint8_t>& encoded) = 0;
    // Asks the user where to save a file, over the window: `done` gets the chosen path, or nothing when the
    // user cancelled. `suggested_name` is the file name offered first.
    using SaveChoice = std::function<void(std::optional<std::string> path)>;
    virtual void choose_save_path(WindowId id, const std::string& title, const std::string& suggested_name,
                                  SaveChoice done) = 0;
    // Tells the user that something they asked for failed (a save that could not be written): a message over
    // the window that they dismiss.
    virtual void show_failure(WindowId id, const std::string& text) = 0;
    // An about dialog over the window; it goes when the user closes it.
    virtual void show_about_dialog(WindowId id, const AboutDialog& about) = 0;
    // A short text shown in the middle of the window's client area wherever no web content covers it (the
    // shell says so when its web engine has failed); an empty text removes it.
    virtual void set_notice(WindowId id, std::string text) = 0;

    // The window's media player on the desktop; nullopt: none. While a window has one the application is one
    // media player of the session (its identity and desktop entry), whose controls (and the media keys
    // pressed while the window has the keyboard) come to `on_control`; Raise brings the window to the
    // front, and Quit is the window's close request. The handler given last for the window is kept. Without
    // a session bus nothing is shown and nothing fails.
    virtual void set_media_player(WindowId id, std::optional<MediaPlayerState> state, MediaControlHandler on_control) = 0;
    // Shows a notification of the window's page: `shown` gets its id, or the failure (no notification
    // service). Activating it brings the window to the front before `handlers.on_activated` runs.
    using NotificationShown = std::function<void(Result<std::uint32_t>)>;
    virtual void show_notification(WindowId id, const DesktopNotification& notification, NotificationHandlers handlers,
                                   NotificationShown shown) = 0;
    // Withdraws a shown notification; its on_closed follows.
    virtual void close_notification(std::uint32_t id) = 0;
    // Calls `changed` on the main thread whenever the network the desktop reaches others by changes, with
    // whether any is available. Returns a watch for unwatch_network (0: the system cannot tell).
    virtual std::uint64_t watch_network(std::function<void(bool available)> changed) = 0;
    virtual void unwatch_network(std::uint64_t watch) = 0;
};

// The build's window system (GTK on X11, or headless). Fails with `loop_off_main_thread_message` on any
// thread but the process's main thread.
Result<std::unique_ptr<WindowSystem>> make_window_system();

} // namespace orv::platform
