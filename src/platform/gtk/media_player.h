#pragma once

#include "platform/window_system.h"

#include <cstdint>
#include <functional>
#include <gio/gio.h>
#include <map>
#include <optional>

namespace orv::platform::gtk {

// The media keys a window holds while it has the keyboard (menus.cpp grabs them).
enum class MediaKey : std::uint8_t { Play, Pause, Stop, Next, Previous };

// The application's media player on the session bus (MPRIS2: org.mpris.MediaPlayer2.com.orvendale.music),
// shown while a window's page plays or has a media session. Main thread only: GDBus calls the player's
// methods on the context it was registered from, GTK's loop.
class MediaPlayerService {
  public:
    // What the player's Raise and Quit do to a window.
    struct Desktop {
        std::function<void(WindowId)> raise;
        std::function<void(WindowId)> close;
    };
    explicit MediaPlayerService(Desktop desktop);
    ~MediaPlayerService();
    MediaPlayerService(const MediaPlayerService&) = delete;
    MediaPlayerService& operator=(const MediaPlayerService&) = delete;

    void set(WindowId id, std::optional<MediaPlayerState> state, MediaControlHandler on_control);
    // The window is gone: so is its player.
    void window_gone(WindowId id);
    // A media key pressed while the window had the keyboard: the window's own player acts on it as the
    // player's method of the same name does (Play is PlayPause); nothing when the window has no player.
    void press_key(WindowId id, MediaKey key);

    // Entry points of the D-Bus object's vtable; public only so the C callbacks can reach them.
    void did_call(const gchar* interface, const gchar* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation);
    GVariant* property(const gchar* interface, const gchar* name, GError** error);
    gboolean set_property(const gchar* interface, const gchar* name, GVariant* value, GError** error);

  private:
    struct Player {
        MediaPlayerState state;
        MediaControlHandler on_control;
        std::int64_t received_us = 0; // g_get_monotonic_time() when the state came
        std::uint64_t serial = 0;     // orders the windows by when they last set a state
    };
    // The player the desktop sees; null when no window has one.
    const Player* shown() const;
    std::optional<WindowId> shown_window() const;
    // Puts the player on the bus, or takes it off, after the shown player changed from `before`.
    void publish(std::optional<MediaPlayerState> before, bool seeked);
    void own_name();
    void release_name();
    void emit_changes(const MediaPlayerState& before, const MediaPlayerState& after);
    void emit_seeked(const Player& player);
    // The player's actions: each runs only when the page answers it, through a copy of the handler (which
    // may set the window's player again, or end the window).
    void act(WindowId id, MediaAction action, double value = 0);
    void play_pause(WindowId id);
    void seek_by(WindowId id, std::int64_t offset_us);
    void seek_to(WindowId id, const gchar* track_path, std::int64_t position_us);

    Desktop desktop_;
    std::map<WindowId, Player> players_;
    std::uint64_t next_serial_ = 0;
    GDBusNodeInfo* node_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    bool bus_asked_ = false;
    guint owner_id_ = 0;
    guint objects_[2] = {0, 0};
};

} // namespace orv::platform::gtk
