#include "platform/gtk/desktop_dpi.h"
#include "platform/gtk/gtk_units.h"
#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/monitor_info.h"
#include "platform/gtk/x11_frame.h"

#include <cmath>
#include <string>

namespace orv::platform::gtk {

namespace {

PhysicalRect physical_rect(const GdkRectangle& rect, int scale) {
    return PhysicalRect{{physical_coordinate(rect.x, scale), physical_coordinate(rect.y, scale)},
                        {physical_extent(rect.width, scale), physical_extent(rect.height, scale)}};
}

// A frame for when a window manager runs but does not say what it draws: a title bar and thin borders,
// about what common X11 window managers draw at scale 1.
constexpr FrameExtents fallback_frame{4, 4, 28, 4};

} // namespace

Monitor monitor_info(GdkMonitor* monitor, int index) {
    const int scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
    Monitor info;
    // On X11 with RandR the model is the output's connector name ("HDMI-1") or its EDID model.
    if (const char* model = gdk_monitor_get_model(monitor); model != nullptr && *model != '\0') {
        info.name = model;
    } else if (const char* maker = gdk_monitor_get_manufacturer(monitor);
               maker != nullptr && *maker != '\0') {
        info.name = maker;
    } else {
        info.name = "Monitor " + std::to_string(index + 1);
    }
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    info.bounds = physical_rect(geometry, scale);
    // GDK falls back to the whole monitor when the window manager publishes no work area.
    GdkRectangle workarea{};
    gdk_monitor_get_workarea(monitor, &workarea);
    info.work_area = physical_rect(workarea, scale);
    // X has one DPI for the whole desktop; GDK's integer scale only converts its own units to X pixels.
    info.scale_factor = desktop_scale_factor(scale);
    return info;
}

std::vector<Monitor> GtkWindowSystem::monitors() {
    std::vector<Monitor> result;
    GdkDisplay* display = gdk_display_get_default();
    if (!on_main_thread() || display == nullptr) {
        return result;
    }
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
            result.push_back(monitor_info(monitor, i));
        }
    }
    return result;
}

std::optional<Monitor> GtkWindowSystem::primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!on_main_thread() || display == nullptr) {
        return std::nullopt;
    }
    // X11 may have no primary output set; the first monitor stands in then.
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) {
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            if (gdk_display_get_monitor(display, i) == primary) {
                return monitor_info(primary, i);
            }
        }
        return monitor_info(primary, 0);
    }
    if (gdk_display_get_n_monitors(display) > 0) {
        return monitor_info(gdk_display_get_monitor(display, 0), 0);
    }
    return std::nullopt;
}

FrameExtents GtkWindowSystem::standard_frame(double scale_factor) {
    // Asked once: the window manager draws the same frame for every normal window. X11 window managers
    // draw frames in X pixels whatever scale GDK applies to our content, so a measured frame is returned
    // as it is; only the fallback is scaled.
    if (!frame_asked_ && on_main_thread()) {
        frame_asked_ = true;
        const FrameAnswer answer = ask_frame_extents(gdk_display_get_default());
        if (!answer.window_manager_running) {
            standard_frame_ = FrameExtents{}; // nothing draws a frame
        } else if (answer.extents) {
            standard_frame_ = answer.extents;
        }
    }
    if (standard_frame_) {
        return *standard_frame_;
    }
    const double scale = scale_factor > 0 ? scale_factor : 1.0;
    const auto scaled = [scale](std::int32_t value) {
        return static_cast<std::int32_t>(std::lround(value * scale));
    };
    return FrameExtents{scaled(fallback_frame.left), scaled(fallback_frame.right), scaled(fallback_frame.top),
                        scaled(fallback_frame.bottom)};
}

} // namespace orv::platform::gtk
