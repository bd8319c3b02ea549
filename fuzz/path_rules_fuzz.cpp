// Path rules, for both path styles. Input: the first byte's low bit chooses the style (0 POSIX, 1
// Windows); the rest is up to four paths separated by NUL bytes.
//
// Every operation runs on the paths. Beyond not crashing: the resource-folder form never leaves the
// resource folder (no ".." component after it, and it stays absolute); on POSIX a resolved path is
// absolute with no "." or ".." left in it and normalising is idempotent; a dirname is shorter than its
// path; a basename and an extension hold no separator.

#include "fuzz_check.h"

#include "support/path_rules.h"

#include <string>
#include <vector>

using namespace orv;
using namespace orv::path_rules;

namespace {

bool is_separator(Style style, char c) { return c == '/' || (style == Style::Windows && c == '\\'); }

std::vector<std::string_view> components(Style style, std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(style, path[i])) {
            if (i > start)
                out.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

void check_one(Style style, std::string_view path) {
    // A verbatim path is taken literally: only "\\" separates there, and a name may hold "/".
    const bool verbatim = style == Style::Windows && path.starts_with("\\\\?\\");
    auto separates = [&](char c) { return verbatim ? c == '\\' : is_separator(style, c); };
    const std::string normal = normalize(style, path);
    if (style == Style::Posix)
        ORV_FUZZ_CHECK(normalize(style, normal) == normal);
    (void)simplify(style, path);
    (void)is_absolute(style, path);

    if (auto parent = dirname(style, path))
        ORV_FUZZ_CHECK(parent->size() < path.size());
    if (auto ext = extname(style, path)) {
        for (char c : *ext)
            ORV_FUZZ_CHECK(!separates(c));
        if (auto base = basename(style, path, std::nullopt))
            ORV_FUZZ_CHECK(base->ends_with("." + *ext));
    }
    if (auto base = basename(style, path, std::nullopt)) {
        for (char c : *base)
            ORV_FUZZ_CHECK(!separates(c));
        ORV_FUZZ_CHECK(!base->empty());
    }
    (void)basename(style, path, std::string_view(".txt"));

    const std::string_view resource_dir = style == Style::Windows ? "C:\\app\\resources" : "/opt/app/resources";
    const std::string inside = append_resource(style, resource_dir, path);
    ORV_FUZZ_CHECK(inside.starts_with(resource_dir));
    ORV_FUZZ_CHECK(is_absolute(style, inside));
    for (std::string_view part : components(style, std::string_view(inside).substr(resource_dir.size())))
        ORV_FUZZ_CHECK(part != "..");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const Style style = data[0] & 1 ? Style::Windows : Style::Posix;
    std::string_view rest = fuzz::text_of(data + 1, size - 1);
    std::vector<std::string> paths;
    while (paths.size() < 4 && (!rest.empty() || paths.empty()))
        paths.emplace_back(fuzz::take_until(rest, '\0'));

    for (const std::string& path : paths)
        check_one(style, path);

    (void)join(style, paths);
    if (paths.size() >= 2)
        (void)append(style, paths[0], paths[1]);

    const std::string_view current_dir = style == Style::Windows ? "C:\\work" : "/work";
    const std::string resolved = resolve(style, current_dir, paths);
    ORV_FUZZ_CHECK(is_absolute(style, resolved));
    if (style == Style::Posix) {
        ORV_FUZZ_CHECK(resolved.starts_with('/'));
        for (std::string_view part : components(style, resolved))
            ORV_FUZZ_CHECK(part != "." && part != "..");
    }
    return 0;
}
