#pragma once

#include <cstdint>
#include <vector>

namespace orv {

// A bitmap: rows top to bottom, pixels left to right, 4 bytes each (red, green, blue, alpha), not premultiplied.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(const RgbaImage&) const = default;
};

} // namespace orv
