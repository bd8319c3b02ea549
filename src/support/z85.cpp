/*
 * Converts bytes to Z85 text and back, one frame of four bytes or five characters at a time. A
 * single alphabet string serves both directions: the encoder indexes it, and the decoder looks
 * characters up in a reverse table built from it at compile time. Bad input gives `nullopt` with
 * no partial result, while empty input gives an empty result.
 */
#include "support/z85.h"

#include <array>

namespace orv {
namespace {

constexpr std::string_view alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Bytes outside the alphabet stay -1, which the decoder tests for; the real digits run from 0 to
// 84 and so fit in `int8_t`.
constexpr std::array<std::int8_t, 256> make_decoder() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto decoder = make_decoder();

} // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    std::string out(bytes.size() / 4 * 5, '\0');
    std::size_t o = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        // Division yields the lowest digit first, so the frame is filled from its right end: bytes
        // 0, 0, 0, 1 become "00001".
        for (int d = 4; d >= 0; --d) {
            out[o + static_cast<std::size_t>(d)] = alphabet[value % 85];
            value /= 85;
        }
        o += 5;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, so the sum is kept
        // in 64 bits; a 32-bit sum would wrap and slip past the range check below.
        std::uint64_t value = 0;
        for (std::size_t d = 0; d < 5; ++d) {
            auto digit = decoder[static_cast<unsigned char>(text[i + d])];
            if (digit < 0)
                return std::nullopt;
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return out;
}

} // namespace orv
