#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Standard base64 (RFC 4648, with padding).
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Fails on characters outside the standard alphabet or a length that no encoding has.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace orv
