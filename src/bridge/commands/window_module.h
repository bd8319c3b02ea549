#pragma once

#include "bridge/commands/window_commands_host.h"
#include "bridge/module_registry.h"
#include "bridge/resources.h"

#include <string_view>

namespace orv {

// Why create_webview always fails here.
inline constexpr std::string_view create_webview_unsupported_text =
    "adding a web view to an existing window needs the shell's unstable multi-webview support, which this "
    "build does not enable; create a web view window instead";

// The window module: queries and changes of the shell's windows, carried out on the main thread through
// the host; the reply follows the change. The host and the tables must outlive the module.
CommandModule window_module(WindowCommandHost& host, ResourceTables& tables);

// The web view module: the shell's web views, their rectangles, visibility, focus, zoom, background,
// printing and browsing data, and web view windows.
CommandModule webview_module(WindowCommandHost& host);

} // namespace orv
