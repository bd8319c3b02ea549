/*
 * Finds the user's standard folders, home, working directory and executable folder by asking the
 * environment, GLib and the kernel afresh on each call. The user-folder lookup builds on the home
 * lookup, both to spot a folder that is turned off and to form a default path. Absence is an empty
 * optional; only the working-directory lookup carries an error text.
 */
#include "platform/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <limits.h>
#include <unistd.h>

namespace orv::platform {

namespace {

struct FolderNames {
    GUserDirectory directory;
    const char* default_name;
};

FolderNames names(UserFolder folder) {
    switch (folder) {
    case UserFolder::Desktop:
        return {G_USER_DIRECTORY_DESKTOP, "Desktop"};
    case UserFolder::Documents:
        return {G_USER_DIRECTORY_DOCUMENTS, "Documents"};
    case UserFolder::Downloads:
        return {G_USER_DIRECTORY_DOWNLOAD, "Downloads"};
    case UserFolder::Music:
        return {G_USER_DIRECTORY_MUSIC, "Music"};
    case UserFolder::Pictures:
        return {G_USER_DIRECTORY_PICTURES, "Pictures"};
    case UserFolder::Public:
        return {G_USER_DIRECTORY_PUBLIC_SHARE, "Public"};
    case UserFolder::Templates:
        return {G_USER_DIRECTORY_TEMPLATES, "Templates"};
    case UserFolder::Videos:
        return {G_USER_DIRECTORY_VIDEOS, "Videos"};
    }
    // Reached only by a value outside the enumerators, which is then treated as Desktop.
    return {G_USER_DIRECTORY_DESKTOP, "Desktop"};
}

std::string without_trailing_slashes(std::string path) {
    // The size check keeps the root: "/home/u//" becomes "/home/u", but "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::optional<std::string> home_folder() {
    // An empty or relative HOME is passed over, and GLib's answer must pass the same test, so a
    // result is always absolute.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return without_trailing_slashes(home);
    // GLib falls back to the password database when HOME is unset.
    if (const char* home = g_get_home_dir(); home != nullptr && home[0] == '/')
        return without_trailing_slashes(home);
    return std::nullopt;
}

std::optional<std::string> user_folder(UserFolder folder) {
    std::optional<std::string> home = home_folder();
    const FolderNames folder_names = names(folder);
    if (const char* listed = g_get_user_special_dir(folder_names.directory); listed != nullptr) {
        // Stripped just as the home path was, so a listed "/home/u/" still equals "/home/u" in the
        // comparison below.
        std::string path = without_trailing_slashes(listed);
        // xdg-user-dirs turns a folder off by pointing it at the home folder.
        if (home && path == *home)
            return std::nullopt;
        // GLib answers the desktop with its own default when the file does not name it; that is the same
        // as ours.
        return path;
    }
    if (!home)
        return std::nullopt;
    return *home + "/" + folder_names.default_name;
}

Result<std::string> current_directory() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr)
            return std::string(buffer.c_str());
        // ERANGE means only that the buffer is too small, so the loop doubles it and retries;
        // other errors end it.
        if (errno != ERANGE) {
            // Saved first, since the calls that build the message may change errno.
            const int code = errno;
            return fail(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> executable_folder() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path silently, so a completely filled buffer counts as failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(length));
    const std::size_t slash = buffer.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    // "/opt/orv/app" has its last slash at 8 and gives "/opt/orv"; "/app" gives "/" rather than an
    // empty string.
    return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

} // namespace orv::platform
