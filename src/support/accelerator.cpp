/*
 * Turns shortcut text such as "Shift + Alt + K" into modifier flags plus one key code, and turns
 * that result back into a short label. Parsing splits at "+", trims and lowers each part, tries it
 * as a modifier and then as a key, and returns an error value at the first part that does not fit.
 * The name tables are compared exactly, so a part must be lowered before any lookup. Labels are
 * for display: some, such as "Num+", do not parse back.
 */
#include "support/accelerator.h"

#include <optional>
#include <string>
#include <vector>

namespace orv {
namespace {

constexpr std::string_view report_address = "shell@orvendale.com";

// Changes only ASCII A to Z and ignores the locale; other bytes, such as those of multi-byte UTF-8
// characters, pass through unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    // Text that is empty or all blanks gives an empty view, which parse_accelerator refuses as an
    // empty token.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    // Both positions belong to the result, hence the + 1: for " Alt " they are 1 and 3, so three
    // characters are kept.
    return text.substr(first, last - first + 1);
}

// Each value sets one flag of Accelerator, and several spellings share a value: "cmd" alone is
// Super, while "cmdorctrl" is Control.
enum class Modifier { Shift, Control, Alt, Super };

// Needs text already in lower case. Finding nothing is not yet an error: parse_accelerator then
// tries the part as a key.
std::optional<Modifier> modifier_named(std::string_view lower) {
    struct Name {
        std::string_view name;
        Modifier modifier;
    };
    // "CmdOrCtrl" and its spellings mean Control here: this desktop has no Command key.
    static constexpr Name names[] = {
        {"shift", Modifier::Shift},          {"control", Modifier::Control},
        {"ctrl", Modifier::Control},         {"cmdorctrl", Modifier::Control},
        {"commandorcontrol", Modifier::Control}, {"cmdorcontrol", Modifier::Control},
        {"commandorctrl", Modifier::Control}, {"alt", Modifier::Alt},
        {"option", Modifier::Alt},           {"super", Modifier::Super},
        {"meta", Modifier::Super},           {"cmd", Modifier::Super},
        {"command", Modifier::Super},
    };
    for (const Name& entry : names)
        if (entry.name == lower)
            return entry.modifier;
    return std::nullopt;
}

struct KeyName {
    std::string_view name; // lower case
    std::string_view code;
};

// Names of keys that are neither letters, digits nor function keys (those follow a pattern and are handled
// in code). Punctuation can be written as the character or as its code name.
constexpr KeyName named_keys[] = {
    {"-", "Minus"},
    {"minus", "Minus"},
    {"=", "Equal"},
    {"equal", "Equal"},
    // "+" is the shifted "=" on the common layouts and has no key of its own; "Plus" names that key, so
    // "Ctrl+Plus" fires on Ctrl and the "=" key, which is what zoom-in shortcuts expect. "+" itself cannot
    // be a key: it separates the parts.
    {"plus", "Equal"},
    {"[", "BracketLeft"},
    {"bracketleft", "BracketLeft"},
    {"]", "BracketRight"},
    {"bracketright", "BracketRight"},
    {"\\", "Backslash"},
    {"backslash", "Backslash"},
    {";", "Semicolon"},
    {"semicolon", "Semicolon"},
    {"'", "Quote"},
    {"quote", "Quote"},
    {",", "Comma"},
    {"comma", "Comma"},
    {".", "Period"},
    {"period", "Period"},
    {"/", "Slash"},
    {"slash", "Slash"},
    {"`", "Backquote"},
    {"backquote", "Backquote"},
    {"space", "Space"},
    {"tab", "Tab"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "ArrowUp"},
    {"arrowup", "ArrowUp"},
    {"down", "ArrowDown"},
    {"arrowdown", "ArrowDown"},
    {"left", "ArrowLeft"},
    {"arrowleft", "ArrowLeft"},
    {"right", "ArrowRight"},
    {"arrowright", "ArrowRight"},
    {"numadd", "NumpadAdd"},
    {"numpadadd", "NumpadAdd"},
    {"numsub", "NumpadSubtract"},
    {"numsubtract", "NumpadSubtract"},
    {"numpadsubtract", "NumpadSubtract"},
    {"nummult", "NumpadMultiply"},
    {"nummultiply", "NumpadMultiply"},
    {"numpadmultiply", "NumpadMultiply"},
    {"numdiv", "NumpadDivide"},
    {"numdivide", "NumpadDivide"},
    {"numpaddivide", "NumpadDivide"},
    {"numdec", "NumpadDecimal"},
    {"numdecimal", "NumpadDecimal"},
    {"numpaddecimal", "NumpadDecimal"},
    {"numenter", "NumpadEnter"},
    {"numpadenter", "NumpadEnter"},
    {"printscreen", "PrintScreen"},
    {"scrolllock", "ScrollLock"},
    {"pause", "Pause"},
    {"capslock", "CapsLock"},
    {"numlock", "NumLock"},
    {"contextmenu", "ContextMenu"},
    {"volumeup", "AudioVolumeUp"},
    {"audiovolumeup", "AudioVolumeUp"},
    {"volumedown", "AudioVolumeDown"},
    {"audiovolumedown", "AudioVolumeDown"},
    {"volumemute", "AudioVolumeMute"},
    {"audiovolumemute", "AudioVolumeMute"},
    {"mediaplaypause", "MediaPlayPause"},
    {"mediastop", "MediaStop"},
    {"medianexttrack", "MediaTrackNext"},
    {"mediatracknext", "MediaTrackNext"},
    {"mediaprevtrack", "MediaTrackPrevious"},
    {"mediatrackprevious", "MediaTrackPrevious"},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number from 1 to 24 without leading zero, for the function keys.
bool is_function_key_number(std::string_view digits) {
    // Refuses "0", "01" and "100" before any conversion. With two digits at most, the number
    // always fits an int.
    if (digits.empty() || digits.size() > 2 || digits[0] == '0')
        return false;
    // std::stoi throws when no number leads the text and ignores what trails one, so each
    // character is checked first.
    for (char c : digits)
        if (!is_digit(c))
            return false;
    const int n = std::stoi(std::string(digits));
    return n >= 1 && n <= 24;
}

// Tries the names that follow a pattern, then the table. Input is lower case and the capitals of
// the code are built here: "k" and "keyk" both give "KeyK".
std::optional<std::string> key_code(std::string_view lower) {
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z')
        return "Key" + std::string(1, static_cast<char>(lower[0] - 'a' + 'A'));
    if (lower.size() == 4 && lower.starts_with("key") && lower[3] >= 'a' && lower[3] <= 'z')
        return "Key" + std::string(1, static_cast<char>(lower[3] - 'a' + 'A'));
    if (lower.size() == 1 && is_digit(lower[0]))
        return "Digit" + std::string(lower);
    if (lower.size() == 6 && lower.starts_with("digit") && is_digit(lower[5]))
        return "Digit" + std::string(lower.substr(5));
    // A lone "f" was already taken as a letter above. "f12" gives "F12"; "f25" is out of range,
    // matches no table entry and ends as no key.
    if (lower.starts_with("f") && is_function_key_number(lower.substr(1)))
        return "F" + std::string(lower.substr(1));
    for (std::string_view prefix : {"numpad", "num"}) {
        // The exact length leaves longer names such as "numadd" to the table. "num5" has 3 + 1
        // characters and "numpad5" has 6 + 1, and both give "Numpad5".
        if (lower.size() == prefix.size() + 1 && lower.starts_with(prefix) && is_digit(lower.back()))
            return "Numpad" + std::string(1, lower.back());
    }
    for (const KeyName& entry : named_keys)
        if (entry.name == lower)
            return std::string(entry.code);
    return std::nullopt;
}

} // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    const std::string invalid_format =
        "Invalid accelerator format: \"" + std::string(text) +
        "\", an accelerator should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto plus = text.find('+', start);
        // When no "+" is left, npos takes the rest of the text. In "Ctrl+K" the first pass finds 4
        // and keeps "Ctrl"; the second starts at 5 and keeps "K". Empty text still yields one
        // part, an empty one.
        parts.push_back(trimmed(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    // Every part must say something before any is read: "Ctrl++" and "Ctrl+ " have an empty one.
    for (std::string_view part : parts)
        if (part.empty())
            return fail("Found empty token while parsing accelerator: " + std::string(text));

    Accelerator accelerator;
    for (std::string_view part : parts) {
        const std::string lower = lowered(part);
        if (auto modifier = modifier_named(lower)) {
            // A filled key means the main key has been read, so a modifier after it, as in
            // "K+Ctrl", is out of order.
            if (!accelerator.key.empty())
                return fail(invalid_format);
            // Flags are only switched on, so a repeated modifier such as "Ctrl+Control+K" is
            // accepted and counts once.
            switch (*modifier) {
            case Modifier::Shift:
                accelerator.shift = true;
                break;
            case Modifier::Control:
                accelerator.control = true;
                break;
            case Modifier::Alt:
                accelerator.alt = true;
                break;
            case Modifier::Super:
                accelerator.super = true;
                break;
            }
            continue;
        }
        // This test for a second main key comes before the lookup, so "A+Foo" reports the format
        // and not an unknown key.
        if (!accelerator.key.empty())
            return fail(invalid_format);
        auto code = key_code(lower);
        // The message quotes the part with its own capitals, not the lowered copy used for the
        // lookup.
        if (!code)
            return fail("Couldn't recognize \"" + std::string(part) +
                        "\" as a valid key for accelerator, if you think it should be one, please report it to " +
                        std::string(report_address));
        accelerator.key = std::move(*code);
    }
    // Reached with only modifiers, as in "Ctrl+Shift". An accelerator returned below therefore has
    // a key.
    if (accelerator.key.empty())
        return fail(invalid_format);
    return accelerator;
}

namespace {

std::string key_label(std::string_view code) {
    if (code.starts_with("Key") && code.size() == 4)
        return std::string(code.substr(3));
    if (code.starts_with("Digit"))
        return std::string(code.substr(5));
    // The length allows one character after the prefix: "Numpad7" becomes "Num7", while
    // "NumpadAdd" is longer and gets its label from the table.
    if (code.starts_with("Numpad") && code.size() == 7)
        return "Num" + std::string(code.substr(6));
    struct Label {
        std::string_view code;
        std::string_view label;
    };
    static constexpr Label labels[] = {
        {"Minus", "-"},          {"Equal", "="},          {"BracketLeft", "["},     {"BracketRight", "]"},
        {"Backslash", "\\"},     {"Semicolon", ";"},      {"Quote", "'"},           {"Comma", ","},
        {"Period", "."},         {"Slash", "/"},          {"Backquote", "`"},       {"Escape", "Esc"},
        {"ArrowUp", "Up"},       {"ArrowDown", "Down"},   {"ArrowLeft", "Left"},    {"ArrowRight", "Right"},
        {"NumpadAdd", "Num+"},   {"NumpadSubtract", "Num-"}, {"NumpadMultiply", "Num*"},
        {"NumpadDivide", "Num/"}, {"NumpadDecimal", "Num."}, {"NumpadEnter", "NumEnter"},
        {"ContextMenu", "Menu"}, {"AudioVolumeUp", "VolumeUp"}, {"AudioVolumeDown", "VolumeDown"},
        {"AudioVolumeMute", "VolumeMute"}, {"MediaTrackNext", "NextTrack"},
        {"MediaTrackPrevious", "PreviousTrack"}, {"MediaPlayPause", "PlayPause"},
    };
    for (const Label& entry : labels)
        if (entry.code == code)
            return std::string(entry.label);
    // Function keys and the rest read well as their codes ("F4", "Space", "PageUp").
    return std::string(code);
}

} // namespace

// The modifier order is fixed, whatever the parsed text used: "Shift+Ctrl+K" is shown as
// "Ctrl+Shift+K". A key written "Plus" is shown as "=", since only its code is kept.
std::string accelerator_label(const Accelerator& accelerator) {
    std::string out;
    if (accelerator.control)
        out += "Ctrl+";
    if (accelerator.alt)
        out += "Alt+";
    if (accelerator.shift)
        out += "Shift+";
    if (accelerator.super)
        out += "Super+";
    return out + key_label(accelerator.key);
}

} // namespace orv
