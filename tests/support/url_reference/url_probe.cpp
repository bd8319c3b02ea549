// Answers parse requests for the differential test (compare.js), one line per request, so that the URL parser
// can be compared with a reference parser over a large corpus in one process.
//
// Request:  <input hex> [<base hex>]          (UTF-8 bytes as lower-case hexadecimal; "-" for an empty input)
// Answer:   "ok <href hex> <origin hex>" or "failure"
//
// With the argument --assigned it prints instead ICU's Unicode version ("unicode 15.0") and then the ranges
// of code points that ICU's character data assigns, "first last" in hexadecimal per line, so that the corpus
// only holds characters this ICU knows.
#include "support/url.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unicode/uchar.h>

namespace {

std::optional<std::string> from_hex(std::string_view hex) {
    if (hex == "-")
        return std::string();
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

std::string to_hex(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    if (text.empty())
        return "-";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

int print_assigned() {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    std::printf("unicode %u.%u\n", static_cast<unsigned>(version[0]), static_cast<unsigned>(version[1]));
    UChar32 first = -1;
    for (UChar32 c = 0; c <= 0x110000; ++c) {
        const bool assigned = c <= 0x10FFFF && u_charType(c) != U_UNASSIGNED;
        if (assigned && first < 0)
            first = c;
        if (!assigned && first >= 0) {
            std::printf("%x %x\n", static_cast<unsigned>(first), static_cast<unsigned>(c - 1));
            first = -1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--assigned")
        return print_assigned();
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        const auto space = line.find(' ');
        const auto input = from_hex(std::string_view(line).substr(0, space));
        std::optional<std::string> base_text;
        if (space != std::string::npos)
            base_text = from_hex(std::string_view(line).substr(space + 1));
        if (!input || (space != std::string::npos && !base_text)) {
            std::cerr << "url_probe: malformed request line\n";
            return 2;
        }
        std::optional<orv::Url> base;
        if (base_text)
            base = orv::parse_url(*base_text);
        std::optional<orv::Url> url;
        if (!base_text || base)
            url = orv::parse_url(*input, base ? &*base : nullptr);
        if (url)
            out = "ok " + to_hex(url->href()) + ' ' + to_hex(url->origin());
        else
            out = "failure";
        std::cout << out << '\n';
    }
    std::cout.flush();
    return 0;
}
