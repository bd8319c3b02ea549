#pragma once

#include "bridge/args.h"
#include "bridge/module_registry.h"
#include "bridge/resources.h"
#include "context/rgba_image.h"

#include <string>
#include <string_view>

namespace orv {

// An image held in a resource table.
class ImageResource final : public Resource {
  public:
    explicit ImageResource(RgbaImage image) : image_(std::move(image)) {}
    const RgbaImage& image() const { return image_; }

  private:
    const RgbaImage image_;
};

// Why image decoding from files and byte strings fails in this shell.
inline constexpr std::string_view image_decoding_unsupported_text =
    "decoding images from bytes or files is not supported: this build includes neither PNG nor ICO decoding; "
    "pass the image as RGBA pixels instead";

// The pixels an image argument stands for: the image under the id in the caller's table (the
// invalid-resource text when there is none), or the pixels it carries, which go into no table.
Result<RgbaImage> resolve_image(const ImageArgument& argument, const ResourceTable& callers_table);

// The image module: new, rgba, size (on the caller's table only), from_bytes and from_path (always failing).
CommandModule image_module(ResourceTables& tables);

} // namespace orv
