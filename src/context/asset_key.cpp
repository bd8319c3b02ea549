#include "context/asset_key.h"

#include <cstddef>

namespace orv {

// How a Windows path reader treats the beginning of a path, which is where all the subtlety lies:
//
// - "\\?\..." is a verbatim path. Only "\" separates inside it, and "." and ".." are names like any
//   other, because the operating system passes such paths on without normalising them. Its prefix is
//   "\\?\UNC\server\share" for a verbatim share and "\\?\" plus the first component otherwise (for
//   example "\\?\C:").
// - Two separators followed by "." and a separator ("\\.\COM1") is a device path; the prefix runs to
//   the end of the device name.
// - Two separators followed by a non-empty server and a non-empty share ("\\server\share", "//s/s")
//   is a UNC path; the prefix is the server and share. With the share missing ("\\server") there is no
//   prefix, and the text is an ordinary rooted path whose first component is "server".
// - A letter and a colon ("C:") is a drive prefix.
//
// UNC, device and verbatim prefixes always name a root, so the root contributes "/" after them
// whether or not a separator is written ("\\server\share" and "\\server\share\" give the same key).
// A drive prefix has a root only when a separator follows it ("C:\x"); without one ("C:x") the path
// is relative to the current directory of that drive. Placing such a path under the root works the
// way joining paths does on Windows: a path that carries its own prefix replaces the base instead of
// being appended to it, so "C:x" keeps no root and gives the key "C:x". Only a path with neither
// prefix nor root ("index.html", "") gains the leading "/".
//
// The reader drops empty components ("a//b") and "." components, except a "." that begins a path
// without a root ("C:.\x"), because there it is what marks the path as relative to the current
// directory. ".." is never resolved. The prefix is copied into the key as written, separators and all.
// The closing rule then removes the last character unless the key is exactly "/"; for a bare drive
// prefix ("C:") that is the colon, which the rule accepts as it stands.

namespace {

enum class PrefixKind { None, Disk, Unc, Device, Verbatim };

struct Prefix {
    PrefixKind kind = PrefixKind::None;
    std::size_t length = 0;
};

bool is_separator(char c, bool verbatim) {
    return c == '\\' || (!verbatim && c == '/');
}

// The index just past the component that begins at `from`.
std::size_t component_end(std::string_view text, std::size_t from, bool verbatim) {
    while (from < text.size() && !is_separator(text[from], verbatim)) {
        ++from;
    }
    return from;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

Prefix read_verbatim_prefix(std::string_view path) {
    constexpr std::string_view unc = "UNC\\";
    constexpr std::size_t start = 4; // past "\\?\"
    if (path.substr(start).starts_with(unc)) {
        const std::size_t server_end = component_end(path, start + unc.size(), true);
        if (server_end == path.size()) {
            return {PrefixKind::Verbatim, server_end};
        }
        return {PrefixKind::Verbatim, component_end(path, server_end + 1, true)};
    }
    return {PrefixKind::Verbatim, component_end(path, start, true)};
}

Prefix read_prefix(std::string_view path) {
    if (path.starts_with("\\\\?\\")) {
        return read_verbatim_prefix(path);
    }
    if (path.size() >= 2 && is_separator(path[0], false) && is_separator(path[1], false)) {
        if (path.size() >= 4 && path[2] == '.' && is_separator(path[3], false)) {
            return {PrefixKind::Device, component_end(path, 4, false)};
        }
        const std::size_t server_end = component_end(path, 2, false);
        if (server_end == 2 || server_end == path.size()) {
            return {};
        }
        const std::size_t share_end = component_end(path, server_end + 1, false);
        if (share_end == server_end + 1) {
            return {};
        }
        return {PrefixKind::Unc, share_end};
    }
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        return {PrefixKind::Disk, 2};
    }
    return {};
}

} // namespace

std::string asset_key(std::string_view path) {
    const Prefix prefix = read_prefix(path);
    const bool verbatim = prefix.kind == PrefixKind::Verbatim;
    const bool physical_root = prefix.length < path.size() && is_separator(path[prefix.length], verbatim);
    const bool implicit_root =
        prefix.kind == PrefixKind::Unc || prefix.kind == PrefixKind::Device || verbatim;
    const bool rooted = physical_root || implicit_root || prefix.kind == PrefixKind::None;

    std::string key(path.substr(0, prefix.length));
    if (rooted) {
        key.push_back('/');
    }

    bool first = true;
    std::size_t pos = prefix.length;
    while (pos < path.size()) {
        const std::size_t end = component_end(path, pos, verbatim);
        const std::string_view component = path.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty()) {
            continue;
        }
        const bool keep_dot = verbatim || (first && !rooted);
        first = false;
        if (component == "." && !keep_dot) {
            continue;
        }
        // ".." contributes "../", which is its text followed by "/" like every other component.
        key.append(component);
        key.push_back('/');
    }

    if (key != "/") {
        key.pop_back();
    }
    return key;
}

} // namespace orv
