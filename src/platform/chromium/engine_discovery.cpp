/*
 * Locates a browser executable on disk and reads and compares its four-part version. The search
 * probes the file system afresh on each call and takes both environment values as arguments, so it
 * reads no environment itself. Version parsing is separate and strict: its array result feeds
 * straight into the comparison, and text of the wrong shape gives an empty optional.
 */
#include "platform/chromium/engine_discovery.h"

#include <charconv>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::platform::chromium {

namespace {

bool is_runnable_file(const std::string& path) {
    struct stat info {};
    // A directory can pass the X_OK test below, where it means search permission, so the file type
    // is checked first.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return access(path.c_str(), X_OK) == 0;
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.ends_with('/'))
        path += '/';
    path += name;
    return path;
}

std::optional<std::string> find_in_folder(std::string_view folder,
                                          std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        std::string candidate = join_path(folder, name);
        if (is_runnable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> find_engine_executable(const char* browser_folder_env, const char* path_env) {
    if (browser_folder_env != nullptr && *browser_folder_env != '\0')
        return find_in_folder(browser_folder_env,
                              {"chromium", "chrome", "google-chrome", "chromium-browser"});
    if (path_env == nullptr)
        return std::nullopt;
    const std::string_view path_list(path_env);
    // Names form the outer loop, so a preferred name in the last folder beats a later name in the
    // first.
    for (std::string_view name :
         {"chromium", "chromium-browser", "google-chrome-stable", "google-chrome", "chrome"}) {
        std::size_t start = 0;
        while (start <= path_list.size()) {
            std::size_t end = path_list.find(':', start);
            if (end == std::string_view::npos)
                end = path_list.size();
            const std::string_view folder = path_list.substr(start, end - start);
            if (!folder.empty()) {
                std::string candidate = join_path(folder, name);
                if (is_runnable_file(candidate))
                    return candidate;
            }
            // Steps past the colon; after the last entry this exceeds size() and ends the loop.
            // "/a:/b" gives starts 0, 3 and 6.
            start = end + 1;
        }
    }
    return std::nullopt;
}

std::optional<std::array<int, 4>> parse_engine_version(std::string_view product) {
    // The product name is everything up to the last slash; the version after it must be exactly four
    // dot-separated decimal numbers.
    if (const std::size_t slash = product.rfind('/'); slash != std::string_view::npos)
        product.remove_prefix(slash + 1);
    std::array<int, 4> parts{};
    const char* cursor = product.data();
    const char* const end = product.data() + product.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (cursor == end || *cursor != '.')
                return std::nullopt;
            ++cursor;
        }
        // from_chars would accept a minus sign, so a digit is demanded first; "1.-2.3.4" fails
        // here.
        if (cursor == end || *cursor < '0' || *cursor > '9')
            return std::nullopt;
        // A number too large for int sets an error instead of wrapping.
        const auto [next, error] = std::from_chars(cursor, end, parts[i]);
        if (error != std::errc{})
            return std::nullopt;
        cursor = next;
    }
    // Leftover text, such as the ".5" of "1.2.3.4.5", rejects the whole version.
    if (cursor != end)
        return std::nullopt;
    return parts;
}

bool version_at_least(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    return a >= b;
}

} // namespace orv::platform::chromium
