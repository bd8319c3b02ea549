#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The page's notifications (make_page_notifications in page_feature.h): a page script
// (engine_notifications.js) puts a Notification class of the engine's shape in every document, the
// notifications its pages make are reported over the feature's binding and shown by the window system
// under the application's name; what becomes of them (shown, failed, activated, closed) goes back to the
// document that made them alone.
namespace orv::platform::chromium {

// What is sent of a notification, at most: characters of the title, the body and the tag, and bytes of the
// icon's address and of the icon itself.
inline constexpr std::size_t notification_text_limit = 1000;
inline constexpr std::size_t notification_icon_url_limit = 4096;
inline constexpr std::size_t notification_icon_limit = 2u << 20;
// Notifications of one web view that may be open (or on their way) at once; more fail as the engine's do
// without permission.
inline constexpr std::size_t notification_open_limit = 64;

// A report of the page script.
struct NotificationReport {
    enum class Kind { Show, Close };
    Kind kind = Kind::Show;
    std::string document; // the reporting document's token
    std::int64_t id = 0;  // the document's own id of the notification
    std::string title;
    std::string body;
    std::string icon; // absolute; empty: none
    std::string tag;
    bool silent = false;
    bool require_interaction = false;
};

// Reads a report, with the texts cut to their limits and an icon address over its limit left out; nothing
// when it is not one.
std::optional<NotificationReport> parse_notification_report(std::string_view json);

// At most `limit` code points of the UTF-8 text, cut at a code point.
std::string cut_to_code_points(std::string_view text, std::size_t limit);

} // namespace orv::platform::chromium
