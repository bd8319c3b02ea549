/*
 * Assembles the application context from compiled-in data and two text constants, the start URL
 * and the version. Each constant is parsed by its own helper, and a failure in either returns an
 * error before the access table and the icon are fetched. The finished parts are then moved into
 * one AppContext.
 */
#include "context/app_context.h"

#include "support/url.h"

namespace orv {
namespace {

Result<WindowSettings> main_window_settings(std::string_view start_url) {
    auto url = parse_url(start_url);
    // The scheme can be read only after a successful parse, so the null test comes first. An ftp
    // URL fails with the same message as text that does not parse.
    if (!url || (url->scheme != "http" && url->scheme != "https"))
        return fail("invalid start URL of window `main`: " + std::string(start_url));
    WindowSettings main;
    main.label = "main";
    main.url = WindowUrl{WindowUrl::Kind::External, url->href()};
    main.title = "Orvendale Music";
    main.width = 430;
    main.height = 820;
    main.min_width = 360;
    main.min_height = 640;
    return main;
}

Result<AppConfig> app_config(std::string_view start_url) {
    auto main = main_window_settings(start_url);
    if (!main)
        return std::unexpected(std::move(main.error()));
    AppConfig config;
    config.display_name = "Orvendale Music";
    // This text is separate from ContextConstants::version, which feeds only the package identity,
    // so changing one leaves the other as it is.
    config.version = "0.1.0";
    config.identifier = "com.orvendale.music";
    config.windows.push_back(std::move(*main));
    config.asset_source_dir = "../fallback";
    return config;
}

Result<PackageIdentity> package_identity(std::string_view version_text) {
    auto version = parse_semver(version_text);
    if (!version)
        return fail("invalid package version: " + std::string(version_text));
    return PackageIdentity{
        .name = "Orvendale Music",
        .version = std::move(*version),
        .authors = "Orvendale",
        .description = "Orvendale Music desktop client",
        .package_name = "orvendale-music",
    };
}

} // namespace

// Builds the parts in a fixed order: the configuration (its window record first, whose start URL is parsed
// there), the package identity (its version parsed), the access table, then the window icon and the assets.
Result<AppContext> build_app_context(const AssetTable& assets, const ContextConstants& constants) {
    auto config = app_config(constants.start_url);
    if (!config)
        return std::unexpected(std::move(config.error()));
    auto identity = package_identity(constants.version);
    if (!identity)
        return std::unexpected(std::move(identity.error()));
    AccessTable access_table = compiled_access_table();
    RgbaImage default_window_icon = compiled_default_window_icon();
    // Copying the asset table copies its spans, not the bytes behind them, so those arrays must
    // outlive the context.
    return AppContext{
        .config = std::move(*config),
        .package_identity = std::move(*identity),
        .default_window_icon = std::move(default_window_icon),
        .assets = assets,
        .access_table = std::move(access_table),
        .global_api_scripts = std::nullopt,
    };
}

} // namespace orv
