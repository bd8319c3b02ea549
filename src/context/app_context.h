#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/access_table.h"
#include "context/app_config.h"
#include "context/asset_table.h"
#include "context/rgba_image.h"
#include "support/error.h"
#include "support/semver.h"

namespace orv {

struct PackageIdentity {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The compiled-in application context: built once at start-up, read-only afterwards, owned by the host.
struct AppContext {
    AppConfig config;
    PackageIdentity package_identity;
    RgbaImage default_window_icon;
    AssetTable assets;
    AccessTable access_table;
    std::optional<std::vector<std::string>> global_api_scripts;
};

// The constants the context is built from. The builder parses them, so a constant that does not parse
// fails the build of the context (and start-up) instead of being carried along.
struct ContextConstants {
    std::string_view start_url;
    std::string_view version;
};
inline constexpr ContextConstants compiled_context_constants{
    .start_url = "https://music.orvendale.com/music/",
    .version = "0.1.0",
};

// Builds the whole context from the compiled-in data, in order: configuration (window record first, its
// start URL parsed), package identity (version parsed), access table, default window icon and assets.
Result<AppContext> build_app_context(const AssetTable& assets,
                                     const ContextConstants& constants = compiled_context_constants);

} // namespace orv
