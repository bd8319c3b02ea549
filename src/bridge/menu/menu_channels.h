#pragma once

#include "bridge/page_channel.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orv::menu {

// The application's channels of menu item activations, by item id. A channel registered under an id that
// already has one takes its place. Entries live as long as the application. Safe from any thread.
class MenuItemChannels {
  public:
    void add(const std::string& item_id, PageChannel channel);
    std::optional<PageChannel> find(std::string_view item_id) const;
    // Sends the item's activation, the id as a JSON string, through its channel; false when no channel is
    // registered under the id (or the channel's page is gone).
    bool activate(std::string_view item_id) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, PageChannel, std::less<>> channels_;
};

} // namespace orv::menu
