#pragma once

#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace orv::platform::chromium {

// What one DevTools session tells about its frames: which frame owns each script context, and at which
// URL each frame is. This is the engine's own record of where a page message comes from; nothing the page
// passes takes part in it.
struct FrameRecords {
    std::string target_id; // the session's own frame (its target)
    std::unordered_map<std::int64_t, std::string> context_frames;
    // Contexts whose origin is opaque (sandboxed documents): whatever their URL says, they speak for no
    // origin.
    std::unordered_set<std::int64_t> opaque_contexts;
    std::unordered_map<std::string, std::string> frame_urls;

    // Follows the Runtime and Page events that create, destroy and move contexts and frames.
    void track(std::string_view method, simdjson::dom::element params);
    // The frame that owns a script context, when the engine has reported it.
    std::optional<std::string> context_frame(std::int64_t context_id) const;
    // The URL of the frame that owns a script context; nothing when the context, or its frame's URL, is
    // not on record (the message's sender is then unknown); "null" for a context of an opaque origin.
    std::optional<std::string> context_url(std::optional<std::int64_t> context_id) const;
};

} // namespace orv::platform::chromium
