#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "context/window_settings.h"

namespace orv {

// A Content-Security-Policy: either one policy text or directives with their sources.
struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};
using ContentSecurityPolicy = std::variant<std::string, std::vector<CspDirective>>;

struct HeaderSetting {
    std::string name;
    std::string value;
};

enum class IpcPattern { Brownfield, Isolation };

struct SecuritySettings {
    std::optional<ContentSecurityPolicy> content_security_policy;
    std::optional<std::vector<HeaderSetting>> response_headers;
    bool lock_object_prototype = false;
    IpcPattern ipc_pattern = IpcPattern::Brownfield;
};

// How an installer provides the web view engine. Only the fixed-folder kind makes the host point the
// engine loader at a folder of its own.
struct EngineInstallMode {
    enum class Kind { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, Skip };
    Kind kind = Kind::DownloadBootstrapper;
    std::string fixed_runtime_path; // only for Kind::FixedRuntime

    bool names_fixed_folder() const { return kind == Kind::FixedRuntime; }
};

struct TraySettings {
    std::string icon_path;
    bool icon_as_template = false;
    std::optional<std::string> tooltip;
};

struct AppConfig {
    std::optional<std::string> display_name;
    std::optional<std::string> version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    std::optional<TraySettings> tray_settings;
    bool inject_global_api = false;
    std::string asset_source_dir;
    std::optional<std::string> dev_server_url;
    EngineInstallMode engine_install_mode;
    // Command-module name to its settings as JSON text.
    std::vector<std::pair<std::string, std::string>> module_settings;
};

} // namespace orv
