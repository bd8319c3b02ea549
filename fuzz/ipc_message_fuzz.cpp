// The message a page posts through window.ipc, read by parse_posted_message.
//
// A message that parses is written again in the other form (the array form for an object, and the object
// form for an array, with its options rebuilt from what was read) and must read back to the same call; its
// payload is compact JSON that minifies to itself.

#include "fuzz_check.h"

#include "bridge/ipc_message.h"
#include "support/json_writer.h"

#include <simdjson.h>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    auto call = parse_posted_message(text);
    if (!call) {
        ORV_FUZZ_CHECK(!call.error().message.empty());
        return 0;
    }
    ORV_FUZZ_CHECK(!call->message.payload.is_raw());
    ORV_FUZZ_CHECK(call->message.origin == Url{});

    {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        const simdjson::padded_string padded(call->message.payload.json);
        ORV_FUZZ_CHECK(parser.parse(padded).get(root) == simdjson::SUCCESS);
        ORV_FUZZ_CHECK(simdjson::minify(root) == call->message.payload.json);
    }

    for (const std::string& other : {as_array(*call), as_object(*call)}) {
        auto again = parse_posted_message(other);
        ORV_FUZZ_CHECK(again.has_value());
        ORV_FUZZ_CHECK(same_call(*call, *again));
    }
    return 0;
}
