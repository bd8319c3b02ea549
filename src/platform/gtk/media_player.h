#pragma once

#include <functional>
#include <optional>

#include "platform/window_system.h"

namespace orv::platform::gtk {

// The application's media player on the session bus (MPRIS2), shown while a window's page plays or has a
// media session. Main thread only.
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

  private:
    Desktop desktop_;
};

} // namespace orv::platform::gtk
