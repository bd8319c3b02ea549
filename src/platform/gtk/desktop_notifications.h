#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/window_system.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace orv::platform::gtk {

// The pages' notifications, shown by the desktop's notification service (org.freedesktop.Notifications)
// under the application's name and icon. Main thread only.
//
// Each is one asynchronous Notify call: app_name "Orvendale Music", app_icon and the desktop-entry hint the
// application's identifier, the page's title and body (escaped when the service reads markup in bodies, as
// its GetCapabilities says, asked once), the page's icon as the image-path hint, the default action alone
// (activating the notification). The service's ActionInvoked and NotificationClosed signals, subscribed to
// once, bring the notification's window to the front and call its handlers.
class DesktopNotifications {
  public:
    // `raise` brings a window to the front when one of its notifications is activated. `bus`: the
    // session bus to use (a reference is taken); null: the session's own, when it has one.
    explicit DesktopNotifications(std::function<void(WindowId)> raise, GDBusConnection* bus = nullptr);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void show(WindowId id, const DesktopNotification& notification, NotificationHandlers handlers,
              WindowSystem::NotificationShown shown);
    void close(std::uint32_t id);
    // The window is gone: its notifications' handlers are dropped.
    void window_gone(WindowId id);

  private:
    struct Pending {
        WindowId window = 0;
        DesktopNotification notification;
        NotificationHandlers handlers;
        WindowSystem::NotificationShown shown;
    };
    struct Open {
        WindowId window = 0;
        NotificationHandlers handlers;
    };
    struct Call;

    bool connect();
    void ask_capabilities();
    void notify(Pending pending);
    void notified(Call& call, GVariant* reply, const char* error_text, bool no_service);
    void on_action(std::uint32_t id, const char* action);
    void on_closed(std::uint32_t id);

    std::function<void(WindowId)> raise_;
    GDBusConnection* bus_ = nullptr;
    bool bus_asked_ = false;
    GCancellable* cancellable_ = nullptr;
    unsigned subscriptions_[2] = {0, 0};
    // The service's capabilities: not asked yet, being asked (shows wait), or known.
    enum class Capabilities { Unknown, Asking, Known } capabilities_ = Capabilities::Unknown;
    bool body_markup_ = false;
    std::vector<Pending> waiting_;
    std::map<std::uint32_t, Open> open_;
    std::set<WindowId> gone_;
};

} // namespace orv::platform::gtk
