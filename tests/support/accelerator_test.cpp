/*
 * Checks accelerator parsing and labelling through tables of text and expected result. Text goes
 * through parse_accelerator, which yields either a set of modifiers with one canonical key name or
 * an error whose message is compared word for word. The label test feeds the parsed value on to
 * accelerator_label, so it depends on parsing as well. A row that parses when it should not, or
 * fails when it should parse, ends its test at once, because the value or the error it would go on
 * to read is not there.
 */
#include "support/accelerator.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// Builds an expected value with the key first and the modifiers defaulting to off, whereas
// Accelerator itself takes the key last. The flags are positional: keys("Delete", false, true,
// true) means control and alt without shift.
Accelerator keys(std::string key, bool shift = false, bool control = false, bool alt = false, bool super = false) {
    return Accelerator{shift, control, alt, super, std::move(key)};
}

TEST(Accelerator, ReadsModifiersAndTheMainKeyWithoutRegardToCase) {
    struct Case {
        std::string_view text;
        Accelerator expected;
    };
    // Several spellings lead to one key name: "5" gives Digit5, "a" gives KeyA, and both "Ctrl+="
    // and "Ctrl+Plus" give Equal. Blanks and tabs around a part are dropped, and a modifier named
    // repeatedly counts once, so "Cmd+Command+Super+Space" is just super with Space. The CmdOrCtrl
    // family sets control here, while Cmd alone sets super. A main key needs no modifier, as "F1"
    // shows.
    const Case cases[] = {
        {"Shift + Alt + K", keys("KeyK", true, false, true)},
        {"CmdOrCtrl+Q", keys("KeyQ", false, true)},
        {"commandorcontrol+q", keys("KeyQ", false, true)},
        {"CmdOrControl+Shift+Z", keys("KeyZ", true, true)},
        {"CommandOrCtrl+KeyZ", keys("KeyZ", false, true)},
        {"Control+Option+Meta+a", keys("KeyA", false, true, true, true)},
        {"ctrl+ALT+delete", keys("Delete", false, true, true)},
        {"Cmd+Command+Super+Space", keys("Space", false, false, false, true)},
        {"  Alt \t+ F4 ", keys("F4", false, false, true)},
        {"F1", keys("F1")},
        {"f24", keys("F24")},
        {"5", keys("Digit5")},
        {"Digit0", keys("Digit0")},
        {"Ctrl+-", keys("Minus", false, true)},
        {"Ctrl+Minus", keys("Minus", false, true)},
        {"Ctrl+=", keys("Equal", false, true)},
        {"Ctrl+Plus", keys("Equal", false, true)},
        {"[", keys("BracketLeft")},
        {"BracketRight", keys("BracketRight")},
        {"\\", keys("Backslash")},
        {";", keys("Semicolon")},
        {"'", keys("Quote")},
        {",", keys("Comma")},
        {".", keys("Period")},
        {"/", keys("Slash")},
        {"`", keys("Backquote")},
        {"Return", keys("Enter")},
        {"Enter", keys("Enter")},
        {"Esc", keys("Escape")},
        {"Escape", keys("Escape")},
        {"Backspace", keys("Backspace")},
        {"Del", keys("Delete")},
        {"Insert", keys("Insert")},
        {"Home", keys("Home")},
        {"End", keys("End")},
        {"PageUp", keys("PageUp")},
        {"PageDown", keys("PageDown")},
        {"Up", keys("ArrowUp")},
        {"ArrowDown", keys("ArrowDown")},
        {"Left", keys("ArrowLeft")},
        {"arrowright", keys("ArrowRight")},
        {"Tab", keys("Tab")},
        {"Num7", keys("Numpad7")},
        {"Numpad0", keys("Numpad0")},
        {"NumAdd", keys("NumpadAdd")},
        {"NumpadSubtract", keys("NumpadSubtract")},
        {"NumMult", keys("NumpadMultiply")},
        {"NumDiv", keys("NumpadDivide")},
        {"NumDecimal", keys("NumpadDecimal")},
        {"NumEnter", keys("NumpadEnter")},
        {"PrintScreen", keys("PrintScreen")},
        {"ScrollLock", keys("ScrollLock")},
        {"Pause", keys("Pause")},
        {"CapsLock", keys("CapsLock")},
        {"NumLock", keys("NumLock")},
        {"ContextMenu", keys("ContextMenu")},
        {"VolumeUp", keys("AudioVolumeUp")},
        {"AudioVolumeDown", keys("AudioVolumeDown")},
        {"VolumeMute", keys("AudioVolumeMute")},
        {"MediaPlayPause", keys("MediaPlayPause")},
        {"MediaStop", keys("MediaStop")},
        {"MediaNextTrack", keys("MediaTrackNext")},
        {"MediaTrackNext", keys("MediaTrackNext")},
        {"MediaPrevTrack", keys("MediaTrackPrevious")},
        {"MediaTrackPrevious", keys("MediaTrackPrevious")},
    };
    for (const Case& c : cases) {
        auto parsed = parse_accelerator(c.text);
        // Stops before the dereference below if parsing failed, and prints the parser's own
        // message to show why.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(Accelerator, RefusesWithTheEngineTexts) {
    // Both tails begin with the closing quote, so a row supplies the opening quote and the quoted
    // text. The format error quotes the whole input, while the unknown key error quotes just the
    // offending part: "Ctrl + foo bar" reports "foo bar", trimmed outside but with its inner blank
    // kept.
    const std::string format_tail =
        "\", an accelerator should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";
    const std::string unknown_tail =
        "\" as a valid key for accelerator, if you think it should be one, please report it to shell@orvendale.com";
    struct Case {
        std::string_view text;
        std::string expected;
    };
    // The rows fix the order of the checks: empty parts first, then the layout, then whether the
    // key is known. "Ctrl++" splits into Ctrl and two empty parts, so the plus key has to be
    // written as Plus or =. "Ctrl+Shift" is a layout error because no main key follows the
    // modifiers. Function keys run from F1 to F24 without leading zeros, hence the refusal of F0,
    // F01 and F25.
    const Case cases[] = {
        {"", "Found empty token while parsing accelerator: "},
        {"Ctrl++", "Found empty token while parsing accelerator: Ctrl++"},
        {"Ctrl+ ", "Found empty token while parsing accelerator: Ctrl+ "},
        {"+A", "Found empty token while parsing accelerator: +A"},
        // An empty part is reported before a part that is unknown or out of place.
        {"Foo++", "Found empty token while parsing accelerator: Foo++"},
        {"A+B", "Invalid accelerator format: \"A+B" + format_tail},
        {"Ctrl+A+Shift", "Invalid accelerator format: \"Ctrl+A+Shift" + format_tail},
        {"Ctrl+Shift", "Invalid accelerator format: \"Ctrl+Shift" + format_tail},
        {"Shift", "Invalid accelerator format: \"Shift" + format_tail},
        // A second main key is out of place whether or not it is a known key.
        {"Ctrl+K+Nonsense", "Invalid accelerator format: \"Ctrl+K+Nonsense" + format_tail},
        {"Ctrl+Nonsense", "Couldn't recognize \"Nonsense" + unknown_tail},
        {"Ctrl + foo bar", "Couldn't recognize \"foo bar" + unknown_tail},
        {"F25", "Couldn't recognize \"F25" + unknown_tail},
        {"F0", "Couldn't recognize \"F0" + unknown_tail},
        {"F01", "Couldn't recognize \"F01" + unknown_tail},
        {"KeyAB", "Couldn't recognize \"KeyAB" + unknown_tail},
        {"Num10", "Couldn't recognize \"Num10" + unknown_tail},
        {"é", "Couldn't recognize \"é" + unknown_tail},
    };
    for (const Case& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().message, c.expected) << c.text;
    }
}

TEST(Accelerator, LabelsNameTheModifiersInAFixedOrderAndTheKeyAsPrinted) {
    struct Case {
        std::string_view text;
        std::string_view label;
    };
    // Labels list Ctrl, Alt, Shift, Super whatever the order typed, which also differs from the
    // field order used in keys(). The text comes from the parsed key and not from the input, so
    // "CmdOrCtrl+Plus" becomes Equal and is shown as "Ctrl+=".
    const Case cases[] = {
        {"Shift+Ctrl+K", "Ctrl+Shift+K"},
        {"Alt+F4", "Alt+F4"},
        {"Super+Space", "Super+Space"},
        {"Super+Shift+Alt+Ctrl+1", "Ctrl+Alt+Shift+Super+1"},
        {"CmdOrCtrl+Plus", "Ctrl+="},
        {"Ctrl+Escape", "Ctrl+Esc"},
        {"Up", "Up"},
        {"Num3", "Num3"},
        {"NumAdd", "Num+"},
        {"PageDown", "PageDown"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(accelerator_label(*parsed), c.label) << c.text;
    }
}

} // namespace
} // namespace orv
