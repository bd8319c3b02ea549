#include "platform/gtk/media_player.h"

namespace orv::platform::gtk {

MediaPlayerService::MediaPlayerService(Desktop desktop) : desktop_(std::move(desktop)) {}

MediaPlayerService::~MediaPlayerService() = default;

void MediaPlayerService::set(WindowId, std::optional<MediaPlayerState>, MediaControlHandler) {}

void MediaPlayerService::window_gone(WindowId) {}

} // namespace orv::platform::gtk
