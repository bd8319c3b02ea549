#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The keys the web engine keeps for its tabs, its windows and its own interface (close, new window or tab,
// history, downloads, the task manager, the location bar, the app menu, help, fullscreen ...). A web view
// control has none of these, so the shell holds them back from the engine: on the desktop before the
// engine's browser sees them (it acts on them even while its find bar has the keyboard), and in every
// document by cancelling them ahead of the page's listeners. The page still hears each one as a keydown.
// Keys the shell keeps for the page (find, print, reload, back and forward, save, editing, zoom as the
// settings say) are not in the list.
namespace orv::platform {

// Modifier bits, as the engine's input events count them.
enum KeyModifier : std::uint8_t { key_alt = 1, key_ctrl = 2, key_meta = 4, key_shift = 8 };

struct BrowserKey {
    std::uint8_t modifiers = 0; // exactly these held
    std::uint16_t key_code = 0; // the Windows virtual-key code the engine matches its accelerators by
};

inline constexpr BrowserKey browser_keys[] = {
    // Tabs and windows: close, new, reopen, switch, quit.
    {key_ctrl, 87}, {key_ctrl, 115}, {key_ctrl | key_shift, 87}, {key_ctrl | key_shift, 81},
    {key_ctrl, 78}, {key_ctrl | key_shift, 78}, {key_ctrl, 84}, {key_ctrl | key_shift, 84},
    {key_ctrl, 9}, {key_ctrl | key_shift, 9}, {key_ctrl, 33}, {key_ctrl, 34},
    {key_ctrl | key_shift, 33}, {key_ctrl | key_shift, 34},
    {key_ctrl, 49}, {key_ctrl, 50}, {key_ctrl, 51}, {key_ctrl, 52}, {key_ctrl, 53},
    {key_ctrl, 54}, {key_ctrl, 55}, {key_ctrl, 56}, {key_ctrl, 57},
    {key_alt, 49}, {key_alt, 50}, {key_alt, 51}, {key_alt, 52}, {key_alt, 53},
    {key_alt, 54}, {key_alt, 55}, {key_alt, 56}, {key_alt, 57},
    // The browser's own pages and windows: task manager, history, downloads, page source, open file,
    // bookmarks, bookmark manager, clear browsing data, home page, help.
    {key_shift, 27}, {key_ctrl, 72}, {key_ctrl, 74}, {key_ctrl, 85}, {key_ctrl, 79},
    {key_ctrl, 68}, {key_ctrl | key_shift, 68}, {key_ctrl | key_shift, 66}, {key_ctrl | key_shift, 79},
    {key_ctrl | key_shift, 46}, {key_alt, 36}, {0, 112},
    // Its interface: app menu, location and search bar, pane focus, caret browsing, tab search, profiles,
    // feedback, toolbar focus, fullscreen.
    {key_alt, 70}, {key_alt, 69}, {key_alt, 68}, {0, 121}, {key_ctrl, 76}, {key_ctrl, 69}, {key_ctrl, 75},
    {0, 117}, {key_shift, 117}, {key_ctrl, 117}, {0, 118}, {key_ctrl | key_shift, 65}, {key_ctrl | key_shift, 77},
    {key_alt | key_shift, 73}, {key_alt | key_shift, 84}, {key_alt | key_shift, 65}, {0, 122},
};

inline bool is_browser_key(std::uint8_t modifiers, std::uint16_t key_code) {
    for (const BrowserKey& key : browser_keys) {
        if (key.modifiers == modifiers && key.key_code == key_code)
            return true;
    }
    return false;
}

// The DOM key and code of one of these keys, as the engine reports them to the page.
struct DomKey {
    std::string key;
    std::string code;
};
inline std::optional<DomKey> dom_key(std::uint8_t modifiers, std::uint16_t key_code) {
    const bool shift = (modifiers & key_shift) != 0;
    if (key_code >= 65 && key_code <= 90) {
        const char letter = static_cast<char>(key_code);
        return DomKey{std::string(1, shift ? letter : static_cast<char>(letter - 'A' + 'a')),
                      std::string("Key") + letter};
    }
    if (key_code >= 48 && key_code <= 57) {
        const char digit = static_cast<char>(key_code);
        return DomKey{std::string(1, digit), std::string("Digit") + digit};
    }
    if (key_code >= 112 && key_code <= 123) {
        const std::string name = "F" + std::to_string(key_code - 111);
        return DomKey{name, name};
    }
    switch (key_code) {
    case 9:
        return DomKey{"Tab", "Tab"};
    case 27:
        return DomKey{"Escape", "Escape"};
    case 33:
        return DomKey{"PageUp", "PageUp"};
    case 34:
        return DomKey{"PageDown", "PageDown"};
    case 36:
        return DomKey{"Home", "Home"};
    case 46:
        return DomKey{"Delete", "Delete"};
    default:
        return std::nullopt;
    }
}

} // namespace orv::platform
