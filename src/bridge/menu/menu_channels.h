#pragma once

#include "bridge/page_channel.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orv::menu {

// The application's channels of menu item activations, by the item's handle (Node::handle(), unique in the
// process and never reused): an activation reaches the channel of the item that was activated, whatever
// ids the pages gave their items, so that a page's item "53" and a later generated "53" keep their own
// handlers. A channel registered for an item that already has one takes its place. Entries live as long as
// the application. Safe from any thread.
class MenuItemChannels {
  public:
    void add(std::uint64_t item_handle, std::string item_id, PageChannel channel);
    std::optional<PageChannel> find(std::uint64_t item_handle) const;
    // Sends the item's activation, its id as a JSON string, through its channel; false when no channel is
    // registered for the item (or the channel's page is gone).
    bool activate(std::uint64_t item_handle) const;

  private:
    struct Entry {
        std::string item_id;
        PageChannel channel;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Entry> channels_;
};

} // namespace orv::menu
