#pragma once

#include "bridge/args.h"
#include "bridge/menu/menu_channels.h"
#include "bridge/menu/menu_model.h"
#include "bridge/module_registry.h"
#include "bridge/resources.h"
#include "support/error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orv {

class BridgeHost;
class ChannelDataQueue;

// What the menu commands need of the shell. Every member but `post_to_main` is called on the main thread.
class MenuCommandHost {
  public:
    virtual ~MenuCommandHost() = default;

    // Runs `work` on the main thread, where menu objects live.
    virtual void post_to_main(std::function<void()> work) = 0;

    // Makes `menu` the application menu (null removes it): shown on every window without a menu of its own.
    // Returns the menu it replaced, or null.
    virtual std::shared_ptr<menu::Node> set_app_menu(std::shared_ptr<menu::Node> menu) = 0;
    // Makes `menu` the menu of window `window` (null removes it). Returns the menu it replaced, or null;
    // "window not found" when there is no such window.
    virtual Result<std::shared_ptr<menu::Node>> set_window_menu(const std::string& window,
                                                               std::shared_ptr<menu::Node> menu) = 0;
    // Shows the menu or submenu as a context menu over window `window`, at `at` in the window's client area
    // (the pointer's position when absent); returns once it is shown. "window not found" when there is no
    // such window.
    virtual Result<void> popup_menu(const std::string& window, std::shared_ptr<menu::Node> menu,
                                    std::optional<PositionArgument> at) = 0;
    // A menu object changed: whatever shows it is drawn again.
    virtual void menu_changed() = 0;
};

// The menu module: menus and items in the caller's resource table, installed as application or window menus,
// shown as context menus; item activations reach the page through `channels`. Everything the module refers
// to must outlive it.
CommandModule menu_module(MenuCommandHost& host, ResourceTables& tables, menu::MenuItemChannels& channels,
                          BridgeHost& bridge, ChannelDataQueue& queue);

} // namespace orv
