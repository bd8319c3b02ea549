#pragma once

// Pieces shared by the URL parser's files: byte classes, the percent-encode sets and host parsing.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::url_detail {

inline constexpr int eof = -1;
inline constexpr std::size_t npos = std::string_view::npos;

inline void append_number(std::string& out, unsigned value, int base = 10) {
    char digits[8];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, base);
    out.append(digits, end);
}

inline bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
inline bool is_hex(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(int c) {
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
inline char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// A set of bytes: a bitmap over ASCII plus one flag for all bytes from 0x80 up.
struct ByteSet {
    std::uint64_t bits[2] = {};
    bool high = false;

    constexpr ByteSet with(std::string_view chars) const {
        ByteSet set = *this;
        for (char c : chars)
            set.bits[c >> 6] |= std::uint64_t{1} << (c & 63);
        return set;
    }
    constexpr ByteSet with_range(unsigned first, unsigned last) const {
        ByteSet set = *this;
        for (unsigned c = first; c <= last; ++c)
            set.bits[c >> 6] |= std::uint64_t{1} << (c & 63);
        return set;
    }
    constexpr bool contains(unsigned char c) const {
        return c >= 0x80 ? high : ((bits[c >> 6] >> (c & 63)) & 1) != 0;
    }
};

// The percent-encode sets. Every byte from 0x7F up belongs to each of them, which covers each byte of a
// multi-byte UTF-8 sequence, so encoding byte by byte gives the UTF-8 percent-encoding of the code point.
constexpr ByteSet c0_control_set = ByteSet{.high = true}.with_range(0x00, 0x1F).with_range(0x7F, 0x7F);
constexpr ByteSet fragment_set = c0_control_set.with(" \"<>`");
constexpr ByteSet query_set = c0_control_set.with(" \"#<>");
constexpr ByteSet special_query_set = query_set.with("'");
constexpr ByteSet path_set = query_set.with("?^`{}");
constexpr ByteSet userinfo_set = path_set.with("/:;=@[\\]|");

// Where a run of characters copied unchanged must stop: at a byte its set encodes, or at one that ends it.
constexpr ByteSet path_run_stops = path_set.with("/");
constexpr ByteSet special_path_run_stops = path_set.with("/\\");
constexpr ByteSet opaque_path_run_stops = c0_control_set.with("?# ");

// The characters the authority and host states act on; they pass over all others without a change.
constexpr ByteSet authority_stops = ByteSet{}.with("@/?#");
constexpr ByteSet special_authority_stops = authority_stops.with("\\");
constexpr ByteSet host_stops = ByteSet{}.with(":/?#[]");
constexpr ByteSet special_host_stops = host_stops.with("\\");

constexpr ByteSet forbidden_host_set = ByteSet{}.with_range(0x00, 0x00).with("\t\n\r #/:<>?@[\\]^|");
constexpr ByteSet forbidden_domain_set = forbidden_host_set.with_range(0x00, 0x1F).with("%\x7f");

inline void append_encoded(std::string& out, unsigned char c, const ByteSet& set) {
    if (!set.contains(c)) {
        out += static_cast<char>(c);
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    const char escape[3] = {'%', digits[c >> 4], digits[c & 15]};
    out.append(escape, 3);
}

inline void append_encoded(std::string& out, std::string_view text, const ByteSet& set) {
    for (char c : text)
        append_encoded(out, static_cast<unsigned char>(c), set);
}

// Parses a host and writes its serialisation to `out`: an IPv6 address in brackets for any scheme, an opaque
// host for non-special schemes, otherwise a domain or an IPv4 address.
bool parse_host(std::string_view in, bool special, std::string& out);

} // namespace orv::url_detail
