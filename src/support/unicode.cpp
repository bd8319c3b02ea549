/*
 * Decodes UTF-8 one code point at a time and classifies characters, with ICU supplying the Unicode
 * properties. The decoder shortens the caller's view only once a whole sequence has passed its
 * checks, and the alphanumeric scan relies on this to move through the text. The case-insensitive
 * comparison works on bytes and needs no decoding.
 */
#include "support/unicode.h"

#include <unicode/uchar.h>

namespace orv {

std::optional<char32_t> next_code_point(std::string_view& text) {
    if (text.empty())
        return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length;
    char32_t value;
    if (lead < 0x80) {
        text.remove_prefix(1);
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        // Continuation bytes (80 to BF) cannot lead, C0 and C1 could only start overlong forms,
        // and F5 upwards would exceed U+10FFFF.
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Smallest value allowed per sequence length, so E0 80 80, which decodes to 0, is refused as
    // overlong.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    text.remove_prefix(length);
    return value;
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const auto code_point = static_cast<UChar32>(c);
    // Alphabetic covers every letter category and the letter numbers, plus the combining vowel signs that
    // write letters in many scripts; the number categories add digits, letter numbers and other numbers such
    // as superscripts and circled digits.
    return u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(code_point) & U_GC_N_MASK) != 0;
}

bool is_identifier_start(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
}

bool is_identifier_part(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

bool all_alphanumeric_or(std::string_view text, std::string_view extra) {
    // Empty text passes.
    while (!text.empty()) {
        auto c = next_code_point(text);
        if (!c)
            return false;
        // The ASCII test must precede the narrowing cast, or U+0141 would become 0x41 and match an
        // "A" in `extra`.
        if (!is_alphanumeric(*c) &&
            !(*c < 0x80 && extra.find(static_cast<char>(*c)) != std::string_view::npos))
            return false;
    }
    return true;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Bytes outside A to Z stay as they are, whatever the locale, so non-ASCII letters must match
    // exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace orv
