// What the headless desktop shows of the app outside its windows: the media player, notifications and
// network watches, kept in memory for tests to look at and act on.
#include "platform/headless/headless_window_system.h"

namespace orv::platform {

// Keeps both the current state and the list of states set so far. An empty state takes the player
// away and is listed as well.
void HeadlessWindowSystem::set_media_player(WindowId id, std::optional<MediaPlayerState> state,
                                            MediaControlHandler on_control) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    // Copied here and moved on the next line; the other way round, the current state would be
    // taken from a moved-from value.
    it->second.media_player = state;
    it->second.media_player_states.push_back(std::move(state));
    it->second.media_control = std::move(on_control);
}

void HeadlessWindowSystem::user_media_control(WindowId id, MediaControl control) {
    post([this, id, control] {
        auto it = windows_.find(id);
        if (it == windows_.end() || !it->second.media_player || !it->second.media_control)
            return;
        // Called through a copy, since the handler may set another player or destroy the window,
        // and so destroy the stored function while it runs.
        MediaControlHandler handler = it->second.media_control;
        handler(control);
    });
}

void HeadlessWindowSystem::show_notification(WindowId id, const DesktopNotification& notification,
                                             NotificationHandlers handlers, NotificationShown shown) {
    // The failure is posted, as success is below, so the callback runs from the loop and not
    // inside this call.
    if (!notification_service_ || !windows_.contains(id)) {
        post([shown = std::move(shown)] {
            if (shown)
                shown(fail("no notification service is running on the session bus"));
        });
        return;
    }
    // A replaced notification keeps its id and goes without being reported closed, as the service does it.
    std::uint32_t id_shown = static_cast<std::uint32_t>(notifications_.size() + 1);
    // With three entries kept, a new notification gets id 4. If it replaces the open notification
    // 2, that entry is marked as not open and the new entry takes id 2, which leaves a single open
    // entry under that id.
    for (ShownNotification& earlier : notifications_) {
        if (notification.replaces != 0 && earlier.id == notification.replaces && earlier.open) {
            earlier.open = false;
            id_shown = earlier.id;
        }
    }
    notifications_.push_back({id_shown, id, notification, std::move(handlers), true});
    post([shown = std::move(shown), id_shown] {
        if (shown)
            shown(id_shown);
    });
}

// Closes the open entry with this id and posts its on_closed handler. An id that is unknown or
// already closed does nothing, so the handler is posted once per entry.
void HeadlessWindowSystem::end_notification(std::uint32_t id) {
    for (ShownNotification& shown : notifications_) {
        if (shown.id != id || !shown.open)
            continue;
        shown.open = false;
        if (auto closed = shown.handlers.on_closed)
            post(std::move(closed));
    }
}

void HeadlessWindowSystem::close_notification(std::uint32_t id) { end_notification(id); }

void HeadlessWindowSystem::user_activate_notification(std::uint32_t id) {
    post([this, id] {
        for (ShownNotification& shown : notifications_) {
            if (shown.id != id || !shown.open)
                continue;
            focus(shown.window);
            // Copied out of the entry because the handler may show another notification, and the
            // growing vector would then move its entries.
            if (auto activated = shown.handlers.on_activated)
                activated();
            // Activated notifications close, as the desktop's do.
            end_notification(id);
            // The loop must not go on: the handler may have reallocated the vector it walks.
            return;
        }
    });
}

void HeadlessWindowSystem::user_dismiss_notification(std::uint32_t id) {
    post([this, id] { end_notification(id); });
}

// The callback hears of later changes and is not told the present state. The returned number is
// what unwatch_network takes.
std::uint64_t HeadlessWindowSystem::watch_network(std::function<void(bool available)> changed) {
    const std::uint64_t watch = next_network_watch_++;
    network_watches_[watch] = std::move(changed);
    return watch;
}

void HeadlessWindowSystem::unwatch_network(std::uint64_t watch) { network_watches_.erase(watch); }

void HeadlessWindowSystem::change_network(bool available) {
    post([this, available] {
        // A watch may end another's (or its own) while it hears of the change.
        std::vector<std::uint64_t> watches;
        for (const auto& [watch, changed] : network_watches_)
            watches.push_back(watch);
        for (std::uint64_t watch : watches) {
            auto it = network_watches_.find(watch);
            if (it == network_watches_.end())
                continue;
            // The copy keeps the function alive when a watch ends itself during its own call.
            auto changed = it->second;
            changed(available);
        }
    });
}

} // namespace orv::platform
