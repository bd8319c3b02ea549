#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Path texts as pure text operations, for both path styles, so the path command module gives the same
// answers whatever the host and the Windows rules can be tested on any machine.
//
// A path is split into components. Windows: an optional prefix (disk "C:", UNC "\\server\share", verbatim
// "\\?\x", verbatim UNC "\\?\UNC\server\share", verbatim disk "\\?\C:", device "\\.\x"), then an optional
// root, then "." , ".." and normal components. Both "/" and "\" separate, except in verbatim paths where only
// "\" does. POSIX: an optional root "/" (any run of leading slashes), then components separated by "/".
// Empty components are skipped. A "." is kept only as the first component of a path without prefix or root
// ("./a") and, on Windows, anywhere in a verbatim path (which the system takes literally); elsewhere it is
// skipped. Operations that build a path write "\" on Windows and "/" on POSIX.
namespace orv::path_rules {

enum class Style { Windows, Posix };

// The texts the path commands fail with.
inline constexpr std::string_view no_parent_text = "path does not have a parent";
inline constexpr std::string_view no_extension_text = "path does not have an extension";
inline constexpr std::string_view no_basename_text = "path does not have a basename";

// Every non-empty piece that does not end with a separator gets one appended, the pieces are concatenated
// and normalised; "." when the result is empty. An absolute piece does not replace the ones before it.
std::string join(Style style, std::span<const std::string> pieces);

// The normalised path: "." skipped, ".." removes the component before it (a leading ".." of a relative path
// stays, one at a root stays at the root), then simplified. An empty result is ".." for "..", "" for "" and
// "." for any other input; a trailing separator of the input is kept.
std::string normalize(Style style, std::string_view path);

// The absolute path: start from `current_dir` (absolute) and apply each element in turn. An absolute element
// replaces what was built so far; on Windows a rooted element without prefix ("\x") keeps the prefix built so
// far, and a drive-relative element ("D:x") continues the built path when it is on the same drive and starts
// at that drive's root otherwise. "." and ".." are resolved and the result simplified.
std::string resolve(Style style, std::string_view current_dir, std::span<const std::string> paths);

// `base` with `path` pushed onto it as given: an absolute path (Windows: also a drive-relative one) replaces
// `base`, a Windows rooted path keeps the prefix of `base`, an empty path leaves `base` as it is. "." and
// ".." stay, except when `base` is a Windows verbatim path, which takes them literally: then they are
// resolved. The result is simplified.
std::string append(Style style, std::string_view base, std::string_view path);

// The resource-folder form: `path` re-encoded component by component (a root becomes "_root_", ".." becomes
// "_up_", "." is dropped, a Windows prefix is dropped, normal components stay) and appended to
// `resource_dir`, so the result never leaves the resource folder.
std::string append_resource(Style style, std::string_view resource_dir, std::string_view path);

// Windows: a leading "\\?\" is dropped from a verbatim disk path ("\\?\C:\...") when the rest is a plain
// drive path shorter than 260 UTF-16 units that means the same without it. POSIX: unchanged.
std::string simplify(Style style, std::string_view path);

// The path without its last component, as written (separators after the remaining components trimmed).
// A single relative component ("a", "..", ".") has the empty text as parent; a root or prefix alone, and
// the empty path, have none.
std::optional<std::string> dirname(Style style, std::string_view path);

// The part of the final file name after its last dot, without the dot ("" for "name."); none when the name
// has no dot, only a leading one (".bashrc"), or the path has no final file name (ends in "..", "." or a
// root).
std::optional<std::string> extname(Style style, std::string_view path);

// The final normal component; none for a path ending in "..", a root or prefix alone, or the empty path.
// With `ext`, the name loses `ext` from its end when it ends with it.
std::optional<std::string> basename(Style style, std::string_view path, std::optional<std::string_view> ext);

// Windows: a disk prefix with a root, or any other prefix. POSIX: a leading "/".
bool is_absolute(Style style, std::string_view path);

} // namespace orv::path_rules
