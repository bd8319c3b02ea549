#include "support/path_rules.h"

#include "support/unicode.h"

#include <algorithm>
#include <array>
#include <vector>

namespace orv::path_rules {
namespace {

enum class PrefixKind { None, Disk, Unc, Verbatim, VerbatimUnc, VerbatimDisk, Device };

enum class ComponentKind { Current, Parent, Normal };

struct Component {
    ComponentKind kind;
    std::string_view text;
    std::size_t end; // offset just past the component in the parsed text
};

struct ParsedPath {
    std::string_view text;
    PrefixKind prefix = PrefixKind::None;
    std::string_view prefix_text;
    char drive = 0;             // the drive letter of a disk or verbatim disk prefix
    bool physical_root = false; // a separator follows the prefix
    std::vector<Component> components;

    bool verbatim() const {
        return prefix == PrefixKind::Verbatim || prefix == PrefixKind::VerbatimUnc ||
               prefix == PrefixKind::VerbatimDisk;
    }
    // UNC and device paths always stand at the root of their share or device, even when no separator is
    // written after the prefix; verbatim paths only have the root they write.
    bool root() const { return physical_root || prefix == PrefixKind::Unc || prefix == PrefixKind::Device; }
    bool absolute() const {
        return prefix != PrefixKind::None && (prefix != PrefixKind::Disk || physical_root);
    }
    std::size_t body_start() const { return prefix_text.size() + (physical_root ? 1 : 0); }
};

char separator(Style style) {
    return style == Style::Windows ? '\\' : '/';
}

bool is_separator(Style style, bool verbatim, char c) {
    if (style == Style::Posix || verbatim)
        return c == (style == Style::Posix ? '/' : '\\');
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length of the component that starts at `from`, up to the next separator of the given kind.
std::size_t component_length(std::string_view text, std::size_t from, bool verbatim_only) {
    std::size_t at = from;
    while (at < text.size() && !(text[at] == '\\' || (!verbatim_only && text[at] == '/')))
        ++at;
    return at - from;
}

// Reads the Windows prefix from the front of `path` into `parsed`.
void parse_windows_prefix(std::string_view path, ParsedPath& parsed) {
    auto sep = [&](std::size_t i) { return i < path.size() && (path[i] == '/' || path[i] == '\\'); };
    if (sep(0) && sep(1)) {
        // Only the exact form with backslashes is verbatim; "//?/x" is a device path, as Windows reads it.
        if (path.starts_with("\\\\?\\")) {
            std::size_t at = 4;
            if (path.substr(at).starts_with("UNC\\")) {
                at += 4;
                at += component_length(path, at, true);
                if (at < path.size())
                    at += 1 + component_length(path, at + 1, true);
                parsed.prefix = PrefixKind::VerbatimUnc;
            } else if (path.size() >= at + 2 && is_ascii_letter(path[at]) && path[at + 1] == ':' &&
                       (path.size() == at + 2 || path[at + 2] == '\\')) {
                parsed.drive = path[at];
                at += 2;
                parsed.prefix = PrefixKind::VerbatimDisk;
            } else {
                at += component_length(path, at, true);
                parsed.prefix = PrefixKind::Verbatim;
            }
            parsed.prefix_text = path.substr(0, at);
        } else if (path.size() >= 3 && (path[2] == '.' || path[2] == '?') && sep(3)) {
            parsed.prefix = PrefixKind::Device;
            parsed.prefix_text = path.substr(0, 4 + component_length(path, 4, false));
        } else {
            std::size_t server = component_length(path, 2, false);
            std::size_t share_start = 2 + server + 1;
            std::size_t share = share_start <= path.size() ? component_length(path, share_start, false) : 0;
            // "\\server" alone, or "\\" followed by more separators, is a rooted path without prefix.
            if (server > 0 && share > 0) {
                parsed.prefix = PrefixKind::Unc;
                parsed.prefix_text = path.substr(0, share_start + share);
            }
        }
    } else if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        parsed.prefix = PrefixKind::Disk;
        parsed.drive = path[0];
        parsed.prefix_text = path.substr(0, 2);
    }
}

ParsedPath parse(Style style, std::string_view path) {
    ParsedPath parsed;
    parsed.text = path;
    if (style == Style::Windows)
        parse_windows_prefix(path, parsed);
    bool verbatim = parsed.verbatim();
    std::size_t at = parsed.prefix_text.size();
    if (at < path.size() && is_separator(style, verbatim, path[at])) {
        parsed.physical_root = true;
        ++at;
    }
    // A leading "." is what makes "./a" differ from "a" to a shell; keep it as a component.
    bool first = !parsed.root();
    while (at <= path.size()) {
        std::size_t start = at;
        while (at < path.size() && !is_separator(style, verbatim, path[at]))
            ++at;
        std::string_view piece = path.substr(start, at - start);
        if (piece == "..")
            parsed.components.push_back({ComponentKind::Parent, piece, at});
        else if (piece == ".") {
            if (verbatim || first)
                parsed.components.push_back({ComponentKind::Current, piece, at});
        } else if (!piece.empty())
            parsed.components.push_back({ComponentKind::Normal, piece, at});
        first = false;
        ++at;
    }
    return parsed;
}

// A path under construction: a prefix, whether it is rooted, and its components, with "." and ".."
// already applied.
struct PathBuilder {
    Style style;
    std::string prefix;
    PrefixKind prefix_kind = PrefixKind::None;
    char drive = 0;
    bool root = false;     // write a root separator after the prefix
    bool absolute = false; // ".." cannot climb above the start
    std::vector<std::string> parts;

    bool verbatim() const {
        return prefix_kind == PrefixKind::Verbatim || prefix_kind == PrefixKind::VerbatimUnc ||
               prefix_kind == PrefixKind::VerbatimDisk;
    }

    void reset_to(const ParsedPath& parsed) {
        prefix = std::string(parsed.prefix_text);
        prefix_kind = parsed.prefix;
        drive = parsed.drive;
        root = parsed.root();
        absolute = root || parsed.absolute();
        parts.clear();
    }

    void push_components(const ParsedPath& parsed) {
        for (const auto& component : parsed.components) {
            switch (component.kind) {
            case ComponentKind::Current:
                break;
            case ComponentKind::Parent:
                if (!parts.empty() && parts.back() != "..")
                    parts.pop_back();
                // At a root ".." stays at the root; in a relative path a leading ".." has to stay, or the
                // path would name a different place.
                else if (!absolute)
                    parts.emplace_back("..");
                break;
            case ComponentKind::Normal:
                parts.emplace_back(component.text);
                break;
            }
        }
    }

    std::string text() const {
        std::string out = prefix;
        if (root)
            out += separator(style);
        for (const auto& part : parts) {
            // "C:a" is relative to drive C's current folder; a separator here would move it to the root.
            bool bare_drive = out.size() == 2 && prefix_kind == PrefixKind::Disk && !root;
            if (!out.empty() && !is_separator(style, verbatim(), out.back()) && !bare_drive)
                out += separator(style);
            out += part;
        }
        return out;
    }
};

std::string normalize_components(Style style, std::string_view path) {
    ParsedPath parsed = parse(style, path);
    PathBuilder builder{style};
    builder.reset_to(parsed);
    builder.push_components(parsed);
    return simplify(style, builder.text());
}

bool ends_with_separator(Style style, std::string_view path) {
    if (path.empty())
        return false;
    return is_separator(style, parse(style, path).verbatim(), path.back());
}

// The number of UTF-16 code units of `text`, or nullopt when it is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text) {
    std::size_t units = 0;
    while (!text.empty()) {
        auto c = next_code_point(text);
        if (!c)
            return std::nullopt;
        units += *c >= 0x10000 ? 2 : 1;
    }
    return units;
}

// Device names that Windows resolves in any folder, with or without an extension ("con.txt"), in any case.
// A verbatim path is the only way to name such a file, so it must keep its prefix.
bool is_reserved_name(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upper;
    for (char c : stem)
        upper += ascii_upper(c);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN",    "AUX",
                                                              "NUL", "CONIN$", "CONOUT$"};
    for (auto reserved : plain)
        if (upper == reserved)
            return true;
    if (upper.size() < 4 || !(upper.starts_with("COM") || upper.starts_with("LPT")))
        return false;
    std::string_view number = std::string_view(upper).substr(3);
    // A digit, or the superscript digits one to three, which Windows treats the same way.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00b9" ||
           number == "\u00b2" || number == "\u00b3";
}

// Whether a file name means the same to Windows with and without the verbatim prefix: outside verbatim
// paths Windows strips trailing dots and spaces and refuses these characters.
bool is_plain_file_name(std::string_view name) {
    if (name.back() == '.' || name.back() == ' ')
        return false;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    }
    return !is_reserved_name(name);
}

bool verbatim_prefix_can_go(const ParsedPath& parsed) {
    if (parsed.prefix != PrefixKind::VerbatimDisk || !parsed.physical_root)
        return false;
    std::string_view rest = parsed.text.substr(4);
    // Verbatim paths take an empty component literally; without the prefix "\\" would collapse to "\".
    if (rest.find("\\\\") != std::string_view::npos)
        return false;
    for (const auto& component : parsed.components)
        if (component.kind != ComponentKind::Normal || !is_plain_file_name(component.text))
            return false;
    // Without the prefix the path is limited to 260 UTF-16 units, the terminating null included.
    auto units = utf16_length(rest);
    return units && *units < 260;
}

bool same_drive(char a, char b) {
    return a != 0 && b != 0 && ascii_upper(a) == ascii_upper(b);
}

std::string join_texts(Style style, const std::vector<std::string>& pieces) {
    std::string out;
    for (const auto& piece : pieces) {
        if (!out.empty())
            out += separator(style);
        out += piece;
    }
    return out;
}

} // namespace

std::string simplify(Style style, std::string_view path) {
    if (style == Style::Windows && verbatim_prefix_can_go(parse(style, path)))
        return std::string(path.substr(4));
    return std::string(path);
}

std::string join(Style style, std::span<const std::string> pieces) {
    std::string joined;
    for (const auto& piece : pieces) {
        joined += piece;
        if (!piece.empty() && !is_separator(style, false, piece.back()))
            joined += separator(style);
    }
    std::string normalized = normalize_components(style, joined);
    return normalized.empty() ? "." : normalized;
}

std::string normalize(Style style, std::string_view path) {
    std::string normalized = normalize_components(style, path);
    if (normalized.empty()) {
        if (path.empty())
            return "";
        // ".." itself, or anything that cancels out ("a/..", "./"), names the current folder.
        normalized = path == ".." ? ".." : ".";
    }
    // Only one separator: a doubled one after a root would turn "\" into the start of a UNC path.
    if (ends_with_separator(style, path) && !ends_with_separator(style, normalized))
        normalized += separator(style);
    return normalized;
}

std::string resolve(Style style, std::string_view current_dir, std::span<const std::string> paths) {
    PathBuilder builder{style};
    ParsedPath start = parse(style, current_dir);
    builder.reset_to(start);
    builder.push_components(start);
    for (const auto& element : paths) {
        ParsedPath parsed = parse(style, element);
        if (parsed.prefix == PrefixKind::Disk && !parsed.physical_root) {
            // "D:x" is relative to drive D's current folder. The built path is that folder when it is on
            // drive D; the current folder of another drive is not known here, and Windows uses that
            // drive's root when it has none recorded.
            if (!same_drive(builder.drive, parsed.drive)) {
                builder.reset_to(parsed);
                builder.root = builder.absolute = true;
            }
        } else if (parsed.absolute()) {
            builder.reset_to(parsed);
        } else if (parsed.physical_root) {
            builder.root = builder.absolute = true;
            builder.parts.clear();
        }
        builder.push_components(parsed);
    }
    return simplify(style, builder.text());
}

std::string append(Style style, std::string_view base, std::string_view path) {
    if (path.empty())
        return simplify(style, base);
    ParsedPath pushed = parse(style, path);
    if (pushed.prefix != PrefixKind::None || (style == Style::Posix && pushed.physical_root))
        return simplify(style, path);
    ParsedPath onto = parse(style, base);
    if (onto.verbatim()) {
        // A verbatim path takes "." and ".." as literal names, so resolve them here, where they are still
        // meant as steps, rather than write them into it.
        PathBuilder builder{style};
        builder.reset_to(onto);
        builder.absolute = true;
        for (const auto& component : onto.components)
            builder.parts.emplace_back(component.text);
        if (pushed.physical_root) {
            builder.root = true;
            builder.parts.clear();
        }
        builder.push_components(pushed);
        std::string out = builder.text();
        if (ends_with_separator(style, path) && !builder.parts.empty())
            out += '\\';
        return simplify(style, out);
    }
    std::string out;
    if (pushed.physical_root) {
        // "\x" keeps the drive or share of the base.
        out = std::string(onto.prefix_text);
    } else {
        out = std::string(base);
        bool bare_drive = onto.prefix == PrefixKind::Disk && base.size() == 2;
        if (!out.empty() && !is_separator(style, false, out.back()) && !bare_drive)
            out += separator(style);
    }
    out += path;
    return simplify(style, out);
}

std::string append_resource(Style style, std::string_view resource_dir, std::string_view path) {
    ParsedPath parsed = parse(style, path);
    std::vector<std::string> pieces;
    if (parsed.root())
        pieces.emplace_back("_root_");
    // Components are split at every separator of the style, including a "/" that a verbatim path takes
    // literally: once appended to an ordinary folder it would separate, and a ".." hidden in it could leave
    // the resource folder.
    std::string_view body = path.substr(std::min(parsed.body_start(), path.size()));
    std::size_t at = 0;
    while (at <= body.size()) {
        std::size_t start = at;
        while (at < body.size() && !is_separator(style, false, body[at]))
            ++at;
        std::string_view piece = body.substr(start, at - start);
        if (piece == "..")
            pieces.emplace_back("_up_");
        else if (!piece.empty() && piece != ".")
            pieces.emplace_back(piece);
        ++at;
    }
    std::string relative = join_texts(style, pieces);
    // A component that reads as a drive once it stands first ("C:C:x" leaves "C:x") would make the joined
    // text drive-relative or absolute, and append would let it replace the resource folder: such a text is
    // encoded again, as a path of its own, which drops that drive as it drops the first.
    if (style == Style::Windows && parse(style, relative).prefix != PrefixKind::None)
        return append_resource(style, resource_dir, relative);
    return append(style, resource_dir, relative);
}

std::optional<std::string> dirname(Style style, std::string_view path) {
    ParsedPath parsed = parse(style, path);
    if (parsed.components.empty())
        return std::nullopt;
    if (parsed.components.size() == 1)
        return std::string(path.substr(0, parsed.body_start()));
    return std::string(path.substr(0, parsed.components[parsed.components.size() - 2].end));
}

std::optional<std::string> basename(Style style, std::string_view path, std::optional<std::string_view> ext) {
    ParsedPath parsed = parse(style, path);
    if (parsed.components.empty() || parsed.components.back().kind != ComponentKind::Normal)
        return std::nullopt;
    std::string_view name = parsed.components.back().text;
    if (ext && !ext->empty() && name.ends_with(*ext))
        name.remove_suffix(ext->size());
    return std::string(name);
}

std::optional<std::string> extname(Style style, std::string_view path) {
    auto name = basename(style, path, std::nullopt);
    if (!name)
        return std::nullopt;
    std::size_t dot = name->rfind('.');
    // No dot, or only the leading dot of a hidden file's name.
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    return name->substr(dot + 1);
}

bool is_absolute(Style style, std::string_view path) {
    if (style == Style::Posix)
        return path.starts_with('/');
    return parse(style, path).absolute();
}

} // namespace orv::path_rules
