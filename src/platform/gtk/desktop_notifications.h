#pragma once

#include <cstdint>
#include <functional>

#include "platform/window_system.h"

namespace orv::platform::gtk {

// The pages' notifications, shown by the desktop's notification service (org.freedesktop.Notifications)
// under the application's name and icon. Main thread only.
class DesktopNotifications {
  public:
    // `raise` brings a window to the front when one of its notifications is activated.
    explicit DesktopNotifications(std::function<void(WindowId)> raise);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void show(WindowId id, const DesktopNotification& notification, NotificationHandlers handlers,
              WindowSystem::NotificationShown shown);
    void close(std::uint32_t id);
    // The window is gone: its notifications' handlers are dropped.
    void window_gone(WindowId id);

  private:
    std::function<void(WindowId)> raise_;
};

} // namespace orv::platform::gtk
