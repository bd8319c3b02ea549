#pragma once

#include <cstdint>
#include <string>

namespace orv::testing {

// `body` in an envelope as the engine writes one around every map: tag 24 over a byte string with a
// four-byte length.
inline std::string cbor_envelope(const std::string& body) {
    std::string out = "\xd8\x18\x5a";
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>((n >> (8 * i)) & 255);
    return out + body;
}

} // namespace orv::testing
