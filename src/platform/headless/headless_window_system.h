#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/window_system.h"

namespace orv::platform {

// An in-memory window system: monitors, windows and focus live in plain data, and the loop runs posted
// tasks in order on the thread that created the system. Deterministic, so tests can drive it step by step
// (`run_pending`) and act as the user would (`request_close`, `user_resize`, ...).
class HeadlessWindowSystem final : public WindowSystem {
public:
    // One window as it is now. `description` keeps what the window was created with, and the window commands
    // keep its settings current there: title, class name, icon, fixed theme and the flags (resizable,
    // decorations, focusable, always on top, ...). Its inner size, position, limits, visible, focus,
    // maximized and fullscreen are the values at creation only; the fields below are the current ones.
    struct WindowState {
        WindowDescription description;
        PhysicalSize inner_size;
        PhysicalPosition outer_position;
        std::optional<PhysicalSize> min_size;
        std::optional<PhysicalSize> max_size;
        // What the user set with show and hide; a minimized window keeps it.
        bool visible = false;
        bool minimized = false;
        bool maximized = false;
        bool fullscreen = false;
        // Fullscreen entered as the simple form (on this desktop the same as fullscreen).
        bool simple_fullscreen = false;
        bool enabled = true;
        // The outer position and inner size the window returns to when it leaves maximized and fullscreen;
        // present only while it is in either.
        std::optional<PhysicalRect> restore;
        CursorIcon cursor_icon = CursorIcon::Default;
        bool cursor_grab = false;
        bool cursor_visible = true;
        bool ignore_cursor_events = false;
        std::optional<Color> background; // nullopt: the system's
        ProgressStatus progress_status = ProgressStatus::Hidden;
        std::uint64_t progress = 0; // 0 to 100
        std::optional<std::int64_t> badge_count; // never 0: no badge is nullopt
        // A pending request for the user's attention; it ends when the window gains focus.
        std::optional<AttentionType> attention;
        std::uint64_t container = 0;
        // The menu bar's entries (none: no bar), the open context menu and the last about dialog shown.
        std::vector<MenuEntry> menu_bar;
        struct Popup {
            std::vector<MenuEntry> entries;
            std::optional<PhysicalPosition> at; // nullopt: at the pointer
            // Shown with popup_menu_with_choice (the engine's context menu): the choice goes here, not to
            // the event handler.
            MenuChoice on_chosen;
        };
        std::optional<Popup> popup;
        std::size_t popups_shown = 0; // context menus opened over the window so far, of either kind
        std::optional<AboutDialog> about;
        // The save chooser open over the window (one at a time; a second replaces the first, cancelled).
        struct SaveChooser {
            std::string title;
            std::string suggested_name;
            SaveChoice done;
        };
        std::optional<SaveChooser> save_chooser;
        // Every failure told to the user over the window, in order.
        std::vector<std::string> failures_shown;
        // The notice shown in the client area (empty: none), and every notice it has shown, in order.
        std::string notice;
        std::vector<std::string> notices_shown;
        // The window's media player as the desktop would show it (nullopt: none), every state it was given
        // in order, and where its controls go.
        std::optional<MediaPlayerState> media_player;
        std::vector<std::optional<MediaPlayerState>> media_player_states;
        MediaControlHandler media_control;
    };

    // A notification shown by a window's page, as the desktop's notification service holds it.
    struct ShownNotification {
        std::uint32_t id = 0;
        WindowId window = 0;
        DesktopNotification notification;
        NotificationHandlers handlers;
        bool open = true; // not yet activated-and-closed, dismissed or withdrawn
    };

    HeadlessWindowSystem();
    ~HeadlessWindowSystem() override;

    // The monitors, the first of which is the primary one. Default: one 1920×1080 monitor at scale 1 with a
    // 40-pixel task bar at the bottom.
    void set_monitors(std::vector<Monitor> monitors);
    // The desktop's light or dark setting, as a user changes it: windows that follow the desktop hear of a
    // real change through the loop.
    void set_desktop_theme(Theme theme);

    // Runs the tasks queued so far (and those they queue) on the calling thread; returns how many ran.
    std::size_t run_pending();
    // One turn of the loop: waits up to `timeout_ms` (-1: no limit) for a posted task or a watched descriptor,
    // then runs what is ready. Returns false once quit was requested.
    bool turn(int timeout_ms);

    // What a user can do to a window. Each is delivered through the loop, as native events are.
    void request_close(WindowId id);
    void user_resize(WindowId id, PhysicalSize requested);
    void user_move(WindowId id, PhysicalPosition position);
    void user_focus(WindowId id);
    // Files dragged over the window: reported only by a window that takes file drops, and then only as a
    // drag a desktop delivers (drags that carry no path are not file drags and are not reported).
    void user_drag(WindowId id, event::FileDrag drag);
    // A click on an enabled entry of the window's open context menu (which then closes) or of its menu bar.
    void user_activate_menu_entry(WindowId id, std::uint64_t handle);
    // Keys pressed while the window has the keyboard: the first enabled entry of its bar with that
    // accelerator is activated.
    void user_press_accelerator(WindowId id, Accelerator accelerator);
    // The context menu closed without a choice.
    void user_dismiss_popup(WindowId id);
    // The user answers the window's open save chooser: a path, or nothing to cancel. Nothing happens when no
    // chooser is open.
    void user_answer_save_chooser(WindowId id, std::optional<std::string> path);

    // The desktop's media controls used on the window's player (its methods or a media key): the action
    // goes to the player's handler through the loop. Nothing happens when the window has no player.
    void user_media_control(WindowId id, MediaControl control);
    // The notification service: whether there is one (default: there is), every notification shown so
    // far, and the user activating (which brings its window to the front, then closes it) or dismissing one.
    void set_notification_service(bool available) { notification_service_ = available; }
    const std::vector<ShownNotification>& notifications() const { return notifications_; }
    void user_activate_notification(std::uint32_t id);
    void user_dismiss_notification(std::uint32_t id);
    // The network the desktop reaches others by changed; every network watch hears of it through the loop.
    void change_network(bool available);

    // The clipboard as last set: a text or the bytes of an image, one replacing the other.
    struct Clipboard {
        std::optional<std::string> text;
        std::optional<std::vector<std::uint8_t>> image;
    };
    const Clipboard& clipboard() const { return clipboard_; }

    // The whole state of a window, including what has no place in a snapshot (cursor, progress bar, badge,
    // attention request, background, icon and the flags in `description`).
    std::optional<WindowState> window_state(WindowId id) const;
    std::vector<WindowId> window_ids() const;
    std::optional<WindowId> focused_window() const;
    const std::vector<ErrorDialog>& shown_dialogs() const { return dialogs_; }

    void run(Task on_started) override;
    void quit() override;
    void post(Task task) override;
    void post_after(std::chrono::milliseconds delay, Task task) override;
    bool on_main_thread() const override;
    void set_event_handler(EventHandler handler) override;
    std::uint64_t watch_fd(int fd, FdInterest interest, FdCallback on_ready) override;
    void set_fd_interest(std::uint64_t watch, FdInterest interest) override;
    void unwatch_fd(std::uint64_t watch) override;
    std::vector<Monitor> monitors() override;
    std::optional<Monitor> primary_monitor() override;
    FrameExtents standard_frame(double scale_factor) override;
    Theme desktop_theme() override;
    std::optional<Theme> window_theme(WindowId id) override;
    void set_app_theme(std::optional<Theme> theme) override;
    static FrameExtents standard_frame_for(double scale_factor);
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
    void set_size_limits(WindowId id, std::optional<PhysicalSize> min, std::optional<PhysicalSize> max) override;
    void set_visible(WindowId id, bool visible) override;
    void focus(WindowId id) override;
    std::uint64_t container(WindowId id) override;
    std::optional<WindowSnapshot> snapshot(WindowId id) override;
    Result<void> change_window(WindowId id, const WindowChange& change) override;
    std::optional<std::pair<double, double>> cursor_position() override;
    void show_error_dialog(const ErrorDialog& dialog) override;
    void set_menu_bar(WindowId id, std::vector<MenuEntry> entries) override;
    std::uint32_t menu_bar_height(WindowId id) override;
    Result<void> popup_menu(WindowId id, std::vector<MenuEntry> entries, std::optional<PhysicalPosition> at) override;
    void show_about_dialog(WindowId id, const AboutDialog& about) override;
    void set_notice(WindowId id, std::string text) override;
    Result<void> popup_menu_with_choice(WindowId id, std::vector<MenuEntry> entries,
                                        std::optional<PhysicalPosition> at, MenuChoice on_chosen) override;
    void set_clipboard_text(const std::string& text) override;
    Result<void> set_clipboard_image(const std::vector<std::uint8_t>& encoded) override;
    void choose_save_path(WindowId id, const std::string& title, const std::string& suggested_name,
                          SaveChoice done) override;
    void show_failure(WindowId id, const std::string& text) override;
    void set_media_player(WindowId id, std::optional<MediaPlayerState> state, MediaControlHandler on_control) override;
    void show_notification(WindowId id, const DesktopNotification& notification, NotificationHandlers handlers,
                           NotificationShown shown) override;
    void close_notification(std::uint32_t id) override;
    std::uint64_t watch_network(std::function<void(bool available)> changed) override;
    void unwatch_network(std::uint64_t watch) override;

private:
    // Ends an open notification: its on_closed runs through the loop.
    void end_notification(std::uint32_t id);
    void emit(WindowId id, WindowEvent event);
    FrameExtents frame_of(const WindowState& window) const;
    std::optional<Monitor> window_monitor_at(PhysicalPosition position) const;
    PhysicalSize clamp_to_limits(const WindowState& window, PhysicalSize size) const;
    PhysicalSize outer_size_of(const WindowState& window) const;
    void set_focus(std::optional<WindowId> id);
    bool can_take_focus(const WindowState& window) const;
    // Puts the window where its maximized and fullscreen states say (the monitor, its work area, or the
    // restore rectangle) and reports what changed.
    std::pair<PhysicalPosition, PhysicalSize> target_geometry(const WindowState& window) const;
    void lay_out(WindowId id);
    void place(WindowId id, PhysicalPosition position, PhysicalSize size);
    void set_maximized(WindowId id, bool maximized);
    void set_fullscreen(WindowId id, bool fullscreen);
    void set_minimized(WindowId id, bool minimized);
    Result<void> apply_flag(WindowId id, change::Flag flag, bool value);
    Result<void> apply_action(WindowId id, change::Action action);
    bool take_task(Task& task);
    // Moves the delayed tasks that are due to the queue (with the queue's lock held); how long until the
    // next one is due, in milliseconds (-1: none left).
    int queue_due_timers();
    void wake();

    std::thread::id main_thread_;
    mutable std::mutex queue_mutex_;
    std::deque<Task> queue_;
    // Delayed tasks by when they are due; equal times keep posting order.
    std::multimap<std::chrono::steady_clock::time_point, Task> timers_;
    bool quit_requested_ = false;
    int wake_fd_ = -1; // an eventfd that posting threads signal

    struct FdWatch {
        int fd = -1;
        FdInterest interest = FdInterest::Read;
        FdCallback on_ready;
    };
    std::map<std::uint64_t, FdWatch> watches_;
    std::uint64_t next_watch_ = 1;

    EventHandler handler_;
    std::vector<Monitor> monitors_;
    Theme desktop_theme_ = Theme::Light;
    std::optional<Theme> app_theme_;
    std::map<WindowId, WindowState> windows_;
    WindowId next_id_ = 1;
    std::optional<WindowId> focused_;
    std::optional<PhysicalPosition> pointer_; // desktop coordinates; nullopt: where the desktop started it
    std::vector<ErrorDialog> dialogs_;
    Clipboard clipboard_;
    bool notification_service_ = true;
    std::vector<ShownNotification> notifications_;
    std::map<std::uint64_t, std::function<void(bool)>> network_watches_;
    std::uint64_t next_network_watch_ = 1;
};

} // namespace orv::platform
