#pragma once

#include "support/error.h"

#include <optional>
#include <string>

// The user's folders as this desktop names them.
namespace orv::platform {

enum class UserFolder { Desktop, Documents, Downloads, Music, Pictures, Public, Templates, Videos };

// A user folder from the XDG user-directories file (user-dirs.dirs in the configuration home, read once per
// process), else the XDG default name in the home folder ("Music", ...). Nothing when the file turns the
// folder off (it names the home folder itself) or there is no home folder.
std::optional<std::string> user_folder(UserFolder folder);

// The user's home folder: $HOME, else the password database's entry.
std::optional<std::string> home_folder();

// The process's current directory; the system's message (with its error number) when it cannot be read.
Result<std::string> current_directory();

// The folder that holds the running executable.
std::optional<std::string> executable_folder();

} // namespace orv::platform
