#include "platform/gtk/desktop_notifications.h"

namespace orv::platform::gtk {

DesktopNotifications::DesktopNotifications(std::function<void(WindowId)> raise) : raise_(std::move(raise)) {}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::show(WindowId, const DesktopNotification&, NotificationHandlers,
                                WindowSystem::NotificationShown shown) {
    if (shown)
        shown(fail("no notification service is running on the session bus"));
}

void DesktopNotifications::close(std::uint32_t) {}

void DesktopNotifications::window_gone(WindowId) {}

} // namespace orv::platform::gtk
