#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Z85 (ZeroMQ RFC 32): every 4 bytes, read big-endian, become 5 characters of an 85-letter alphabet.
// Both functions refuse input whose length is not a multiple of the frame (4 bytes / 5 characters).
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

} // namespace orv
