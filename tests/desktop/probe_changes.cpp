/*
 * Translates between a line of words and the window system's typed values, in both directions.
 * Going in, the first word picks the kind of change and the words after it are read from the same
 * stream, with constant tables turning names into enum values; words that name nothing yield an
 * empty optional. Coming out, a snapshot becomes one line of text, and the cursor that GDK holds
 * for a window becomes a name. The functions keep no state between calls, but the cursor query
 * asks GDK's default display, so GDK must have opened it first.
 */
#include "probe_changes.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sstream>
#include <string_view>
#include <utility>

namespace orv::probe {

namespace {

using namespace orv::platform;

// One row of a word table. The name is a view, which is sound here because the tables hold string
// literals, and those live as long as the program.
template <class T> struct Named {
    std::string_view name;
    T value;
};

constexpr Named<change::Flag> flags[] = {
    {"enabled", change::Flag::Enabled},
    {"resizable", change::Flag::Resizable},
    {"maximizable", change::Flag::Maximizable},
    {"minimizable", change::Flag::Minimizable},
    {"closable", change::Flag::Closable},
    {"decorations", change::Flag::Decorations},
    {"shadow", change::Flag::Shadow},
    {"always-on-top", change::Flag::AlwaysOnTop},
    {"always-on-bottom", change::Flag::AlwaysOnBottom},
    {"content-protected", change::Flag::ContentProtected},
    {"fullscreen", change::Flag::Fullscreen},
    {"simple-fullscreen", change::Flag::SimpleFullscreen},
    {"focusable", change::Flag::Focusable},
    {"skip-taskbar", change::Flag::SkipTaskbar},
    {"cursor-grab", change::Flag::CursorGrab},
    {"cursor-visible", change::Flag::CursorVisible},
    {"ignore-cursor-events", change::Flag::IgnoreCursorEvents},
    {"all-workspaces", change::Flag::VisibleOnAllWorkspaces},
};

constexpr Named<change::Action> actions[] = {
    {"center", change::Action::Center},
    {"show", change::Action::Show},
    {"hide", change::Action::Hide},
    {"maximize", change::Action::Maximize},
    {"unmaximize", change::Action::Unmaximize},
    {"minimize", change::Action::Minimize},
    {"unminimize", change::Action::Unminimize},
    {"toggle-maximize", change::Action::ToggleMaximize},
    {"focus", change::Action::Focus},
    {"start-dragging", change::Action::StartDragging},
};

// The cursor names the window commands take, in the order of CursorIcon.
constexpr std::array<std::string_view, 35> cursor_icons = {
    "default", "crosshair", "hand",       "arrow",       "move",       "text",         "wait",
    "help",    "progress",  "notallowed", "contextmenu", "cell",       "verticaltext", "alias",
    "copy",    "nodrop",    "grab",       "grabbing",    "allscroll",  "zoomin",       "zoomout",
    "eresize", "nresize",   "neresize",   "nwresize",    "sresize",    "seresize",     "swresize",
    "wresize", "ewresize",  "nsresize",   "neswresize",  "nwseresize", "colresize",    "rowresize"};

// Unlike the other tables these names are capitalised, and lookup compares exactly, so "east"
// finds nothing while "East" does.
constexpr Named<ResizeDirection> directions[] = {
    {"East", ResizeDirection::East},           {"North", ResizeDirection::North},
    {"NorthEast", ResizeDirection::NorthEast}, {"NorthWest", ResizeDirection::NorthWest},
    {"South", ResizeDirection::South},         {"SouthEast", ResizeDirection::SouthEast},
    {"SouthWest", ResizeDirection::SouthWest}, {"West", ResizeDirection::West},
};

constexpr Named<ProgressStatus> statuses[] = {
    {"none", ProgressStatus::Hidden},
    {"normal", ProgressStatus::Normal},
    {"indeterminate", ProgressStatus::Indeterminate},
    {"paused", ProgressStatus::Paused},
    {"error", ProgressStatus::Error},
};

// Scans the table from the front for an exact, case-sensitive match. The table's length is deduced
// from the array type, so a row can be added without touching a count. Callers decide what an
// empty result means: most treat it as an unknown word, while the progress status uses it for
// "leave unset".
template <class T, std::size_t N> std::optional<T> lookup(const Named<T> (&table)[N], std::string_view name) {
    for (const auto& entry : table) {
        if (entry.name == name) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// Takes two words from the stream even when the first is "-", so an absent size must be written "-
// -" for the next reader to start at the right word. Missing words at the end of the line also
// count as absent.
std::optional<PhysicalSize> size_words(std::istream& in) {
    std::string width;
    std::string height;
    in >> width >> height;
    if (width == "-" || width.empty()) {
        return std::nullopt;
    }
    return PhysicalSize{static_cast<std::uint32_t>(std::stoul(width)),
                        static_cast<std::uint32_t>(std::stoul(height))};
}

// Builds a one-colour, fully opaque icon with four bytes per pixel in the order red, green, blue,
// alpha. A size of 2 gives 4 pixels and 16 bytes.
Icon square_icon(std::uint32_t size, std::uint8_t red) {
    Icon icon{size, size, {}};
    for (std::uint32_t i = 0; i < size * size; ++i) {
        icon.rgba.insert(icon.rgba.end(), {red, 0x40, 0x80, 0xff});
    }
    return icon;
}

} // namespace

// Each branch either returns its change or, when a name is unknown, falls out of the chain to the
// empty result at the end. Extraction order matters, since every read moves the one shared stream
// forward.
std::optional<WindowChange> parse_change(const std::string& text) {
    std::istringstream in(text);
    std::string kind;
    in >> kind;
    if (kind == "flag") {
        std::string name;
        int value = 0;
        in >> name >> value;
        if (auto flag = lookup(flags, name)) {
            return change::SetFlag{*flag, value != 0};
        }
    } else if (kind == "do") {
        std::string name;
        in >> name;
        if (auto action = lookup(actions, name)) {
            return change::Do{*action};
        }
    } else if (kind == "title") {
        std::string rest;
        // Skipping white space first drops the blank after the kind; everything after it, inner
        // spaces included, belongs to the title. With no text left the title is empty, which is
        // still a valid change.
        std::getline(in >> std::ws, rest);
        return change::Title{rest};
    } else if (kind == "long-title") {
        // TEXT repeated to BYTES bytes, the last repetition cut wherever the count ends.
        std::size_t bytes = 0;
        std::string text;
        in >> bytes;
        std::getline(in >> std::ws, text);
        // An empty text would add nothing on each pass, and the loop below would never reach its
        // length.
        if (text.empty()) {
            return std::nullopt;
        }
        std::string title;
        title.reserve(bytes);
        while (title.size() < bytes) {
            // append takes at most the bytes still lacking, so the length comes out exact. For 5
            // bytes of "abc", the first pass adds "abc" and the second only "ab", giving "abcab".
            // The cut counts bytes, so it may fall inside a multi-byte character.
            title.append(text, 0, bytes - title.size());
        }
        return change::Title{std::move(title)};
    } else if (kind == "size") {
        if (auto size = size_words(in)) {
            return change::InnerSize{*size};
        }
    } else if (kind == "limits") {
        // The minimum must be read before the maximum. "limits - - 800 600" sets only a maximum of
        // 800x600, and "limits 200 100" only a minimum, because the second read finds no words.
        auto min = size_words(in);
        auto max = size_words(in);
        return change::SizeLimits{min, max};
    } else if (kind == "position" || kind == "cursor-position") {
        PhysicalPosition position;
        in >> position.x >> position.y;
        if (kind == "position") {
            return change::OuterPosition{position};
        }
        return change::CursorPosition{position};
    } else if (kind == "background") {
        // Read as text rather than a number, because the same place holds either "none" or the red
        // value.
        std::string first;
        in >> first;
        if (first == "none") {
            return change::BackgroundColor{std::nullopt};
        }
        // Alpha keeps 255 when the line ends after blue, so "background 10 20 30" is an opaque
        // colour.
        unsigned green = 0, blue = 0, alpha = 255;
        in >> green >> blue >> alpha;
        return change::BackgroundColor{
            Color{static_cast<std::uint8_t>(std::stoul(first)), static_cast<std::uint8_t>(green),
                  static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(alpha)}};
    } else if (kind == "cursor") {
        std::string name;
        in >> name;
        // The index itself becomes the enum value, so "hand", at index 2, gives the CursorIcon
        // with value 2. Reordering the names would silently select other cursors.
        for (std::size_t i = 0; i < cursor_icons.size(); ++i) {
            if (cursor_icons[i] == name) {
                return change::Cursor{static_cast<CursorIcon>(i)};
            }
        }
    } else if (kind == "theme") {
        std::string name;
        in >> name;
        if (name == "none") {
            return change::WindowTheme{std::nullopt};
        }
        return change::WindowTheme{name == "dark" ? Theme::Dark : Theme::Light};
    } else if (kind == "progress") {
        std::string status;
        std::string progress;
        in >> status >> progress;
        change::ProgressBar bar;
        // "-" is in no row of the table, so it leaves the status empty; "progress - 40" therefore
        // carries a percentage alone, and "progress paused -" a status alone.
        bar.status = lookup(statuses, status);
        if (!progress.empty() && progress != "-") {
            bar.progress = std::stoull(progress);
        }
        return bar;
    } else if (kind == "badge") {
        std::string count;
        in >> count;
        return change::BadgeCount{count == "none" ? std::nullopt
                                                  : std::optional<std::int64_t>(std::stoll(count))};
    } else if (kind == "attention") {
        std::string type;
        in >> type;
        if (type == "critical") {
            return change::UserAttention{AttentionType::Critical};
        }
        if (type == "informational") {
            return change::UserAttention{AttentionType::Informational};
        }
        return change::UserAttention{std::nullopt};
    } else if (kind == "resize-drag") {
        std::string name;
        in >> name;
        if (auto direction = lookup(directions, name)) {
            return change::ResizeDragging{*direction};
        }
    } else if (kind == "icon") {
        std::string which;
        in >> which;
        if (which == "none") {
            return change::WindowIcon{std::nullopt};
        }
        if (which == "broken") {
            // 8 by 8 pixels need 256 bytes, and removing one leaves 255, so the data no longer
            // matches the stated size.
            Icon icon = square_icon(8, 0xff);
            icon.rgba.pop_back(); // one byte short of its size
            return change::WindowIcon{icon};
        }
        return change::WindowIcon{square_icon(static_cast<std::uint32_t>(std::stoul(which)), 0xff)};
    }
    // Reached by an unknown kind, by an unknown flag, action, cursor or direction name, and by
    // "size" without a size.
    return std::nullopt;
}

std::string describe_snapshot(const WindowSnapshot& s) {
    // An unset limit prints as "-", the same mark the "limits" words use for it.
    const auto limit = [](const std::optional<PhysicalSize>& size) {
        return size ? std::to_string(size->width) + "x" + std::to_string(size->height) : std::string("-");
    };
    // A long title is shown by its first 256 bytes or fewer, cut before a character, so the line stays UTF-8.
    std::size_t shown = std::min<std::size_t>(s.title.size(), 256);
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it stands
    // before a first byte. If a three-byte character fills bytes 255 to 257, the cut at 256 moves
    // to 255 and the whole character is left out. A title that fits is not touched, as the cut is
    // then at its end.
    while (shown > 0 && shown < s.title.size() &&
           (static_cast<unsigned char>(s.title[shown]) & 0xC0) == 0x80) {
        --shown;
    }
    const std::string title = s.title.substr(0, shown);
    char line[1024];
    // title_bytes gives the full length even when the shown title is cut. The title stands last
    // because it may hold spaces, and because snprintf drops the end of a line that outgrows the
    // buffer.
    std::snprintf(
        line, sizeof line,
        "inner=%ux%u outer=%ux%u inner_position=%d,%d outer_position=%d,%d scale=%g theme=%s monitor=%s "
        "fullscreen=%d minimized=%d maximized=%d focused=%d decorated=%d resizable=%d maximizable=%d "
        "minimizable=%d closable=%d visible=%d enabled=%d always_on_top=%d min=%s max=%s title_bytes=%zu "
        "title=%s",
        s.inner_size.width, s.inner_size.height, s.outer_size.width, s.outer_size.height, s.inner_position.x,
        s.inner_position.y, s.outer_position.x, s.outer_position.y, s.scale_factor,
        s.theme == Theme::Dark ? "dark" : "light", s.monitor ? s.monitor->name.c_str() : "-", s.fullscreen,
        s.minimized, s.maximized, s.focused, s.decorated, s.resizable, s.maximizable, s.minimizable,
        s.closable, s.visible, s.enabled, s.always_on_top, limit(s.min_inner_size).c_str(),
        limit(s.max_inner_size).c_str(), s.title.size(), title.c_str());
    return line;
}

// Compares X cursor ids, first with the blank cursor and then with each named one, and returns the
// first name that matches. "unknown" means that GDK has no window object for this X id.
std::string shown_cursor(unsigned long container) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* window = gdk_x11_window_lookup_for_display(display, container);
    if (window == nullptr) {
        return "unknown";
    }
    // This reference still belongs to the window, so it is not released here, unlike the cursors
    // created below for comparison.
    GdkCursor* cursor = gdk_window_get_cursor(window);
    if (cursor == nullptr) {
        return "inherited";
    }
    // GDK keeps one X cursor per name and display, so a cursor is recognised by its X cursor id.
    const Cursor shown = gdk_x11_cursor_get_xcursor(cursor);
    GdkCursor* blank = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
    const bool is_blank = gdk_x11_cursor_get_xcursor(blank) == shown;
    g_object_unref(blank);
    if (is_blank) {
        return "blank";
    }
    for (const char* name :
         {"default",   "crosshair",   "pointer",      "move",        "text",          "wait",      "help",
          "progress",  "not-allowed", "context-menu", "cell",        "vertical-text", "alias",     "copy",
          "no-drop",   "grab",        "grabbing",     "all-scroll",  "zoom-in",       "zoom-out",  "e-resize",
          "n-resize",  "ne-resize",   "nw-resize",    "s-resize",    "se-resize",     "sw-resize", "w-resize",
          "ew-resize", "ns-resize",   "nesw-resize",  "nwse-resize", "col-resize",    "row-resize"}) {
        GdkCursor* named = gdk_cursor_new_from_name(display, name);
        // A cursor theme may lack a name, in which case GDK returns null and the search moves on
        // to the next one.
        const bool same = named != nullptr && gdk_x11_cursor_get_xcursor(named) == shown;
        if (named != nullptr) {
            g_object_unref(named);
        }
        if (same) {
            return name;
        }
    }
    return "other";
}

} // namespace orv::probe
