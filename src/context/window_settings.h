#pragma once

#include "support/error.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Where a window's web view starts: a path inside the local origin, an http(s) address on the
// network, or an address of some other (custom) scheme.
struct WindowUrl {
    enum class Kind { App, External, CustomProtocol };

    Kind kind = Kind::App;
    // For App the path as given; otherwise the serialised absolute URL.
    std::string value = "index.html";

    bool operator==(const WindowUrl&) const = default;
};

enum class Theme { Light, Dark };

// Visible is the ordinary title bar and the default kind.
enum class TitleBarStyle { Visible, Transparent, Overlay };

enum class BackgroundThrottling { Disabled, Suspend, Throttle };

enum class ScrollBarStyle { Default, FluentOverlay };

struct LogicalPosition {
    double x = 0;
    double y = 0;

    bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;

    bool operator==(const LogicalSize&) const = default;
};

// Keeps a window inside its monitor's work area. `true` enables it without a margin, `false` turns it
// off, and a margin object enables it while keeping the given distance from the edges.
struct PreventOverflow {
    bool enabled = true;
    std::optional<LogicalSize> margin;

    bool operator==(const PreventOverflow&) const = default;
};

// An sRGB colour with 8-bit channels; alpha is 255 (opaque) unless given.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    bool operator==(const Color&) const = default;
};

// Platform window effects (blur, acrylic and the like). The effect and state names are kept as given;
// the window layer decides which of them the platform supports.
struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;

    bool operator==(const WindowEffects&) const = default;
};

// The settings of one window. `WindowSettings{}` is the record with every default; sizes and positions
// are logical pixels.
struct WindowSettings {
    std::string label = "main";
    bool create = true;
    WindowUrl url;
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<PreventOverflow> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Fenra App";
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<LogicalPosition> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    // Serialised form of an http, https, socks4 or socks5 URL.
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
    bool general_autofill_enabled = true;

    bool operator==(const WindowSettings&) const = default;
};

// Builds a record from the text of a JSON object. Each key may be written in camelCase or kebab-case;
// a missing key keeps its default and null clears an optional field. An unknown key, a value of the
// wrong type or range, a field given twice, or a text that is not a JSON object fails with a message
// that names the offending key.
Result<WindowSettings> window_settings_from_json(std::string_view json_text);

} // namespace orv
