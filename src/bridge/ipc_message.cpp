#include "bridge/ipc_message.h"

#include "bridge/ipc_scheme.h"
#include "bridge/json_layout.h"
#include "bridge/json_value_text.h"
#include "bridge/reply.h"
#include "support/call_limits.h"
#include "support/json_writer.h"
#include "support/worker_pool.h"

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

constexpr std::string_view field_names[] = {"cmd",     "callback", "error",
                                            "payload", "options",  "__FENRA_INVOKE_KEY__"};
constexpr std::size_t payload_field = 3;
constexpr std::size_t options_field = 4;

// Reads the six values but the payload, in field order; an absent `options` is given as nothing. The
// payload's entry only says whether the message has one.
Result<PostedCall> read_fields(const std::optional<dom::element> (&fields)[6]) {
    for (std::size_t i = 0; i < 6; ++i) {
        if (!fields[i] && i != options_field)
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
    if (fields[options_field]) {
        if (auto options = read_options(*fields[options_field], call); !options)
            return std::unexpected(std::move(options.error()));
    }
    auto key = read_string("__FENRA_INVOKE_KEY__", *fields[5]);
    if (!key)
        return std::unexpected(std::move(key.error()));
    call.message.invoke_key = std::move(*key);
    return call;
}

std::string console_error(std::string_view text) {
    return "console.error(" + json_string(text) + ")";
}

} // namespace

Result<PostedHead> parse_posted_head(std::string_view text) {
    auto layout = locate_json_values(text, field_names);
    if (!layout)
        return fail(simdjson::error_message(layout.error()));
    if (layout->kind == JsonTopValues::Kind::Scalar) {
        // One value, neither object nor array: the parser reads it to say what it is.
        dom::parser parser;
        dom::element root;
        if (auto fault = parser.parse(simdjson::padded_string(text)).get(root))
            return fail(simdjson::error_message(fault));
        return fail("invalid type: " + describe_json_value(root) + ", expected an object or an array of 6 elements");
    }
    if (layout->kind == JsonTopValues::Kind::Array && layout->elements != 6)
        return fail("invalid length " + std::to_string(layout->elements) + ", expected an array of 6 elements");

    // Every field but the payload, as one small object for the parser.
    std::string head = "{";
    for (std::size_t i = 0; i < 6; ++i) {
        if (i == payload_field || !layout->values[i])
            continue;
        if (head.size() > 1)
            head += ',';
        head += json_string(field_names[i]);
        head += ':';
        head += *layout->values[i];
    }
    head += '}';
    dom::parser parser;
    dom::element root;
    if (auto fault = parser.parse(simdjson::padded_string(head)).get(root))
        return fail(simdjson::error_message(fault));
    const dom::object object = root.get_object().value_unsafe();
    std::optional<dom::element> fields[6];
    for (std::size_t i = 0; i < 6; ++i) {
        dom::element member;
        if (i != payload_field && !object.at_key(field_names[i]).get(member))
            fields[i] = member;
    }
    if (layout->values[payload_field])
        fields[payload_field] = root; // present; read apart
    auto call = read_fields(fields);
    if (!call)
        return std::unexpected(std::move(call.error()));
    return PostedHead{std::move(*call), *layout->values[payload_field]};
}

Result<InvokePayload> read_posted_payload(std::string_view text) {
    const simdjson::padded_string padded(text);
    {
        dom::parser parser;
        dom::element root;
        if (auto fault = parser.parse(padded).get(root))
            return fail(simdjson::error_message(fault));
    }
    std::string minified(padded.size(), '\0');
    std::size_t length = 0;
    if (auto fault = simdjson::minify(padded.data(), padded.size(), minified.data(), length))
        return fail(simdjson::error_message(fault));
    minified.resize(length);
    return InvokePayload::from_json(std::move(minified));
}

Result<PostedCall> parse_posted_message(std::string_view text) {
    auto head = parse_posted_head(text);
    if (!head)
        return std::unexpected(std::move(head.error()));
    auto payload = read_posted_payload(head->payload);
    if (!payload)
        return std::unexpected(std::move(payload.error()));
    head->call.message.payload = std::move(*payload);
    return std::move(head->call);
}

IpcMessageHandler::IpcMessageHandler(BridgeHost& host, Router& router, ChannelDataQueue& queue)
    : host_(host), router_(router), queue_(queue) {}

IpcMessageHandler::~IpcMessageHandler() {
    // Parses under way finish (the pool runs what it holds); what they post finds the handler gone.
    *alive_ = false;
}

void IpcMessageHandler::off_main(std::function<void()> work) {
    if (!parser_)
        parser_ = std::make_unique<WorkerPool>(1);
    parser_->submit(std::move(work));
}

void IpcMessageHandler::handle(const std::string& webview_label, const std::string& source_url,
                               std::optional<std::string> text) {
    if (!host_.has_webview(webview_label))
        return;
    if (!text || text->size() > max_call_body) {
        host_.run_script(webview_label, console_error("IPC message dropped: " + std::string(body_too_large_text)));
        return;
    }
    Arrival arrival{webview_label, source_url, host_.document_id(webview_label).value_or(0),
                    std::make_shared<const std::string>(std::move(*text))};
    if (arrival.text->size() < ipc_parse_off_main) {
        auto head = parse_posted_head(*arrival.text);
        admit(std::move(arrival), std::move(head));
        return;
    }
    off_main([this, alive = alive_, arrival = std::move(arrival)]() mutable {
        auto head = std::make_shared<Result<PostedHead>>(parse_posted_head(*arrival.text));
        host_.post_to_main([this, alive, arrival = std::move(arrival), head]() mutable {
            if (*alive)
                admit(std::move(arrival), std::move(*head));
        });
    });
}

void IpcMessageHandler::admit(Arrival arrival, Result<PostedHead> head) {
    const std::string& label = arrival.webview_label;
    if (!sender_present(arrival))
        return;
    if (!head) {
        host_.run_script(label, console_error("JSON error: " + head.error().message));
        return;
    }
    // A call needs an origin to be classified; a document whose URL does not parse cannot make one.
    auto origin = parse_url(arrival.source_url);
    if (!origin) {
        host_.run_script(label, console_error("IPC message dropped: the posting document has no URL"));
        return;
    }
    PostedCall& call = head->call;
    call.message.origin = std::move(*origin);
    DataOwner owner{label, call.message.origin.origin(), arrival.document};
    MessageReplyPath path{std::move(owner), call.message.callback, call.message.error,
                          channel_delivery_allowed(call.message.command, call.custom_protocol_ipc_blocked)};
    Responder respond = message_responder(host_, queue_, std::move(path));
    // The key, the origin and the access table are judged before the payload is read.
    const Router::Admission admission =
        router_.admit(call.message.command, call.message.invoke_key, call.message.origin, label);
    if (admission.kind == Router::Admission::Kind::Drop)
        return;
    if (admission.kind == Router::Admission::Kind::Refuse) {
        respond(InvokeReply::reject(admission.refusal));
        return;
    }
    if (arrival.text->size() < ipc_parse_off_main) {
        auto payload = read_posted_payload(head->payload);
        route(label, std::move(call.message), std::move(payload), std::move(respond));
        return;
    }
    auto message = std::make_shared<InvokeMessage>(std::move(call.message));
    off_main([this, alive = alive_, arrival = std::move(arrival), payload_text = head->payload, message,
              respond = std::move(respond)]() mutable {
        auto payload = std::make_shared<Result<InvokePayload>>(read_posted_payload(payload_text));
        host_.post_to_main([this, alive, arrival = std::move(arrival), message, payload,
                            respond = std::move(respond)]() mutable {
            if (*alive && sender_present(arrival))
                route(arrival.webview_label, std::move(*message), std::move(*payload), std::move(respond));
        });
    });
}

bool IpcMessageHandler::sender_present(const Arrival& arrival) const {
    // A document that has gone while its message was read takes its callbacks with it; the call would be
    // taken, and answered, as the next document's.
    return host_.has_webview(arrival.webview_label) &&
           host_.document_id(arrival.webview_label).value_or(0) == arrival.document;
}

void IpcMessageHandler::route(const std::string& label, InvokeMessage message, Result<InvokePayload> payload,
                              Responder respond) {
    if (!payload) {
        host_.run_script(label, console_error("JSON error: " + payload.error().message));
        return;
    }
    message.payload = std::move(*payload);
    router_.route(std::move(message), label, std::move(respond));
}

std::function<void(const std::string&, const std::string&, std::optional<std::string>)>
IpcMessageHandler::page_message_handler() {
    return [this](const std::string& label, const std::string& source_url, std::optional<std::string> text) {
        handle(label, source_url, std::move(text));
    };
}

} // namespace orv
