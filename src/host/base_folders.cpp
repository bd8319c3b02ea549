/*
 * Resolves a base directory to a path from XDG variables, the platform's user folders or a fixed
 * fallback, and forms the application's own folders by appending the identifier. An unknown folder
 * travels as an empty optional through each step, so a missing home folder never yields a partial
 * path. The environment is read anew on each call.
 */
#include "host/base_folders.h"

#include "platform/user_folders.h"

#include <cstdlib>

namespace orv {

namespace {

// An XDG base directory: the variable when it holds an absolute path (relative ones are to be ignored),
// else its default below the home folder.
std::optional<std::string> xdg_home(const char* variable, const char* below_home) {
    // A variable that is set but empty has the terminator at value[0], so it falls back to the
    // default like an unset one.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
        return std::string(value);
    auto home = platform::home_folder();
    if (!home)
        return std::nullopt;
    return *home + "/" + below_home;
}

// Appends `name` with exactly one added separator if the folder does not already end in one; an
// absent folder stays absent.
std::optional<std::string> below(std::optional<std::string> folder, std::string_view name) {
    if (!folder)
        return std::nullopt;
    // The empty test must come first, since back() on an empty string is undefined.
    if (folder->empty() || folder->back() != '/')
        *folder += '/';
    *folder += name;
    return folder;
}

// Unlike the other helpers this one always yields a path.
std::optional<std::string> temp_folder() {
    if (const char* value = std::getenv("TMPDIR"); value != nullptr && value[0] == '/')
        return std::string(value);
    return std::string("/tmp");
}

} // namespace

std::optional<std::string> SystemPathEnvironment::base_folder(BaseDirectory base) const {
    using platform::UserFolder;
    // Lambdas put off the environment and home lookups until a case needs them.
    auto cache = [] { return xdg_home("XDG_CACHE_HOME", ".cache"); };
    auto config = [] { return xdg_home("XDG_CONFIG_HOME", ".config"); };
    auto data = [] { return xdg_home("XDG_DATA_HOME", ".local/share"); };
    switch (base) {
    case BaseDirectory::Audio:
        return platform::user_folder(UserFolder::Music);
    case BaseDirectory::Cache:
        return cache();
    case BaseDirectory::Config:
        return config();
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
        return data();
    case BaseDirectory::Document:
        return platform::user_folder(UserFolder::Documents);
    case BaseDirectory::Download:
        return platform::user_folder(UserFolder::Downloads);
    case BaseDirectory::Picture:
        return platform::user_folder(UserFolder::Pictures);
    case BaseDirectory::Public:
        return platform::user_folder(UserFolder::Public);
    case BaseDirectory::Video:
        return platform::user_folder(UserFolder::Videos);
    case BaseDirectory::Resource:
        return platform::executable_folder();
    case BaseDirectory::Temp:
        return temp_folder();
    case BaseDirectory::AppConfig:
        return below(config(), identifier_);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
        return below(data(), identifier_);
    case BaseDirectory::AppCache:
        return below(cache(), identifier_);
    case BaseDirectory::AppLog:
        // With data under "/home/u/.local/share" and the identifier "a.b" this gives
        // "/home/u/.local/share/a.b/logs".
        return below(below(data(), identifier_), "logs");
    case BaseDirectory::Desktop:
        return platform::user_folder(UserFolder::Desktop);
    case BaseDirectory::Home:
        return platform::home_folder();
    case BaseDirectory::Template:
        return platform::user_folder(UserFolder::Templates);
    case BaseDirectory::Executable:
    case BaseDirectory::Font:
    case BaseDirectory::Runtime:
        // These three have no folder here, so callers must handle the empty result.
        return std::nullopt;
    }
    // Reached only when `base` holds a value outside the cases above, as each of them returns.
    return std::nullopt;
}

Result<std::string> SystemPathEnvironment::current_dir() const { return platform::current_directory(); }

} // namespace orv
