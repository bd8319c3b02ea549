#include "bridge/menu/menu_channels.h"

#include "support/json_writer.h"

namespace orv::menu {

void MenuItemChannels::add(const std::string& item_id, PageChannel channel) {
    std::optional<PageChannel> replaced;
    std::lock_guard lock(mutex_);
    auto [it, inserted] = channels_.try_emplace(item_id, channel);
    if (!inserted) {
        // The channel that is replaced may be the last copy; its end message is sent when `replaced` goes,
        // after the lock (declared before the guard, it is destroyed after it).
        replaced = std::move(it->second);
        it->second = std::move(channel);
    }
}

std::optional<PageChannel> MenuItemChannels::find(std::string_view item_id) const {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(item_id);
    if (it == channels_.end())
        return std::nullopt;
    return it->second;
}

bool MenuItemChannels::activate(std::string_view item_id) const {
    // The lock is held only for the look-up: sending runs a script through the host.
    auto channel = find(item_id);
    if (!channel)
        return false;
    return channel->send(InvokePayload::from_json(json_string(item_id))).has_value();
}

} // namespace orv::menu
