#pragma once

#include "bridge/module_registry.h"
#include "context/app_context.h"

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

// The app module: the application facts name, version, fenra_version, identifier, bundle_type and
// supports_multiple_windows. The context must outlive the module.
CommandModule app_module(const AppContext& context);

} // namespace orv
