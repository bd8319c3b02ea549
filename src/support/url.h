#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// A URL parsed by the WHATWG URL Standard's basic URL parser. Every text field holds the serialised
// (canonical, percent-encoded) form, as a browser would report it.
struct Url {
    std::string scheme; // lower case, without the ':'
    std::string username;
    std::string password;
    std::optional<std::string> host;   // serialised host: domain, "1.2.3.4" or "[::1]"; nullopt if none
    std::optional<std::uint16_t> port; // nullopt when absent or equal to the scheme's default port
    std::string path;                  // serialised path ("/a/b", or the opaque path text)
    bool opaque_path = false;
    std::optional<std::string> query;    // without the '?'
    std::optional<std::string> fragment; // without the '#'

    bool is_special() const;
    std::string href() const;
    // ASCII serialisation of the origin ("null" for opaque origins), e.g. "http://fenra.localhost".
    std::string origin() const;
    bool operator==(const Url&) const = default;
};

// Parses `input` (optionally against `base`); nullopt on a validation failure that the standard
// treats as fatal. Input that is not well-formed UTF-8 is read with U+FFFD in place of the bad bytes.
// Domains go through UTS #46 as browsers apply it (ICU; non-transitional, Bidi and joiner checks, no STD3,
// hyphen or DNS length rules), so symbol and emoji labels, labels that start or end with "-" and labels of
// any length are accepted, and "xn--" labels are decoded and checked.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Percent-decodes bytes ("%41" -> 'A'); malformed escapes are kept as written.
std::string percent_decode(std::string_view text);

} // namespace orv
