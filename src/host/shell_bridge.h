#pragma once

#include <string_view>

#include "bridge/channel_queue.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/module_registry.h"
#include "bridge/routing.h"
#include "host/webview_host.h"

namespace orv {

// The page bridge of the shell: the queue of parked channel data, the command modules in registration
// order (the channel module, then the app module), routing with the process's invoke key and the
// compiled-in access table, and both transports, installed into the web view host. The host, the builder
// and the context must outlive the bridge; the bridge must outlive every web view of the host.
class ShellBridge {
  public:
    ShellBridge(WebviewHost& webviews, const ShellBuilder& shell, const AppContext& app);
    ShellBridge(const ShellBridge&) = delete;
    ShellBridge& operator=(const ShellBridge&) = delete;

    ModuleRegistry& modules() { return modules_; }
    ChannelDataQueue& channel_data() { return channel_data_; }
    // The posted-message route, for hosts that look at page messages first.
    IpcMessageHandler& message_route() { return messages_; }

  private:
    ChannelDataQueue channel_data_;
    ModuleRegistry modules_;
    Router router_;
    IpcSchemeHandler scheme_;
    IpcMessageHandler messages_;
};

} // namespace orv
