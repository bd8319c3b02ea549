/*
 * Works out where a new window opens and how large it is. The settings give a logical size, and
 * the monitor chosen by target_monitor supplies the area and scale for centring or for keeping the
 * window inside. Sizes and positions on the monitor are computed in physical pixels with 64-bit
 * integers, so that sums and differences of 32-bit values do not wrap. The functions hold no state
 * and leave the caller's values unchanged.
 */
#include "host/placement.h"

#include <algorithm>

#include "context/window_settings.h"

namespace orv {
namespace {

platform::PhysicalRect work_area_of(const platform::Monitor& monitor) {
    return monitor.work_area.value_or(monitor.bounds);
}

} // namespace

std::optional<platform::Monitor> target_monitor(const std::vector<platform::Monitor>& monitors,
                                                std::optional<LogicalPosition> position) {
    if (monitors.empty())
        return std::nullopt;
    if (position) {
        for (const auto& monitor : monitors) {
            // The logical position is converted with each monitor's own scale, so it can name a
            // different physical point for each candidate; the first monitor that contains its
            // point wins.
            auto point = to_physical(*position, monitor.scale_factor);
            const auto& b = monitor.bounds;
            // Left and top edges belong to the monitor, right and bottom do not, so neighbours do
            // not both claim a shared edge.
            if (point.x >= b.position.x && point.y >= b.position.y &&
                point.x < b.position.x + static_cast<std::int64_t>(b.size.width) &&
                point.y < b.position.y + static_cast<std::int64_t>(b.size.height))
                return monitor;
        }
    }
    return monitors.front();
}

LogicalSize clamped_inner_size(const WindowSettings& settings) {
    LogicalSize size{settings.width, settings.height};
    if (settings.min_width)
        size.width = std::max(size.width, *settings.min_width);
    if (settings.min_height)
        size.height = std::max(size.height, *settings.min_height);
    // The maximum is applied after the minimum and wins when they conflict: width 500 with minimum
    // 800 and maximum 600 gives 600.
    if (settings.max_width)
        size.width = std::min(size.width, *settings.max_width);
    if (settings.max_height)
        size.height = std::min(size.height, *settings.max_height);
    return size;
}

LogicalPosition centered_position(const platform::Monitor& monitor, platform::PhysicalSize inner,
                                  const platform::FrameExtents& frame, bool decorated) {
    std::int64_t width = inner.width;
    std::int64_t height = inner.height;
    if (decorated) {
        width += frame.left + frame.right;
        height += frame.top;
    }
    auto area = work_area_of(monitor);
    // Truncating division, as the window system's own integer arithmetic does.
    std::int64_t x = area.position.x + (static_cast<std::int64_t>(area.size.width) - width) / 2;
    // For a 1920 by 1040 work area at the origin, an 800 by 600 inner size and a frame of 8 left,
    // 8 right and 32 on top, x is (1920 - 816) / 2 = 552 and y is (1040 - 632) / 2 = 204.
    std::int64_t y = area.position.y + (static_cast<std::int64_t>(area.size.height) - height) / 2;
    double scale = usable_scale(monitor.scale_factor);
    return {static_cast<double>(x) / scale, static_cast<double>(y) / scale};
}

Placement prevent_overflow(const platform::Monitor& monitor, Placement placement, const platform::FrameExtents& frame,
                           platform::PhysicalSize margin) {
    auto area = work_area_of(monitor);
    std::int64_t frame_width = frame.left + frame.right;
    std::int64_t frame_height = frame.top + frame.bottom;
    std::int64_t room_width = std::max<std::int64_t>(0, static_cast<std::int64_t>(area.size.width) - margin.width);
    std::int64_t room_height = std::max<std::int64_t>(0, static_cast<std::int64_t>(area.size.height) - margin.height);
    // Gives the inner extent that fits once the frame is counted: with room 1000 and frame 16, an
    // inner 1200 becomes 984, while 900 stays. A frame larger than the room gives 0 rather than a
    // negative value that would wrap when cast.
    auto fit = [](std::uint32_t inner, std::int64_t frame_extent, std::int64_t room) {
        std::int64_t outer = inner + frame_extent;
        if (outer <= room)
            return inner;
        return static_cast<std::uint32_t>(std::max<std::int64_t>(0, room - frame_extent));
    };
    placement.inner_size.width = fit(placement.inner_size.width, frame_width, room_width);
    placement.inner_size.height = fit(placement.inner_size.height, frame_height, room_height);
    if (placement.outer_position) {
        // Uses the size already shrunk above, so the limits below match the window as it will
        // open.
        std::int64_t outer_width = placement.inner_size.width + frame_width;
        std::int64_t outer_height = placement.inner_size.height + frame_height;
        std::int64_t max_x = area.position.x + static_cast<std::int64_t>(area.size.width) - outer_width;
        std::int64_t max_y = area.position.y + static_cast<std::int64_t>(area.size.height) - outer_height;
        // With the area starting at 0, width 1920 and outer width 816, x is held between 0 and
        // 1104. The inner max keeps the upper bound from falling below the lower one, which
        // std::clamp requires; a window wider than the area then sits at its left edge.
        placement.outer_position->x =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(placement.outer_position->x, area.position.x,
                                                               std::max<std::int64_t>(area.position.x, max_x)));
        placement.outer_position->y =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(placement.outer_position->y, area.position.y,
                                                               std::max<std::int64_t>(area.position.y, max_y)));
    }
    return placement;
}

} // namespace orv
