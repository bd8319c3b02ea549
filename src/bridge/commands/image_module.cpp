/*
 * Keeps RGBA images in the calling web view's resource table and lets the page read them back by
 * id. The `new` command stores pixels and replies with the id, which `rgba` and `size` then take
 * as `rid`. Both look only in the table of the web view that made the call, so an id is of use
 * only where it was created. resolve_image gives other native code the pixels behind an image
 * argument of either form.
 */
#include "bridge/commands/image_module.h"

#include <charconv>

namespace orv {

// Returns a copy of the pixels in both cases, so the result does not depend on the argument or the
// table afterwards.
Result<RgbaImage> resolve_image(const ImageArgument& argument, const ResourceTable& callers_table) {
    if (const auto* pixels = std::get_if<RgbaImage>(&argument.value))
        return *pixels;
    // std::get throws when the variant holds another type, so a further kind of image argument
    // would need its own branch before this line.
    auto image = callers_table.get<ImageResource>(std::get<std::uint32_t>(argument.value));
    if (!image)
        return std::unexpected(std::move(image.error()));
    return (*image)->image();
}

namespace {

// The bytes as a JSON array of numbers; images are large, so this avoids a string per number.
std::string byte_array_json(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // A byte takes at most three digits and a comma, and the brackets take two more. The bytes 0
    // and 255 reserve 10 characters and use 7, as [0,255].
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            out += ',';
        // Four characters always hold a number up to 255, so the conversion cannot run out of room
        // and its error code is not looked at.
        auto end = std::to_chars(digits, digits + sizeof digits, bytes[i]).ptr;
        out.append(digits, end);
    }
    out += ']';
    return out;
}

// Arguments are read in the order rgba, width, height, and the first bad one decides the error.
// Nothing is stored unless all three are good.
Result<std::string> new_image(Call& call, ResourceTable& table) {
    ArgumentBinder args("new", call.message.payload);
    auto rgba = args.required<std::vector<std::uint8_t>>("rgba");
    if (!rgba)
        return std::unexpected(std::move(rgba.error()));
    auto width = args.required<std::uint32_t>("width");
    if (!width)
        return std::unexpected(std::move(width.error()));
    auto height = args.required<std::uint32_t>("height");
    if (!height)
        return std::unexpected(std::move(height.error()));
    // The byte count is not held against width × height × 4 here; whoever shows the image does that.
    auto id = table.add(std::make_shared<ImageResource>(RgbaImage{*width, *height, std::move(*rgba)}));
    if (!id)
        return std::unexpected(std::move(id.error()));
    return std::to_string(*id);
}

// Serves both reading commands: `pixels` selects the byte array, otherwise a 2 by 1 image gives
// {"width":2,"height":1}.
Result<std::string> read_image(Call& call, const ResourceTable& table, bool pixels) {
    ArgumentBinder args(call.message.command, call.message.payload);
    auto rid = args.required<std::uint32_t>("rid");
    if (!rid)
        return std::unexpected(std::move(rid.error()));
    auto image = table.get<ImageResource>(*rid);
    if (!image)
        return std::unexpected(std::move(image.error()));
    const RgbaImage& held = (*image)->image();
    if (pixels)
        return byte_array_json(held.rgba);
    return "{\"width\":" + std::to_string(held.width) + ",\"height\":" + std::to_string(held.height) + "}";
}

} // namespace

CommandModule image_module(ResourceTables& tables) {
    return CommandModule{"image", [&tables](Call& call) {
                             const std::string& command = call.message.command;
                             // Starts as the failure that from_bytes and from_path report; those
                             // two reach the common reply without changing it.
                             Result<std::string> reply = fail(std::string(image_decoding_unsupported_text));
                             if (command == "new") {
                                 reply = new_image(call, *tables.webview(call.webview_label));
                             } else if (command == "rgba" || command == "size") {
                                 reply = read_image(call, *tables.webview(call.webview_label), command == "rgba");
                             } else if (command != "from_bytes" && command != "from_path") {
                                 return false;
                             }
                             call.reply(reply ? InvokeReply::json(std::move(*reply))
                                              : InvokeReply::reject(reply.error().message));
                             return true;
                         }};
}

} // namespace orv
