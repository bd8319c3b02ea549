#pragma once

#include "support/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The page-side names of event delivery, shared with the native scripts that register and deliver events.
inline constexpr std::string_view event_delivery_function_name =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view event_listener_object_name = "__internal_unstable_listeners_object_id__";

// The IPC pattern descriptor published to pages; the brownfield pattern is the only one this shell has.
inline constexpr std::string_view brownfield_pattern_descriptor = R"({"pattern":"brownfield"})";

// The path separator and path list delimiter that the path module publishes to pages.
struct PathStyle {
    std::string_view separator;
    std::string_view delimiter;
};
inline constexpr PathStyle windows_path_style{"\\", ";"};
inline constexpr PathStyle posix_path_style{"/", ":"};
// The one place where the platform's path style is chosen.
#if defined(_WIN32)
inline constexpr PathStyle platform_path_style = windows_path_style;
#else
inline constexpr PathStyle platform_path_style = posix_path_style;
#endif

// What the page scripts of one web view depend on.
struct PageScriptValues {
    // The operating-system name the scripts are rendered for; "windows" builds local URLs in the
    // http(s)://<scheme>.localhost/ form that the engine intercepts.
    std::string_view os_name = "windows";
    // Whether local URLs use https (the window's `useHttpsScheme`).
    bool use_https = false;
    std::string window_label;
    std::string webview_label;
    // Whether the main bootstrap freezes Object.prototype (the security setting `lockObjectPrototype`).
    bool lock_object_prototype = false;
    PathStyle path_style = platform_path_style;
};

// The scripts a web view installs, apart from the host's bridge script and the transport script, which
// start-up renders once per process (ShellBuilder). The host installs, in this order: its bridge script,
// `marker`, the transport script, then every script of `after_transport`.
struct PageScripts {
    // Marks the document and creates the internals object that the transport extends.
    std::string marker;
    // The metadata script, the main bootstrap and the module scripts (path, event, window).
    std::vector<std::string> after_transport;
};

Result<PageScripts> page_initialization_scripts(const PageScriptValues& values);

// The pieces, for callers that build them at different times: the marker is static, the metadata script and
// the main bootstrap depend on the web view, the module scripts on the platform only.
std::string marker_script();
Result<std::string> metadata_script(std::string_view window_label, std::string_view webview_label);
// `pattern_descriptor` is the JSON text of the descriptor published as __FENRA_PATTERN__.
Result<std::string>
main_bootstrap_script(const PageScriptValues& values,
                      std::string_view pattern_descriptor = brownfield_pattern_descriptor);
// Each module's script wrapped in its own immediately invoked function, in module registration order.
Result<std::vector<std::string>> module_scripts(PathStyle path_style);

} // namespace orv
