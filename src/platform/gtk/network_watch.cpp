#include "platform/gtk/network_watch.h"

#include <vector>

namespace orv::platform::gtk {

NetworkWatch::~NetworkWatch() {
    if (monitor_ != nullptr && handler_ != 0)
        g_signal_handler_disconnect(monitor_, handler_);
}

std::uint64_t NetworkWatch::watch(std::function<void(bool available)> changed) {
    if (monitor_ == nullptr) {
        // The default monitor belongs to GIO and lives as long as the process; it is only borrowed.
        monitor_ = g_network_monitor_get_default();
        if (monitor_ == nullptr)
            return 0;
        handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(&NetworkWatch::on_changed), this);
    }
    const std::uint64_t id = next_++;
    watches_[id] = std::move(changed);
    return id;
}

void NetworkWatch::unwatch(std::uint64_t watch) { watches_.erase(watch); }

void NetworkWatch::on_changed(GNetworkMonitor*, gboolean available, gpointer self) {
    auto& watch = *static_cast<NetworkWatch*>(self);
    // A watch may end another (or itself) while it hears of the change.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, changed] : watch.watches_)
        ids.push_back(id);
    for (std::uint64_t id : ids) {
        auto it = watch.watches_.find(id);
        if (it == watch.watches_.end())
            continue;
        auto changed = it->second;
        changed(available != FALSE);
    }
}

} // namespace orv::platform::gtk
