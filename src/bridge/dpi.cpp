/*
 * Converts lengths and positions between logical and physical pixels. Each conversion passes its
 * scale through usable_scale, so a zero, negative or non-finite scale acts as 1 and to_logical
 * never divides by zero.
 */
#include "bridge/dpi.h"

#include <cmath>
#include <limits>

namespace orv {

double usable_scale(double reported) { return std::isfinite(reported) && reported > 0 ? reported : 1.0; }

std::uint32_t to_physical_length(double logical, double scale) {
    double value = std::round(logical * usable_scale(scale));
    if (!(value > 0)) // also catches NaN
        return 0;
    // Casting a double outside the target type's range is undefined behaviour, so the value is
    // clamped before the cast; infinity ends here too.
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

std::int32_t to_physical_coordinate(double logical, double scale) {
    // std::round takes halves away from zero: -101 at scale 1.5 is -151.5 and becomes -152.
    double value = std::round(logical * usable_scale(scale));
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

platform::PhysicalSize to_physical(LogicalSize size, double scale) {
    return {to_physical_length(size.width, scale), to_physical_length(size.height, scale)};
}

platform::PhysicalPosition to_physical(LogicalPosition position, double scale) {
    return {to_physical_coordinate(position.x, scale), to_physical_coordinate(position.y, scale)};
}

LogicalSize to_logical(platform::PhysicalSize size, double scale) {
    double s = usable_scale(scale);
    return {size.width / s, size.height / s};
}

LogicalPosition to_logical(platform::PhysicalPosition position, double scale) {
    double s = usable_scale(scale);
    return {position.x / s, position.y / s};
}

} // namespace orv
