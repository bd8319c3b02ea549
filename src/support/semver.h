#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// A semantic version (semver.org 2.0.0). Pre-release and build metadata are kept as written.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};

// Strict parse: three numeric components without leading zeros, optional "-pre" and "+build" made of
// dot-separated non-empty identifiers of [0-9A-Za-z-], numeric pre-release identifiers without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence order (build metadata ignored): negative, zero or positive.
int compare_precedence(const SemVer& a, const SemVer& b);

} // namespace orv
