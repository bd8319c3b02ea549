#pragma once

#include "bridge/invoke.h"
#include "context/rgba_image.h"
#include "support/error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orv {

// Any JSON value, kept as its compact text (for arguments such as an event payload).
struct JsonText {
    std::string text;
    bool operator==(const JsonText&) const = default;
};

// An image as a page passes it: the id of an image in the caller's resource table, or the pixels themselves
// ({"rgba": [bytes], "width", "height"}). A text (a file path) or any other shape is refused while binding.
struct ImageArgument {
    std::variant<std::uint32_t, RgbaImage> value;
    bool operator==(const ImageArgument&) const = default;
};

// A size or a position as pages pass them: {"Physical": {...}} in physical pixels (whole numbers) or
// {"Logical": {...}} in logical pixels (any numbers); the inner value may also be a two-element array.
struct SizeArgument {
    bool logical = false;
    double width = 0;
    double height = 0;
    bool operator==(const SizeArgument&) const = default;
};
struct PositionArgument {
    bool logical = false;
    double x = 0;
    double y = 0;
    bool operator==(const PositionArgument&) const = default;
};
// {"red", "green", "blue", "alpha"}, each 0 to 255.
struct ColorArgument {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    bool operator==(const ColorArgument&) const = default;
};

// The task bar progress as pages pass it: {"status": "none" | "normal" | "indeterminate" | "paused" |
// "error", "progress": 0 to 100}, both optional.
struct ProgressBarArgument {
    std::optional<std::string> status;
    std::optional<std::uint64_t> progress;
    bool operator==(const ProgressBarArgument&) const = default;
};
// {"type": "Critical" | "Informational"}.
struct AttentionArgument {
    bool critical = false;
    bool operator==(const AttentionArgument&) const = default;
};
// Limits of the inner size in logical pixels, each optional: {"minWidth", "minHeight", "maxWidth",
// "maxHeight"}.
struct SizeConstraintsArgument {
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool operator==(const SizeConstraintsArgument&) const = default;
};
// One of "East", "North", "NorthEast", "NorthWest", "South", "SouthEast", "SouthWest", "West" (its index).
struct ResizeDirectionArgument {
    int index = 0;
    bool operator==(const ResizeDirectionArgument&) const = default;
};

// Binds the arguments of one command from its payload. The payload is parsed once, when the binder is made;
// every failure comes back as "invalid args `{key}` for command `{name}`: " followed by what went wrong, the
// text a page receives. Supported value types: bool, std::uint16_t, std::int32_t, std::int64_t, std::uint32_t,
// std::uint64_t, double, std::string, JsonText, std::vector<std::uint8_t> (an array of byte values),
// std::vector<std::string>, ImageArgument, SizeArgument, PositionArgument, ColorArgument, ProgressBarArgument,
// AttentionArgument, SizeConstraintsArgument, ResizeDirectionArgument, and from bridge/event_target.h EventName (checked against the
// event-name rule), EventTarget and ChannelReference.
class ArgumentBinder {
  public:
    // `command` is the command name as its module declares it ("set_title").
    ArgumentBinder(std::string_view command, const InvokePayload& payload);
    ~ArgumentBinder();
    ArgumentBinder(const ArgumentBinder&) = delete;
    ArgumentBinder& operator=(const ArgumentBinder&) = delete;

    // A plain argument: the member must be present; its value is converted to T.
    template <typename T> Result<T> required(std::string_view key) const;
    // An optional argument: an absent member, a null value or a payload that is not an object give nothing.
    template <typename T> Result<std::optional<T>> optional(std::string_view key) const;

    std::string_view command() const { return command_; }

    // The parsed payload; its definition stays in the implementation.
    struct Document;

  private:
    std::string command_;
    bool raw_payload_ = false;
    std::unique_ptr<Document> document_;
};

// "unknown variant `value`, expected one of `a`, `b`, ...": the text for a name outside a fixed set.
std::string unknown_variant_text(std::string_view value, std::span<const std::string_view> names);

struct ChannelReference;
// A channel argument from its text ("__CHANNEL__:" and a callback id), for channel references nested in larger
// values; the failure text names the value and the expected form.
Result<ChannelReference> channel_reference_from_text(std::string_view text);

// An image argument read from its JSON text, as a binder reads it, for image arguments nested in larger
// values; a failure carries the inner text alone (no invalid-args prefix).
Result<ImageArgument> image_argument_from_json(std::string_view json);

// The failure text of a command that needs a native service nobody registered. It is not wrapped in the
// invalid-args text.
std::string state_not_managed_text(std::string_view key, std::string_view command);

// A managed state argument: the service, or the not-managed failure when it is null.
template <typename T> Result<T*> managed_state(T* service, std::string_view key, std::string_view command) {
    if (service == nullptr)
        return fail(state_not_managed_text(key, command));
    return service;
}

} // namespace orv
