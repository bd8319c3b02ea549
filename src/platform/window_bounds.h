#pragma once

#include "platform/window_system.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the desktop can take of a window's size, position and title, and of the engine's window inside it.
// Both window systems bound every value they are given to these before using it, and read back what the
// window then has, so a value the desktop cannot take is never passed on.
namespace orv::platform {

// X11 coordinates are 16-bit signed (INT16 in every request and reply): a window position or a pointer
// position outside this range would be cut to its low 16 bits by the protocol.
inline constexpr std::int32_t lowest_coordinate = -32768;
inline constexpr std::int32_t highest_coordinate = 32767;

// The largest web view: the engine's embedded window (or, headless, its viewport) in physical pixels.
// Chromium on this desktop composites in software: a resize of its window holds up the browser's main
// thread while the frame of the new size is drawn, and longer the larger it is (measured on two cores
// under Xvfb: 0.6 s at 8192 x 8192, 1.5 s at 10000, 2.6 s at 12000, 5.2 s at 14000; at 16384 the
// browser stopped answering long enough to be taken for hung and ended, again after every restart).
// 8192 keeps it answering well within the engine watchdog's limit; it is also SwiftShader's largest
// texture, and wider than an 8K monitor.
inline constexpr std::uint32_t largest_webview_extent = 8192;

// The largest window, in physical pixels. The protocol carries sizes up to 32767 (GDK and cairo take no
// more either), but the X server backs each repaint of a window with a pixmap of its size: 4 GiB at
// 32767 x 32767 (the Xvfb process grew to 4.3 GB), 1 GiB at 16384. Windows are held to the web view's
// limit, so the web view can always fill its window.
inline constexpr std::uint32_t largest_window_extent = largest_webview_extent;

// Window titles are cut to this many bytes of UTF-8 (always on a character boundary). X carries a title
// as the _NET_WM_NAME and WM_NAME properties, and a property larger than the server's largest request
// (256 KiB without BIG-REQUESTS, 16 MiB with it on Xorg and Xvfb) fails with BadLength, which ends a GTK
// program. 4 KiB is far below either limit and far more than any title bar or task bar shows (over a
// thousand characters of any script).
inline constexpr std::size_t longest_title = 4096;

constexpr std::uint32_t bounded_extent(std::uint32_t extent, std::uint32_t largest) {
    return std::clamp<std::uint32_t>(extent, 1, largest);
}

// A window's inner size, or a size limit: each side 1 … largest_window_extent.
constexpr PhysicalSize bounded_window_size(PhysicalSize size) {
    return {bounded_extent(size.width, largest_window_extent),
            bounded_extent(size.height, largest_window_extent)};
}

// A web view's size: each side 1 … largest_webview_extent.
constexpr PhysicalSize bounded_webview_size(PhysicalSize size) {
    return {bounded_extent(size.width, largest_webview_extent),
            bounded_extent(size.height, largest_webview_extent)};
}

constexpr std::int32_t bounded_coordinate(std::int32_t value) {
    return std::clamp(value, lowest_coordinate, highest_coordinate);
}

constexpr PhysicalPosition bounded_position(PhysicalPosition position) {
    return {bounded_coordinate(position.x), bounded_coordinate(position.y)};
}

// A physical coordinate in a toolkit's units of `scale` physical pixels, rounded, such that it is still in
// the X range once multiplied back (at scale 2, 32767 is 16383, not 16384).
inline int bounded_scaled_coordinate(std::int32_t physical, int scale) {
    const int units = std::max(scale, 1);
    const long long rounded = std::llround(static_cast<double>(bounded_coordinate(physical)) / units);
    // Division truncates towards zero: both ends stay inside the range once multiplied back.
    return static_cast<int>(
        std::clamp<long long>(rounded, lowest_coordinate / units, highest_coordinate / units));
}

// A physical extent in a toolkit's units of `scale` physical pixels, rounded, at least 1 unit and never more
// than `largest` physical pixels once multiplied back.
inline int bounded_scaled_extent(std::uint32_t physical, std::uint32_t largest, int scale) {
    const auto units = static_cast<std::uint32_t>(std::max(scale, 1));
    const auto rounded = static_cast<std::uint32_t>(
        std::llround(static_cast<double>(bounded_extent(physical, largest)) / units));
    return static_cast<int>(
        std::clamp<std::uint32_t>(rounded, 1, std::max<std::uint32_t>(largest / units, 1)));
}

// The title as a window shows it: valid UTF-8 (each invalid byte becomes U+FFFD), ending before the first
// NUL (X and the toolkits take titles as C strings), and no longer than `longest_title` bytes, cut before
// the first character that would not fit whole.
inline std::string bounded_title(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), longest_title));
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t at = 0;
    while (at < text.size() && text[at] != '\0') {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        std::uint32_t lowest = 0;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            lowest = 0x10000;
        }
        bool valid = length > 0 && at + length <= text.size();
        if (valid && length > 1) {
            std::uint32_t code = lead & (0xFFu >> (length + 1));
            for (std::size_t i = 1; i < length && valid; ++i) {
                const auto next = static_cast<unsigned char>(text[at + i]);
                valid = (next & 0xC0) == 0x80;
                code = (code << 6) | (next & 0x3Fu);
            }
            // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
            valid = valid && code >= lowest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        const std::string_view piece = valid ? text.substr(at, length) : replacement;
        if (out.size() + piece.size() > longest_title)
            break;
        out += piece;
        at += valid ? length : 1;
    }
    return out;
}

// A window description as the desktop can take it: title, sizes, limits and position bounded as above.
inline WindowDescription bounded_description(const WindowDescription& given) {
    WindowDescription description = given;
    description.title = bounded_title(given.title);
    description.inner_size = bounded_window_size(given.inner_size);
    if (given.min_inner_size)
        description.min_inner_size = bounded_window_size(*given.min_inner_size);
    if (given.max_inner_size)
        description.max_inner_size = bounded_window_size(*given.max_inner_size);
    if (given.outer_position)
        description.outer_position = bounded_position(*given.outer_position);
    return description;
}

} // namespace orv::platform
