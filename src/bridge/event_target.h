#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/invoke.h"

namespace orv {

// To whom an event is addressed, and for a listener whom it wants to hear. The labelled kinds carry a window
// or web view label. JSON form: {"kind":"Window","label":"main"}, "kind" first and "label" second.
struct EventTarget {
    enum class Kind : std::uint8_t { Any, AnyLabel, App, Window, Webview, WebviewWindow };

    Kind kind = Kind::Any;
    std::string label; // empty for Any and App

    static EventTarget any() { return {}; }
    static EventTarget app() { return {Kind::App, {}}; }
    static EventTarget labelled(Kind kind, std::string label) { return {kind, std::move(label)}; }

    bool has_label() const { return kind != Kind::Any && kind != Kind::App; }
    std::string to_json() const;
    bool operator==(const EventTarget&) const = default;
};

std::string_view event_target_kind_name(EventTarget::Kind kind);

// Letters and digits of any script, "-", "/", ":" and "_"; the empty name is valid.
bool is_valid_event_name(std::string_view name);

inline constexpr std::string_view event_name_rule_text =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// An `event` argument: a string that follows the event-name rule.
struct EventName {
    std::string value;
};

// A channel argument: the text "__CHANNEL__:" and a callback id.
inline constexpr std::string_view channel_reference_prefix = "__CHANNEL__:";
struct ChannelReference {
    CallbackId callback = 0;
};

} // namespace orv
