#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/window_settings.h"
#include "platform/webview_engine.h"
#include "support/error.h"

namespace orv {

// The engine version the shell is built against; an older engine is refused.
inline constexpr std::string_view target_compatible_engine_version = "143.0.3650.58";

inline constexpr std::string_view default_browser_arguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// The browser arguments of a web view: `additionalBrowserArgs` verbatim and alone when set; otherwise the
// default features and autoplay, then the proxy when one is configured ("Invalid proxy url" for a scheme
// other than http or socks5).
Result<std::string> browser_arguments(const WindowSettings& settings);

// The URL the web view first navigates to, or nothing for "about:blank". A relative path is joined to the
// local asset origin, "index.html" is the origin itself, and data URLs are refused.
Result<std::optional<std::string>> resolve_start_url(const WindowUrl& url, bool use_https);

// The engine's user-data folder: the local application data folder joined with the identifier, or the
// configured data directory (relative ones joined to the local application data folder). Nothing when the
// local application data folder is unknown and no absolute directory is configured.
std::optional<std::string> engine_data_folder(const std::optional<std::string>& data_directory,
                                              std::string_view identifier,
                                              const std::optional<std::string>& local_app_data);

// The user's per-user, non-roaming application data folder: $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::string> local_app_data_folder();

// The user's interface language as a locale name such as "zh-CN", from LC_ALL, LC_MESSAGES or LANG.
std::string user_interface_language();

// Whether the engine is asked to open to external automation (FENRA_WEBVIEW_AUTOMATION=true); only the
// first engine context of the process is.
bool automation_requested();

// The engine environment of a web view with these settings whose data lives in `data_folder`: its browser
// arguments (their error as browser_arguments gives it), the interface language, the oldest engine allowed.
Result<platform::EngineEnvironmentOptions> engine_environment(const WindowSettings& settings,
                                                              std::optional<std::string> data_folder,
                                                              bool open_to_automation);

platform::EngineSettings engine_settings(const WindowSettings& settings);
platform::ControllerOptions controller_options(const WindowSettings& settings);

} // namespace orv
