#include "platform/gtk/media_player.h"

#include "platform/desktop_identity.h"
#include "platform/gtk/settings_portal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace orv::platform::gtk {

namespace {

constexpr const char* bus_name = "org.mpris.MediaPlayer2.com.orvendale.music";
constexpr const char* object_path = "/org/mpris/MediaPlayer2";
constexpr const char* root_interface = "org.mpris.MediaPlayer2";
constexpr const char* player_interface = "org.mpris.MediaPlayer2.Player";
constexpr const char* no_track = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* track_prefix = "/com/orvendale/music/track/";

// The two interfaces the desktop's media controls read; GDBus answers Properties, Introspectable and
// Peer itself from this description.
constexpr const char* introspection_xml = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="CanSetFullscreen" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

GVariant* empty_strings() {
    return g_variant_new_strv(nullptr, 0);
}

// The root interface: what the desktop shows of the application itself.
GVariant* root_property(std::string_view name) {
    if (name == "Identity")
        return g_variant_new_string(app_display_name);
    if (name == "DesktopEntry")
        return g_variant_new_string(app_desktop_id);
    if (name == "CanQuit" || name == "CanRaise")
        return g_variant_new_boolean(TRUE);
    if (name == "CanSetFullscreen" || name == "HasTrackList")
        return g_variant_new_boolean(FALSE);
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes")
        return empty_strings();
    return nullptr;
}

bool answers(const MediaPlayerState& state, MediaAction action) {
    return (state.actions & media_action_bit(action)) != 0;
}

bool can_seek(const MediaPlayerState& state) {
    return answers(state, MediaAction::SeekTo) || answers(state, MediaAction::SeekForward) ||
           answers(state, MediaAction::SeekBackward);
}

// The track as an object path: the page's id with every byte outside [A-Za-z0-9] written as _XX (an
// underscore included), so that two ids never share a path and every path is a valid one.
std::string track_path(const MediaPlayerState& state) {
    if (state.track_id.empty())
        return no_track;
    static constexpr char hex[] = "0123456789abcdef";
    std::string path = track_prefix;
    for (unsigned char c : state.track_id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) {
            path += static_cast<char>(c);
        } else {
            path += '_';
            path += hex[c >> 4];
            path += hex[c & 0xf];
        }
    }
    return path;
}

GVariant* metadata(const MediaPlayerState& state) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                          g_variant_new_object_path(track_path(state).c_str()));
    if (state.length_us)
        g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(*state.length_us));
    if (!state.title.empty())
        g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(state.title.c_str()));
    if (!state.artists.empty()) {
        GVariantBuilder artists;
        g_variant_builder_init(&artists, G_VARIANT_TYPE_STRING_ARRAY);
        for (const std::string& artist : state.artists)
            g_variant_builder_add(&artists, "s", artist.c_str());
        g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_builder_end(&artists));
    }
    if (!state.album.empty())
        g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string(state.album.c_str()));
    if (!state.art_url.empty())
        g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(state.art_url.c_str()));
    return g_variant_builder_end(&builder);
}

// A rate the desktop may show: never zero or below (the page reports its playback rate, which the media
// element keeps above zero while it plays).
double shown_rate(const MediaPlayerState& state) {
    return state.rate > 0 ? state.rate : 1.0;
}

const char* status_name(PlaybackStatus status) {
    switch (status) {
    case PlaybackStatus::Playing:
        return "Playing";
    case PlaybackStatus::Paused:
        return "Paused";
    case PlaybackStatus::Stopped:
        break;
    }
    return "Stopped";
}

// The player's properties that follow its state, one entry each: PropertiesChanged carries those whose
// value differs between two states. Position is not among them: it moves by itself while playing, and
// readers ask for it (Seeked tells them of jumps).
struct StateProperty {
    const char* name;
    GVariant* (*value)(const MediaPlayerState&); // null: the property has no value in this state
};
constexpr StateProperty state_properties[] = {
    {"PlaybackStatus", [](const MediaPlayerState& s) { return g_variant_new_string(status_name(s.status)); }},
    {"Rate", [](const MediaPlayerState& s) { return g_variant_new_double(shown_rate(s)); }},
    // The range holds the page's own rate: the desktop offers no rate of its own to choose.
    {"MinimumRate",
     [](const MediaPlayerState& s) { return g_variant_new_double(std::min(1.0, shown_rate(s))); }},
    {"MaximumRate",
     [](const MediaPlayerState& s) { return g_variant_new_double(std::max(1.0, shown_rate(s))); }},
    {"Metadata", metadata},
    {"Volume",
     [](const MediaPlayerState& s) {
         return s.volume ? g_variant_new_double(std::clamp(*s.volume, 0.0, 1.0)) : nullptr;
     }},
    {"CanGoNext",
     [](const MediaPlayerState& s) { return g_variant_new_boolean(answers(s, MediaAction::NextTrack)); }},
    {"CanGoPrevious",
     [](const MediaPlayerState& s) { return g_variant_new_boolean(answers(s, MediaAction::PreviousTrack)); }},
    {"CanPlay",
     [](const MediaPlayerState& s) { return g_variant_new_boolean(answers(s, MediaAction::Play)); }},
    {"CanPause",
     [](const MediaPlayerState& s) { return g_variant_new_boolean(answers(s, MediaAction::Pause)); }},
    {"CanSeek", [](const MediaPlayerState& s) { return g_variant_new_boolean(can_seek(s)); }},
};

// Where playback is now: the state's position, moved on at its rate for the time it has been playing
// since the state came, within the track.
std::int64_t position_now(const MediaPlayerState& state, std::int64_t received_us) {
    double position = static_cast<double>(state.position_us);
    if (state.status == PlaybackStatus::Playing)
        position += static_cast<double>(g_get_monotonic_time() - received_us) * shown_rate(state);
    auto now = static_cast<std::int64_t>(std::llround(std::max(position, 0.0)));
    if (state.length_us && *state.length_us > 0)
        now = std::min(now, *state.length_us);
    return now;
}

double seconds(std::int64_t us) {
    return static_cast<double>(us) / 1e6;
}

MediaPlayerService* service_of(gpointer data) {
    return static_cast<MediaPlayerService*>(data);
}

const GDBusInterfaceVTable vtable = {
    [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
       GVariant* parameters, GDBusMethodInvocation* invocation,
       gpointer data) { service_of(data)->did_call(interface, method, parameters, invocation); },
    [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
       GError** error, gpointer data) { return service_of(data)->property(interface, name, error); },
    [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
       GVariant* value, GError** error,
       gpointer data) { return service_of(data)->set_property(interface, name, value, error); },
    {},
};

} // namespace

MediaPlayerService::MediaPlayerService(Desktop desktop)
    : desktop_(std::move(desktop)), node_(g_dbus_node_info_new_for_xml(introspection_xml, nullptr)) {}

MediaPlayerService::~MediaPlayerService() {
    release_name();
    if (bus_ != nullptr)
        g_object_unref(bus_);
    if (node_ != nullptr)
        g_dbus_node_info_unref(node_);
}

// The desktop shows one player for the application. Of several windows with a player it shows the one that
// set a state most recently and still has one, and its controls go to that window's handler: the window the
// user last started, paused or moved the media of. A window whose player ends hands the desktop back to the
// one before it.
const MediaPlayerService::Player* MediaPlayerService::shown() const {
    const Player* latest = nullptr;
    for (const auto& [id, player] : players_)
        if (latest == nullptr || player.serial > latest->serial)
            latest = &player;
    return latest;
}

std::optional<WindowId> MediaPlayerService::shown_window() const {
    const Player* player = shown();
    for (const auto& [id, candidate] : players_)
        if (&candidate == player)
            return id;
    return std::nullopt;
}

void MediaPlayerService::set(WindowId id, std::optional<MediaPlayerState> state,
                             MediaControlHandler on_control) {
    std::optional<MediaPlayerState> before;
    if (const Player* player = shown())
        before = player->state;
    bool seeked = false;
    if (!state) {
        players_.erase(id);
    } else {
        Player& player = players_[id];
        seeked = state->seeked;
        player.state = std::move(*state);
        player.on_control = std::move(on_control);
        player.received_us = g_get_monotonic_time();
        player.serial = ++next_serial_;
    }
    publish(std::move(before), seeked);
}

void MediaPlayerService::window_gone(WindowId id) {
    if (players_.contains(id))
        set(id, std::nullopt, nullptr);
}

void MediaPlayerService::publish(std::optional<MediaPlayerState> before, bool seeked) {
    const Player* after = shown();
    if (after == nullptr) {
        release_name();
        return;
    }
    if (owner_id_ == 0) {
        // Readers of a new player ask for everything: nothing to tell them of changes.
        own_name();
        return;
    }
    if (before)
        emit_changes(*before, after->state);
    if (seeked)
        emit_seeked(*after);
}

void MediaPlayerService::own_name() {
    if (!bus_asked_) {
        // Asked once: without a session bus there is no player, and nothing to say about it per update.
        // The check does not start a bus for the display (GLib's autolaunch) where the session has none.
        bus_asked_ = true;
        bus_ = reachable_session_bus();
    }
    if (bus_ == nullptr || node_ == nullptr)
        return;
    // The object is there before the name is: a desktop that sees the name appear reads it at once.
    for (int i = 0; i < 2; ++i)
        objects_[i] = g_dbus_connection_register_object(bus_, object_path, node_->interfaces[i], &vtable,
                                                        this, nullptr, nullptr);
    // Asked for without waiting; while another process holds the name this one queues for it.
    owner_id_ = g_bus_own_name_on_connection(bus_, bus_name, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                             nullptr, nullptr);
}

void MediaPlayerService::release_name() {
    if (owner_id_ != 0) {
        g_bus_unown_name(owner_id_);
        owner_id_ = 0;
    }
    for (guint& object : objects_) {
        if (object != 0)
            g_dbus_connection_unregister_object(bus_, object);
        object = 0;
    }
}

void MediaPlayerService::emit_changes(const MediaPlayerState& before, const MediaPlayerState& after) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    GVariantBuilder invalidated;
    g_variant_builder_init(&invalidated, G_VARIANT_TYPE_STRING_ARRAY);
    bool any = false;
    for (const StateProperty& property : state_properties) {
        GVariant* old_value = property.value(before);
        GVariant* new_value = property.value(after);
        if (old_value != nullptr)
            g_variant_ref_sink(old_value);
        if (new_value != nullptr)
            g_variant_ref_sink(new_value);
        const bool same = old_value == nullptr
                              ? new_value == nullptr
                              : new_value != nullptr && g_variant_equal(old_value, new_value);
        if (!same) {
            any = true;
            if (new_value != nullptr)
                g_variant_builder_add(&changed, "{sv}", property.name, new_value);
            else
                g_variant_builder_add(&invalidated, "s", property.name); // no value any more (Volume)
        }
        if (old_value != nullptr)
            g_variant_unref(old_value);
        if (new_value != nullptr)
            g_variant_unref(new_value);
    }
    if (!any) {
        g_variant_builder_clear(&changed);
        g_variant_builder_clear(&invalidated);
        return;
    }
    g_dbus_connection_emit_signal(
        bus_, nullptr, object_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", player_interface, &changed, &invalidated), nullptr);
}

void MediaPlayerService::emit_seeked(const Player& player) {
    g_dbus_connection_emit_signal(bus_, nullptr, object_path, player_interface, "Seeked",
                                  g_variant_new("(x)", position_now(player.state, player.received_us)),
                                  nullptr);
}

GVariant* MediaPlayerService::property(const gchar* interface, const gchar* name, GError** error) {
    const std::string_view property_name = name;
    GVariant* value = nullptr;
    if (std::string_view(interface) == root_interface) {
        value = root_property(property_name);
    } else if (const Player* player = shown()) {
        if (property_name == "Position") {
            value = g_variant_new_int64(position_now(player->state, player->received_us));
        } else if (property_name == "CanControl") {
            value = g_variant_new_boolean(TRUE);
        } else {
            for (const StateProperty& entry : state_properties)
                if (property_name == entry.name)
                    value = entry.value(player->state);
        }
    }
    // GetAll leaves out a property without a value (no error asked for); Get answers with the error.
    if (value == nullptr && error != nullptr)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "the player has no %s now", name);
    return value;
}

gboolean MediaPlayerService::set_property(const gchar*, const gchar* name, GVariant* value, GError**) {
    const std::optional<WindowId> id = shown_window();
    if (!id)
        return TRUE;
    const std::string_view property_name = name;
    if (property_name == "Volume") {
        // A volume below zero is silence; the page's media go no louder than their full volume.
        act(*id, MediaAction::SetVolume, std::clamp(g_variant_get_double(value), 0.0, 1.0));
    } else if (property_name == "Rate" && g_variant_get_double(value) == 0.0) {
        // The one rate the desktop may ask for besides the page's own: zero, which pauses.
        act(*id, MediaAction::Pause);
    }
    // The new value is shown once the page's state says so.
    return TRUE;
}

void MediaPlayerService::did_call(const gchar* interface, const gchar* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation) {
    const std::string_view name = method;
    const std::optional<WindowId> id = shown_window();
    if (name == "OpenUri") {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                              "Orvendale Music opens no addresses");
        return;
    }
    // Answered first: what a method does may end the window (Quit) or set its player again.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (!id)
        return;
    if (std::string_view(interface) == root_interface) {
        if (name == "Raise" && desktop_.raise)
            desktop_.raise(*id);
        else if (name == "Quit" && desktop_.close)
            desktop_.close(*id);
        return;
    }
    if (name == "Play") {
        act(*id, MediaAction::Play);
    } else if (name == "Pause") {
        act(*id, MediaAction::Pause);
    } else if (name == "PlayPause") {
        play_pause(*id);
    } else if (name == "Stop") {
        act(*id, MediaAction::Stop);
    } else if (name == "Next") {
        act(*id, MediaAction::NextTrack);
    } else if (name == "Previous") {
        act(*id, MediaAction::PreviousTrack);
    } else if (name == "Seek") {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        seek_by(*id, offset);
    } else if (name == "SetPosition") {
        const gchar* track = nullptr;
        gint64 position = 0;
        g_variant_get(parameters, "(&ox)", &track, &position);
        seek_to(*id, track, position);
    }
}

void MediaPlayerService::press_key(WindowId id, MediaKey key) {
    if (!players_.contains(id))
        return;
    switch (key) {
    case MediaKey::Play:
        play_pause(id);
        break;
    case MediaKey::Pause:
        act(id, MediaAction::Pause);
        break;
    case MediaKey::Stop:
        act(id, MediaAction::Stop);
        break;
    case MediaKey::Next:
        act(id, MediaAction::NextTrack);
        break;
    case MediaKey::Previous:
        act(id, MediaAction::PreviousTrack);
        break;
    }
}

void MediaPlayerService::act(WindowId id, MediaAction action, double value) {
    auto found = players_.find(id);
    if (found == players_.end() || !answers(found->second.state, action) || !found->second.on_control)
        return;
    const MediaControlHandler handler = found->second.on_control;
    handler(MediaControl{action, value});
}

void MediaPlayerService::play_pause(WindowId id) {
    auto found = players_.find(id);
    if (found == players_.end())
        return;
    act(id, found->second.state.status == PlaybackStatus::Playing ? MediaAction::Pause : MediaAction::Play);
}

void MediaPlayerService::seek_by(WindowId id, std::int64_t offset_us) {
    auto found = players_.find(id);
    if (found == players_.end() || offset_us == 0)
        return;
    const MediaPlayerState& state = found->second.state;
    const MediaAction step = offset_us > 0 ? MediaAction::SeekForward : MediaAction::SeekBackward;
    if (answers(state, step)) {
        // The offset as it came (a zero would be the page's default step: never asked for here).
        act(id, step, seconds(offset_us > 0 ? offset_us : -offset_us));
        return;
    }
    if (!answers(state, MediaAction::SeekTo))
        return;
    const std::int64_t target =
        std::max<std::int64_t>(position_now(state, found->second.received_us) + offset_us, 0);
    if (state.length_us && target > *state.length_us) {
        // Past the track's end is the next track, where there is one.
        if (answers(state, MediaAction::NextTrack))
            act(id, MediaAction::NextTrack);
        else
            act(id, MediaAction::SeekTo, seconds(*state.length_us));
        return;
    }
    act(id, MediaAction::SeekTo, seconds(target));
}

void MediaPlayerService::seek_to(WindowId id, const gchar* track, std::int64_t position_us) {
    auto found = players_.find(id);
    if (found == players_.end())
        return;
    const MediaPlayerState& state = found->second.state;
    // A position for another track (the one before a change the caller had not seen yet), or outside this
    // one, is ignored.
    if (track_path(state) != track || position_us < 0 || (state.length_us && position_us > *state.length_us))
        return;
    if (answers(state, MediaAction::SeekTo)) {
        act(id, MediaAction::SeekTo, seconds(position_us));
        return;
    }
    seek_by(id, position_us - position_now(state, found->second.received_us));
}

} // namespace orv::platform::gtk
