#include "bridge/menu/menu_channels.h"

#include "support/json_writer.h"

namespace orv::menu {

void MenuItemChannels::add(std::uint64_t item_handle, std::string item_id, PageChannel channel) {
    std::optional<PageChannel> replaced;
    std::lock_guard lock(mutex_);
    auto it = channels_.find(item_handle);
    if (it == channels_.end()) {
        channels_.emplace(item_handle, Entry{std::move(item_id), std::move(channel)});
        return;
    }
    // The channel that is replaced may be the last copy; its end message is sent when `replaced` goes,
    // after the lock (declared before the guard, it is destroyed after it).
    replaced = std::move(it->second.channel);
    it->second = Entry{std::move(item_id), std::move(channel)};
}

std::optional<PageChannel> MenuItemChannels::find(std::uint64_t item_handle) const {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(item_handle);
    if (it == channels_.end())
        return std::nullopt;
    return it->second.channel;
}

bool MenuItemChannels::activate(std::uint64_t item_handle) const {
    // The lock is held only for the look-up: sending runs a script through the host.
    std::optional<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(item_handle);
        if (it == channels_.end())
            return false;
        entry = it->second;
    }
    return entry->channel.send(InvokePayload::from_json(json_string(entry->item_id))).has_value();
}

} // namespace orv::menu
