#pragma once

#include "bridge/module_registry.h"
#include "bridge/resources.h"
#include "context/app_context.h"

#include <functional>
#include <optional>
#include <string_view>

namespace orv {

// The version of the shell runtime, as the app module's fenra_version reports it.
inline constexpr std::string_view fenra_runtime_version = "0.1.0";

// The package kind for a bundle marker: "__FENRA_BUNDLE_TYPE_VAR_" and three letters, 27 characters, that
// the packaging step writes into the executable. DEB, RPM, APP, MSI and NSS give "deb", "rpm", "appimage",
// "msi" and "nsis"; any other marker, or one of another length, gives nothing.
std::optional<std::string_view> bundle_type_from_marker(std::string_view marker);

// The marker this executable carries.
std::string_view bundle_marker();

enum class AppTheme { Light, Dark };

// What the app module needs from the shell besides the context.
struct AppServices {
    // Where default_window_icon puts the icon (the caller's web view table).
    ResourceTables* resources = nullptr;
    // Makes every window that has no theme of its own show `theme` (nothing: the desktop's again), with a
    // theme-changed event for each window whose theme changes; `done` runs once that has happened, on any
    // thread.
    std::function<void(std::optional<AppTheme> theme, std::function<void()> done)> set_app_theme;
};

// Why remove_data_store finds nothing on this platform.
inline constexpr std::string_view data_store_not_found_text =
    "no web view data store has this identifier: web views on this platform keep their data in the engine's "
    "data folder, which has no identifier";

// The app module: the application facts (name, version, fenra_version, identifier, bundle_type,
// supports_multiple_windows), the default window icon, the application theme, the data-store commands and
// the commands that do nothing on this platform (app_show, app_hide, set_dock_visibility). The context and
// the services must outlive the module; without services the icon and theme commands fail with the
// not-managed text.
CommandModule app_module(const AppContext& context, AppServices services = {});

} // namespace orv
