/*
 * Turns the arguments of one command call from JSON into typed values. The binder parses the
 * payload once, when it is built, and keeps the parsed document; `required` and `optional` then
 * look a key up in the root object and hand the member to the `Convert` specialization of the
 * wanted type. Converters call each other for nested values and return on failure only the inner
 * sentence, to which `bind_argument` adds the key and the command. A payload that does not parse
 * is not reported at construction but by the lookups that follow.
 */
#include "bridge/args.h"

#include "bridge/event_target.h"
#include "bridge/json_value_text.h"

#include <charconv>
#include <limits>
#include <simdjson.h>

namespace orv {

namespace dom = simdjson::dom;

// The parser owns the memory that `root` points into, so the two live and die together. `root` is
// unset after a failed parse and also for a raw payload, where `parse_error` still says SUCCESS;
// the raw flag therefore has to be tested as well before `root` is read.
struct ArgumentBinder::Document {
    dom::parser parser;
    dom::element root;
    simdjson::error_code parse_error = simdjson::SUCCESS;
};

namespace {

std::string in_backquotes(std::string_view text) {
    std::string out = "`";
    out += text;
    out += '`';
    return out;
}

// Writes the shortest digits that read back as the same double, which fit well within the 64
// characters.
std::string format_double(double value) {
    char digits[64];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string text(digits, end);
    // A whole number comes out of to_chars without a point, so 5.0 gives "5" and becomes "5.0",
    // which keeps it distinct from an integer in a message. Text with an exponent stays as it is,
    // and the "n" in the set does the same for "inf" and "nan".
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

// Names the kind of a value, and for scalars other than null the value itself, for the "invalid
// type" and "invalid value" sentences. Arrays and objects are named by kind only, so a large
// argument does not end up in an error text. Each value_unsafe is covered by the case label, which
// has already settled the type.
std::string describe_json_value(dom::element value) {
    switch (value.type()) {
    case dom::element_type::BOOL:
        return "boolean " + in_backquotes(value.get_bool().value_unsafe() ? "true" : "false");
    case dom::element_type::INT64:
        return "integer " + in_backquotes(std::to_string(value.get_int64().value_unsafe()));
    case dom::element_type::UINT64:
        return "integer " + in_backquotes(std::to_string(value.get_uint64().value_unsafe()));
    case dom::element_type::DOUBLE:
        return "floating point " + in_backquotes(format_double(value.get_double().value_unsafe()));
    case dom::element_type::STRING:
        return "string " + json_string(value.get_string().value_unsafe());
    case dom::element_type::NULL_VALUE:
        return "null";
    case dom::element_type::ARRAY:
        return "sequence";
    case dom::element_type::OBJECT:
        return "map";
    }
    return "value";
}

namespace {

// For a value of the wrong kind: the number 5 given for a bool reads "invalid type: integer `5`,
// expected a boolean".
std::unexpected<Error> invalid_type(dom::element value, std::string_view expected) {
    return fail("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

// For a value of the right kind that breaks a limit: 300 given for a u8 reads "invalid value:
// integer `300`, expected u8".
std::unexpected<Error> invalid_value(dom::element value, std::string_view expected) {
    return fail("invalid value: " + describe_json_value(value) + ", expected " + std::string(expected));
}

// Declared without a body, so binding a type that has no specialization fails to compile instead
// of falling back to some general conversion.
template <typename T> struct Convert;

template <> struct Convert<bool> {
    static Result<bool> from(dom::element value) {
        bool out = false;
        // simdjson's get returns an error code, where zero is success, so a true condition here
        // and in the other converters means that the read failed.
        if (value.get_bool().get(out))
            return invalid_type(value, "a boolean");
        return out;
    }
};

template <> struct Convert<std::string> {
    static Result<std::string> from(dom::element value) {
        std::string_view out;
        if (value.get_string().get(out))
            return invalid_type(value, "a string");
        // The view points into the parser's memory; the copy lets the result outlive the binder.
        return std::string(out);
    }
};

template <> struct Convert<double> {
    static Result<double> from(dom::element value) {
        // Integers count as numbers too, so 5 is accepted and becomes 5.0. An integer beyond 2^53
        // may be rounded to the nearest double.
        if (!value.is_number())
            return invalid_type(value, "f64");
        return value.get_double().value_unsafe();
    }
};

template <> struct Convert<JsonText> {
    // Accepts a value of any kind and writes it out again from the parsed form, so whitespace
    // between the tokens of the original text is not kept.
    static Result<JsonText> from(dom::element value) { return JsonText{simdjson::minify(value)}; }
};

// Integers of any width: an integer outside the type's range is an invalid value, anything that is not an
// integer an invalid type.
template <> struct Convert<EventName> {
    static Result<EventName> from(dom::element value) {
        std::string_view text;
        if (value.get_string().get(text))
            return invalid_type(value, "a string");
        if (!is_valid_event_name(text))
            return fail(std::string(event_name_rule_text));
        return EventName{std::string(text)};
    }
};

template <> struct Convert<ChannelReference> {
    static Result<ChannelReference> from(dom::element value) {
        std::string_view text;
        if (value.get_string().get(text))
            return invalid_type(value, "a string");
        // Uses the same text rule as callers that hold the reference as plain text, so both get
        // the same error sentence.
        return channel_reference_from_text(text);
    }
};

template <> struct Convert<EventTarget> {
    // Reads an object whose `kind` member picks the variant and whose `label` member is needed
    // only by kinds that carry one. Other members are ignored.
    static Result<EventTarget> from(dom::element value) {
        dom::object object;
        if (value.get_object().get(object))
            return invalid_type(value, "internally tagged enum EventTarget");
        dom::element kind_value;
        if (object.at_key("kind").get(kind_value))
            return fail("missing field `kind`");
        std::string_view kind_name;
        if (kind_value.get_string().get(kind_name))
            return invalid_type(kind_value, "variant identifier");
        // A new kind has to be added here and to the list in the "unknown variant" text below; a
        // kind left out of this table is refused even if event_target_kind_name knows it.
        static constexpr EventTarget::Kind kinds[] = {EventTarget::Kind::Any,     EventTarget::Kind::AnyLabel,
                                                      EventTarget::Kind::App,     EventTarget::Kind::Window,
                                                      EventTarget::Kind::Webview, EventTarget::Kind::WebviewWindow};
        for (EventTarget::Kind kind : kinds) {
            if (event_target_kind_name(kind) != kind_name)
                continue;
            EventTarget target{kind, {}};
            // A kind without a label returns before `label` is looked up, so a label sent along
            // with it is neither checked nor kept.
            if (!target.has_label())
                return target;
            dom::element label;
            if (object.at_key("label").get(label))
                return fail("missing field `label`");
            std::string_view text;
            if (label.get_string().get(text))
                return invalid_type(label, "a string");
            target.label = std::string(text);
            return target;
        }
        return fail("unknown variant " + in_backquotes(kind_name) +
                    ", expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
    }
};

template <typename T, const char* Name> Result<T> convert_integer(dom::element value) {
    using limits = std::numeric_limits<T>;
    // This branch takes each integer that fits a signed 64-bit number, negative ones included; a
    // larger one goes to the branch below. For an unsigned T the test n >= 0 has to come before
    // the cast, or -1 would turn into a huge positive number. So -1 for a u32 is an invalid value.
    if (value.is<std::int64_t>()) {
        std::int64_t n = value.get_int64().value_unsafe();
        bool fits = std::is_signed_v<T> ? (n >= static_cast<std::int64_t>(limits::min()) &&
                                           n <= static_cast<std::int64_t>(limits::max()))
                                        : (n >= 0 && static_cast<std::uint64_t>(n) <= limits::max());
        if (!fits)
            return invalid_value(value, Name);
        return static_cast<T>(n);
    }
    if (value.is<std::uint64_t>()) {
        std::uint64_t n = value.get_uint64().value_unsafe();
        // Only integers above the signed 64-bit maximum get here, so of the types bound in this
        // code just u64 can hold them; for the others this test fails each time.
        if (n > static_cast<std::uint64_t>(limits::max()))
            return invalid_value(value, Name);
        return static_cast<T>(n);
    }
    // A number written with a fraction is not an integer even when it is whole: 5.0 for a u32
    // reads "invalid type: floating point `5.0`, expected u32".
    return invalid_type(value, Name);
}

// These are named arrays because a string literal cannot be a template argument, while an object
// with static storage can.
constexpr char i32_name[] = "i32";
constexpr char i64_name[] = "i64";
constexpr char u32_name[] = "u32";
constexpr char u64_name[] = "u64";

template <> struct Convert<std::int32_t> {
    static Result<std::int32_t> from(dom::element v) { return convert_integer<std::int32_t, i32_name>(v); }
};
template <> struct Convert<std::int64_t> {
    static Result<std::int64_t> from(dom::element v) { return convert_integer<std::int64_t, i64_name>(v); }
};
template <> struct Convert<std::uint32_t> {
    static Result<std::uint32_t> from(dom::element v) { return convert_integer<std::uint32_t, u32_name>(v); }
};
template <> struct Convert<std::uint64_t> {
    static Result<std::uint64_t> from(dom::element v) { return convert_integer<std::uint64_t, u64_name>(v); }
};

constexpr char u8_name[] = "u8";
constexpr char u16_name[] = "u16";
template <> struct Convert<std::uint16_t> {
    static Result<std::uint16_t> from(dom::element v) { return convert_integer<std::uint16_t, u16_name>(v); }
};
template <> struct Convert<std::uint8_t> {
    static Result<std::uint8_t> from(dom::element v) { return convert_integer<std::uint8_t, u8_name>(v); }
};

// A sequence of T: anything but an array is an invalid type; the first element that does not convert fails
// the whole argument with its own text.
template <typename T> Result<std::vector<T>> convert_sequence(dom::element value) {
    dom::array array;
    if (value.get_array().get(array))
        return invalid_type(value, "a sequence");
    std::vector<T> out;
    // Only a hint for the allocation: simdjson's count stops at 0xFFFFFF, and push_back grows the
    // vector past that if needed.
    out.reserve(array.size());
    for (dom::element item : array) {
        auto converted = Convert<T>::from(item);
        // The error moves over by itself because the element's Result and the sequence's Result
        // are different types.
        if (!converted)
            return std::unexpected(std::move(converted.error()));
        out.push_back(std::move(*converted));
    }
    return out;
}

template <> struct Convert<std::vector<std::uint8_t>> {
    static Result<std::vector<std::uint8_t>> from(dom::element value) {
        // Image pixels come this way, often hundreds of thousands of them: no per-element Result.
        dom::array array;
        if (value.get_array().get(array))
            return invalid_type(value, "a sequence");
        std::vector<std::uint8_t> out;
        out.reserve(array.size());
        for (dom::element item : array) {
            std::uint64_t n = 0;
            // The fast path tests the number directly. The slow converter runs only for an element
            // already known to be bad, to produce its error text. Both must refuse exactly the
            // same values, since error() may be read only on a failed Result: if this test became
            // stricter than the u8 converter, the next line would read an error that is not there.
            if (item.get_uint64().get(n) || n > 255) {
                auto converted = Convert<std::uint8_t>::from(item);
                return std::unexpected(std::move(converted.error()));
            }
            out.push_back(static_cast<std::uint8_t>(n));
        }
        return out;
    }
};

template <> struct Convert<std::vector<std::string>> {
    static Result<std::vector<std::string>> from(dom::element value) { return convert_sequence<std::string>(value); }
};

// The untagged image forms, tried in order: an image id, then the pixels object. A text is taken for a file
// path and an array of byte values for the bytes of an image file, each refused with its own sentence,
// since those are the likely mistakes; anything else matches nothing.
template <> struct Convert<ImageArgument> {
    static Result<ImageArgument> from(dom::element value) {
        if (value.is_string())
            return fail("expected RGBA image data, found a file path");
        // The whole array is converted just to choose the sentence. An empty array converts as
        // well and is reported as raw bytes, while [1, 2, 300] does not and ends in the general
        // "did not match" text.
        if (value.is_array() && Convert<std::vector<std::uint8_t>>::from(value))
            return fail("expected RGBA image data, found raw bytes");
        // A failure here is no error yet: a negative or oversized number, like any other value
        // that is not an id, goes on to the object form.
        if (auto id = Convert<std::uint32_t>::from(value))
            return ImageArgument{*id};
        dom::object object;
        if (!value.get_object().get(object)) {
            dom::element rgba, width, height;
            if (!object.at_key("rgba").get(rgba) && !object.at_key("width").get(width) &&
                !object.at_key("height").get(height)) {
                auto bytes = Convert<std::vector<std::uint8_t>>::from(rgba);
                auto w = Convert<std::uint32_t>::from(width);
                auto h = Convert<std::uint32_t>::from(height);
                // If one of the three members does not convert, its own error is dropped and the
                // general sentence below is returned, since no single form can be named as the
                // intended one.
                if (bytes && w && h)
                    return ImageArgument{RgbaImage{*w, *h, std::move(*bytes)}};
            }
        }
        return fail("data did not match any variant of untagged enum JsImage");
    }
};

// The two members of a size or position: an object with both names, or a two-element array. T converts
// each member (u32 for physical sizes, i32 for physical positions, f64 for logical values).
template <typename T>
Result<std::pair<double, double>> pair_members(dom::element value, std::string_view type, std::string_view first,
                                               std::string_view second) {
    dom::element a, b;
    dom::array array;
    dom::object object;
    // The array form is positional: for a size, [800, 600] is width 800 and height 600. The length
    // is checked before the two elements are taken, so value_unsafe has an element to return.
    if (!value.get_array().get(array)) {
        if (array.size() != 2)
            return fail("invalid length " + std::to_string(array.size()) + ", expected struct " + std::string(type) +
                        " with 2 elements");
        a = array.at(0).value_unsafe();
        b = array.at(1).value_unsafe();
    } else if (!value.get_object().get(object)) {
        if (object.at_key(first).get(a))
            return fail("missing field " + in_backquotes(first));
        if (object.at_key(second).get(b))
            return fail("missing field " + in_backquotes(second));
    } else {
        return invalid_type(value, "struct " + std::string(type));
    }
    // T decides what is accepted: 10.5 passes for a logical value but is an invalid type for a
    // physical one. When both members are bad, the error of the first is returned.
    auto x = Convert<T>::from(a);
    if (!x)
        return std::unexpected(std::move(x.error()));
    auto y = Convert<T>::from(b);
    if (!y)
        return std::unexpected(std::move(y.error()));
    // Both 32-bit integer types fit a double exactly, so this common result type loses nothing.
    return std::pair<double, double>{static_cast<double>(*x), static_cast<double>(*y)};
}

// The externally tagged Physical/Logical forms.
template <typename Physical>
Result<std::pair<bool, std::pair<double, double>>> tagged_pair(dom::element value, std::string_view kind,
                                                               std::string_view first, std::string_view second) {
    // The single key is the tag. {"Physical": {"width": 800, "height": 600}} gives {false, {800,
    // 600}}; the flag is true for logical values. The tag and `kind` together form the struct name
    // in nested errors, such as "PhysicalSize".
    dom::object object;
    if (value.get_object().get(object))
        return invalid_type(value, "enum " + std::string(kind));
    // Must stay ahead of the dereference of begin(), which has nothing to point at in an empty
    // object.
    if (object.size() != 1)
        return invalid_value(value, "map with a single key");
    const auto [tag, inner] = *object.begin();
    if (tag == "Physical") {
        auto members = pair_members<Physical>(inner, "Physical" + std::string(kind), first, second);
        if (!members)
            return std::unexpected(std::move(members.error()));
        return std::pair{false, *members};
    }
    if (tag == "Logical") {
        auto members = pair_members<double>(inner, "Logical" + std::string(kind), first, second);
        if (!members)
            return std::unexpected(std::move(members.error()));
        return std::pair{true, *members};
    }
    return fail("unknown variant " + in_backquotes(tag) + ", expected `Physical` or `Logical`");
}

template <> struct Convert<SizeArgument> {
    static Result<SizeArgument> from(dom::element value) {
        auto tagged = tagged_pair<std::uint32_t>(value, "Size", "width", "height");
        if (!tagged)
            return std::unexpected(std::move(tagged.error()));
        return SizeArgument{tagged->first, tagged->second.first, tagged->second.second};
    }
};

template <> struct Convert<PositionArgument> {
    static Result<PositionArgument> from(dom::element value) {
        // Physical positions are signed, unlike sizes, so an x of -20 is accepted.
        auto tagged = tagged_pair<std::int32_t>(value, "Position", "x", "y");
        if (!tagged)
            return std::unexpected(std::move(tagged.error()));
        return PositionArgument{tagged->first, tagged->second.first, tagged->second.second};
    }
};

template <> struct Convert<ColorArgument> {
    static Result<ColorArgument> from(dom::element value) {
        dom::object object;
        if (value.get_object().get(object))
            return invalid_type(value, "struct Color");
        ColorArgument color;
        // Each name is paired with the field it fills. All four are required, alpha included, and
        // the order here decides which problem is reported first.
        const std::pair<std::string_view, std::uint8_t*> members[] = {
            {"red", &color.red}, {"green", &color.green}, {"blue", &color.blue}, {"alpha", &color.alpha}};
        for (const auto& [name, target] : members) {
            dom::element member;
            if (object.at_key(name).get(member))
                return fail("missing field " + in_backquotes(name));
            auto channel = Convert<std::uint8_t>::from(member);
            if (!channel)
                return std::unexpected(std::move(channel.error()));
            *target = *channel;
        }
        return color;
    }
};


// A fixed name among `names`: its index, or the unknown-variant text listing them.
Result<int> variant_index(dom::element value, std::initializer_list<std::string_view> names, std::string_view what) {
    std::string_view text;
    if (value.get_string().get(text))
        return invalid_type(value, what);
    // The result is the position in the caller's list, so reordering a list changes what its
    // callers return: with {"Critical", "Informational"}, "Informational" gives 1.
    int index = 0;
    for (std::string_view name : names) {
        if (name == text)
            return index;
        ++index;
    }
    // The elements of an initializer_list are contiguous, so a span can view them, and they live
    // until the caller's full expression ends, which is after this text is built.
    return fail(unknown_variant_text(text, std::span<const std::string_view>(names.begin(), names.size())));
}

template <> struct Convert<ProgressBarArgument> {
    static Result<ProgressBarArgument> from(dom::element value) {
        dom::object object;
        if (value.get_object().get(object))
            return invalid_type(value, "struct ProgressBarState");
        ProgressBarArgument out;
        dom::element member;
        // An absent or null member leaves the field as it was initialised. The lookup has to come
        // first, because `member` refers to a value only once the lookup has succeeded. A member
        // that is present but wrong still fails the whole argument.
        if (!object.at_key("status").get(member) && !member.is_null()) {
            auto index = variant_index(member, {"none", "normal", "indeterminate", "paused", "error"},
                                       "enum ProgressBarStatus");
            if (!index)
                return std::unexpected(std::move(index.error()));
            // The index served only as a check that the name is known; the status is kept as text.
            // variant_index has already read the member as a string, so value_unsafe holds here.
            out.status = std::string(member.get_string().value_unsafe());
        }
        if (!object.at_key("progress").get(member) && !member.is_null()) {
            auto progress = Convert<std::uint64_t>::from(member);
            if (!progress)
                return std::unexpected(std::move(progress.error()));
            out.progress = *progress;
        }
        return out;
    }
};

template <> struct Convert<AttentionArgument> {
    static Result<AttentionArgument> from(dom::element value) {
        dom::object object;
        if (value.get_object().get(object))
            return invalid_type(value, "internally tagged enum UserAttentionType");
        dom::element type;
        if (object.at_key("type").get(type))
            return fail("missing field `type`");
        auto index = variant_index(type, {"Critical", "Informational"}, "variant identifier");
        if (!index)
            return std::unexpected(std::move(index.error()));
        // Index 0 is "Critical", so the flag is true for it and false for "Informational".
        return AttentionArgument{*index == 0};
    }
};

template <> struct Convert<SizeConstraintsArgument> {
    static Result<SizeConstraintsArgument> from(dom::element value) {
        dom::object object;
        if (value.get_object().get(object))
            return invalid_type(value, "struct WindowSizeConstraints");
        SizeConstraintsArgument out;
        const std::pair<std::string_view, std::optional<double>*> members[] = {
            {"minWidth", &out.min_width}, {"minHeight", &out.min_height},
            {"maxWidth", &out.max_width}, {"maxHeight", &out.max_height}};
        for (const auto& [name, target] : members) {
            dom::element member;
            // A limit that is absent or null stays unset, so {} is valid and sets no limits at
            // all. Whole numbers are accepted, as the double converter takes integers too.
            if (object.at_key(name).get(member) || member.is_null())
                continue;
            auto limit = Convert<double>::from(member);
            if (!limit)
                return std::unexpected(std::move(limit.error()));
            *target = *limit;
        }
        return out;
    }
};

template <> struct Convert<ResizeDirectionArgument> {
    static Result<ResizeDirectionArgument> from(dom::element value) {
        // The index itself becomes the argument's value, for example 5 for "SouthEast". Code that
        // reads a ResizeDirectionArgument relies on this order, so the list cannot be re-sorted or
        // extended in the middle on its own.
        auto index = variant_index(
            value, {"East", "North", "NorthEast", "NorthWest", "South", "SouthEast", "SouthWest", "West"},
            "enum ResizeDirection");
        if (!index)
            return std::unexpected(std::move(index.error()));
        return ResizeDirectionArgument{*index};
    }
};

} // namespace

ArgumentBinder::ArgumentBinder(std::string_view command, const InvokePayload& payload)
    : command_(command), raw_payload_(payload.is_raw()), document_(std::make_unique<Document>()) {
    if (raw_payload_)
        return;
    // simdjson reads in blocks past the end of its input, hence the padded copy. The copy may go
    // away after this constructor, because the parsed document keeps its strings in the parser's
    // own buffers.
    const simdjson::padded_string padded(payload.json);
    // A constructor has no Result to return, so the error is stored and bind_argument reports it
    // together with the key being asked for.
    document_->parse_error = document_->parser.parse(padded).get(document_->root);
}

// Defined here, where Document is a complete type, because destroying the pointer to it needs its
// definition.
ArgumentBinder::~ArgumentBinder() = default;

namespace {

std::unexpected<Error> invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
    return fail("invalid args " + in_backquotes(key) + " for command " + in_backquotes(command) + ": " +
                std::string(inner));
}

} // namespace

namespace {

// Looks `key` up and converts its value. The plain form sees a null member as a value to convert; the
// optional form sees it as absent.
template <typename T>
Result<std::optional<T>> bind_argument(const ArgumentBinder::Document& document, bool raw_payload,
                                       std::string_view command, std::string_view key, bool null_is_absent) {
    // Tested before anything else: a raw payload was never parsed, so `parse_error` shows no error
    // and `root` refers to nothing.
    if (raw_payload)
        return invalid_args(key, command,
                            "command " + std::string(command) + " expected a value for key " +
                                std::string(key) + " but the IPC call used a bytes payload");
    if (document.parse_error)
        return invalid_args(key, command, simdjson::error_message(document.parse_error));
    dom::object object;
    dom::element member;
    // A root that is not an object, such as an array, is treated like an object without the key.
    // The caller decides what absence means: `required` turns it into an error, `optional` into an
    // empty result.
    if (document.root.get_object().get(object) || object.at_key(key).get(member))
        return std::optional<T>();
    if (null_is_absent && member.is_null())
        return std::optional<T>();
    // With `null_is_absent` false a null gets this far and the type decides: a string refuses it
    // with "invalid type: null, expected a string", while JsonText accepts it as the text null.
    auto converted = Convert<T>::from(member);
    if (!converted)
        return invalid_args(key, command, converted.error().message);
    return std::optional<T>(std::move(*converted));
}

} // namespace

template <typename T> Result<T> ArgumentBinder::required(std::string_view key) const {
    // Refused before the lookup, which would otherwise search for a member whose name is empty.
    if (key.empty())
        return invalid_args(
            key, command_, "command " + command_ + " has an argument with no name with a non-optional value");
    auto value = bind_argument<T>(*document_, raw_payload_, command_, key, false);
    if (!value)
        return std::unexpected(std::move(value.error()));
    // There are two layers: the Result failed if the value could not be bound, and the optional
    // inside it is empty if the key is absent. The double dereference below removes both.
    if (!*value)
        return invalid_args(key, command_,
                            "command " + command_ + " missing required key " + std::string(key));
    return std::move(**value);
}

template <typename T> Result<std::optional<T>> ArgumentBinder::optional(std::string_view key) const {
    // Only an absent or null member gives an empty result; a present value of the wrong type is an
    // error, not an empty optional.
    return bind_argument<T>(*document_, raw_payload_, command_, key, true);
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here. A new argument type needs a `Convert` specialization above and a line
// in this list.
#define ORV_BIND_TYPE(T)                                                                                     \
    template Result<T> ArgumentBinder::required<T>(std::string_view) const;                                  \
    template Result<std::optional<T>> ArgumentBinder::optional<T>(std::string_view) const;
ORV_BIND_TYPE(bool)
ORV_BIND_TYPE(std::uint16_t)
ORV_BIND_TYPE(std::int32_t)
ORV_BIND_TYPE(std::int64_t)
ORV_BIND_TYPE(std::uint32_t)
ORV_BIND_TYPE(std::uint64_t)
ORV_BIND_TYPE(double)
ORV_BIND_TYPE(std::string)
ORV_BIND_TYPE(JsonText)
ORV_BIND_TYPE(std::vector<std::uint8_t>)
ORV_BIND_TYPE(std::vector<std::string>)
ORV_BIND_TYPE(ImageArgument)
ORV_BIND_TYPE(SizeArgument)
ORV_BIND_TYPE(PositionArgument)
ORV_BIND_TYPE(ColorArgument)
ORV_BIND_TYPE(ProgressBarArgument)
ORV_BIND_TYPE(AttentionArgument)
ORV_BIND_TYPE(SizeConstraintsArgument)
ORV_BIND_TYPE(ResizeDirectionArgument)
ORV_BIND_TYPE(EventName)
ORV_BIND_TYPE(EventTarget)
ORV_BIND_TYPE(ChannelReference)
#undef ORV_BIND_TYPE

std::string unknown_variant_text(std::string_view value, std::span<const std::string_view> names) {
    // For the value "up" and the names "on" and "off" this gives: unknown variant `up`, expected
    // one of `on`, `off`.
    std::string text = "unknown variant " + in_backquotes(value) + ", expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += in_backquotes(names[i]);
    }
    return text;
}

Result<ChannelReference> channel_reference_from_text(std::string_view text) {
    // Stays empty both when the prefix is absent and when the rest is not accepted as a 32-bit
    // number, so the two cases share one error sentence.
    std::optional<std::uint32_t> id;
    if (text.starts_with(channel_reference_prefix))
        id = parse_decimal_u32(text.substr(channel_reference_prefix.size()));
    if (!id)
        return fail("invalid channel value " + in_backquotes(text) + ", expected a string in the " +
                    in_backquotes(std::string(channel_reference_prefix) + "ID") + " format");
    return ChannelReference{*id};
}

// Runs the same image converter without a binder, so its errors come back without the key and
// command around them. The parser is local; the result may outlive it because the pixels are
// copied into a vector of their own.
Result<ImageArgument> image_argument_from_json(std::string_view json) {
    dom::parser parser;
    dom::element root;
    const simdjson::padded_string padded(json);
    if (auto error = parser.parse(padded).get(root))
        return fail(simdjson::error_message(error));
    return Convert<ImageArgument>::from(root);
}

std::string state_not_managed_text(std::string_view key, std::string_view command) {
    return "state not managed for field " + in_backquotes(key) + " on command " + in_backquotes(command) +
           ". Register the service with the shell at start-up, before any page can call this command.";
}

} // namespace orv
