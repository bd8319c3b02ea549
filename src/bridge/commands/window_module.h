#pragma once

#include "bridge/args.h"
#include "bridge/commands/window_commands_host.h"
#include "bridge/module_registry.h"
#include "bridge/resources.h"

#include <functional>
#include <string>
#include <string_view>

namespace orv {

// Why create_webview always fails here.
inline constexpr std::string_view create_webview_unsupported_text =
    "adding a web view to an existing window needs the shell's unstable multi-webview support, which this "
    "build does not enable; create a web view window instead";

// Runs `work` on the main thread and replies with its outcome there.
void reply_on_main(WindowCommandHost& host, Responder reply, std::function<Result<std::string>()> work);

// create and create_webview_window: a window from the window-settings JSON of `options` (a settings text
// that does not read is a failure of that argument), with a web view when `with_webview` is set.
void create_window_from_options(WindowCommandHost& host, Call& call, const ArgumentBinder& args, bool with_webview);

// The window module: queries and changes of the shell's windows, carried out on the main thread through
// the host; the reply follows the change. The host and the tables must outlive the module.
CommandModule window_module(WindowCommandHost& host, ResourceTables& tables);

// The web view module: the shell's web views, their rectangles, visibility, focus, zoom, background,
// printing and browsing data, and web view windows.
CommandModule webview_module(WindowCommandHost& host);

} // namespace orv
