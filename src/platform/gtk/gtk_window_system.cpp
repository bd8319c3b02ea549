#include "platform/gtk/gtk_window_system.h"

#include "platform/gtk/desktop_dpi.h"
#include "platform/gtk/focus_forwarding.h"
#include "platform/gtk/gtk_units.h"
#include "platform/gtk/window_setup.h"
#include "platform/desktop_identity.h"
#include "support/fatal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace orv::platform {

Result<std::unique_ptr<WindowSystem>> make_window_system() {
    // GTK and the loop belong to the thread that made them; only the process's main thread may be it.
    if (!is_main_thread()) {
        return fail(std::string(loop_off_main_thread_message));
    }
    // The web view's engine window is reparented into ours with Xlib, so GDK must speak X11 even on a
    // Wayland desktop. Focus must arrive as core X events (not XInput2) for the focus forwarding to see it.
    setenv("GDK_BACKEND", "x11", 1);
    // The shell draws nothing with OpenGL, yet GDK would probe for it and load the whole software GL stack
    // (Mesa's rasterizer with LLVM): about 54 MB of the shell's resident memory and 11 MB of its private
    // memory, measured under Xvfb. A user who sets GDK_GL keeps their choice.
    setenv("GDK_GL", "disable", 0);
    gdk_disable_multidevice();
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("failed to initialize gtk: cannot open display");
    }
    return std::make_unique<gtk::GtkWindowSystem>();
}

} // namespace orv::platform

namespace orv::platform::gtk {

namespace {

// The light or dark look the GTK settings ask applications for: the explicit dark preference, or a theme
// whose name says it is the dark variant ("Adwaita-dark", "Adwaita:dark").
Theme gtk_theme_preference() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return Theme::Light;
    }
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name,
                 nullptr);
    std::string name = theme_name != nullptr ? theme_name : "";
    g_free(theme_name);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool dark_name = name.ends_with("-dark") || name.ends_with(":dark");
    return prefer_dark || dark_name ? Theme::Dark : Theme::Light;
}

GtkWindowSystem* system_of(gpointer data) {
    return static_cast<GtkWindowSystem*>(data);
}

} // namespace

GtkWindowSystem::GtkWindowSystem()
    : main_thread_(std::this_thread::get_id()), loop_(g_main_loop_new(nullptr, FALSE)),
      tasks_(std::make_shared<TaskQueue>()),
      portal_(std::make_unique<SettingsPortal>([this] { did_change_desktop_theme(); })),
      desktop_theme_(read_desktop_theme()) {
    // The application's name for the desktop (platform/desktop_identity.h), both the program name and the
    // application name: GTK names the application to screen readers (AT-SPI) by the program name, which
    // it reads when asked. Set once GDK has started: GDK names its hidden client-leader window after
    // them when it opens the display, and that window must not take window main's title. The windows'
    // WM_CLASS stays the one each is given (window_create.cpp); on X11 the program name matches no desktop
    // entry. GLib warns when the application name is set twice (a process may make its window system again).
    static const bool named = [] {
        g_set_prgname(app_display_name);
        g_set_application_name(app_display_name);
        return true;
    }();
    (void)named;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        // Connected "after" so that GTK's own per-window handling of the setting has run when a fixed
        // theme is put back on a window.
        const auto on_theme = G_CALLBACK(
            +[](GObject*, GParamSpec*, gpointer data) { system_of(data)->did_change_desktop_theme(); });
        settings_handlers_[0] =
            g_signal_connect_after(settings, "notify::gtk-application-prefer-dark-theme", on_theme, this);
        settings_handlers_[1] = g_signal_connect_after(settings, "notify::gtk-theme-name", on_theme, this);
    }
    install_focus_forwarding(*this);
    dpi_watch_ = watch_desktop_dpi([this] { did_change_desktop_dpi(); });
    media_player_ = std::make_unique<MediaPlayerService>(MediaPlayerService::Desktop{
        [this](WindowId id) { raise_window(id); },
        [this](WindowId id) { report_close_request(id); },
    });
    notifications_ = std::make_unique<DesktopNotifications>([this](WindowId id) { raise_window(id); });
}

GtkWindowSystem::~GtkWindowSystem() {
    tasks_->close();
    handler_ = nullptr;
    portal_.reset();
    remove_focus_forwarding(*this);
    unwatch_desktop_dpi(dpi_watch_);
    if (GtkSettings* settings = gtk_settings_get_default()) {
        for (gulong handler : settings_handlers_) {
            if (handler != 0) {
                g_signal_handler_disconnect(settings, handler);
            }
        }
    }
    while (!fd_watches_.empty()) {
        unwatch_fd(fd_watches_.begin()->first);
    }
    std::vector<GtkWidget*> open;
    for (auto& [id, native] : windows_) {
        open.push_back(native->window);
    }
    for (GtkWidget* widget : open) {
        gtk_widget_destroy(widget);
    }
    // After the windows: each window's end tells them it has gone.
    media_player_.reset();
    notifications_.reset();
    g_main_loop_unref(loop_);
}

Theme GtkWindowSystem::read_desktop_theme() const {
    // The portal speaks for the desktop where it states a preference; GTK's own settings are what older
    // desktops (and a portal without a preference) leave us.
    if (auto scheme = portal_->colour_scheme()) {
        return *scheme;
    }
    return gtk_theme_preference();
}

Theme GtkWindowSystem::desktop_theme() {
    return desktop_theme_;
}

std::optional<Theme> GtkWindowSystem::window_theme(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr) {
        return std::nullopt;
    }
    return native->fixed_theme.value_or(app_theme_.value_or(desktop_theme_));
}

void GtkWindowSystem::set_app_theme(std::optional<Theme> theme) {
    const Theme before = app_theme_.value_or(desktop_theme_);
    app_theme_ = theme;
    const Theme after = app_theme_.value_or(desktop_theme_);
    std::vector<WindowId> following;
    for (auto& [id, native] : windows_) {
        if (!native->fixed_theme) {
            // The frame shows the new theme even where the window manager would pick the desktop's.
            apply_theme_variant(*native, after);
            following.push_back(id);
        }
    }
    if (before == after) {
        return;
    }
    for (WindowId id : following) {
        if (windows_.contains(id)) { // an earlier handler call may have destroyed it
            emit(id, event::ThemeChanged{after});
        }
    }
}

void GtkWindowSystem::run(Task on_started) {
    if (!on_main_thread()) {
        // Returning would leave the process without a loop and without a window.
        fatal("the event loop must run on the thread that created the window system");
    }
    struct Start {
        GtkWindowSystem* system;
        Task on_started;
    };
    // The start callback runs first, from inside the loop. A quit that came before the loop ran is
    // carried out there: g_main_loop_run would otherwise forget it.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* start = static_cast<Start*>(data);
            if (start->on_started) {
                try {
                    start->on_started();
                } catch (...) {
                    // Nothing may unwind through GLib; a loop left running without its windows would hide
                    // the failure.
                    fatal_unhandled_exception();
                }
            }
            if (start->system->quit_requested_) {
                g_main_loop_quit(start->system->loop_);
            }
            return G_SOURCE_REMOVE;
        },
        new Start{this, std::move(on_started)}, [](gpointer data) { delete static_cast<Start*>(data); });
    g_main_loop_run(loop_);
    quit_requested_ = false;
}

void GtkWindowSystem::quit() {
    quit_requested_ = true;
    g_main_loop_quit(loop_);
}

void GtkWindowSystem::post(Task task) {
    tasks_->push(std::move(task));
}

void GtkWindowSystem::post_after(std::chrono::milliseconds delay, Task task) {
    // When it is due the task joins the queue, so that a closed queue drops it like any other.
    struct Delayed {
        std::weak_ptr<TaskQueue> queue;
        Task task;
    };
    const auto milliseconds = static_cast<guint>(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        [](gpointer data) -> gboolean {
            auto* delayed = static_cast<Delayed*>(data);
            if (auto queue = delayed->queue.lock())
                queue->push(std::move(delayed->task));
            return G_SOURCE_REMOVE;
        },
        new Delayed{tasks_, std::move(task)}, [](gpointer data) { delete static_cast<Delayed*>(data); });
}

bool GtkWindowSystem::on_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

void GtkWindowSystem::set_event_handler(EventHandler handler) {
    if (on_main_thread()) {
        handler_ = std::move(handler);
    }
}

NativeWindow* GtkWindowSystem::find(WindowId id) {
    if (!on_main_thread()) {
        return nullptr;
    }
    auto it = windows_.find(id);
    return it != windows_.end() ? it->second.get() : nullptr;
}

NativeWindow* GtkWindowSystem::find(GtkWidget* widget) {
    for (auto& [id, native] : windows_) {
        if (native->window == widget) {
            return native.get();
        }
    }
    return nullptr;
}

NativeWindow* GtkWindowSystem::find_container(GtkWidget* container) {
    for (auto& [id, native] : windows_) {
        if (native->container == container) {
            return native.get();
        }
    }
    return nullptr;
}

void GtkWindowSystem::did_drag_files(NativeWindow& native, const event::FileDrag& drag) {
    emit(native.id, drag);
}

const std::map<WindowId, std::unique_ptr<NativeWindow>>& GtkWindowSystem::windows() const {
    return windows_;
}

void GtkWindowSystem::emit(WindowId id, const WindowEvent& event) {
    // A copy, because the handler may replace itself or destroy the window it hears about.
    if (EventHandler handler = handler_) {
        try {
            handler(id, event);
        } catch (...) {
            // Events come from GTK signal emissions; nothing may unwind through them, and an event handler's
            // failure that nobody handled is the main thread's, and fatal.
            fatal_unhandled_exception();
        }
    }
}

void GtkWindowSystem::connect_signals(NativeWindow& native) {
    GtkWidget* window = native.window;
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) {
                         system_of(data)->did_request_close(widget);
                         return gboolean{TRUE}; // the host decides whether the window goes
                     }),
                     this);
    g_signal_connect(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget* widget, gpointer data) { system_of(data)->did_destroy(widget); }), this);
    g_signal_connect(window, "configure-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure*, gpointer data) {
                         system_of(data)->did_configure(widget);
                         return gboolean{FALSE};
                     }),
                     this);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) {
                         system_of(data)->did_change_mapping(widget, true);
                         return gboolean{FALSE};
                     }),
                     this);
    // GTK writes the desktop's theme variant on every map; a fixed theme goes back on after it.
    g_signal_connect_after(window, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                               if (NativeWindow* native = system_of(data)->find(widget)) {
                                   apply_theme_variant(*native, system_of(data)->app_theme_);
                               }
                           }),
                           this);
    g_signal_connect(window, "unmap-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) {
                         system_of(data)->did_change_mapping(widget, false);
                         return gboolean{FALSE};
                     }),
                     this);
    g_signal_connect(window, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventFocus*, gpointer data) {
                         system_of(data)->did_change_focus(widget, true);
                         return gboolean{FALSE};
                     }),
                     this);
    g_signal_connect(window, "focus-out-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventFocus*, gpointer data) {
                         system_of(data)->did_change_focus(widget, false);
                         return gboolean{FALSE};
                     }),
                     this);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventWindowState*, gpointer data) {
                         if (NativeWindow* native = system_of(data)->find(widget)) {
                             update_resize_borders(*native); // none on a maximized or fullscreen window
                         }
                         return gboolean{FALSE};
                     }),
                     this);
    g_signal_connect(window, "notify::scale-factor",
                     G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                         system_of(data)->did_change_scale(GTK_WIDGET(object));
                     }),
                     this);
}

void GtkWindowSystem::did_request_close(GtkWidget* widget) {
    if (NativeWindow* native = find(widget)) {
        emit(native->id, event::CloseRequested{});
    }
}

void GtkWindowSystem::did_destroy(GtkWidget* widget) {
    NativeWindow* native = find(widget);
    if (native == nullptr) {
        return;
    }
    const WindowId id = native->id;
    if (native->file_drag.leave_source != 0) {
        g_source_remove(native->file_drag.leave_source);
    }
    windows_.erase(id);
    media_player_->window_gone(id);
    notifications_->window_gone(id);
    emit(id, event::Destroyed{});
}

void GtkWindowSystem::raise_window(WindowId id) {
    if (find(id) == nullptr)
        return;
    set_visible(id, true);
    focus(id);
}

void GtkWindowSystem::set_media_player(WindowId id, std::optional<MediaPlayerState> state,
                                       MediaControlHandler on_control) {
    if (find(id) == nullptr)
        return;
    media_player_->set(id, std::move(state), std::move(on_control));
}

void GtkWindowSystem::show_notification(WindowId id, const DesktopNotification& notification,
                                        NotificationHandlers handlers, NotificationShown shown) {
    notifications_->show(id, notification, std::move(handlers), std::move(shown));
}

void GtkWindowSystem::close_notification(std::uint32_t id) { notifications_->close(id); }

std::uint64_t GtkWindowSystem::watch_network(std::function<void(bool available)> changed) {
    return network_.watch(std::move(changed));
}

void GtkWindowSystem::unwatch_network(std::uint64_t watch) { network_.unwatch(watch); }

void GtkWindowSystem::did_configure(GtkWidget* widget) {
    NativeWindow* native = find(widget);
    if (native == nullptr) {
        return;
    }
    const WindowId id = native->id;
    update_resize_borders(*native);
    const int scale = gtk_widget_get_scale_factor(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    const PhysicalSize size{physical_extent(gdk_window_get_width(gdk_window), scale),
                            physical_extent(gdk_window_get_height(gdk_window), scale)};
    const std::optional<PhysicalRect> frame = frame_rect(*native);
    if (native->mapped) {
        native->requested_size.reset(); // the window manager has answered
    }
    const bool resized = native->reported_size != size;
    const bool moved = frame && native->reported_position != frame->position;
    native->reported_size = size;
    if (frame) {
        native->reported_position = frame->position;
    }
    if (resized) {
        emit(id, event::Resized{size});
    }
    if (moved) {
        emit(id, event::Moved{frame->position}); // the handler may have destroyed the window: use copies
    }
}

void GtkWindowSystem::did_change_mapping(GtkWidget* widget, bool mapped) {
    if (NativeWindow* native = find(widget)) {
        native->mapped = mapped;
        if (mapped) {
            did_configure(widget); // the placement may have come before the map
        }
    }
}

void GtkWindowSystem::did_change_focus(GtkWidget* widget, bool focused) {
    NativeWindow* native = find(widget);
    if (native == nullptr || native->reported_focus == focused) {
        return;
    }
    native->reported_focus = focused;
    emit(native->id, event::Focused{focused});
}

void GtkWindowSystem::did_change_scale(GtkWidget* widget) {
    NativeWindow* native = find(widget);
    if (native == nullptr) {
        return;
    }
    const double factor = scale_factor_of(*native);
    if (factor == native->reported_scale_factor) {
        return;
    }
    native->reported_scale_factor = factor;
    const int scale = gtk_widget_get_scale_factor(widget);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    emit(native->id, event::ScaleFactorChanged{
                         factor, PhysicalSize{physical_extent(width, scale), physical_extent(height, scale)}});
}

void GtkWindowSystem::did_change_desktop_dpi() {
    std::vector<GtkWidget*> open;
    for (auto& [id, native] : windows_) {
        open.push_back(native->window);
    }
    for (GtkWidget* widget : open) {
        did_change_scale(widget); // finds nothing for a window an earlier handler call destroyed
    }
}

void GtkWindowSystem::did_change_desktop_theme() {
    std::vector<WindowId> following;
    for (auto& [id, native] : windows_) {
        if (native->fixed_theme) {
            apply_theme_variant(*native, app_theme_);
        } else {
            following.push_back(id);
        }
    }
    const Theme theme = read_desktop_theme();
    if (theme == desktop_theme_) {
        return;
    }
    desktop_theme_ = theme;
    // Under an application theme the desktop's change shows nowhere.
    if (app_theme_) {
        return;
    }
    for (WindowId id : following) {
        if (windows_.contains(id)) { // an earlier handler call may have destroyed it
            emit(id, event::ThemeChanged{theme});
        }
    }
}

} // namespace orv::platform::gtk
