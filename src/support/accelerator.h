#pragma once

#include "support/error.h"

#include <string>
#include <string_view>

namespace orv {

// A key combination that activates a menu item: modifiers and one main key.
struct Accelerator {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
    // The main key as a W3C UI Events `code` value: "KeyA".."KeyZ", "Digit0".."Digit9", "F1".."F24",
    // "Space", "Tab", "Enter", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
    // "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Minus", "Equal", "BracketLeft",
    // "BracketRight", "Backslash", "Semicolon", "Quote", "Comma", "Period", "Slash", "Backquote",
    // "Numpad0".."Numpad9", "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide",
    // "NumpadDecimal", "NumpadEnter", "PrintScreen", "ScrollLock", "Pause", "CapsLock", "NumLock",
    // "ContextMenu", "AudioVolumeUp", "AudioVolumeDown", "AudioVolumeMute", "MediaPlayPause", "MediaStop",
    // "MediaTrackNext", "MediaTrackPrevious".
    std::string key;

    bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator text: modifiers first, then one main key, joined with "+" and white space around
// each part allowed ("Shift + Alt + K", "CmdOrCtrl+Q"); modifiers and key names are matched without regard
// to case. A refusal carries the menu engine's text (without the "menu error: " that the menu commands put
// before it): "Found empty token while parsing accelerator: " + text, "Invalid accelerator format: \"" +
// text + "\", an accelerator should have the modifiers first and only one main key, for example: \"Shift +
// Alt + K\"", or "Couldn't recognize \"" + key + "\" as a valid key for accelerator, ..." with the address
// where users report a key that should be known.
Result<Accelerator> parse_accelerator(std::string_view text);

// The accelerator as a menu shows it beside an item's text: "Ctrl+Shift+K", "Alt+F4", "Super+Space".
std::string accelerator_label(const Accelerator& accelerator);

} // namespace orv
