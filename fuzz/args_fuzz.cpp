// Argument binding: every argument form a command can declare, bound by ArgumentBinder from a payload, and
// the two readers of nested values, image_argument_from_json and channel_reference_from_text.
//
// The first byte chooses what the rest is: 0 a channel reference text, 1 an image argument's JSON, 2 raw
// bytes of a bytes payload, anything else a JSON payload. For a JSON payload each form is bound, plainly
// and as an optional argument, under the key "v" and under the first keys the payload itself has. The two
// must agree: a plain argument that binds binds as an optional one to the same value, and an optional one
// that has a value binds plainly too. Values that have a JSON form of their own (JSON texts, event
// targets, images) read back from it to the same value.

#include "fuzz_check.h"

#include "bridge/args.h"
#include "bridge/event_target.h"
#include "support/json_writer.h"

#include <simdjson.h>
#include <string>
#include <vector>

using namespace orv;

namespace {

template <typename T> bool same(const T& a, const T& b) { return a == b; }
template <> bool same(const EventName& a, const EventName& b) { return a.value == b.value; }
template <> bool same(const ChannelReference& a, const ChannelReference& b) { return a.callback == b.callback; }
template <> bool same(const double& a, const double& b) { return a == b || (a != a && b != b); }

// The form's own JSON text, when it has one, must bind again to the same value.
template <typename T> void check_reads_back(const T&) {}

template <typename T> void check_text_reads_back(const std::string& json, const T& value) {
    ArgumentBinder again("again", InvokePayload::from_json("{\"v\":" + json + "}"));
    auto bound = again.required<T>("v");
    ORV_FUZZ_CHECK(bound.has_value());
    ORV_FUZZ_CHECK(same(*bound, value));
}

template <> void check_reads_back(const JsonText& value) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const simdjson::padded_string padded(value.text);
    ORV_FUZZ_CHECK(parser.parse(padded).get(root) == simdjson::SUCCESS);
    ORV_FUZZ_CHECK(simdjson::minify(root) == value.text);
}
template <> void check_reads_back(const EventTarget& value) { check_text_reads_back(value.to_json(), value); }
template <> void check_reads_back(const EventName& value) {
    ORV_FUZZ_CHECK(is_valid_event_name(value.value));
    check_text_reads_back(json_string(value.value), value);
}
template <> void check_reads_back(const ChannelReference& value) {
    check_text_reads_back(json_string(std::string(channel_reference_prefix) + std::to_string(value.callback)),
                          value);
}
template <> void check_reads_back(const std::string& value) { check_text_reads_back(json_string(value), value); }
template <> void check_reads_back(const ImageArgument& value) {
    if (const auto* image = std::get_if<RgbaImage>(&value.value)) {
        std::string json = "{\"rgba\":[";
        for (std::size_t i = 0; i < image->rgba.size(); ++i)
            json += (i ? "," : "") + std::to_string(image->rgba[i]);
        json += "],\"width\":" + std::to_string(image->width) + ",\"height\":" + std::to_string(image->height) + "}";
        check_text_reads_back(json, value);
    } else {
        check_text_reads_back(std::to_string(std::get<std::uint32_t>(value.value)), value);
    }
}

// `is_null`: the member is there with the value null, which the plain form converts and the optional
// form takes for absent.
template <typename T> void bind_both(const ArgumentBinder& args, std::string_view key, bool is_null) {
    auto plain = args.required<T>(key);
    auto optional = args.optional<T>(key);
    if (!plain) {
        ORV_FUZZ_CHECK(plain.error().message.starts_with("invalid args `"));
        ORV_FUZZ_CHECK(!optional || !optional->has_value());
    } else {
        ORV_FUZZ_CHECK(optional.has_value());
        ORV_FUZZ_CHECK(optional->has_value() != is_null);
        if (!is_null)
            ORV_FUZZ_CHECK(same(*plain, **optional));
        check_reads_back(*plain);
    }
    if (!optional)
        ORV_FUZZ_CHECK(!plain);
}

void bind_every_form(const ArgumentBinder& args, std::string_view key) {
    const auto any = args.required<JsonText>(key);
    const bool is_null = any && any->text == "null";
    bind_both<bool>(args, key, is_null);
    bind_both<std::uint16_t>(args, key, is_null);
    bind_both<std::int32_t>(args, key, is_null);
    bind_both<std::int64_t>(args, key, is_null);
    bind_both<std::uint32_t>(args, key, is_null);
    bind_both<std::uint64_t>(args, key, is_null);
    bind_both<double>(args, key, is_null);
    bind_both<std::string>(args, key, is_null);
    bind_both<JsonText>(args, key, is_null);
    bind_both<std::vector<std::uint8_t>>(args, key, is_null);
    bind_both<std::vector<std::string>>(args, key, is_null);
    bind_both<ImageArgument>(args, key, is_null);
    bind_both<SizeArgument>(args, key, is_null);
    bind_both<PositionArgument>(args, key, is_null);
    bind_both<ColorArgument>(args, key, is_null);
    bind_both<ProgressBarArgument>(args, key, is_null);
    bind_both<AttentionArgument>(args, key, is_null);
    bind_both<SizeConstraintsArgument>(args, key, is_null);
    bind_both<ResizeDirectionArgument>(args, key, is_null);
    bind_both<EventName>(args, key, is_null);
    bind_both<EventTarget>(args, key, is_null);
    bind_both<ChannelReference>(args, key, is_null);
}

// The first few keys of the payload's top-level object, so that values under any name are bound too.
std::vector<std::string> first_keys(std::string_view json) {
    std::vector<std::string> keys;
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    const simdjson::padded_string padded(json);
    if (parser.parse(padded).get_object().get(object))
        return keys;
    for (auto [key, value] : object) {
        keys.emplace_back(key);
        if (keys.size() == 3)
            break;
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view rest = fuzz::text_of(data + 1, size - 1);
    switch (data[0]) {
    case 0: {
        auto reference = channel_reference_from_text(rest);
        if (reference) {
            ORV_FUZZ_CHECK(rest.starts_with(channel_reference_prefix));
            auto again =
                channel_reference_from_text(std::string(channel_reference_prefix) + std::to_string(reference->callback));
            ORV_FUZZ_CHECK(again && again->callback == reference->callback);
        } else {
            ORV_FUZZ_CHECK(reference.error().message.starts_with("invalid channel value"));
        }
        return 0;
    }
    case 1: {
        auto image = image_argument_from_json(rest);
        if (image) {
            check_reads_back(*image);
            // The nested reader and the binder read the same forms.
            ArgumentBinder args("set_icon", InvokePayload::from_json("{\"v\":" + std::string(rest) + "}"));
            auto bound = args.required<ImageArgument>("v");
            ORV_FUZZ_CHECK(bound && *bound == *image);
        }
        return 0;
    }
    case 2: {
        ArgumentBinder args("raw", InvokePayload::from_raw(std::vector<std::uint8_t>(data + 1, data + size)));
        auto plain = args.required<std::string>("v");
        ORV_FUZZ_CHECK(!plain && plain.error().message.ends_with("but the IPC call used a bytes payload"));
        auto optional = args.optional<JsonText>("v");
        ORV_FUZZ_CHECK(!optional);
        return 0;
    }
    default: {
        const InvokePayload payload = InvokePayload::from_json(std::string(rest));
        ArgumentBinder args("fuzz", payload);
        bind_every_form(args, "v");
        // The empty key is refused by the plain form alone (no argument is declared without a name).
        for (const std::string& key : first_keys(rest))
            if (key != "v" && !key.empty())
                bind_every_form(args, key);
        ORV_FUZZ_CHECK(!args.required<JsonText>(""));
        return 0;
    }
    }
}
