#include "host/shell_bridge.h"

#include "bridge/commands/app_module.h"

namespace orv {

ShellBridge::ShellBridge(WebviewHost& webviews, const ShellBuilder& shell, const AppContext& app)
    : router_([&shell](std::string_view candidate) { return shell.invoke_key.matches(candidate); }, app.access_table,
              modules_, webviews),
      scheme_(webviews, router_), messages_(webviews, router_, channel_data_) {
    modules_.add(channel_module(channel_data_));
    modules_.add(app_module(app));
    webviews.set_ipc_handler(scheme_.scheme_handler());
    webviews.set_page_message_handler(messages_.page_message_handler());
}

} // namespace orv
