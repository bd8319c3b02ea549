#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orv::platform::gtk {

// GDK measures windows in application pixels: X pixels divided by the integer window scale. The
// interface speaks physical (X) pixels. These convert between the two, rounding to the nearest pixel.

// X window sizes and positions are 16-bit quantities; larger limits mean "no limit".
inline constexpr int largest_logical_extent = 32767;

inline int logical_extent(std::uint32_t physical, int scale) {
    const auto logical = std::llround(static_cast<double>(physical) / std::max(scale, 1));
    return static_cast<int>(std::clamp<long long>(logical, 0, largest_logical_extent));
}

inline int logical_coordinate(std::int32_t physical, int scale) {
    const auto logical = std::llround(static_cast<double>(physical) / std::max(scale, 1));
    return static_cast<int>(std::clamp<long long>(logical, -largest_logical_extent, largest_logical_extent));
}

inline std::uint32_t physical_extent(int logical, int scale) {
    return static_cast<std::uint32_t>(std::max(logical, 0)) * static_cast<std::uint32_t>(std::max(scale, 1));
}

inline std::int32_t physical_coordinate(int logical, int scale) {
    return logical * std::max(scale, 1);
}

} // namespace orv::platform::gtk
