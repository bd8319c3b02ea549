#include "platform/gtk/launcher_entry.h"

#include "platform/gtk/settings_portal.h"

#include <algorithm>
#include <gio/gio.h>

namespace orv::platform::gtk {

namespace {

// Docks match the signal to a launcher by the desktop file named in the application URI: the entry the
// package installs, `<app_desktop_id>.desktop` (platform/desktop_identity.h).
constexpr const char* app_uri = "application://com.orvendale.music.desktop";
constexpr const char* entry_path = "/com/orvendale/music/LauncherEntry";
constexpr const char* entry_interface = "com.canonical.Unity.LauncherEntry";

} // namespace

LauncherEntry::~LauncherEntry() {
    if (bus_ != nullptr) {
        g_object_unref(bus_);
    }
}

void LauncherEntry::set_progress(std::optional<ProgressStatus> status,
                                 std::optional<std::uint64_t> progress) {
    if (status) {
        status_ = *status;
    } else if (progress && status_ == ProgressStatus::Hidden) {
        status_ = ProgressStatus::Normal;
    }
    if (progress) {
        progress_ = static_cast<double>(std::min<std::uint64_t>(*progress, 100)) / 100.0;
    }
    announce();
}

void LauncherEntry::set_count(std::optional<std::int64_t> count) {
    count_ = count.value_or(0);
    announce();
}

void LauncherEntry::set_urgent(bool urgent) {
    if (urgent == urgent_) {
        return;
    }
    urgent_ = urgent;
    announce();
}

void LauncherEntry::announce() {
    if (!bus_asked_) {
        // Asked once, on first use: a bus that is not there at the first badge is not started for it.
        bus_asked_ = true;
        bus_ = reachable_session_bus();
    }
    if (bus_ == nullptr) {
        return;
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress_));
    g_variant_builder_add(&properties, "{sv}", "progress-visible",
                          g_variant_new_boolean(status_ != ProgressStatus::Hidden));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count_));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count_ != 0));
    g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(urgent_));
    // A signal the dock may or may not hear; a bus that has gone away is not an error of the window.
    g_dbus_connection_emit_signal(bus_, nullptr, entry_path, entry_interface, "Update",
                                  g_variant_new("(sa{sv})", app_uri, &properties), nullptr);
    g_dbus_connection_flush(bus_, nullptr, nullptr, nullptr);
}

} // namespace orv::platform::gtk
