/*
 * Parses, prints and orders semantic versions. parse_semver cuts the text from the right, build
 * metadata first and pre-release next, so that just the three numbers remain, and checks each
 * piece as it goes. compare_precedence splits the stored pre-release text again and ranks it piece
 * by piece, relying on the parser having refused leading zeros.
 */
#include "support/semver.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace orv {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Accepts "0" but not "01" or an empty string. A value beyond 64 bits, such as
// 18446744073709551616, makes from_chars report an error and gives nullopt.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

// The parts are views into `s`, whose text must outlive them. Empty parts are kept: "" gives one
// empty part and "1..2" gives three, which lets callers reject them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
    for (auto part : split_dots(s)) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char))
            return false;
        // Applies to purely numeric parts: "01" is refused, "01a" passes.
        if (numeric_without_leading_zero && is_digits(part) && part.size() > 1 && part[0] == '0')
            return false;
    }
    return true;
}

} // namespace

std::string SemVer::to_string() const {
    std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    if (!pre_release.empty())
        out += '-' + pre_release;
    if (!build.empty())
        out += '+' + build;
    return out;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The build part goes first because it may contain '-': in "1.0.0+a-b" a search for the dash
    // would otherwise cut inside it.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        if (!valid_identifiers(v.build, false))
            return std::nullopt;
    }
    // The first dash ends the numbers; later ones belong to the identifier, so "1.0.0-a-b" has the
    // pre-release "a-b".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (!valid_identifiers(v.pre_release, true))
            return std::nullopt;
    }
    auto core = split_dots(text);
    if (core.size() != 3)
        return std::nullopt;
    auto major = parse_number(core[0]);
    auto minor = parse_number(core[1]);
    auto patch = parse_number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// Returns exactly -1, 0 or 1. Zero does not imply operator==, which also compares the build text.
int compare_precedence(const SemVer& a, const SemVer& b) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major))
        return c;
    if (int c = cmp(a.minor, b.minor))
        return c;
    if (int c = cmp(a.patch, b.patch))
        return c;
    // A version without a pre-release ranks above one with it: for "1.0.0" against "1.0.0-rc",
    // cmp(true, false) is 1.
    if (a.pre_release.empty() || b.pre_release.empty())
        return cmp(a.pre_release.empty(), b.pre_release.empty());
    auto pa = split_dots(a.pre_release);
    auto pb = split_dots(b.pre_release);
    for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        bool na = is_digits(pa[i]);
        bool nb = is_digits(pb[i]);
        int c = 0;
        // Without leading zeros the longer number is the larger, and equal lengths compare as
        // text. So "9" ranks below "10", and numbers too long for 64 bits still work.
        if (na && nb)
            c = cmp(pa[i].size(), pb[i].size()) ? cmp(pa[i].size(), pb[i].size()) : pa[i].compare(pb[i]);
        else if (na != nb)
            c = na ? -1 : 1;
        else
            c = pa[i].compare(pb[i]);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    // All shared parts are equal, so the longer list wins: "alpha" ranks below "alpha.1".
    return cmp(pa.size(), pb.size());
}

} // namespace orv
