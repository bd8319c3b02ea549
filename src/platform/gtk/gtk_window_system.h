#pragma once

#include "platform/gtk/desktop_notifications.h"
#include "platform/gtk/launcher_entry.h"
#include "platform/gtk/media_player.h"
#include "platform/gtk/network_watch.h"
#include "platform/gtk/settings_portal.h"
#include "platform/gtk/task_queue.h"
#include "platform/window_system.h"

#include <atomic>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace orv::platform::gtk {

// A key held on a window's top-level X window, as X sees it: a key code with the modifiers that must be
// down, and either the menu entry it activates or, for a key of the engine's own (browser_keys.h), that key,
// or the media key it is.
struct KeyGrab {
    unsigned int keycode = 0;
    unsigned int modifiers = 0;
    std::uint64_t handle = 0;
    bool engine_key = false;
    std::uint8_t engine_modifiers = 0;
    std::uint16_t engine_key_code = 0;
    std::optional<MediaKey> media_key;
};

// One open GtkWindow and what the system remembers about it between events.
struct NativeWindow {
    NativeWindow() = default;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;
    ~NativeWindow() {
        if (default_icon != nullptr) {
            g_object_unref(default_icon);
        }
        if (background_css != nullptr) {
            g_object_unref(background_css);
        }
    }

    WindowId id = 0;
    GtkWidget* window = nullptr;
    // The window's only child: a vertical box with the menu bar (when there is one) above the container.
    GtkWidget* content = nullptr;
    // The menu bar and the entries it shows (menus.cpp); null and empty without one.
    GtkWidget* menu_bar = nullptr;
    std::vector<MenuEntry> menu_entries;
    // The passive key grabs on the window that carry the bar's accelerators, and who hears of them.
    std::vector<KeyGrab> key_grabs;
    class GtkWindowSystem* menu_system = nullptr;
    bool key_filter_installed = false;
    // The drawing area that fills the client area with its own native X window; the web view's engine
    // window is reparented into it.
    GtkWidget* container = nullptr;
    // The text the container shows where no engine window covers it; empty: none.
    std::string notice;
    std::optional<Theme> fixed_theme;
    bool resizable = true;
    // What the window allows and how it stands, as last set; the window manager's own state (GDK's window
    // state) wins where it has one.
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool enabled = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool shadow = true;            // kept only: the window manager draws (or not) the frame's shadow
    bool content_protected = false; // kept only: X11 cannot keep a window out of screen captures
    bool cursor_grabbed = false;
    bool cursor_visible = true;
    bool ignore_cursor_events = false;
    CursorIcon cursor = CursorIcon::Default;
    // The icon given at creation, which a removed icon falls back to (a reference of ours, or null).
    GdkPixbuf* default_icon = nullptr;
    // The background colour a page asked for, as a style of the window (null: the theme's).
    GtkCssProvider* background_css = nullptr;
    // Input-only windows along the edges of an undecorated resizable window, where a press starts a
    // resize drag (window_borders.cpp); empty while the window manager's frame does that.
    std::vector<GdkWindow*> resize_borders;
    // The X server has reported the window mapped: the window manager has framed and placed it, so its
    // frame and position are known.
    bool mapped = false;
    // Where the frame was when the window was hidden: GTK lets the window manager place a window anew
    // each time it is shown, and a shown-again window belongs where it was.
    std::optional<PhysicalPosition> hidden_position;
    std::optional<PhysicalSize> min_inner_size;
    std::optional<PhysicalSize> max_inner_size;
    // A size asked for that the X server has not confirmed yet: X is asynchronous, and until the window
    // manager answers, the window is taken to have the size it was given.
    std::optional<PhysicalSize> requested_size;
    // Last values reported to the event handler, so that only changes are reported.
    std::optional<PhysicalSize> reported_size;
    std::optional<PhysicalPosition> reported_position;
    bool reported_focus = false;
    double reported_scale_factor = 1.0;
    // A file drag over the container, between its first motion and its drop or leave (file_drops.cpp).
    struct FileDragState {
        bool active = false;   // a drag is over the container
        bool entered = false;  // its paths arrived and Enter was reported
        bool rejected = false; // it carries no file: it is not reported at all
        bool dropping = false; // dropped; the paths are on their way
        unsigned int leave_source = 0; // a leave waiting to be reported, unless a drop follows it
    } file_drag;
};

// Makes the window's container a destination for dragged files (file_drops.cpp).
void accept_file_drops(class GtkWindowSystem& system, NativeWindow& native);

// The window system on GTK 3 and X11. Every method except `post`, `quit` and `on_main_thread` must be
// called on the main thread (the thread that made the system); calls from other threads are refused.
class GtkWindowSystem final : public WindowSystem {
  public:
    GtkWindowSystem();
    ~GtkWindowSystem() override;
    GtkWindowSystem(const GtkWindowSystem&) = delete;
    GtkWindowSystem& operator=(const GtkWindowSystem&) = delete;

    void run(Task on_started) override;
    void quit() override;
    void post(Task task) override;
    void post_after(std::chrono::milliseconds delay, Task task) override;
    bool on_main_thread() const override;

    std::uint64_t watch_fd(int fd, FdInterest interest, FdCallback on_ready) override;
    void set_fd_interest(std::uint64_t watch, FdInterest interest) override;
    void unwatch_fd(std::uint64_t watch) override;

    void set_event_handler(EventHandler handler) override;

    std::vector<Monitor> monitors() override;
    std::optional<Monitor> primary_monitor() override;
    FrameExtents standard_frame(double scale_factor) override;

    Theme desktop_theme() override;
    std::optional<Theme> window_theme(WindowId id) override;
    std::optional<WindowSnapshot> snapshot(WindowId id) override;
    Result<void> change_window(WindowId id, const WindowChange& change) override;
    std::optional<std::pair<double, double>> cursor_position() override;
    void set_app_theme(std::optional<Theme> theme) override;

    Result<WindowId> create_window(const WindowDescription& description) override;
    void destroy_window(WindowId id) override;
    void report_close_request(WindowId id) override;

    std::optional<PhysicalSize> inner_size(WindowId id) override;
    std::optional<PhysicalSize> outer_size(WindowId id) override;
    std::optional<PhysicalPosition> inner_position(WindowId id) override;
    std::optional<PhysicalPosition> outer_position(WindowId id) override;
    std::optional<Monitor> window_monitor(WindowId id) override;
    std::optional<std::string> title(WindowId id) override;
    bool is_visible(WindowId id) override;
    bool is_focused(WindowId id) override;

    void set_title(WindowId id, const std::string& title) override;
    void set_inner_size(WindowId id, PhysicalSize size) override;
    void set_outer_position(WindowId id, PhysicalPosition position) override;
    void set_size_limits(WindowId id, std::optional<PhysicalSize> min,
                         std::optional<PhysicalSize> max) override;
    void set_visible(WindowId id, bool visible) override;
    void focus(WindowId id) override;

    std::uint64_t container(WindowId id) override;

    void show_error_dialog(const ErrorDialog& dialog) override;

    void set_menu_bar(WindowId id, std::vector<MenuEntry> entries) override;
    std::uint32_t menu_bar_height(WindowId id) override;
    Result<void> popup_menu(WindowId id, std::vector<MenuEntry> entries, std::optional<PhysicalPosition> at) override;
    void show_about_dialog(WindowId id, const AboutDialog& about) override;
    void set_notice(WindowId id, std::string text) override;
    // The engine's context menu and what its entries use (menus.cpp, engine_menu.cpp).
    Result<void> popup_menu_with_choice(WindowId id, std::vector<MenuEntry> entries,
                                        std::optional<PhysicalPosition> at, MenuChoice on_chosen) override;
    void set_clipboard_text(const std::string& text) override;
    Result<void> set_clipboard_image(const std::vector<std::uint8_t>& encoded) override;
    void choose_save_path(WindowId id, const std::string& title, const std::string& suggested_name,
                          SaveChoice done) override;
    void show_failure(WindowId id, const std::string& text) override;
    // What the desktop shows of the app outside its windows (media_player.cpp, desktop_notifications.cpp,
    // network_watch.cpp).
    void set_media_player(WindowId id, std::optional<MediaPlayerState> state, MediaControlHandler on_control) override;
    void show_notification(WindowId id, const DesktopNotification& notification, NotificationHandlers handlers,
                           NotificationShown shown) override;
    void close_notification(std::uint32_t id) override;
    std::uint64_t watch_network(std::function<void(bool available)> changed) override;
    void unwatch_network(std::uint64_t watch) override;
    // Shows the window, unminimised and focused (the media player's Raise, an activated notification).
    void raise_window(WindowId id);

    // The open windows, for the focus forwarding's event filter.
    const std::map<WindowId, std::unique_ptr<NativeWindow>>& windows() const;

    // Signal entry points; public only so the C callbacks can reach them.
    NativeWindow* find(GtkWidget* widget);
    void did_request_close(GtkWidget* widget);
    void did_destroy(GtkWidget* widget);
    void did_configure(GtkWidget* widget);
    void did_change_mapping(GtkWidget* widget, bool mapped);
    void did_change_focus(GtkWidget* widget, bool focused);
    void did_change_scale(GtkWidget* widget);
    void did_change_desktop_theme();
    // The desktop's DPI changed (X resources or the GTK settings): every window whose scale factor changed
    // reports it.
    void did_change_desktop_dpi();
    NativeWindow* find_container(GtkWidget* container);
    void did_drag_files(NativeWindow& native, const event::FileDrag& drag);
    // A menu entry of the window was chosen, or its accelerator pressed: reported from the loop.
    void did_activate_menu_entry(WindowId id, std::uint64_t handle);
    // A key of the engine's own, held back from it, reported as the window's event.
    void did_hold_engine_key(WindowId id, event::EngineKey key);
    // A media key pressed while the window had the keyboard, for its media player.
    void did_press_media_key(WindowId id, MediaKey key);

  private:
    NativeWindow* find(WindowId id);
    // Shows a context menu once no pointer button is held (menus.cpp); `on_chosen` empty: activations go
    // to the event handler.
    Result<void> show_popup(WindowId id, std::vector<MenuEntry> entries, std::optional<PhysicalPosition> at,
                            MenuChoice on_chosen);
    void emit(WindowId id, const WindowEvent& event);
    void connect_signals(NativeWindow& native);
    // What one change does (window_changes.cpp).
    Result<void> set_flag(NativeWindow& native, change::Flag flag, bool value);
    Result<void> act(NativeWindow& native, change::Action action);
    void set_window_theme(NativeWindow& native, std::optional<Theme> theme);
    // The window's scale factor: the desktop's DPI over 96 on the window's monitor.
    double scale_factor_of(const NativeWindow& native);
    // The desktop's preference as it stands: the settings portal's, else the GTK theme's.
    Theme read_desktop_theme() const;
    // The whole X frame of a mapped window in physical pixels, when the window manager tells it.
    std::optional<PhysicalRect> frame_rect(const NativeWindow& native);

    std::thread::id main_thread_;
    GMainLoop* loop_ = nullptr;
    std::atomic<bool> quit_requested_{false};
    std::shared_ptr<TaskQueue> tasks_;
    EventHandler handler_;
    std::map<WindowId, std::unique_ptr<NativeWindow>> windows_;
    std::map<std::uint64_t, GSource*> fd_watches_;
    std::uint64_t next_watch_ = 1;
    WindowId next_id_ = 1;
    std::unique_ptr<SettingsPortal> portal_;
    Theme desktop_theme_ = Theme::Light;
    std::optional<Theme> app_theme_;
    bool frame_asked_ = false;
    std::optional<FrameExtents> standard_frame_; // nullopt after asking: the window manager did not answer
    gulong settings_handlers_[3] = {0, 0, 0};
    LauncherEntry launcher_;
    std::unique_ptr<MediaPlayerService> media_player_;
    std::unique_ptr<DesktopNotifications> notifications_;
    NetworkWatch network_;
    struct DpiWatch* dpi_watch_ = nullptr;
};

} // namespace orv::platform::gtk
