#pragma once

#include <string_view>

#include "bridge/channel_queue.h"
#include "bridge/commands/app_module.h"
#include "bridge/commands/window_commands_host.h"
#include "bridge/events.h"
#include "bridge/menu/menu_module.h"
#include "bridge/resources.h"
#include "host/base_folders.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/module_registry.h"
#include "bridge/routing.h"
#include "host/loop_event.h"
#include "host/webview_host.h"
#include "support/worker_pool.h"

namespace orv {

class WindowHost;

// The page bridge of the shell: the queue of parked channel data, the listener registry, the resource tables,
// the command modules in registration order (path, event, window, webview, app, resources, image, menu, then
// the channel module; those this build does not serve yet are left out), routing with the process's invoke
// key and the compiled-in access table, and both transports, installed into the web view host. The window
// system, the host, the builder and the context must outlive the bridge; the bridge must outlive every web
// view of the host.
class ShellBridge final : private WindowCommandHost, private MenuCommandHost {
  public:
    ShellBridge(platform::WindowSystem& system, WebviewHost& webviews, const ShellBuilder& shell,
                const AppContext& app);
    // Stops the event commands still in flight from waiting on the (stopped) main loop.
    ~ShellBridge();

    // Turns a loop event into page events (main thread): window happenings become "fenra://…" events, and
    // a close request is vetoed when a page listens for it on the window itself.
    void on_loop_event(const LoopEvent& event, const WindowHost& windows);

    // The windows the window commands act on; set once the window host exists (main thread).
    void set_windows(WindowHost* windows) { windows_ = windows; }

    EventHub& events() { return events_; }
    ShellBridge(const ShellBridge&) = delete;
    ShellBridge& operator=(const ShellBridge&) = delete;

    ModuleRegistry& modules() { return modules_; }
    ChannelDataQueue& channel_data() { return channel_data_; }
    ResourceTables& resources() { return resources_; }
    // The posted-message route, for hosts that look at page messages first.
    IpcMessageHandler& message_route() { return messages_; }
    IpcSchemeHandler& scheme_route() { return scheme_; }

  private:
    AppServices app_services();

    // The window and web view commands' view of the shell (main thread).
    platform::WindowSystem& system() override { return system_; }
    std::vector<std::string> window_labels() const override;
    std::optional<platform::WindowId> native_window(std::string_view label) const override;
    void create_window(const WindowSettings& settings, bool with_webview,
                       std::function<void(Result<void>)> done) override;
    void close_window(const std::string& label) override;
    void destroy_window(const std::string& label) override;
    std::vector<WebviewEntry> webviews() const override;
    std::optional<platform::PhysicalRect> webview_rect(std::string_view label) const override;
    platform::EngineWebview* engine_webview(std::string_view label) override;
    void set_webview_rect(std::string_view label, platform::PhysicalRect rect) override;
    void set_webview_auto_resize(std::string_view label, bool follow) override;
    void close_webview(std::string_view label) override;

    // The menu commands' view of the shell (shell_menus.cpp; main thread but post_to_main).
    void post_to_main(std::function<void()> work) override { system_.post(std::move(work)); }
    std::shared_ptr<menu::Node> set_app_menu(std::shared_ptr<menu::Node> menu) override;
    Result<std::shared_ptr<menu::Node>> set_window_menu(const std::string& window,
                                                       std::shared_ptr<menu::Node> menu) override;
    Result<void> popup_menu(const std::string& window, std::shared_ptr<menu::Node> menu,
                            std::optional<PositionArgument> at) override;
    void menu_changed() override;
    // Draws every window's menu bar again: its own menu, else the application menu, else none.
    void refresh_menus();
    std::vector<platform::MenuEntry> menu_entries(const menu::Node& menu);
    platform::MenuEntry menu_entry(const std::shared_ptr<menu::Node>& node);
    void on_menu_activated(const std::string& window, std::uint64_t handle);
    void run_predefined(const std::string& window, const menu::Node& node);

    WindowHost* windows_ = nullptr;
    const AppContext& app_;
    std::shared_ptr<menu::Node> app_menu_;
    std::map<std::string, std::shared_ptr<menu::Node>, std::less<>> window_menus_;
    // The menu objects drawn so far by their handles, so an activation finds its object while it lives.
    std::map<std::uint64_t, std::weak_ptr<menu::Node>> shown_menu_nodes_;

    platform::WindowSystem& system_;
    WebviewHost& webviews_;
    ResourceTables resources_;
    SystemPathEnvironment folders_;
    ChannelDataQueue channel_data_;
    EventHub events_;
    // After the channel queue and before the modules: its channels refer to the queue, the module to it.
    menu::MenuItemChannels menu_channels_;
    ModuleRegistry modules_;
    Router router_;
    IpcSchemeHandler scheme_;
    IpcMessageHandler messages_;
    WorkerPool workers_{2}; // last: its jobs use everything above, so it ends first
};

} // namespace orv
