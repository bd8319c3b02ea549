// Channel and event-target binding: the arguments of the event commands (an event name, a target, a
// handler id, a payload) and of a command that hands over a channel, then the scripts and filters built
// from them.
//
// Input: a JSON payload as the event commands receive it, for example
// {"event":"a:b","target":{"kind":"Window","label":"main"},"handler":3,"payload":{},"onEvent":"__CHANNEL__:4"}.
// What binds must be safe to put in a script (an event name goes between single quotes, so it may hold
// no quote, backslash or line break), a target must read back from its own JSON, emission filters must
// select what their table says, and a channel message must reach the page inline or parked, never lost.

#include "fuzz_check.h"

#include "bridge/args.h"
#include "bridge/channel_queue.h"
#include "bridge/event_target.h"
#include "bridge/events.h"
#include "bridge/page_channel.h"
#include "bridge/reply.h"

#include <string>
#include <vector>

using namespace orv;

namespace {

using Kind = EventTarget::Kind;

void check_name_is_script_safe(std::string_view name) {
    ORV_FUZZ_CHECK(name.find_first_of("'\\\"\n\r") == std::string_view::npos);
    ORV_FUZZ_CHECK(name.find("\xE2\x80\xA8") == std::string_view::npos); // U+2028
    ORV_FUZZ_CHECK(name.find("\xE2\x80\xA9") == std::string_view::npos); // U+2029
}

void check_target(const EventTarget& target) {
    ORV_FUZZ_CHECK(target.has_label() || target.label.empty());
    ArgumentBinder again("emit_to", InvokePayload::from_json("{\"target\":" + target.to_json() + "}"));
    auto bound = again.required<EventTarget>("target");
    ORV_FUZZ_CHECK(bound && *bound == target);

    // The filter of an emission to this target against listeners of every kind, with its label and another.
    const TargetFilter filter = filter_for_target(target);
    const std::string other = target.label + "x";
    for (Kind kind : {Kind::Any, Kind::AnyLabel, Kind::App, Kind::Window, Kind::Webview, Kind::WebviewWindow}) {
        for (const std::string& label : {target.label, other}) {
            EventTarget listener{kind, EventTarget{kind, {}}.has_label() ? label : std::string()};
            if (!filter) {
                ORV_FUZZ_CHECK(target.kind == Kind::Any);
                continue;
            }
            const bool selected = filter(listener);
            bool expected = false;
            switch (target.kind) {
            case Kind::Any:
                break;
            case Kind::App:
                expected = kind == Kind::App;
                break;
            case Kind::AnyLabel:
                expected = listener.has_label() && listener.label == target.label;
                break;
            default:
                expected = (kind == Kind::AnyLabel || kind == target.kind) && listener.label == target.label;
            }
            ORV_FUZZ_CHECK(selected == expected);
        }
    }
    if (target.has_label()) {
        const EventTarget window{Kind::Window, target.label};
        const EventTarget webview{Kind::Webview, target.label};
        const EventTarget both{Kind::WebviewWindow, target.label};
        ORV_FUZZ_CHECK(filter_from_window(target.label)(window) && filter_from_window(target.label)(both));
        ORV_FUZZ_CHECK(!filter_from_window(target.label)(webview));
        ORV_FUZZ_CHECK(filter_from_webview(target.label)(webview) && filter_from_webview(target.label)(both));
        ORV_FUZZ_CHECK(!filter_from_webview(target.label)(window));
    }
}

void check_channel_message(CallbackId callback, const std::string& payload_json) {
    ChannelDataQueue queue;
    const DataOwner owner{"main", "http://fenra.localhost", 1};
    const std::string script = channel_message_script(queue, callback, 7, InvokePayload::from_json(payload_json), owner);
    const std::string prefix = "window.__FENRA_INTERNALS__.runCallback(" + std::to_string(callback);
    if (queue.size() == 0) {
        ORV_FUZZ_CHECK(script.starts_with(prefix));
        ORV_FUZZ_CHECK(script.find(payload_json) != std::string::npos);
    } else {
        // Parked: it waits for its owner alone, and leaves the queue once taken.
        ORV_FUZZ_CHECK(queue.size() == 1);
        ORV_FUZZ_CHECK(payload_json.size() >= inline_json_limit);
        ORV_FUZZ_CHECK(script.find(payload_json) == std::string::npos);
    }
    const std::string end = channel_end_script(callback, 8);
    ORV_FUZZ_CHECK(end.starts_with(prefix));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InvokePayload payload = InvokePayload::from_json(std::string(fuzz::text_of(data, size)));
    ArgumentBinder args("listen", payload);

    auto event = args.required<EventName>("event");
    if (event) {
        check_name_is_script_safe(event->value);
        ORV_FUZZ_CHECK(is_valid_event_name(event->value));
    }
    auto target = args.required<EventTarget>("target");
    if (target)
        check_target(*target);
    auto handler = args.required<std::uint32_t>("handler");
    auto json = args.optional<JsonText>("payload");
    const std::string payload_json = json && *json ? (*json)->text : "null";

    if (event && target && handler) {
        const std::string script = listen_script(event->value, 5, *target, *handler);
        ORV_FUZZ_CHECK(script.find(target->to_json()) != std::string::npos);
        const std::string emitted = emit_script(event->value, payload_json, {1, 2});
        ORV_FUZZ_CHECK(emitted.find("event: '" + event->value + "', payload: " + payload_json) != std::string::npos);
    }

    auto channel = args.required<ChannelReference>("onEvent");
    if (channel)
        check_channel_message(channel->callback, payload_json);
    else
        ORV_FUZZ_CHECK(channel.error().message.starts_with("invalid args `onEvent` for command `listen`"));
    return 0;
}
