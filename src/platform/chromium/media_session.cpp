/*
 * Shows the media player of a window's top document on the desktop and carries the desktop's
 * controls back into the page. The page script's JSON reports arrive at on_report, which picks the
 * artwork, numbers the track and calls publish; publish hands the window system a new state when
 * it differs from the last one sent. Controls go the other way, through control and call_control,
 * to a function object found through DevTools. Replies arrive later, so callbacks check that the
 * session still exists and that the document or artwork they were started for is still current.
 */
#include "platform/chromium/media_session.h"

#include "platform/chromium/engine_environment.h"
#include "platform/chromium/page_feature.h"
#include "platform/chromium/page_resources.h"
#include "support/json_writer.h"
#include "support/random.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace orv::embedded {
extern const std::string_view engine_media_session_js;
} // namespace orv::embedded

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

// The media session's action names, as the page's handlers are set for them.
struct ActionName {
    MediaAction action;
    std::string_view name;
};
// Read in both directions: name_of finds the name to call in the page, and parse_media_report
// finds the action for a name the page reports.
constexpr ActionName action_names[] = {
    {MediaAction::Play, "play"},
    {MediaAction::Pause, "pause"},
    {MediaAction::Stop, "stop"},
    {MediaAction::NextTrack, "nexttrack"},
    {MediaAction::PreviousTrack, "previoustrack"},
    {MediaAction::SeekTo, "seekto"},
    {MediaAction::SeekForward, "seekforward"},
    {MediaAction::SeekBackward, "seekbackward"},
    {MediaAction::SetVolume, "setvolume"},
};

// What the engine does by default with a playing media element, whatever the page handles.
constexpr std::uint32_t media_defaults =
    media_action_bit(MediaAction::Play) | media_action_bit(MediaAction::Pause) |
    media_action_bit(MediaAction::Stop) | media_action_bit(MediaAction::SeekTo) |
    media_action_bit(MediaAction::SeekForward) | media_action_bit(MediaAction::SeekBackward) |
    media_action_bit(MediaAction::SetVolume);

// Empty for an action that is not in the table; control() then ignores the request.
std::string_view name_of(MediaAction action) {
    for (const ActionName& entry : action_names)
        if (entry.action == action)
            return entry.name;
    return {};
}

// Whole numbers are accepted too: 30 is read as 30.0. A missing member or one of another type
// gives nothing, which lets each caller choose its own default.
std::optional<double> finite_member(dom::element object, std::string_view key) {
    double value = 0;
    if (object[key].get_double().get(value) || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string text_member(dom::element object, std::string_view key) {
    return cut_utf8(string_member(object, key), max_media_text);
}

std::int64_t microseconds(double seconds) {
    // Beyond a year of media the number stops meaning anything; it is held there.
    constexpr double most = 366.0 * 24 * 3600;
    // Clamping before the conversion keeps the product below about 3.2e13, well within 64 bits.
    // 1.5 seconds become 1500000, and a negative time becomes 0.
    return static_cast<std::int64_t>(std::llround(std::clamp(seconds, 0.0, most) * 1e6));
}

// The area an artwork's `sizes` names at most ("WxH" tokens, "any" above all); -1 when it names none.
double largest_size(std::string_view sizes) {
    // For "96x96 512x512" the result is 262144, the area of the second token. A token that is
    // malformed is passed over without spoiling the others.
    double largest = -1;
    while (!sizes.empty()) {
        const auto space = sizes.find_first_of(" \t\n\r\f");
        const std::string_view token = sizes.substr(0, space);
        // Two blanks in a row, or one at the start, yield an empty token, which the next check
        // skips.
        sizes = space == std::string_view::npos ? std::string_view() : sizes.substr(space + 1);
        if (token.empty())
            continue;
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "ANY" matches too.
        if (token.size() == 3 && (token[0] | 0x20) == 'a' && (token[1] | 0x20) == 'n' &&
            (token[2] | 0x20) == 'y') {
            largest = HUGE_VAL;
            continue;
        }
        const auto x = token.find_first_of("xX");
        // Leaves out "96", "x96" and "96x", which lack a side. A second x, as in "1x2x3", fails
        // the digit check below.
        if (x == 0 || x == std::string_view::npos || x + 1 == token.size())
            continue;
        double width = 0;
        double height = 0;
        bool digits = true;
        for (std::size_t i = 0; i < token.size(); ++i) {
            if (i == x)
                continue;
            if (token[i] < '0' || token[i] > '9') {
                digits = false;
                break;
            }
            // Digits before the x build the width and those after it the height. As doubles, very
            // long numbers lose precision instead of overflowing an integer.
            double& side = i < x ? width : height;
            side = side * 10 + (token[i] - '0');
        }
        if (digits)
            largest = std::max(largest, width * height);
    }
    return largest;
}

// The media of the window's top document on the desktop.
class MediaSession final : public PageFeature {
  public:
    // Both names are drawn once for each session and stay fixed, because the page script is built
    // with them and call_control later looks for a listener of exactly this control type.
    explicit MediaSession(const PageAccess& access)
        : system_(access.system), window_(access.window), environment_(access.environment),
          page_session_(access.page_session), main_frame_(access.main_frame),
          cache_folder_(access.cache_folder), binding_name_("__orvMedia" + random_hex(8)),
          control_type_("orv-media-" + random_hex(16)) {}

    ~MediaSession() override {
        *alive_ = false;
        withdraw();
    }

    const std::string& binding_name() const override { return binding_name_; }

    std::string page_script() const override {
        return page_script_call(embedded::engine_media_session_js, {binding_name_, control_type_});
    }

    void on_report(std::string_view payload, const Caller& caller) override {
        // Only the top document has the window's player: a frame's media is the frame's own business.
        if (!caller.top_document || payload.size() > max_media_report)
            return;
        auto report = parse_media_report(payload);
        // A report that cannot be parsed leaves the last state standing, unlike a null report,
        // which takes the player away.
        if (!report)
            return;
        if (!report->player) {
            report_.reset();
            withdraw();
            return;
        }
        report_ = std::move(*report);
        const std::optional<MediaArtwork> art =
            report_->has_metadata ? pick_artwork(report_->artwork) : std::nullopt;
        const std::string art_source = art ? art->src : std::string();
        // Comparing addresses keeps repeated reports from loading the same image again. It also
        // means that an image that failed to load is not tried again while the address stays the
        // same.
        if (art_source != art_source_)
            fetch_art(art_source, caller.session_id, caller.frame_id);
        // The track changes with what the desktop shows of it (or, without metadata, with the media's
        // source).
        std::string key =
            report_->title + '\n' + report_->artist + '\n' + report_->album + '\n' + art_source_;
        // Without metadata the texts above are all empty, so two media files would otherwise count
        // as one track.
        if (!report_->has_metadata && report_->media)
            key += '\n' + report_->media->src;
        // The number becomes the track id given to the desktop. Reports that change just the
        // position or status keep the key, and with it the id.
        if (key != track_key_) {
            track_key_ = std::move(key);
            ++track_number_;
        }
        // This does not wait for an image still loading; fetch_art publishes again once its file
        // is there.
        publish();
    }

    void on_page_event(std::string_view method, dom::element params) override {
        if (method == "Page.frameNavigated") {
            dom::element frame;
            // A navigation of a frame inside the page leaves the player alone.
            if (params["frame"].get(frame) || string_member(frame, "id") != main_frame_)
                return;
            forget_document();
        } else if (method == "Inspector.targetCrashed") {
            forget_document();
        }
    }

  private:
    // The top document has gone (another one took its place, or its renderer ended): so has its player.
    void forget_document() {
        // Replies still on their way carry the old number and are dropped when they arrive.
        ++document_;
        report_.reset();
        // The next document counts its seeks from the start, so the old count must not be compared
        // with its first report.
        seeks_ = 0;
        art_source_.clear();
        art_url_.clear();
        // Makes an image still loading for the old document count as outdated.
        ++art_generation_;
        control_object_.clear();
        withdraw();
    }

    // Does nothing when the desktop has no player from here. Clearing sent_ makes the next publish
    // go out whatever its state.
    void withdraw() {
        if (!sent_)
            return;
        sent_.reset();
        system_.set_media_player(window_, std::nullopt, {});
    }

    // Gives the desktop the state of the last report, when it differs from what it has.
    void publish() {
        // An image can finish loading after the page has reported that it has no player.
        if (!report_)
            return;
        MediaPlayerState state = media_player_state(*report_, std::to_string(track_number_), art_url_);
        // A seek shows as a changed count, so it is passed on even when the position lands within
        // the tolerance below.
        state.seeked = report_->seeks != seeks_;
        seeks_ = report_->seeks;
        const auto now = std::chrono::steady_clock::now();
        if (sent_ && !state.seeked && same_but_position(*sent_, state)) {
            // The desktop moves the position on by itself while playing: a position where it would be by now
            // is no news.
            double expected = static_cast<double>(sent_->position_us);
            // Sent at 10 s and playing at rate 1, the position is expected at 13 s three seconds
            // later: a report of 13.4 s is dropped, one of 15 s goes out.
            if (sent_->status == PlaybackStatus::Playing)
                expected += std::chrono::duration<double, std::micro>(now - sent_at_).count() * sent_->rate;
            // In microseconds: one second while playing, a hundredth of a second otherwise, when
            // the position should stand still.
            const double tolerance = state.status == PlaybackStatus::Playing ? 1e6 : 1e4;
            if (std::abs(static_cast<double>(state.position_us) - expected) < tolerance)
                return;
        }
        // Kept before the state is moved away below. A dropped report leaves sent_ and sent_at_
        // untouched, so small deviations are measured against what the desktop was last given and
        // cannot add up unnoticed.
        sent_ = state;
        sent_at_ = now;
        std::weak_ptr<bool> alive = alive_;
        system_.set_media_player(window_, std::move(state), [this, alive](const MediaControl& asked) {
            if (!alive.expired())
                control(asked);
        });
    }

    // Takes copies so that the position and the seek mark can be levelled out and the rest
    // compared with ==.
    static bool same_but_position(MediaPlayerState a, MediaPlayerState b) {
        a.position_us = b.position_us = 0;
        a.seeked = b.seeked = false;
        return a == b;
    }

    // Keeps the artwork at `url` (empty: none) as a file for the desktop. The desktop is given that file,
    // not the page's address: desktops read artwork from files reliably (remote addresses are fetched by
    // whichever program shows the player, or not at all), and an address handed on would tell whoever the
    // desktop lets fetch it what is being listened to, without the page's credentials either. Without a
    // cache folder, or when the image cannot be had, the player has no artwork.
    void fetch_art(const std::string& url, const std::string& session_id, const std::string& frame_id) {
        // The address is recorded at once, since on_report compares it with the next one and uses
        // it in the track key. The old file is dropped so that it is not shown with the new track.
        art_source_ = url;
        art_url_.clear();
        // Raised even when there is no new image to load, so that an earlier load still under way
        // cannot bring back its picture.
        const std::uint64_t generation = ++art_generation_;
        if (url.empty() || !cache_folder_)
            return;
        std::weak_ptr<bool> alive = alive_;
        PageResource resource{session_id, frame_id, url, max_artwork_bytes};
        load_page_resource(
            environment_, std::move(resource), [this, alive, generation](Result<DataUrl> image) {
                // A later artwork (or document) has taken this one's place meanwhile: its result is dropped.
                if (alive.expired() || generation != art_generation_)
                    return;
                if (!image) {
                    std::fprintf(stderr, "The media player's artwork %s could not be loaded: %s\n",
                                 art_source_.c_str(), image.error().message.c_str());
                    return;
                }
                auto kept = keep_image_file(*cache_folder_ + "/artwork", *image);
                if (!kept) {
                    std::fprintf(stderr, "The media player's artwork %s is not kept: %s\n",
                                 art_source_.c_str(), kept.error().message.c_str());
                    return;
                }
                art_url_ = file_url(*kept);
                // The track key holds the image's address and not its file, so this update keeps
                // the track id.
                publish();
            });
    }

    // An action of the desktop's controls, run in the top document by the page script's own function.
    void control(const MediaControl& asked) {
        if (!report_)
            return;
        const std::string_view name = name_of(asked.action);
        if (name.empty())
            return;
        // A value that is not finite would be printed as nan or inf, which JSON does not have.
        const double value = std::isfinite(asked.value) ? asked.value : 0;
        call_control(std::string(name), value, true);
    }

    // Calls the control function through the object id kept from before, or looks it up first when
    // there is none. `retry` allows one fresh lookup after a failed call; the second attempt
    // passes false, so a call that keeps failing ends there.
    void call_control(std::string action, double value, bool retry) {
        std::weak_ptr<bool> alive = alive_;
        // Ties the request to the document it was made for: a control pressed just before a
        // navigation does not act on the next page.
        const std::uint64_t document = document_;
        auto call = [this, alive, document, action, value, retry](const std::string& function) {
            // The object the call runs on is the control function itself, so `this` in the small
            // wrapper is that function, and the wrapper just hands on its two arguments.
            std::string params =
                "{\"objectId\":" + json_string(function) +
                ",\"functionDeclaration\":\"function (action, value) { this(action, value); }\""
                ",\"arguments\":[{\"value\":" +
                json_string(action) + "},{\"value\":";
            char number[40];
            // Seventeen significant digits are enough to read the same double back.
            std::snprintf(number, sizeof number, "%.17g", value);
            params += number;
            // As the user's own act: the page may start playing from it.
            params += "}],\"userGesture\":true,\"silent\":true,\"returnByValue\":true}";
            environment_->send("Runtime.callFunctionOn", std::move(params), page_session_,
                               [this, alive, document, action, value, retry](const Reply& reply) {
                                   // A reply that holds a value means that the call went through,
                                   // and nothing is left to do.
                                   if (alive.expired() || document != document_ || reply)
                                       return;
                                   // The function went with its document's context: found again, once.
                                   control_object_.clear();
                                   if (retry)
                                       call_control(action, value, false);
                               });
        };
        if (!control_object_.empty()) {
            call(control_object_);
            return;
        }
        // The script's function is the listener it added on window for the control type: found through the
        // engine's record of the window's listeners (the window itself is the top-level `this` of the
        // document's main world, which no page can replace), never through anything the page can reach.
        environment_->send("Runtime.evaluate",
                           R"({"expression":"this","objectGroup":"orv-media-session","returnByValue":false})",
                           page_session_, [this, alive, document, call](const Reply& reply) {
                               if (alive.expired() || document != document_ || !reply)
                                   return;
                               dom::element result;
                               if ((*reply)["result"].get(result))
                                   return;
                               const std::string window(string_member(result, "objectId"));
                               if (window.empty())
                                   return;
                               // The second of two queries: the first gave the id of the window
                               // object, this one lists the listeners on it with their handlers as
                               // objects that can be called.
                               environment_->send(
                                   "DOMDebugger.getEventListeners",
                                   "{\"objectId\":" + json_string(window) + "}", page_session_,
                                   [this, alive, document, call](const Reply& reply) {
                                       if (alive.expired() || document != document_ || !reply)
                                           return;
                                       dom::array listeners;
                                       if ((*reply)["listeners"].get_array().get(listeners))
                                           return;
                                       for (dom::element listener : listeners) {
                                           // The page's own listeners are listed too; the random
                                           // type picks out the script's.
                                           if (string_member(listener, "type") != control_type_)
                                               continue;
                                           dom::element handler;
                                           if (listener["handler"].get(handler))
                                               continue;
                                           const std::string function(string_member(handler, "objectId"));
                                           if (function.empty())
                                               continue;
                                           // Kept for later controls, which then skip both
                                           // queries, until a call fails or the document goes.
                                           control_object_ = function;
                                           call(function);
                                           return;
                                       }
                                   });
                           });
    }

    // A reference, used even in the destructor, so the window system must outlive this object.
    WindowSystem& system_;
    WindowId window_;
    std::shared_ptr<Environment> environment_;
    std::string page_session_;
    std::string main_frame_;
    std::optional<std::string> cache_folder_;
    std::string binding_name_;
    std::string control_type_;

    std::uint64_t document_ = 0; // counts the top documents
    // The last report that had a player; nothing when the page has none, and then controls are
    // ignored and nothing is published.
    std::optional<MediaReport> report_;
    // The seek count of the report last handled by publish, whether or not that state was sent.
    std::int64_t seeks_ = 0;
    std::string track_key_;
    std::uint64_t track_number_ = 0;
    std::string art_source_; // the artwork's address; empty: none
    std::string art_url_;    // its file, once kept
    std::uint64_t art_generation_ = 0;
    std::string control_object_; // the script's control function in the top document
    // What the desktop shows now; empty when it has no player from here. sent_at_ has a meaning
    // only while this is set.
    std::optional<MediaPlayerState> sent_;
    std::chrono::steady_clock::time_point sent_at_;
    // The only strong reference. Callbacks hold weak ones, which expire with this object, and they
    // check that before touching any member.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

// Cuts in front of the first byte past the limit that starts a character, so no character is
// split. With a limit of 2, "aéb" is cut to its first three bytes, since é takes two; shorter text
// comes back whole.
std::string cut_utf8(std::string_view text, std::size_t code_points) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
            continue;
        if (count == code_points)
            return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

std::string file_url(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Read as unsigned: a negative char would shift to a negative index into the digits.
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0xf];
        }
    }
    return url;
}

// Has three outcomes: nothing for text that is too long, malformed or neither an object nor null;
// a report without a player for null; a report with one for an object. Inside an object, members
// that are missing or of the wrong type fall back to defaults instead of failing the whole report.
std::optional<MediaReport> parse_media_report(std::string_view json) {
    dom::parser parser;
    dom::element root;
    if (json.size() > max_media_report || parser.parse(json.data(), json.size()).get(root))
        return std::nullopt;
    MediaReport report;
    if (root.is_null())
        return report;
    if (!root.is_object())
        return std::nullopt;
    report.player = true;
    if (dom::element metadata; !root["metadata"].get(metadata) && metadata.is_object()) {
        report.has_metadata = true;
        report.title = text_member(metadata, "title");
        report.artist = text_member(metadata, "artist");
        report.album = text_member(metadata, "album");
        dom::array artwork;
        if (!metadata["artwork"].get_array().get(artwork)) {
            for (dom::element image : artwork) {
                // The limit counts accepted images, so entries skipped below do not use it up.
                if (report.artwork.size() == max_media_artwork)
                    break;
                if (!image.is_object())
                    continue;
                const std::string_view src = string_member(image, "src");
                if (src.empty() || src.size() > max_media_url)
                    continue;
                report.artwork.push_back(
                    {std::string(src), text_member(image, "sizes"), text_member(image, "type")});
            }
        }
    }
    const std::string_view state = string_member(root, "state");
    // Any other text is stored as "none", which lets media_player_state fall back on the media
    // element's own status.
    report.playback_state =
        state == "playing" || state == "paused" ? std::string(state) : std::string("none");
    if (dom::array actions; !root["actions"].get_array().get(actions)) {
        for (dom::element action : actions) {
            std::string_view name;
            if (action.get_string().get(name))
                continue;
            // Unknown names set no bit, and a repeated name sets the same bit again. Volume is
            // left out here: it is offered through media_defaults, when there is a media element
            // to set it on.
            for (const ActionName& entry : action_names)
                if (entry.name == name && entry.action != MediaAction::SetVolume)
                    report.handled |= media_action_bit(entry.action);
        }
    }
    if (dom::element position; !root["position"].get(position) && position.is_object()) {
        MediaReport::Position at;
        at.duration = finite_member(position, "duration");
        // A negative duration is taken as unknown, not as zero, so no length is given and the
        // position is not cut to it.
        if (at.duration && *at.duration < 0)
            at.duration.reset();
        at.position = std::max(0.0, finite_member(position, "position").value_or(0));
        at.rate = finite_member(position, "rate").value_or(1);
        report.position = at;
    }
    if (dom::element media; !root["media"].get(media) && media.is_object()) {
        MediaReport::Media element;
        const std::string_view status = string_member(media, "status");
        element.status = status == "playing"  ? PlaybackStatus::Playing
                         : status == "paused" ? PlaybackStatus::Paused
                                              : PlaybackStatus::Stopped;
        element.position = std::max(0.0, finite_member(media, "position").value_or(0));
        element.duration = finite_member(media, "duration");
        if (element.duration && *element.duration < 0)
            element.duration.reset();
        element.rate = finite_member(media, "rate").value_or(1);
        element.volume = std::clamp(finite_member(media, "volume").value_or(1), 0.0, 1.0);
        const std::string_view src = string_member(media, "src");
        // An overlong address is left empty, but the rest of the media element still counts.
        if (src.size() <= max_media_url)
            element.src = src;
        report.media = std::move(element);
    }
    if (std::int64_t seeks = 0; !root["seeks"].get_int64().get(seeks))
        report.seeks = seeks;
    return report;
}

// Picks the image with the largest stated area. Of "96x96", "512x512" and one without sizes the
// second wins.
std::optional<MediaArtwork> pick_artwork(const std::vector<MediaArtwork>& artwork) {
    if (artwork.empty())
        return std::nullopt;
    // The fallback when no image states a usable size.
    const MediaArtwork* best = &artwork.back();
    double best_size = -1;
    for (const MediaArtwork& image : artwork) {
        const double size = largest_size(image.sizes);
        // Among equals the later one wins, as the last one does when none says its size.
        if (size >= 0 && size >= best_size) {
            best = &image;
            best_size = size;
        }
    }
    return *best;
}

// What the page states through its media session goes before what its media element shows; the
// element fills in where the page says nothing.
MediaPlayerState media_player_state(const MediaReport& report, std::string track_id, std::string art_url) {
    MediaPlayerState state;
    state.track_id = std::move(track_id);
    state.title = report.title;
    if (!report.artist.empty())
        state.artists = {report.artist};
    state.album = report.album;
    state.art_url = std::move(art_url);
    if (report.playback_state == "playing")
        state.status = PlaybackStatus::Playing;
    else if (report.playback_state == "paused")
        state.status = PlaybackStatus::Paused;
    else if (report.media)
        state.status = report.media->status;
    // Position, length and rate come from one source together: a page position without a duration
    // leaves the length unknown, even when the element has one.
    if (report.position) {
        if (report.position->duration)
            state.length_us = microseconds(*report.position->duration);
        state.position_us = microseconds(report.position->position);
        state.rate = report.position->rate;
    } else if (report.media) {
        if (report.media->duration)
            state.length_us = microseconds(*report.media->duration);
        state.position_us = microseconds(report.media->position);
        state.rate = report.media->rate;
    }
    // A position of 65 s in a track of 60 s is given as 60 s.
    if (state.length_us && state.position_us > *state.length_us)
        state.position_us = *state.length_us;
    state.actions = report.handled;
    if (report.media) {
        state.volume = report.media->volume;
        // Added to the page's own actions: a page that handles just nexttrack still offers play,
        // pause, seeking and volume while it has a media element.
        state.actions |= media_defaults;
    }
    return state;
}

// The class is local to this source, so sessions are made through here and used through the
// PageFeature interface.
std::unique_ptr<PageFeature> make_media_session(const PageAccess& access) {
    return std::make_unique<MediaSession>(access);
}

} // namespace orv::platform::chromium
