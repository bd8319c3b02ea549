// The message a page posts through window.ipc, read by parse_posted_message (its fields found by the
// layout walk, the payload read apart).
//
// A message that parses is written again in the other form (the array form for an object, and the object
// form for an array, with its options rebuilt from what was read) and must read back to the same call; its
// payload is compact JSON that minifies to itself. Where the parser reads the whole message, the walk
// must agree with it: the message then parses unless a field is wrong, and its payload is the parser's.

#include "fuzz_check.h"

#include "bridge/ipc_message.h"
#include "support/json_writer.h"

#include <simdjson.h>
#include <optional>
#include <string>

using namespace orv;

namespace {

std::string options_json(const PostedCall& call) {
    std::string out = "{\"headers\":{";
    for (std::size_t i = 0; i < call.message.headers.size(); ++i) {
        if (i > 0)
            out += ',';
        append_json_string(out, call.message.headers[i].name);
        out += ':';
        append_json_string(out, call.message.headers[i].value);
    }
    out += "},\"customProtocolIpcBlocked\":";
    out += call.custom_protocol_ipc_blocked ? "true" : "false";
    out += '}';
    return out;
}

std::string as_array(const PostedCall& call) {
    std::string out = "[";
    append_json_string(out, call.message.command);
    out += ',' + std::to_string(call.message.callback) + ',' + std::to_string(call.message.error) + ',';
    out += call.message.payload.json;
    out += ',' + options_json(call) + ',';
    append_json_string(out, call.message.invoke_key);
    out += ']';
    return out;
}

std::string as_object(const PostedCall& call) {
    std::string out = "{\"cmd\":";
    append_json_string(out, call.message.command);
    out += ",\"callback\":" + std::to_string(call.message.callback);
    out += ",\"error\":" + std::to_string(call.message.error);
    out += ",\"payload\":" + call.message.payload.json;
    out += ",\"options\":" + options_json(call);
    out += ",\"__FENRA_INVOKE_KEY__\":";
    append_json_string(out, call.message.invoke_key);
    out += '}';
    return out;
}

bool same_call(const PostedCall& a, const PostedCall& b) {
    if (a.message.headers.size() != b.message.headers.size())
        return false;
    for (std::size_t i = 0; i < a.message.headers.size(); ++i)
        if (a.message.headers[i].name != b.message.headers[i].name ||
            a.message.headers[i].value != b.message.headers[i].value)
            return false;
    return a.message.command == b.message.command && a.message.callback == b.message.callback &&
           a.message.error == b.message.error && a.message.payload.json == b.message.payload.json &&
           a.message.invoke_key == b.message.invoke_key &&
           a.custom_protocol_ipc_blocked == b.custom_protocol_ipc_blocked;
}


// The payload member of a message the parser read whole: the object's first "payload", or element 3.
std::optional<std::string> whole_payload(simdjson::dom::element root) {
    simdjson::dom::element payload;
    if (simdjson::dom::object object; !root.get_object().get(object)) {
        if (object.at_key("payload").get(payload))
            return std::nullopt;
    } else if (simdjson::dom::array array; !root.get_array().get(array)) {
        if (array.size() != 6 || array.at(3).get(payload))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return simdjson::minify(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    auto call = parse_posted_message(text);

    simdjson::dom::parser whole_parser;
    simdjson::dom::element whole;
    const bool valid = whole_parser.parse(simdjson::padded_string(text)).get(whole) == simdjson::SUCCESS;
    if (!call) {
        ORV_FUZZ_CHECK(!call.error().message.empty());
        // Faults of a text the parser reads are the fields' own.
        const std::string& fault = call.error().message;
        if (valid)
            ORV_FUZZ_CHECK(fault.starts_with("missing field") || fault.starts_with("invalid "));
        return 0;
    }
    ORV_FUZZ_CHECK(!call->message.payload.is_raw());
    ORV_FUZZ_CHECK(call->message.origin == Url{});

    {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        const simdjson::padded_string padded(call->message.payload.json);
        ORV_FUZZ_CHECK(parser.parse(padded).get(root) == simdjson::SUCCESS);
        std::string again(padded.size(), '\0');
        std::size_t length = 0;
        ORV_FUZZ_CHECK(simdjson::minify(padded.data(), padded.size(), again.data(), length) == simdjson::SUCCESS);
        again.resize(length);
        ORV_FUZZ_CHECK(again == call->message.payload.json);
        if (valid)
            ORV_FUZZ_CHECK(whole_payload(whole) == simdjson::minify(root));
    }

    for (const std::string& other : {as_array(*call), as_object(*call)}) {
        auto again = parse_posted_message(other);
        ORV_FUZZ_CHECK(again.has_value());
        ORV_FUZZ_CHECK(same_call(*call, *again));
    }
    return 0;
}
