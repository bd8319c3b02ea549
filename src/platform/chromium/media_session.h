#pragma once

#include "platform/window_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The media of a web view's top document as the desktop's media controls show it (the window's media
// player): a page script (engine_media_session.js) reports the document's media session and media elements
// over a binding of its own; this side makes the player's state of each report, keeps the artwork as a file
// for the desktop, and runs the controls' actions in the document. make_media_session (page_feature.h)
// makes one per web view; the pieces below are its parts without an engine.
namespace orv::platform::chromium {

struct MediaArtwork {
    std::string src; // absolute
    std::string sizes;
    std::string type;
};

// What the page script reports. `player` false: the document has no player (no media session and no
// media that has played).
struct MediaReport {
    bool player = false;
    bool has_metadata = false;
    std::string title;
    std::string artist;
    std::string album;
    std::vector<MediaArtwork> artwork;
    std::string playback_state = "none"; // the session's playbackState: none, paused, playing
    std::uint32_t handled = 0;           // media_action_bit of each action the page has a handler for
    struct Position {
        std::optional<double> duration; // seconds; nothing: unknown or endless
        double position = 0;
        double rate = 1;
    };
    std::optional<Position> position; // the session's position state, where it is now
    struct Media {
        PlaybackStatus status = PlaybackStatus::Stopped; // an element that ended is stopped
        double position = 0;
        std::optional<double> duration;
        double rate = 1;
        double volume = 1;
        std::string src;
    };
    std::optional<Media> media; // the media element the player stands for
    std::int64_t seeks = 0;     // seeks so far in the document
};

// The limits every report is held to here too, whatever the script sent.
inline constexpr std::size_t max_media_text = 1000;        // code points of a title, artist or album
inline constexpr std::size_t max_media_url = 4096;         // bytes of an artwork address
inline constexpr std::size_t max_media_artwork = 16;       // artwork entries
inline constexpr std::size_t max_media_report = 1 << 20;   // bytes of a report; a longer one is dropped
inline constexpr std::size_t max_artwork_bytes = 8u << 20; // an artwork image larger than this is not kept

// Reads a report of the page script (JSON); nothing when it is not one.
std::optional<MediaReport> parse_media_report(std::string_view json);

// The artwork the desktop shows: the largest by its `sizes` ("any" counts as the largest), else the last;
// nothing when there is none.
std::optional<MediaArtwork> pick_artwork(const std::vector<MediaArtwork>& artwork);

// The player's state of a report (it must have a player): status from playbackState, else from the media;
// position, length and rate from the position state, else from the media; the actions the page handles,
// and where media plays the engine's default ones. `seeked` is left false.
MediaPlayerState media_player_state(const MediaReport& report, std::string track_id, std::string art_url);

// A file:// URL of an absolute path, each byte outside the unreserved characters and "/" percent-encoded.
std::string file_url(std::string_view path);

// `text` cut to at most `code_points` UTF-8 code points, never inside one.
std::string cut_utf8(std::string_view text, std::size_t code_points);

} // namespace orv::platform::chromium
