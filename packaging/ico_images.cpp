// Writes the PNG images of an ICO file as separate files, one per image, named by size:
//
//     ico_images <icon.ico> <folder>      -> <folder>/16x16.png, <folder>/24x24.png, ...
//
// The icon set keeps its small sizes only inside icons/icon.ico; installing the icon into the desktop's
// icon theme needs each size as a file of its own. Only PNG-coded images are accepted (scripts/make-icons
// writes nothing else), and each image's own PNG header must agree with the size the ICO directory gives
// it, so a damaged or re-made icon file fails the build rather than installing a wrong-sized icon.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "ico_images: %s\n", message.c_str());
    return 1;
}

std::uint32_t little(const std::vector<unsigned char>& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

std::uint32_t big32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return fail("usage: ico_images <icon.ico> <folder>");
    const std::string source = argv[1];
    const std::string folder = argv[2];
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return fail(source + ": cannot be read");
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Header: reserved 0, type 1 (icon), image count; then 16 bytes per image.
    if (bytes.size() < 6 || little(bytes, 0, 2) != 0 || little(bytes, 2, 2) != 1)
        return fail(source + ": not an ICO file");
    const std::size_t count = little(bytes, 4, 2);
    if (count == 0 || bytes.size() < 6 + 16 * count)
        return fail(source + ": truncated image directory");

    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t width = bytes[entry] == 0 ? 256 : bytes[entry];
        const std::uint32_t height = bytes[entry + 1] == 0 ? 256 : bytes[entry + 1];
        const std::size_t length = little(bytes, entry + 8, 4);
        const std::size_t offset = little(bytes, entry + 12, 4);
        const std::string what = source + ": image " + std::to_string(i + 1);
        if (offset > bytes.size() || length > bytes.size() - offset || length < 24)
            return fail(what + " lies outside the file");
        for (std::size_t k = 0; k < sizeof png_signature; ++k)
            if (bytes[offset + k] != png_signature[k])
                return fail(what + " is not PNG-coded");
        // The IHDR chunk comes first: its width and height follow the signature, chunk length and type.
        const std::uint32_t png_width = big32(bytes, offset + 16);
        const std::uint32_t png_height = big32(bytes, offset + 20);
        if (png_width != width || png_height != height)
            return fail(what + " is " + std::to_string(png_width) + "x" + std::to_string(png_height) +
                        " but listed as " + std::to_string(width) + "x" + std::to_string(height));

        const std::string target = folder + "/" + std::to_string(width) + "x" + std::to_string(height) + ".png";
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data() + offset), static_cast<std::streamsize>(length));
        out.flush();
        if (!out)
            return fail(target + ": cannot be written");
    }
    return 0;
}
