#include "host/shell_host.h"

#include "bridge/channel_queue.h"
#include "bridge/commands/app_module.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/module_registry.h"
#include "bridge/routing.h"
#include "host/webview_host.h"
#include "host/window_host.h"
#include "platform/webview_engine.h"

namespace orv {

Result<void> ShellHost::run(ShellBuilder builder, AppContext context) {
    // The host owns both for the rest of the process.
    const ShellBuilder shell = std::move(builder);
    const AppContext app = std::move(context);

    auto system = make_system_();
    if (!system)
        return std::unexpected(std::move(system.error()));

    // An engine that cannot even be set up counts as a missing one: the web view host then shows the
    // missing-engine dialog when the first web view is made.
    std::unique_ptr<platform::WebEngine> engine;
    if (auto made = platform::make_web_engine(**system))
        engine = std::move(*made);
    WebviewHost webviews(**system, engine.get(), app, shell);

    // The page bridge: the queue of parked channel data, the command modules in registration order, and
    // routing with the invoke key and the compiled-in access table; both transports feed the router.
    ChannelDataQueue channel_data;
    ModuleRegistry modules;
    modules.add(channel_module(channel_data));
    modules.add(app_module(app));
    Router router([&shell](std::string_view candidate) { return shell.invoke_key.matches(candidate); },
                  app.access_table, modules, webviews);
    IpcSchemeHandler ipc_scheme(webviews, router);
    IpcMessageHandler ipc_messages(webviews, router, channel_data);
    webviews.set_ipc_handler(ipc_scheme.scheme_handler());
    webviews.set_page_message_handler(ipc_messages.page_message_handler());

    // The application itself vetoes nothing: closing the last window ends the process.
    auto on_event = [](const LoopEvent&) {};
    WindowHost host(**system, app.default_window_icon, on_event);
    host.set_content(&webviews);
    host.run(app.config.windows);
    return {};
}

} // namespace orv
