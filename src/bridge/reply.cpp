/*
 * Turns the reply of a command into what the page receives, by one of two routes. The scheme route
 * builds an HTTP response whose header tells success from error. The message route builds a script
 * that runs a page callback, with the value written into the script or, if it is large and
 * channels are allowed, parked in the queue for the page to fetch.
 */
#include "bridge/reply.h"

#include "bridge/shell_builder.h"

#include <charconv>

namespace orv {

namespace {

constexpr std::string_view run_callback_prefix = "window.__FENRA_INTERNALS__.runCallback(";

// Engines refuse string literals of 2^30 - 2 characters or more, so larger values stay object literals.
constexpr std::size_t max_js_string_length = (std::size_t{1} << 30) - 2;

std::vector<std::uint8_t> to_bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void append_decimal(std::string& out, std::uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

bool begins_object_or_array(std::string_view json) {
    // Only the first character counts, so text with leading white space is not taken for an object
    // or array.
    return json.starts_with('{') || json.starts_with('[');
}

// The length of the single-quoted copy that js_json_parse_expression writes, quotes included.
std::size_t quoted_copy_length(std::string_view json) {
    // Two for the quotes, then one more for each backslash or single quote that needs escaping:
    // {"a":"it's"} has 12 characters and gives 15.
    std::size_t length = json.size() + 2;
    for (char c : json) {
        if (c == '\\' || c == '\'')
            ++length;
    }
    return length;
}

} // namespace

void add_ipc_cors_headers(std::vector<HttpHeader>& headers) {
    headers.push_back({"Access-Control-Allow-Origin", "*"});
    // Browsers hide custom headers from cross-origin scripts unless they are listed here; without
    // it the page could not read the outcome.
    headers.push_back({"Access-Control-Expose-Headers", "Fenra-Response"});
}

SchemeResponse scheme_reply_response(const InvokeReply& reply) {
    SchemeResponse response;
    // The status stays 200 for failed commands as well; Fenra-Response alone tells the page which
    // callback outcome applies.
    response.status = 200;
    if (!reply.ok) {
        response.headers.push_back({"Fenra-Response", "error"});
        response.headers.push_back({"Content-Type", "application/json"});
        response.body = to_bytes(reply.error_json);
    } else if (reply.body.is_raw()) {
        response.headers.push_back({"Fenra-Response", "ok"});
        response.headers.push_back({"Content-Type", "application/octet-stream"});
        response.body = reply.body.raw;
    } else {
        response.headers.push_back({"Fenra-Response", "ok"});
        response.headers.push_back({"Content-Type", "application/json"});
        response.body = to_bytes(reply.body.json);
    }
    add_ipc_cors_headers(response.headers);
    return response;
}

Responder scheme_responder(SchemeResponder respond) {
    return Responder([respond = std::move(respond)](InvokeReply reply) {
        // With an empty respond function the reply is dropped, as calling it would throw.
        if (respond)
            respond(scheme_reply_response(reply));
    });
}

std::string json_byte_array(std::span<const std::uint8_t> bytes) {
    std::string out;
    // A byte takes at most three digits and a comma, and the brackets take two: bytes 1 and 255
    // reserve 10 and write [1,255], which is 7.
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            out += ',';
        append_decimal(out, bytes[i]);
    }
    out += ']';
    return out;
}

std::string callback_script(CallbackId id, std::string_view value_json) {
    std::string script(run_callback_prefix);
    append_decimal(script, id);
    script += ", ";
    // The cheap tests come first, since measuring the quoted copy scans the whole text. Anything
    // that fails a test is pasted as a literal, so the value must be complete JSON.
    if (value_json.size() > json_parse_threshold && begins_object_or_array(value_json) &&
        quoted_copy_length(value_json) < max_js_string_length)
        script += js_json_parse_expression(value_json);
    else
        script += value_json;
    script += ')';
    return script;
}

std::string channel_fetch_script(CallbackId id, std::uint32_t data_id, std::string_view delivered) {
    std::string script = "window.__FENRA_INTERNALS__.invoke(";
    script += json_string(channel_fetch_command);
    script += ", null, { headers: { ";
    script += json_string(channel_id_header);
    script += ": ";
    std::string id_text;
    append_decimal(id_text, data_id);
    // The id is sent as a quoted string because it is a header value.
    script += json_string(id_text);
    // The delivered text becomes the callback's second argument and can refer to response. A
    // failed fetch is only logged, and the callback does not run.
    script += " } }).then((response) => ";
    script += run_callback_prefix;
    append_decimal(script, id);
    script += ", ";
    script += delivered;
    script += ")).catch(console.error)";
    return script;
}

std::string one_shot_channel_script(ChannelDataQueue& queue, CallbackId id, InvokePayload body, DataOwner owner) {
    if (body.is_raw() && body.raw.size() < inline_raw_limit) {
        std::string script(run_callback_prefix);
        append_decimal(script, id);
        script += ", new Uint8Array(";
        script += json_byte_array(body.raw);
        script += ").buffer)";
        return script;
    }
    if (!body.is_raw() && body.json.size() < inline_json_limit)
        return callback_script(id, body.json);
    // Parking comes first because the script needs the id. The page then gets the bare response,
    // without the index that stream messages carry.
    std::uint32_t data_id = queue.park(std::move(body), std::move(owner));
    return channel_fetch_script(id, data_id);
}

bool channel_delivery_allowed(std::string_view command, bool custom_protocol_ipc_blocked) {
    // The fetch command is excluded because a large reply to it would be parked again and need yet
    // another fetch.
    return command != channel_fetch_command && !custom_protocol_ipc_blocked;
}

std::string message_reply_script(ChannelDataQueue& queue, const MessageReplyPath& path, InvokeReply reply) {
    // Errors go to their own callback inside the script, whatever their size, and never through
    // the queue.
    if (!reply.ok)
        return callback_script(path.error, reply.error_json);
    if (reply.body.is_raw()) {
        if (path.channel_allowed)
            return one_shot_channel_script(queue, path.callback, std::move(reply.body), path.owner);
        // Without a channel the page gets a plain array of numbers here, not an ArrayBuffer.
        return callback_script(path.callback, json_byte_array(reply.body.raw));
    }
    // Strings, numbers, booleans and null go straight into the script even when long; only objects
    // and arrays may be parked.
    if (path.channel_allowed && begins_object_or_array(reply.body.json))
        return one_shot_channel_script(queue, path.callback, std::move(reply.body), path.owner);
    return callback_script(path.callback, reply.body.json);
}

Responder message_responder(BridgeHost& host, ChannelDataQueue& queue, MessageReplyPath path) {
    // The host and the queue are held by reference, so both must outlive every copy of the
    // responder.
    return Responder([&host, &queue, path = std::move(path)](InvokeReply reply) {
        host.run_script(path.owner.webview, message_reply_script(queue, path, std::move(reply)));
    });
}

} // namespace orv
