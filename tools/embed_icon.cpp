// Build-time tool: takes the first image of the application icon and writes a C++ source that defines
// the default window icon (orv::compiled_default_window_icon) as 16 x 16 RGBA pixels.
//
// Usage: embed_icon OUTPUT.cpp ICON.ico
//
// The first directory entry of the ICO file must be a 16 x 16 image stored as PNG; anything else fails
// the build, because the window icon must be exactly that image and not a scaled or converted one.

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <png.h>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t icon_size = 16;
constexpr std::size_t pixel_bytes = icon_size * icon_size * 4;

using Pixels = std::array<std::uint8_t, pixel_bytes>;

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | bytes[at + i - 1];
    }
    return value;
}

// The PNG data of the first image, after checking the container and the directory entry. An ICO file is
// a 6-byte header (reserved 0, type 1, image count) followed by 16-byte directory entries (width and
// height, where 0 means 256; colour count; reserved; planes; bits per pixel; data size; data offset).
std::optional<std::vector<std::uint8_t>> first_png(const std::vector<std::uint8_t>& ico, std::string& error) {
    if (ico.size() < 6 + 16 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1 ||
        little_endian(ico, 4, 2) == 0) {
        error = "not an ICO file with at least one image";
        return std::nullopt;
    }
    constexpr std::size_t entry = 6;
    if (ico[entry] != icon_size || ico[entry + 1] != icon_size) {
        error = "the first image is not 16 x 16";
        return std::nullopt;
    }
    const std::size_t size = little_endian(ico, entry + 8, 4);
    const std::size_t offset = little_endian(ico, entry + 12, 4);
    if (offset > ico.size() || size > ico.size() - offset) {
        error = "the first image lies outside the file";
        return std::nullopt;
    }
    const std::vector<std::uint8_t> png(ico.begin() + offset, ico.begin() + offset + size);
    if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) {
        error = "the first image is not stored as PNG";
        return std::nullopt;
    }
    return png;
}

// Decodes to 8-bit RGBA; libpng's simplified reader yields straight (not premultiplied) alpha at this
// depth, whatever the PNG's own colour type.
std::optional<Pixels> decode(const std::vector<std::uint8_t>& png, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        error = std::string("the first image does not decode: ") + image.message;
        return std::nullopt;
    }
    if (image.width != icon_size || image.height != icon_size) {
        png_image_free(&image);
        error = "the PNG of the first image is not 16 x 16";
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Pixels pixels{};
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        error = std::string("the first image does not decode: ") + image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    return pixels;
}

std::string generate(const Pixels& pixels) {
    std::ostringstream out;
    out << "// Generated at build time by embed_icon; do not edit.\n\n"
        << "#include \"context/asset_table.h\"\n\n"
        << "#include <cstdint>\n#include <iterator>\n#include <vector>\n\n"
        << "namespace orv {\n\nnamespace {\n\n"
        << "// Rows top to bottom, pixels left to right: red, green, blue, alpha (not premultiplied).\n"
        << "static constexpr std::uint8_t pixels[" << pixel_bytes << "] = {";
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ");
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x,", pixels[i]);
        out << hex;
    }
    out << "\n};\n\n} // namespace\n\n"
        << "RgbaImage compiled_default_window_icon() {\n"
        << "    return RgbaImage{" << icon_size << ", " << icon_size
        << ", std::vector<std::uint8_t>(std::begin(pixels), std::end(pixels))};\n"
        << "}\n\n} // namespace orv\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_icon OUTPUT.cpp ICON.ico\n");
        return 2;
    }
    const std::string output = argv[1];
    const std::string input = argv[2];

    const auto ico = read_file(input);
    if (!ico) {
        std::fprintf(stderr, "embed_icon: cannot read %s\n", input.c_str());
        return 1;
    }
    std::string error;
    const auto png = first_png(*ico, error);
    const auto pixels = png ? decode(*png, error) : std::nullopt;
    if (!pixels) {
        std::fprintf(stderr, "embed_icon: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << generate(*pixels);
    out.close();
    if (!out) {
        std::fprintf(stderr, "embed_icon: cannot write %s\n", output.c_str());
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
