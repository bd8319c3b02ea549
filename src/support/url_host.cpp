#include "support/url.h"
#include "support/url_internal.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unicode/uidna.h>

namespace orv::url_detail {
namespace {

// An IPv4 address part in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix). Large values saturate
// above 2^32, which every caller rejects anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : s) {
        const bool valid = radix == 16 ? is_hex(c) : (c >= '0' && c < '0' + radix);
        if (!valid)
            return std::nullopt;
        value = std::min<std::uint64_t>(value * radix + hex_value(c), std::uint64_t{1} << 40);
    }
    return value;
}

// A domain whose last label is a number is an IPv4 address (or a failure), never a name.
bool ends_in_number(std::string_view host) {
    if (host.empty())
        return false;
    if (host.back() == '.')
        host.remove_suffix(1);
    const auto dot = host.rfind('.');
    const auto last = dot == npos ? host : host.substr(dot + 1);
    bool digits = !last.empty();
    for (char c : last)
        digits = digits && is_digit(c);
    return digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
    if (host.size() > 1 && host.back() == '.')
        host.remove_suffix(1);
    std::uint64_t numbers[4];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const auto dot = host.find('.', start);
        const auto number = parse_ipv4_number(host.substr(start, dot == npos ? npos : dot - start));
        if (count == 4 || !number)
            return std::nullopt;
        numbers[count++] = *number;
        if (dot == npos)
            break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count))))
        return std::nullopt;
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        append_number(out, (address >> shift) & 0xFF);
        if (shift != 0)
            out += '.';
    }
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view in) {
    Ipv6 address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < in.size() ? static_cast<unsigned char>(in[i]) : eof; };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != eof) {
        if (piece == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress >= 0)
                return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6)
                return std::nullopt;
            p -= length;
            int numbers_seen = 0;
            while (at(p) != eof) {
                int part = -1;
                if (numbers_seen > 0) {
                    if (at(p) != '.' || numbers_seen >= 4)
                        return std::nullopt;
                    ++p;
                }
                if (!is_digit(at(p)))
                    return std::nullopt;
                while (is_digit(at(p))) {
                    const int digit = at(p) - '0';
                    if (part == 0)
                        return std::nullopt;
                    part = part < 0 ? digit : part * 10 + digit;
                    if (part > 255)
                        return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == eof)
                return std::nullopt;
        } else if (at(p) != eof) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress >= 0) {
        for (int swaps = piece - compress, i = 7; i != 0 && swaps > 0; --i, --swaps)
            std::swap(address[i], address[compress + swaps - 1]);
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// Writes "[...]" in lower-case hexadecimal, with the first longest run of two or more zero pieces as "::".
void serialize_ipv6(const Ipv6& address, std::string& out) {
    int best = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    out += '[';
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        append_number(out, address[i], 16);
        if (i != 7)
            out += ':';
    }
    out += ']';
}

// The processing options of UTS #46 that the URL Standard's "domain to ASCII" asks for: non-transitional,
// with the Bidi and joiner checks, and without the STD3 ASCII rules. The hyphen and DNS length checks are off
// too; ICU has no option for those, so their errors are masked below instead.
UIDNA* open_uts46() {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return U_SUCCESS(status) ? idna : nullptr;
}

// ICU reports these whatever the options; they belong to CheckHyphens and VerifyDnsLength, which are off, so
// "a..b", "-x-", "ab--c" and labels over 63 bytes are hosts like any other. An empty result is refused
// separately.
constexpr std::uint32_t ignored_uts46_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                               UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                               UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool uts46_to_ascii(std::string_view domain, std::string& out) {
    // ICU's UTS #46 instance is immutable and safe to share between threads.
    static UIDNA* const idna = open_uts46();
    if (!idna || domain.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return false;
    // Mapping can grow the text (one code point may become several), so retry once at the size ICU asks for.
    out.resize(domain.size() * 2 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_uts46_errors) != 0)
            return false;
        out.resize(static_cast<std::size_t>(length));
        return true;
    }
    return false;
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// True when some label starts with "xn--" in any case: such a label is Punycode that must be decoded and
// checked.
bool has_a_label(std::string_view domain) {
    for (std::size_t start = 0; start <= domain.size();) {
        const auto label = domain.substr(start, 4);
        if (label.size() == 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' && label[2] == '-' &&
            label[3] == '-')
            return true;
        const auto dot = domain.find('.', start);
        if (dot == npos)
            break;
        start = dot + 1;
    }
    return false;
}

// The URL Standard's "domain to ASCII" (not strict) followed by the forbidden domain code point check. ASCII
// input without an "xn--" label comes out of UTS #46 only lower-cased, so it skips ICU.
bool domain_to_ascii(std::string_view domain, std::string& out) {
    out.clear();
    if (is_ascii(domain) && !has_a_label(domain)) {
        out.assign(domain);
        for (char& c : out)
            c = to_lower(c);
    } else if (!uts46_to_ascii(domain, out)) {
        return false;
    }
    if (out.empty())
        return false;
    for (char c : out) {
        if (forbidden_domain_set.contains(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

bool parse_host(std::string_view in, bool special, std::string& out) {
    out.clear();
    if (!in.empty() && in.front() == '[') {
        if (in.size() < 2 || in.back() != ']')
            return false;
        const auto address = parse_ipv6(in.substr(1, in.size() - 2));
        if (!address)
            return false;
        serialize_ipv6(*address, out);
        return true;
    }
    if (!special) {
        for (char c : in) {
            if (forbidden_host_set.contains(static_cast<unsigned char>(c)))
                return false;
        }
        append_encoded(out, in, c0_control_set);
        return true;
    }
    std::string decoded;
    std::string_view domain = in;
    if (in.find('%') != npos) {
        decoded = percent_decode(in);
        domain = decoded;
    }
    if (!domain_to_ascii(domain, out))
        return false;
    if (!ends_in_number(out))
        return true;
    const auto address = parse_ipv4(out);
    if (!address)
        return false;
    out.clear();
    serialize_ipv4(*address, out);
    return true;
}

} // namespace orv::url_detail
