#include "context/window_settings.h"

#include "support/hex.h"
#include "support/url.h"

#include <algorithm>
#include <simdjson.h>
#include <span>
#include <vector>

namespace orv {
namespace {

namespace dom = simdjson::dom;

std::string in_backquotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '`';
    out += text;
    out += '`';
    return out;
}

// Gives the JSON name of a value's kind for the "found ..." part of messages. The three number
// types of simdjson share one name, because JSON itself does not tell them apart.
std::string_view kind_of(dom::element value) {
    switch (value.type()) {
    case dom::element_type::ARRAY:
        return "an array";
    case dom::element_type::OBJECT:
        return "an object";
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
        return "a number";
    case dom::element_type::STRING:
        return "a string";
    case dom::element_type::BOOL:
        return "a boolean";
    case dom::element_type::NULL_VALUE:
        return "null";
    }
    // Reached only if type() gives a value outside the cases above; it keeps the function from
    // running off its end.
    return "an unknown value";
}

// For a value of the wrong JSON kind, e.g. "invalid type for `width`: expected a number, found a
// string". The result converts to any Result<T>, so readers return it directly.
std::unexpected<Error> type_error(std::string_view key, std::string_view expected, dom::element found) {
    return fail("invalid type for " + in_backquotes(key) + ": expected " + std::string(expected) +
                ", found " + std::string(kind_of(found)));
}

// For a value of the right kind that is not acceptable, e.g. "invalid value for
// `backgroundColor.0`: expected an integer from 0 to 255, found 300". `found` is inserted as
// given, so callers add backquotes or a unit such as "elements" themselves.
std::unexpected<Error> value_error(std::string_view key, std::string_view expected, std::string_view found) {
    return fail("invalid value for " + in_backquotes(key) + ": expected " + std::string(expected) +
                ", found " + std::string(found));
}

// Names a member of a nested object in messages, e.g. `windowEffects.color`.
std::string member_key(std::string_view key, std::string_view member) {
    return std::string(key) + "." + std::string(member);
}

std::string names_list(std::span<const std::string_view> names) {
    std::string out;
    for (std::string_view name : names) {
        // An empty `out` marks the first name. Later rounds always find text there, since even an
        // empty name adds two backquotes.
        if (!out.empty())
            out += ", ";
        out += in_backquotes(name);
    }
    return out;
}

Result<bool> read_bool(dom::element value, std::string_view key) {
    bool result = false;
    // get() returns an error code that is zero on success, so a true condition means failure. Only
    // true and false pass; 1 and "true" are type errors.
    if (value.get_bool().get(result))
        return type_error(key, "a boolean", value);
    return result;
}

Result<double> read_number(dom::element value, std::string_view key) {
    double result = 0;
    // get_double also converts integers, so 800 and 800.0 read alike. Text such as "800" is
    // refused.
    if (!value.is_number() || value.get_double().get(result))
        return type_error(key, "a number", value);
    return result;
}

Result<std::string> read_string(dom::element value, std::string_view key) {
    std::string_view result;
    if (value.get_string().get(result))
        return type_error(key, "a string", value);
    // The view points into the parser's document, which is gone once window_settings_from_json
    // returns, so the text is copied here.
    return std::string(result);
}

// Reads an integer that fits one byte. The value is checked in its full 64-bit type before the
// cast, since casting first would turn 256 into 0 and let it pass.
Result<std::uint8_t> read_byte(dom::element value, std::string_view key) {
    constexpr std::string_view expected = "an integer from 0 to 255";
    switch (value.type()) {
    case dom::element_type::INT64: {
        std::int64_t number = value.get_int64().value_unsafe();
        if (number < 0 || number > 255)
            return value_error(key, expected, std::to_string(number));
        return static_cast<std::uint8_t>(number);
    }
    // Integers too large for a signed 64-bit value arrive under this type, so the message can
    // still print them exactly.
    case dom::element_type::UINT64: {
        std::uint64_t number = value.get_uint64().value_unsafe();
        if (number > 255)
            return value_error(key, expected, std::to_string(number));
        return static_cast<std::uint8_t>(number);
    }
    // The way the number is written decides: 255.0 and 1e2 are refused although their values are
    // whole and in range.
    case dom::element_type::DOUBLE:
        return value_error(key, expected, "a number with a fraction or an exponent");
    default:
        return type_error(key, expected, value);
    }
}

// Reads a string that must be one of a fixed set of names.
template <typename E, std::size_t N>
Result<E> read_name(dom::element value, std::string_view key,
                    const std::array<std::pair<std::string_view, E>, N>& names) {
    std::string_view text;
    // Collects the names up front because both error messages below list them.
    std::array<std::string_view, N> accepted;
    for (std::size_t i = 0; i < N; ++i)
        accepted[i] = names[i].first;
    if (value.get_string().get(text))
        return type_error(key, "one of " + names_list(accepted), value);
    // The comparison is exact, including case: with the theme names, "dark" matches and "Dark"
    // becomes a value error listing `light`, `dark`.
    for (const auto& [name, kind] : names) {
        if (name == text)
            return kind;
    }
    return value_error(key, "one of " + names_list(accepted), in_backquotes(text));
}

Result<Theme> read_theme(dom::element value, std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, Theme>, 2> names{{
        {"light", Theme::Light},
        {"dark", Theme::Dark},
    }};
    return read_name(value, key, names);
}

Result<TitleBarStyle> read_title_bar_style(dom::element value, std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, TitleBarStyle>, 3> names{{
        {"visible", TitleBarStyle::Visible},
        {"transparent", TitleBarStyle::Transparent},
        {"overlay", TitleBarStyle::Overlay},
    }};
    return read_name(value, key, names);
}

Result<BackgroundThrottling> read_background_throttling(dom::element value, std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, BackgroundThrottling>, 3> names{{
        {"disabled", BackgroundThrottling::Disabled},
        {"suspend", BackgroundThrottling::Suspend},
        {"throttle", BackgroundThrottling::Throttle},
    }};
    return read_name(value, key, names);
}

Result<ScrollBarStyle> read_scroll_bar_style(dom::element value, std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, ScrollBarStyle>, 2> names{{
        {"default", ScrollBarStyle::Default},
        {"fluentOverlay", ScrollBarStyle::FluentOverlay},
    }};
    return read_name(value, key, names);
}

// Collects the members of a small nested object whose member names are all in `names`. A member that
// is absent stays empty; an unknown or repeated member rejects the object.
template <std::size_t N>
Result<std::array<std::optional<dom::element>, N>>
read_members(dom::element value, std::string_view key, const std::array<std::string_view, N>& names) {
    // Slot i belongs to names[i], whatever order the JSON uses, so callers may address members by
    // their position in `names`.
    std::array<std::optional<dom::element>, N> members;
    dom::object object;
    if (value.get_object().get(object))
        return type_error(key, "an object", value);
    for (dom::key_value_pair field : object) {
        auto slot = std::find(names.begin(), names.end(), field.key);
        if (slot == names.end())
            return fail("unknown field " + in_backquotes(field.key) + " in " + in_backquotes(key) +
                        ", expected one of " + names_list(names));
        // The offset of the match in `names` is the slot number. With the names "x" and "y", the
        // member "y" goes to slot 1.
        auto& member = members[static_cast<std::size_t>(slot - names.begin())];
        // The slot is filled even by a JSON null, because the optional then holds an element. A
        // null followed by a second value therefore still counts as a duplicate.
        if (member)
            return fail("duplicate field " + in_backquotes(field.key) + " in " + in_backquotes(key));
        member = field.value;
    }
    return members;
}

// Used by the readers after read_members, which leaves absent members empty without judging
// whether they are required.
std::unexpected<Error> missing_member(std::string_view key, std::string_view member) {
    return fail("missing field " + in_backquotes(member) + " in " + in_backquotes(key));
}

// Accepts {"x": 1, "y": 2} or [1, 2].
Result<LogicalPosition> read_position(dom::element value, std::string_view key) {
    // Tries the array form first. Success is a zero error code, hence the negation; a value of
    // another kind falls through to the object form.
    if (dom::array array; !value.get_array().get(array)) {
        if (array.size() != 2)
            return value_error(key, "an array of 2 numbers", std::to_string(array.size()) + " elements");
        // The size check above guarantees elements 0 and 1, which is what makes value_unsafe valid
        // here. The index serves as the member name, giving keys such as `trafficLightPosition.0`
        // in messages.
        auto x = read_number(array.at(0).value_unsafe(), member_key(key, "0"));
        if (!x)
            return std::unexpected(std::move(x.error()));
        auto y = read_number(array.at(1).value_unsafe(), member_key(key, "1"));
        if (!y)
            return std::unexpected(std::move(y.error()));
        return LogicalPosition{*x, *y};
    }
    // Checked here although read_members would also refuse a non-object, so that the message can
    // mention both accepted forms.
    if (!value.is_object())
        return type_error(key, "a position object or an array of 2 numbers", value);
    static constexpr std::array<std::string_view, 2> names{"x", "y"};
    auto members = read_members(value, key, names);
    if (!members)
        return std::unexpected(std::move(members.error()));
    LogicalPosition position;
    // Both members are required, and they are checked in the order of `names`: an empty object is
    // reported as missing `x`, even though `y` is absent too.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!(*members)[i])
            return missing_member(key, names[i]);
        auto number = read_number(*(*members)[i], member_key(key, names[i]));
        if (!number)
            return std::unexpected(std::move(number.error()));
        (i == 0 ? position.x : position.y) = *number;
    }
    return position;
}

// Accepts a boolean or a margin object {"width": w, "height": h}.
Result<PreventOverflow> read_prevent_overflow(dom::element value, std::string_view key) {
    // A plain boolean carries no margin: true gives {true, empty} and false gives {false, empty}.
    if (bool enabled = false; !value.get_bool().get(enabled))
        return PreventOverflow{enabled, std::nullopt};
    if (!value.is_object())
        return type_error(key, "a boolean or a margin object", value);
    static constexpr std::array<std::string_view, 2> names{"width", "height"};
    auto members = read_members(value, key, names);
    if (!members)
        return std::unexpected(std::move(members.error()));
    LogicalSize margin;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!(*members)[i])
            return missing_member(key, names[i]);
        auto number = read_number(*(*members)[i], member_key(key, names[i]));
        if (!number)
            return std::unexpected(std::move(number.error()));
        (i == 0 ? margin.width : margin.height) = *number;
    }
    // Giving a margin also switches the setting on, so an object has no way to say false. Width
    // and height are both required by the loop above.
    return PreventOverflow{true, margin};
}

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa"; a single digit stands for itself repeated ("f" is "ff").
std::optional<Color> parse_hex_color(std::string_view text) {
    if (text.empty() || text.front() != '#')
        return std::nullopt;
    text.remove_prefix(1);
    // Digits per channel: one for the short forms, two otherwise. Unsupported lengths also get 2
    // here, but the next check rejects them before the width is used.
    const std::size_t width = (text.size() == 3 || text.size() == 4) ? 1 : 2;
    if (text.size() != 3 && text.size() != 4 && text.size() != 6 && text.size() != 8)
        return std::nullopt;
    // Alpha starts at 255, so the forms without an alpha digit give an opaque colour.
    std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
    // The length is a multiple of the width and yields 3 or 4 rounds, so neither the text nor
    // `channels` is overrun.
    for (std::size_t i = 0; i * width < text.size(); ++i) {
        int high = hex_digit(text[i * width]);
        int low = width == 1 ? high : hex_digit(text[i * width + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Joins two hex digits into a byte. For "#f80" the digits are doubled: f gives 15 * 16 +
        // 15 = 255, 8 gives 8 * 16 + 8 = 136 and 0 gives 0, with alpha left at 255.
        channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

// Accepts a hex string, an array [r, g, b] or [r, g, b, a], or {"red", "green", "blue", "alpha"}.
Result<Color> read_color(dom::element value, std::string_view key) {
    // A string is settled inside this block: if it is not a valid hex colour it ends in a value
    // error and is not tried as another form.
    if (std::string_view text; !value.get_string().get(text)) {
        if (auto color = parse_hex_color(text))
            return *color;
        return value_error(key, "a colour written as `#rgb`, `#rgba`, `#rrggbb` or `#rrggbbaa`",
                           in_backquotes(text));
    }
    // Shared by the array and object forms; the alpha of 255 stays when a fourth element or an
    // "alpha" member is absent.
    std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
    if (dom::array array; !value.get_array().get(array)) {
        if (array.size() != 3 && array.size() != 4)
            return value_error(key, "an array of 3 or 4 colour components",
                               std::to_string(array.size()) + " elements");
        // The size check keeps i within the four channels. [255, 128, 0] fills the first three and
        // leaves alpha at 255, while a bad second element is reported under the key's member `1`.
        for (std::size_t i = 0; i < array.size(); ++i) {
            auto channel = read_byte(array.at(i).value_unsafe(), member_key(key, std::to_string(i)));
            if (!channel)
                return std::unexpected(std::move(channel.error()));
            channels[i] = *channel;
        }
        return Color{channels[0], channels[1], channels[2], channels[3]};
    }
    if (!value.is_object())
        return type_error(key, "a colour string, array or object", value);
    static constexpr std::array<std::string_view, 4> names{"red", "green", "blue", "alpha"};
    auto members = read_members(value, key, names);
    if (!members)
        return std::unexpected(std::move(members.error()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!(*members)[i]) {
            // Only alpha may be left out. An alpha given as null is not absent: it reaches
            // read_byte and is refused as a type error.
            if (names[i] == "alpha")
                continue;
            return missing_member(key, names[i]);
        }
        auto channel = read_byte(*(*members)[i], member_key(key, names[i]));
        if (!channel)
            return std::unexpected(std::move(channel.error()));
        channels[i] = *channel;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

// {"effects": [names], "state": name, "radius": number, "color": colour}; only "effects" is required,
// and null leaves an optional member empty.
Result<WindowEffects> read_window_effects(dom::element value, std::string_view key) {
    static constexpr std::array<std::string_view, 4> names{"effects", "state", "radius", "color"};
    auto members = read_members(value, key, names);
    if (!members)
        return std::unexpected(std::move(members.error()));
    // The bindings follow the order of `names`, so reordering that array without these four names
    // would read members under the wrong meaning.
    auto& [effects, state, radius, color] = *members;
    WindowEffects result;
    if (!effects)
        return missing_member(key, "effects");
    const std::string effects_key = member_key(key, "effects");
    dom::array list;
    if (effects->get_array().get(list))
        return type_error(effects_key, "an array of strings", *effects);
    // An empty list is accepted, and names are stored in the given order, repeats included. They
    // are not compared with known effects here, so an unfamiliar name does not fail. An item that
    // is not a string is reported under the list's key, without its index.
    for (dom::element item : list) {
        auto name = read_string(item, effects_key);
        if (!name)
            return std::unexpected(std::move(name.error()));
        result.effects.push_back(std::move(*name));
    }
    // The first test covers an absent member and must precede the second, which dereferences it.
    // Absent and null thus have the same result, here and for the two members below.
    if (state && !state->is_null()) {
        auto text = read_string(*state, member_key(key, "state"));
        if (!text)
            return std::unexpected(std::move(text.error()));
        result.state = std::move(*text);
    }
    if (radius && !radius->is_null()) {
        auto number = read_number(*radius, member_key(key, "radius"));
        if (!number)
            return std::unexpected(std::move(number.error()));
        result.radius = *number;
    }
    // Any form read_color accepts works here too, and its messages carry the nested key, for
    // example `windowEffects.color.red`.
    if (color && !color->is_null()) {
        auto parsed = read_color(*color, member_key(key, "color"));
        if (!parsed)
            return std::unexpected(std::move(parsed.error()));
        result.color = *parsed;
    }
    return result;
}

// True when `text` begins with something shaped like a URL scheme ("https:", "my-app+x:").
bool starts_with_scheme(std::string_view text) {
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !is_alpha(text.front()))
        return false;
    for (char c : text.substr(1)) {
        if (c == ':')
            return true;
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// An absolute http(s) URL opens a network page, any other absolute URL a custom scheme; text that is
// not an absolute URL is a path inside the local origin and is kept as written. Text that starts with
// a scheme but does not parse (such as "https://" without a host) is a broken address, not a path,
// and is rejected rather than silently served from the local origin.
Result<WindowUrl> read_window_url(dom::element value, std::string_view key) {
    auto text = read_string(value, key);
    if (!text)
        return std::unexpected(std::move(text.error()));
    auto url = parse_url(*text);
    if (!url) {
        // This test runs only after parsing has failed, and it separates a broken address from a
        // plain path such as "index.html".
        if (starts_with_scheme(*text))
            return value_error(key, "an absolute URL or a path inside the app", in_backquotes(*text));
        return WindowUrl{WindowUrl::Kind::App, std::move(*text)};
    }
    const bool web = url->scheme == "http" || url->scheme == "https";
    // Stores the text of the parsed URL instead of the input, unlike the path case above, which
    // keeps the input unchanged.
    return WindowUrl{web ? WindowUrl::Kind::External : WindowUrl::Kind::CustomProtocol, url->href()};
}

Result<std::string> read_proxy_url(dom::element value, std::string_view key) {
    auto text = read_string(value, key);
    if (!text)
        return std::unexpected(std::move(text.error()));
    auto url = parse_url(*text);
    // False when parsing failed, so the condition below stops at its first test and does not touch
    // an empty `url`.
    const bool proxy_scheme = url && (url->scheme == "http" || url->scheme == "https" ||
                                      url->scheme == "socks4" || url->scheme == "socks5");
    // A missing host and an empty one are both refused, because a proxy address without a host
    // names nothing to connect to.
    if (!proxy_scheme || !url->host || url->host->empty())
        return value_error(key, "an http, https, socks4 or socks5 URL with a host", in_backquotes(*text));
    return url->href();
}

Result<std::array<std::uint8_t, 16>> read_data_store_identifier(dom::element value, std::string_view key) {
    dom::array array;
    if (value.get_array().get(array))
        return type_error(key, "an array of 16 bytes", value);
    // Exactly 16 elements are required; this also keeps the index in the loop below inside
    // `bytes`.
    if (array.size() != 16)
        return value_error(key, "an array of 16 bytes", std::to_string(array.size()) + " elements");
    std::array<std::uint8_t, 16> bytes{};
    std::size_t i = 0;
    for (dom::element item : array) {
        // The index is part of the key, so a bad third byte is reported as
        // `dataStoreIdentifier.2`.
        auto byte = read_byte(item, member_key(key, std::to_string(i)));
        if (!byte)
            return std::unexpected(std::move(byte.error()));
        bytes[i++] = *byte;
    }
    return bytes;
}

using Apply = Result<void> (*)(WindowSettings&, dom::element, std::string_view);

template <auto Member, auto Read>
Result<void> assign(WindowSettings& settings, dom::element value, std::string_view key) {
    // The member and the reader are template arguments, so each pair becomes a plain function that
    // fits the Apply pointer type. The field is written only after the read succeeds, so a failed
    // read leaves it unchanged.
    auto result = Read(value, key);
    if (!result)
        return std::unexpected(std::move(result.error()));
    settings.*Member = std::move(*result);
    return {};
}

// Like assign, but null empties the field.
template <auto Member, auto Read>
Result<void> assign_optional(WindowSettings& settings, dom::element value, std::string_view key) {
    // Null must be caught before the reader sees it, since the reader would refuse it as a type
    // error. Fields that use plain assign do get that error for null.
    if (value.is_null()) {
        settings.*Member = std::nullopt;
        return {};
    }
    return assign<Member, Read>(settings, value, key);
}

// The accepted spellings of one field. Single-word keys have kebab == camel; `extra` is a further
// spelling or empty. The order of this table is the order of the unknown-field message.
struct KeyForms {
    std::string_view kebab;
    std::string_view camel;
    std::string_view extra;
    // Reads the value and stores it in this row's field. The key argument is used for messages
    // only.
    Apply apply;

    bool accepts(std::string_view key) const {
        // Without the empty test, the key "" would match a row that has no extra spelling.
        return key == kebab || key == camel || (!extra.empty() && key == extra);
    }
};

using S = WindowSettings;

// The count must equal the number of rows. More rows do not compile, but a surplus slot would
// become an empty row that accepts the key "" and has a null apply. Rows should not share a
// spelling, because the search takes the first match. A field that may be null needs
// assign_optional and an optional member. `windowClassname` has this one spelling, so
// "window-classname" is unknown.
constexpr std::array<KeyForms, 61> key_table{{
    {"label", "label", {}, assign<&S::label, read_string>},
    {"create", "create", {}, assign<&S::create, read_bool>},
    {"url", "url", {}, assign<&S::url, read_window_url>},
    {"user-agent", "userAgent", {}, assign_optional<&S::user_agent, read_string>},
    {"drag-drop-enabled", "dragDropEnabled", {}, assign<&S::drag_drop_enabled, read_bool>},
    {"center", "center", {}, assign<&S::center, read_bool>},
    {"x", "x", {}, assign_optional<&S::x, read_number>},
    {"y", "y", {}, assign_optional<&S::y, read_number>},
    {"width", "width", {}, assign<&S::width, read_number>},
    {"height", "height", {}, assign<&S::height, read_number>},
    {"min-width", "minWidth", {}, assign_optional<&S::min_width, read_number>},
    {"min-height", "minHeight", {}, assign_optional<&S::min_height, read_number>},
    {"max-width", "maxWidth", {}, assign_optional<&S::max_width, read_number>},
    {"max-height", "maxHeight", {}, assign_optional<&S::max_height, read_number>},
    {"prevent-overflow", "preventOverflow", {}, assign_optional<&S::prevent_overflow, read_prevent_overflow>},
    {"resizable", "resizable", {}, assign<&S::resizable, read_bool>},
    {"maximizable", "maximizable", {}, assign<&S::maximizable, read_bool>},
    {"minimizable", "minimizable", {}, assign<&S::minimizable, read_bool>},
    {"closable", "closable", {}, assign<&S::closable, read_bool>},
    {"title", "title", {}, assign<&S::title, read_string>},
    {"fullscreen", "fullscreen", {}, assign<&S::fullscreen, read_bool>},
    {"focus", "focus", {}, assign<&S::focus, read_bool>},
    {"focusable", "focusable", {}, assign<&S::focusable, read_bool>},
    {"transparent", "transparent", {}, assign<&S::transparent, read_bool>},
    {"maximized", "maximized", {}, assign<&S::maximized, read_bool>},
    {"visible", "visible", {}, assign<&S::visible, read_bool>},
    {"decorations", "decorations", {}, assign<&S::decorations, read_bool>},
    {"always-on-bottom", "alwaysOnBottom", {}, assign<&S::always_on_bottom, read_bool>},
    {"always-on-top", "alwaysOnTop", {}, assign<&S::always_on_top, read_bool>},
    {"visible-on-all-workspaces",
     "visibleOnAllWorkspaces",
     {},
     assign<&S::visible_on_all_workspaces, read_bool>},
    {"content-protected", "contentProtected", {}, assign<&S::content_protected, read_bool>},
    {"skip-taskbar", "skipTaskbar", {}, assign<&S::skip_taskbar, read_bool>},
    {"windowClassname", "windowClassname", {}, assign_optional<&S::window_classname, read_string>},
    {"theme", "theme", {}, assign_optional<&S::theme, read_theme>},
    {"title-bar-style", "titleBarStyle", {}, assign<&S::title_bar_style, read_title_bar_style>},
    {"traffic-light-position",
     "trafficLightPosition",
     {},
     assign_optional<&S::traffic_light_position, read_position>},
    {"hidden-title", "hiddenTitle", {}, assign<&S::hidden_title, read_bool>},
    {"accept-first-mouse", "acceptFirstMouse", {}, assign<&S::accept_first_mouse, read_bool>},
    {"tabbing-identifier", "tabbingIdentifier", {}, assign_optional<&S::tabbing_identifier, read_string>},
    {"additional-browser-args",
     "additionalBrowserArgs",
     {},
     assign_optional<&S::additional_browser_args, read_string>},
    {"shadow", "shadow", {}, assign<&S::shadow, read_bool>},
    {"window-effects", "windowEffects", {}, assign_optional<&S::window_effects, read_window_effects>},
    {"incognito", "incognito", {}, assign<&S::incognito, read_bool>},
    {"parent", "parent", {}, assign_optional<&S::parent, read_string>},
    {"proxy-url", "proxyUrl", {}, assign_optional<&S::proxy_url, read_proxy_url>},
    {"zoom-hotkeys-enabled", "zoomHotkeysEnabled", {}, assign<&S::zoom_hotkeys_enabled, read_bool>},
    {"browser-extensions-enabled",
     "browserExtensionsEnabled",
     {},
     assign<&S::browser_extensions_enabled, read_bool>},
    {"use-https-scheme", "useHttpsScheme", {}, assign<&S::use_https_scheme, read_bool>},
    {"devtools", "devtools", {}, assign_optional<&S::devtools, read_bool>},
    {"background-color", "backgroundColor", {}, assign_optional<&S::background_color, read_color>},
    {"background-throttling",
     "backgroundThrottling",
     {},
     assign_optional<&S::background_throttling, read_background_throttling>},
    {"javascript-disabled", "javascriptDisabled", {}, assign<&S::javascript_disabled, read_bool>},
    {"allow-link-preview", "allowLinkPreview", {}, assign<&S::allow_link_preview, read_bool>},
    {"disable-input-accessory-view", "disableInputAccessoryView", "disable_input_accessory_view",
     assign<&S::disable_input_accessory_view, read_bool>},
    {"data-directory", "dataDirectory", {}, assign_optional<&S::data_directory, read_string>},
    {"data-store-identifier",
     "dataStoreIdentifier",
     {},
     assign_optional<&S::data_store_identifier, read_data_store_identifier>},
    {"scroll-bar-style", "scrollBarStyle", {}, assign<&S::scroll_bar_style, read_scroll_bar_style>},
    {"activity-name", "activityName", {}, assign_optional<&S::activity_name, read_string>},
    {"created-by-activity-name",
     "createdByActivityName",
     {},
     assign_optional<&S::created_by_activity_name, read_string>},
    {"requested-by-scene-identifier",
     "requestedBySceneIdentifier",
     {},
     assign_optional<&S::requested_by_scene_identifier, read_string>},
    {"general-autofill-enabled",
     "generalAutofillEnabled",
     {},
     assign<&S::general_autofill_enabled, read_bool>},
}};

// Lists every accepted spelling in table order, so a new row appears in the message without
// further work.
std::string unknown_field_message(std::string_view key) {
    std::vector<std::string_view> forms;
    for (const KeyForms& entry : key_table) {
        forms.push_back(entry.kebab);
        // Single-word keys such as "label" have equal forms and are listed once; "min-width" is
        // followed by "minWidth".
        if (entry.camel != entry.kebab)
            forms.push_back(entry.camel);
        if (!entry.extra.empty())
            forms.push_back(entry.extra);
    }
    return "unknown field " + in_backquotes(key) + ", expected one of " + names_list(forms);
}

} // namespace

Result<WindowSettings> window_settings_from_json(std::string_view json_text) {
    // simdjson may read a little past the end of its input, so the text is copied into a buffer
    // with the padding it needs.
    const simdjson::padded_string padded(json_text);
    // Owns the parsed document that `root`, the fields and the recorded keys refer to, so it has
    // to stay alive until the loop is done.
    dom::parser parser;
    dom::element root;
    if (auto error = parser.parse(padded).get(root))
        return fail("invalid JSON for window settings: " + std::string(simdjson::error_message(error)));
    dom::object object;
    // Valid JSON may also be an array or a bare value, which is refused here with its kind named.
    if (root.get_object().get(object))
        return fail("invalid type for window settings: expected an object, found " +
                    std::string(kind_of(root)));

    // Fields the JSON does not mention keep their defaults, so "{}" gives a default record.
    WindowSettings settings;
    // The key under which each field was given so far; it lives in the parser's document.
    std::array<std::optional<std::string_view>, key_table.size()> given;
    // The object yields repeated keys one by one instead of merging them, which is why the loop
    // has to detect duplicates itself.
    for (dom::key_value_pair field : object) {
        auto entry = std::find_if(key_table.begin(), key_table.end(),
                                  [&](const KeyForms& forms) { return forms.accepts(field.key); });
        if (entry == key_table.end())
            return fail(unknown_field_message(field.key));
        // Indexed by table row, not by key text, so two spellings of one field meet in the same
        // slot. After "min-width", the key "minWidth" fails with "duplicate field `minWidth`
        // (already given as `min-width`)".
        auto& earlier = given[static_cast<std::size_t>(entry - key_table.begin())];
        if (earlier) {
            // When the same spelling is repeated, the shorter message is enough, as naming the
            // earlier key would add nothing.
            if (*earlier == field.key)
                return fail("duplicate field " + in_backquotes(field.key));
            return fail("duplicate field " + in_backquotes(field.key) + " (already given as " +
                        in_backquotes(*earlier) + ")");
        }
        earlier = field.key;
        // Passes the key as the input spelled it, so messages from the readers quote the caller's
        // own form. An error leaves at once, and the partly filled record is dropped with it.
        if (auto applied = entry->apply(settings, field.value, field.key); !applied)
            return std::unexpected(std::move(applied.error()));
    }
    return settings;
}

} // namespace orv
