#pragma once

#include "bridge/module_registry.h"
#include "support/error.h"
#include "support/path_rules.h"

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The base folders a page can ask for, by the number it passes as `directory`.
enum class BaseDirectory {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

inline constexpr int first_base_directory = 1;
inline constexpr int last_base_directory = 23;

// What the path module asks of the system it runs on.
class PathEnvironment {
  public:
    virtual ~PathEnvironment() = default;
    // The folder behind a base directory (for Resource, the folder that holds the executable); nothing when
    // this system has no such folder or cannot report it.
    virtual std::optional<std::string> base_folder(BaseDirectory base) const = 0;
    // The process's current directory; the system's message when it cannot be read.
    virtual Result<std::string> current_dir() const = 0;
};

inline constexpr std::string_view unknown_path_text = "unknown path";

// The path module: resolve_directory, resolve, normalize, join, dirname, extname, basename and is_absolute,
// with the path rules of `style`. The environment must outlive the module.
CommandModule path_module(const PathEnvironment& environment, path_rules::Style style);

} // namespace orv
