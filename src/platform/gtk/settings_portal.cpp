#include "platform/gtk/settings_portal.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace orv::platform::gtk {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr std::string_view appearance_namespace = "org.freedesktop.appearance";
constexpr std::string_view colour_scheme_key = "color-scheme";
// The read happens once at start-up, before the first window; a portal that is slow to start must not
// hold the window back for long (the bus's default would be 25 seconds).
constexpr int read_timeout_ms = 1000;

} // namespace

// Only a bus that is already there: without an address GIO would fall back to starting a bus of its own
// for the display, which is not ours to do for a colour preference or a launcher badge.
GDBusConnection* reachable_session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    bool reachable = address != nullptr && *address != '\0';
    if (!reachable) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        reachable = runtime != nullptr && *runtime != '\0' &&
                    std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
    }
    if (!reachable) {
        return nullptr;
    }
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

namespace {

// The value inside however many variants wrap it (Read answers with a variant in a variant).
std::optional<guint32> unwrap_uint32(GVariant* value) {
    GVariant* current = g_variant_ref(value);
    while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(current);
        g_variant_unref(current);
        current = inner;
    }
    std::optional<guint32> result;
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) {
        result = g_variant_get_uint32(current);
    }
    g_variant_unref(current);
    return result;
}

} // namespace

std::optional<Theme> SettingsPortal::theme_for(guint32 value) {
    switch (value) {
    case 1:
        return Theme::Dark;
    case 2:
        return Theme::Light;
    default:
        return std::nullopt;
    }
}

SettingsPortal::SettingsPortal(ChangeHandler on_change, GDBusConnection* bus)
    : on_change_(std::move(on_change)), bus_(bus != nullptr ? G_DBUS_CONNECTION(g_object_ref(bus)) : reachable_session_bus()) {
    if (bus_ == nullptr) {
        return;
    }
    // Subscribed before the read, so that a change between the two is not lost.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, portal_name, settings_interface, "SettingChanged", portal_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
            const gchar* name_space = nullptr;
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
                return;
            }
            g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
            if (appearance_namespace == name_space && colour_scheme_key == key) {
                static_cast<SettingsPortal*>(data)->did_change(value);
            }
            g_variant_unref(value);
        },
        this, nullptr);

    GVariant* reply = g_dbus_connection_call_sync(
        bus_, portal_name, portal_path, settings_interface, "Read",
        g_variant_new("(ss)", appearance_namespace.data(), colour_scheme_key.data()), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, read_timeout_ms, nullptr, nullptr);
    if (reply != nullptr) {
        GVariant* value = g_variant_get_child_value(reply, 0);
        if (auto number = unwrap_uint32(value)) {
            scheme_ = theme_for(*number);
        }
        g_variant_unref(value);
        g_variant_unref(reply);
    }
}

SettingsPortal::~SettingsPortal() {
    if (bus_ == nullptr) {
        return;
    }
    if (subscription_ != 0) {
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    }
    g_object_unref(bus_);
}

void SettingsPortal::did_change(GVariant* value) {
    auto number = unwrap_uint32(value);
    if (!number) {
        return;
    }
    const std::optional<Theme> scheme = theme_for(*number);
    if (scheme == scheme_) {
        return;
    }
    scheme_ = scheme;
    if (on_change_) {
        on_change_();
    }
}

} // namespace orv::platform::gtk
