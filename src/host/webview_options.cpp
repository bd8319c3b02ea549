#include "host/webview_options.h"

#include <cstdlib>

#include "host/local_scheme.h"
#include "support/url.h"

namespace orv {
namespace {

// A variable that is set but empty counts as unset, so callers fall through to their next source.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Adds a slash only where one is needed: "/a" and "/a/" joined with "b" both give "/a/b", and an
// empty base gives the name alone.
std::string join_path(std::string_view base, std::string_view name) {
    std::string out(base);
    if (!out.empty() && out.back() != '/')
        out += '/';
    out += name;
    return out;
}

} // namespace

Result<std::string> browser_arguments(const WindowSettings& settings) {
    // Returning here means the proxy setting is neither checked nor added when explicit arguments
    // are given.
    if (settings.additional_browser_args)
        return *settings.additional_browser_args;
    std::string args(default_browser_arguments);
    if (settings.proxy_url) {
        auto proxy = parse_url(*settings.proxy_url);
        if (!proxy || (proxy->scheme != "http" && proxy->scheme != "socks5"))
            return fail("Invalid proxy url");
        // Rebuilt from the parsed parts, so a path or query in the configured URL does not reach
        // the engine. An http proxy on localhost with no port ends in "localhost:80".
        args += " --proxy-server=";
        args += proxy->scheme;
        args += "://";
        args += proxy->host.value_or("");
        args += ':';
        if (proxy->port)
            args += std::to_string(*proxy->port);
        else if (proxy->scheme == "http")
            args += "80"; // the URL parser drops the scheme's default port; the engine needs it spelled out
    }
    return args;
}

Result<std::optional<std::string>> resolve_start_url(const WindowUrl& url, bool use_https) {
    std::string target;
    if (url.kind == WindowUrl::Kind::App) {
        std::string origin = local_origin("fenra", use_https) + "/";
        if (url.value == "index.html") {
            target = origin;
        } else {
            // By the usual URL joining rules a value with its own scheme replaces the base, so the
            // checks below have to look at the joined result.
            auto base = parse_url(origin);
            auto joined = base ? parse_url(url.value, &*base) : std::nullopt;
            if (!joined)
                return fail("invalid start path: " + url.value);
            target = joined->href();
        }
    } else {
        target = url.value;
    }
    if (target.starts_with("data:"))
        return fail("data URLs are not supported in this build");
    // Success with an empty optional, which callers must tell apart from a failed Result.
    if (target == "about:blank")
        return std::optional<std::string>{};
    return std::optional<std::string>{target};
}

std::optional<std::string> engine_data_folder(const std::optional<std::string>& data_directory,
                                              std::string_view identifier,
                                              const std::optional<std::string>& local_app_data) {
    if (data_directory) {
        if (is_absolute_path(*data_directory))
            return *data_directory;
        if (!local_app_data)
            return std::nullopt;
        return join_path(*local_app_data, *data_directory);
    }
    if (!local_app_data)
        return std::nullopt;
    return join_path(*local_app_data, identifier);
}

std::optional<std::string> local_app_data_folder() {
    // A relative XDG_DATA_HOME is ignored and the lookup goes on to HOME.
    if (auto data_home = env("XDG_DATA_HOME"); data_home && is_absolute_path(*data_home))
        return data_home;
    if (auto home = env("HOME"))
        return join_path(*home, ".local/share");
    return std::nullopt;
}

std::string user_interface_language() {
    std::optional<std::string> locale = env("LC_ALL");
    if (!locale)
        locale = env("LC_MESSAGES");
    if (!locale)
        locale = env("LANG");
    // "C.UTF-8" and the like name no language, so they get the same fallback as "C".
    if (!locale || *locale == "C" || *locale == "POSIX" || locale->starts_with("C."))
        return "en-US";
    // "zh_CN.UTF-8@variant" → "zh-CN"
    std::string name = locale->substr(0, locale->find_first_of(".@"));
    for (auto& c : name) {
        if (c == '_')
            c = '-';
    }
    // A locale such as ".UTF-8" has nothing before the dot and would otherwise give an empty name.
    return name.empty() ? "en-US" : name;
}

bool automation_requested() {
    const char* automation = std::getenv("FENRA_WEBVIEW_AUTOMATION");
    return automation != nullptr && std::string_view(automation) == "true";
}

Result<platform::EngineEnvironmentOptions> engine_environment(const WindowSettings& settings,
                                                              std::optional<std::string> data_folder,
                                                              bool open_to_automation) {
    auto arguments = browser_arguments(settings);
    if (!arguments)
        return std::unexpected(std::move(arguments.error()));
    platform::EngineEnvironmentOptions environment;
    environment.user_data_folder = std::move(data_folder);
    environment.browser_arguments = std::move(*arguments);
    environment.language = user_interface_language();
    environment.target_compatible_version = std::string(target_compatible_engine_version);
    environment.allow_extensions = settings.browser_extensions_enabled;
    environment.open_to_automation = open_to_automation;
    return environment;
}

platform::EngineSettings engine_settings(const WindowSettings& settings) {
    platform::EngineSettings engine;
    engine.zoom_control = settings.zoom_hotkeys_enabled;
    engine.pinch_zoom = settings.zoom_hotkeys_enabled;
    engine.dev_tools = false; // the configured `devtools` value is deliberately not applied
    engine.script_enabled = !settings.javascript_disabled;
    engine.user_agent = settings.user_agent;
    engine.general_autofill = settings.general_autofill_enabled;
    return engine;
}

platform::ControllerOptions controller_options(const WindowSettings& settings) {
    platform::ControllerOptions options;
    options.in_private = settings.incognito;
    // Transparency wins over a configured background colour; with neither, the option keeps its
    // default.
    if (settings.transparent) {
        options.default_background = platform::Rgba{0, 0, 0, 0};
    } else if (settings.background_color) {
        const auto& c = *settings.background_color;
        // Alpha is reduced to fully clear or fully opaque: 0 stays 0, while 1 or 128 becomes 255.
        options.default_background = platform::Rgba{c.r, c.g, c.b, static_cast<std::uint8_t>(c.a == 0 ? 0 : 255)};
    }
    return options;
}

} // namespace orv
