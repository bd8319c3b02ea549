#pragma once

#include "platform/window_system.h"

#include <functional>
#include <gio/gio.h>
#include <optional>

namespace orv::platform::gtk {

// The session bus when one is already running (an address in the environment, or the user's bus socket);
// null otherwise. A new reference.
GDBusConnection* reachable_session_bus();

// The desktop's colour-scheme preference as the settings portal (org.freedesktop.portal.Settings, key
// color-scheme of namespace org.freedesktop.appearance) publishes it on the session bus, and its changes.
// Desktops without the portal, or without a session bus, simply have no preference here.
class SettingsPortal {
  public:
    using ChangeHandler = std::function<void()>;

    // Connects to `bus` (null: the session bus, when one is reachable without starting one) and reads the
    // preference once. `on_change` runs on the thread that made the reader whenever the portal reports a
    // new value.
    explicit SettingsPortal(ChangeHandler on_change, GDBusConnection* bus = nullptr);
    ~SettingsPortal();
    SettingsPortal(const SettingsPortal&) = delete;
    SettingsPortal& operator=(const SettingsPortal&) = delete;

    // Dark or light when the portal states a preference; nullopt when it has none or is not there.
    std::optional<Theme> colour_scheme() const { return scheme_; }

    // The portal's colour-scheme value as a theme: 1 prefers dark, 2 prefers light, 0 (and anything
    // else) states no preference.
    static std::optional<Theme> theme_for(guint32 value);

  private:
    void did_change(GVariant* value);

    ChangeHandler on_change_;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    std::optional<Theme> scheme_;
};

} // namespace orv::platform::gtk
