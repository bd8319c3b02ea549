/*
 * Turns the text a page posts into a routed call. IpcMessageHandler::handle parses the text, adds
 * the origin taken from the posting document's URL, builds the reply path and hands everything to
 * the router; on a fault it writes to the page's console and stops. parse_posted_message sorts an
 * object or a six-element array into the same six slots, so read_fields treats both forms alike
 * and the first fault ends the parse.
 */
#include "bridge/ipc_message.h"

#include "bridge/json_value_text.h"
#include "bridge/reply.h"
#include "support/json_writer.h"

#include <simdjson.h>

namespace orv {

namespace dom = simdjson::dom;

namespace {

std::unexpected<Error> mismatch(std::string_view field, dom::element value, std::string_view expected) {
    return fail("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected) + " for field `" +
                std::string(field) + "`");
}

// Returns a copy, because the view points into the parser's memory, which goes away when
// parse_posted_message returns.
Result<std::string> read_string(std::string_view field, dom::element value) {
    std::string_view text;
    if (value.get_string().get(text))
        return mismatch(field, value, "a string");
    return std::string(text);
}

// Whole numbers out of range, such as -1 or 4294967296, are reported as an invalid value; 1.5 or a
// string is reported as an invalid type.
Result<CallbackId> read_id(std::string_view field, dom::element value) {
    std::uint64_t id = 0;
    if (value.get_uint64().get(id) || id > 0xFFFFFFFFu) {
        if (value.is_int64() || value.is_uint64())
            return fail("invalid value: " + describe_json_value(value) + ", expected u32 for field `" +
                        std::string(field) + "`");
        return mismatch(field, value, "u32");
    }
    return static_cast<CallbackId>(id);
}

// `options`: absent or null, or an object with optional `headers` (names to text values) and optional
// `customProtocolIpcBlocked` (boolean); null members count as absent.
Result<void> read_options(dom::element value, PostedCall& call) {
    if (value.is_null())
        return {};
    dom::object options;
    if (value.get_object().get(options))
        return mismatch("options", value, "an object");
    dom::element headers;
    // simdjson's get returns an error code that is zero on success, so `!` here means the member
    // was found.
    if (!options.at_key("headers").get(headers) && !headers.is_null()) {
        dom::object map;
        if (headers.get_object().get(map))
            return mismatch("headers", headers, "a map");
        for (dom::key_value_pair header : map) {
            auto text = read_string(header.key, header.value);
            if (!text)
                return std::unexpected(std::move(text.error()));
            call.message.headers.push_back({std::string(header.key), std::move(*text)});
        }
    }
    dom::element blocked;
    if (!options.at_key("customProtocolIpcBlocked").get(blocked) && !blocked.is_null()) {
        bool flag = false;
        if (blocked.get_bool().get(flag))
            return mismatch("customProtocolIpcBlocked", blocked, "a boolean");
        call.custom_protocol_ipc_blocked = flag;
    }
    return {};
}

// The order is part of the format: array messages list their values in it, and read_fields
// addresses the slots by these positions.
constexpr std::string_view field_names[] = {"cmd",     "callback", "error",
                                            "payload", "options",  "__FENRA_INVOKE_KEY__"};

// Reads the six values, in field order; an absent `options` is given as nothing.
Result<PostedCall> read_fields(const std::optional<dom::element> (&fields)[6]) {
    // Slot 4, `options`, is the only one that may be empty. A null still fills a slot, so it does
    // not count as missing.
    for (std::size_t i = 0; i < 6; ++i) {
        if (!fields[i] && i != 4)
            return fail("missing field `" + std::string(field_names[i]) + "`");
    }
    PostedCall call;
    auto command = read_string("cmd", *fields[0]);
    if (!command)
        return std::unexpected(std::move(command.error()));
    call.message.command = std::move(*command);
    auto callback = read_id("callback", *fields[1]);
    if (!callback)
        return std::unexpected(std::move(callback.error()));
    call.message.callback = *callback;
    auto error = read_id("error", *fields[2]);
    if (!error)
        return std::unexpected(std::move(error.error()));
    call.message.error = *error;
    // The payload may be JSON of any type and is not checked here. minify writes it out as new
    // text, independent of the parser.
    call.message.payload = InvokePayload::from_json(simdjson::minify(*fields[3]));
    if (fields[4]) {
        if (auto options = read_options(*fields[4], call); !options)
            return std::unexpected(std::move(options.error()));
    }
    auto key = read_string("__FENRA_INVOKE_KEY__", *fields[5]);
    if (!key)
        return std::unexpected(std::move(key.error()));
    call.message.invoke_key = std::move(*key);
    return call;
}

} // namespace

Result<PostedCall> parse_posted_message(std::string_view text) {
    dom::parser parser;
    dom::element root;
    // simdjson may read some bytes past the end of its input, so the text is copied into a buffer
    // with that padding.
    const simdjson::padded_string padded(text);
    if (auto fault = parser.parse(padded).get(root))
        return fail(simdjson::error_message(fault));

    std::optional<dom::element> fields[6];
    if (dom::object object; !root.get_object().get(object)) {
        for (std::size_t i = 0; i < 6; ++i) {
            dom::element member;
            // Members with other names are ignored, and a name not found leaves its slot empty for
            // read_fields to judge.
            if (!object.at_key(field_names[i]).get(member))
                fields[i] = member;
        }
    } else if (dom::array array; !root.get_array().get(array)) {
        // The loop below writes to `fields` without a bounds check, so the length must be exactly
        // six before it starts.
        if (array.size() != 6)
            return fail("invalid length " + std::to_string(array.size()) +
                        ", expected an array of 6 elements");
        std::size_t i = 0;
        for (dom::element element : array)
            fields[i++] = element;
    } else {
        return fail("invalid type: " + describe_json_value(root) + ", expected an object or an array of 6 elements");
    }
    return read_fields(fields);
}

void IpcMessageHandler::handle(const std::string& webview_label, const std::string& source_url,
                               const std::string& text) {
    if (!host_.has_webview(webview_label))
        return;
    auto call = parse_posted_message(text);
    if (!call) {
        // Without a parsed call there are no callback ids to answer, so the fault can only be
        // shown in the console. json_string quotes and escapes the message for use in the script.
        host_.run_script(webview_label,
                         "console.error(" + json_string("JSON error: " + call.error().message) + ")");
        return;
    }
    // A call needs an origin to be classified; a document whose URL does not parse cannot make one.
    auto origin = parse_url(source_url);
    if (!origin) {
        host_.run_script(webview_label,
                         "console.error(" +
                             json_string("IPC message dropped: the posting document has no URL") + ")");
        return;
    }
    call->message.origin = std::move(*origin);
    // Label, origin and document id are gathered before the message is moved into the router. The
    // document id falls back to 0 when the host has none for this web view.
    DataOwner owner{webview_label, call->message.origin.origin(), host_.document_id(webview_label).value_or(0)};
    MessageReplyPath path{std::move(owner), call->message.callback, call->message.error,
                          channel_delivery_allowed(call->message.command, call->custom_protocol_ipc_blocked)};
    router_.route(std::move(call->message), webview_label, message_responder(host_, queue_, std::move(path)));
}

std::function<void(const std::string&, const std::string&, const std::string&)>
IpcMessageHandler::page_message_handler() {
    // The returned function holds `this`, so the handler must outlive it.
    return [this](const std::string& label, const std::string& source_url, const std::string& text) {
        handle(label, source_url, text);
    };
}

} // namespace orv
