#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

// The resources a page shows (its images, artwork and icons), fetched as its document has them for the
// shell's own use: the context menu's copy and save, the media player's artwork and the notifications'
// icons. Main thread only.
namespace orv::platform::chromium {

class Environment;

// The bytes a data: URL carries (base64 or percent-encoded), and its media type; nothing for another URL
// or a malformed one.
struct DataUrl {
    std::string mime;
    std::vector<std::uint8_t> bytes;
};
std::optional<DataUrl> decode_data_url(std::string_view url);

struct PageResource {
    std::string session_id; // the session of the frame whose document shows it
    std::string frame_id;
    std::string url;        // absolute; a data: URL is decoded here
    // Larger bodies fail without being read whole ("larger than N bytes").
    std::size_t max_bytes = 64u << 20;
};

// The resource's bytes, with their media type as sniffed from the bytes (empty when unknown): the
// document's own copy first (what it shows, without another request), else loaded again by the engine for
// the frame, with the document's credentials. `done` runs on the main thread with the bytes or the
// engine's reason; never when the browser has gone first.
void load_page_resource(const std::shared_ptr<Environment>& environment, PageResource resource,
                        std::function<void(Result<DataUrl>)> done);

// Keeps an image for the desktop (which reads images from files) in `folder` (made when missing): a file
// named after its contents, with the extension of its sniffed type, written whole before it takes that name.
// Only the image types the desktop reads (PNG, JPEG, GIF, WebP, BMP, ICO) are kept; anything else fails.
// The folder keeps at most `keep` files: the least recently used go first. Returns the file's path.
Result<std::string> keep_image_file(const std::string& folder, const DataUrl& image, std::size_t keep = 64);

} // namespace orv::platform::chromium
