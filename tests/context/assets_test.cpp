/*
 * Checks the brotli-compressed asset table, the rule that turns a path into a lookup key, and the
 * icons, mostly against a second reading of the same data. The compiled page is decompressed and
 * compared with its source file, while small tables made from streams built here cover large,
 * empty and broken data. For the icons, the ICO container is taken apart by hand, its images are
 * decoded with libpng, and the first is compared with the pixels compiled into the program.
 */
#include "context/asset_key.h"
#include "context/asset_table.h"

#include <algorithm>
#include <brotli/encode.h>
#include <csetjmp>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <png.h>
#include <string>
#include <string_view>
#include <vector>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view start_url = "https://music.orvendale.com/music/";

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty vector
// instead of an error, and shows up in the comparisons that follow.
Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
std::size_t occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (auto pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) {
        ++count;
    }
    return count;
}

Bytes brotli(const Bytes& input) {
    // size goes into the encoder as the capacity of the buffer and comes back as the length of the
    // stream, to which the buffer is then cut.
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    Bytes out(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                      input.data(), &size, out.data()));
    out.resize(size);
    return out;
}

// The compiled table, the way the asset server meets it.

TEST(CompiledAssetTable, IndexPageDecompressesToTheFallbackPageSource) {
    const auto page = compiled_asset_table().get("/index.html");
    ASSERT_TRUE(page.has_value());
    // The same length is expected again in the test of separate buffers below, so an edit to the
    // page has to change both.
    EXPECT_EQ(page->size(), 383u);
    EXPECT_EQ(*page, read_file(ORV_FALLBACK_PAGE));

    const std::string text = as_text(*page);
    EXPECT_TRUE(text.starts_with("<!doctype html>\n"));
    EXPECT_TRUE(text.ends_with("</html>\n"));
    // Equality with the source file would still hold if both had carriage returns, so their
    // absence is checked on its own.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(CompiledAssetTable, IndexPageNamesTheStartUrlAndTheProductTwiceEach) {
    const std::string text = as_text(*compiled_asset_table().get("/index.html"));
    // The refresh tag and the link checked below account for both occurrences of the address, so a
    // further mention elsewhere in the page fails.
    EXPECT_EQ(occurrences(text, start_url), 2u);
    EXPECT_EQ(occurrences(text, "Orvendale Music"), 2u);
    EXPECT_NE(text.find("<meta http-equiv=\"refresh\" content=\"0; url=" + std::string(start_url) + "\" />"),
              std::string::npos);
    EXPECT_NE(text.find("<a href=\"" + std::string(start_url) + "\">Open Orvendale Music</a>"),
              std::string::npos);
}

TEST(CompiledAssetTable, LookupIsByExactKeyOnly) {
    const AssetTable& table = compiled_asset_table();
    // No key is normalised on lookup: a missing or doubled leading slash, a trailing slash, other
    // letter case and a shortened name all miss.
    for (const std::string_view key : {"/", "index.html", "/favicon.ico", "", "/index.html/", "/INDEX.HTML",
                                       "//index.html", "/index.htm"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(table.get(key).has_value());
        EXPECT_FALSE(table.contains(key));
    }
    EXPECT_TRUE(table.contains("/index.html"));
}

TEST(CompiledAssetTable, HoldsOnlyTheCompressedPage) {
    const AssetTable& table = compiled_asset_table();
    ASSERT_EQ(table.entries().size(), 1u);
    const AssetEntry& entry = table.entries().front();
    EXPECT_EQ(entry.key, "/index.html");

    const Bytes page = read_file(ORV_FALLBACK_PAGE);
    // A smaller size alone could also be a cut-off page. The next checks therefore require that
    // the data is not the page's own beginning and holds none of its readable words.
    EXPECT_LT(entry.compressed.size(), page.size());
    EXPECT_FALSE(std::ranges::equal(entry.compressed, std::span(page).first(entry.compressed.size())));
    const std::string_view stored(reinterpret_cast<const char*>(entry.compressed.data()),
                                  entry.compressed.size());
    EXPECT_EQ(stored.find("doctype"), std::string_view::npos);
    EXPECT_EQ(stored.find("Orvendale"), std::string_view::npos);
}

TEST(CompiledAssetTable, HasNoCspHashes) {
    const AssetTable& table = compiled_asset_table();
    EXPECT_TRUE(table.shared_csp_hashes().empty());
    EXPECT_TRUE(table.page_csp_hashes("/index.html").empty());
}

// Small tables built here, to reach what the compiled table cannot show.

TEST(AssetTable, EveryLookupReturnsItsOwnBuffer) {
    auto first = compiled_asset_table().get("/index.html");
    ASSERT_TRUE(first.has_value());
    // Shrinks the first result to three bytes; if lookups shared a buffer, the second one would
    // report 3 instead of 383.
    first->assign(3, 'x');
    EXPECT_EQ(compiled_asset_table().get("/index.html")->size(), 383u);
}

TEST(AssetTable, DecompressesAssetsFarLargerThanTheirStreams) {
    Bytes large(3 * 1024 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The value changes every 7 bytes and the pattern repeats after 7 * 251 = 1757, so the
        // stream comes out far shorter than the data and its length says little about the output
        // size.
        large[i] = static_cast<std::uint8_t>((i / 7) % 251);
    }
    const Bytes empty;
    const Bytes large_stream = brotli(large);
    const Bytes empty_stream = brotli(empty);
    // The entries only view the streams, so the vectors must live as long as the table does.
    const AssetEntry entries[] = {{"/large.bin", large_stream}, {"/empty.txt", empty_stream}};
    const AssetTable table(entries, {}, {});

    EXPECT_EQ(table.get("/large.bin"), large);
    // An empty asset is a success with no bytes, which differs from the missing value that a
    // failed lookup gives.
    EXPECT_EQ(table.get("/empty.txt"), empty);
}

TEST(AssetTable, StreamThatDoesNotDecompressYieldsNothing) {
    const std::span<const std::uint8_t> good = compiled_asset_table().entries().front().compressed;
    const Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    Bytes trailing(good.begin(), good.end());
    // The stream before this byte is complete, so decoding alone would succeed; the input left
    // over must still make the lookup fail.
    trailing.push_back(0x00);
    // A window-size code that RFC 7932 reserves, so the header itself is invalid.
    const Bytes reserved_window = {0x11, 0x00, 0x00, 0x00};
    // A stream of zero bytes is invalid, unlike the encoded form of an empty asset used in the
    // test above.
    const Bytes nothing;

    const AssetEntry entries[] = {{"/truncated", truncated},
                                  {"/trailing", trailing},
                                  {"/reserved", reserved_window},
                                  {"/empty", nothing},
                                  {"/good", good}};
    const AssetTable table(entries, {}, {});
    for (const std::string_view key : {"/truncated", "/trailing", "/reserved", "/empty"}) {
        SCOPED_TRACE(key);
        // The key is present although its data cannot be decoded, so contains() being true does
        // not promise a value from get().
        EXPECT_TRUE(table.contains(key));
        EXPECT_FALSE(table.get(key).has_value());
    }
    // A sound stream in the same table shows that its broken neighbours do not affect it.
    EXPECT_EQ(table.get("/good"), read_file(ORV_FALLBACK_PAGE));
}

TEST(AssetTable, PageHashesBelongToTheirOwnPage) {
    static constexpr CspHash shared[] = {{CspHash::Kind::Script, "'sha256-shared'"}};
    static constexpr CspHash home[] = {{CspHash::Kind::Style, "'sha256-home-style'"},
                                       {CspHash::Kind::Script, "'sha256-home-script'"}};
    static constexpr PageCspHashes pages[] = {{"/home.html", home}};
    static constexpr AssetTable table({}, shared, pages);

    ASSERT_EQ(table.shared_csp_hashes().size(), 1u);
    EXPECT_EQ(table.shared_csp_hashes()[0].hash, "'sha256-shared'");
    // Only the page's own two hashes come back, in their order; the shared one is not mixed in.
    const auto hashes = table.page_csp_hashes("/home.html");
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0].kind, CspHash::Kind::Style);
    EXPECT_EQ(hashes[1].hash, "'sha256-home-script'");
    EXPECT_TRUE(table.page_csp_hashes("/other.html").empty());
    EXPECT_TRUE(table.page_csp_hashes("home.html").empty());
    // Hashes may be listed for a page that has no asset, and listing them does not make the page
    // available.
    EXPECT_FALSE(table.get("/home.html").has_value());
}

// The key rule.

struct KeyCase {
    std::string_view path;
    std::string_view key;
};

class AssetKey : public testing::TestWithParam<KeyCase> {};

TEST_P(AssetKey, FollowsTheWindowsPathReading) {
    EXPECT_EQ(asset_key(GetParam().path), GetParam().key) << "path: " << GetParam().path;
}

// Each case pairs a path with its exact key. A drive root loses its separator, so "C:\" gives
// "C:", while a lone "C:" gives "C". The colon marks a drive only after a letter, which leaves
// "1:x" an ordinary name under the root.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssetKey,
    testing::Values(
        // Relative paths are placed under the root.
        KeyCase{"index.html", "/index.html"}, KeyCase{"docs/a b", "/docs/a b"}, KeyCase{"", "/"},
        KeyCase{"a/", "/a"},
        // ".." is kept, "." and empty components are dropped; both separators count.
        KeyCase{"x/../y", "/x/../y"}, KeyCase{"../x", "/../x"}, KeyCase{"./a/./b", "/a/b"},
        KeyCase{"x/.", "/x"}, KeyCase{".", "/"}, KeyCase{"a//b", "/a/b"}, KeyCase{"a\\b", "/a/b"},
        KeyCase{"a\\/b\\", "/a/b"},
        // Rooted paths.
        KeyCase{"/", "/"}, KeyCase{"\\", "/"}, KeyCase{"/index.html", "/index.html"}, KeyCase{"//", "/"},
        // Drive prefixes are copied as written; without a separator the path stays drive-relative.
        KeyCase{"C:\\x", "C:/x"}, KeyCase{"c:/x/y", "c:/x/y"}, KeyCase{"C:\\", "C:"}, KeyCase{"C:x", "C:x"},
        KeyCase{"C:x\\..\\y", "C:x/../y"}, KeyCase{"C:.\\x", "C:./x"}, KeyCase{"C:", "C"},
        KeyCase{"1:x", "/1:x"},
        // UNC and device prefixes name a root of their own.
        KeyCase{"\\\\server\\share\\f", "\\\\server\\share/f"},
        KeyCase{"\\\\server\\share", "\\\\server\\share"}, KeyCase{"//server/share/f/", "//server/share/f"},
        KeyCase{"\\\\server", "/server"}, KeyCase{"\\\\server\\\\f", "/server/f"},
        KeyCase{"\\\\.\\COM1", "\\\\.\\COM1"}, KeyCase{"\\\\.\\pipe\\x", "\\\\.\\pipe/x"},
        // In a verbatim path only "\" separates and "." is a name.
        KeyCase{"\\\\?\\C:\\a/b\\.\\c", "\\\\?\\C:/a/b/./c"},
        KeyCase{"\\\\?\\UNC\\server\\share\\f", "\\\\?\\UNC\\server\\share/f"},
        // Other text passes through untouched.
        KeyCase{"caf\xc3\xa9/%20", "/caf\xc3\xa9/%20"}));

// The icons.

struct IcoImage {
    unsigned width = 0;
    unsigned height = 0;
    unsigned planes = 0;
    unsigned bit_count = 0;
    Bytes data;
};

// Works from the highest byte down: the bytes 0x00 0x01 give (0x01 << 8) | 0x00 = 256. The width
// may be at most 4 to fit the result, and at() throws if the field runs past the end.
unsigned little_endian(const Bytes& bytes, std::size_t at, std::size_t width) {
    unsigned value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | bytes.at(at + i - 1);
    }
    return value;
}

std::vector<IcoImage> read_ico(const Bytes& ico) {
    std::vector<IcoImage> images;
    // The header takes six bytes: a zero, the type 1 for icons and the image count, two bytes
    // each. The size is tested first so that the reads stay inside the data.
    if (ico.size() < 6 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1) {
        ADD_FAILURE() << "not an ICO file";
        return images;
    }
    const unsigned count = little_endian(ico, 4, 2);
    for (unsigned i = 0; i < count; ++i) {
        // Directory entries of 16 bytes follow the header, so the third one starts at 6 + 32 = 38.
        const std::size_t entry = 6 + 16 * i;
        IcoImage image;
        // One byte cannot hold 256, so the format stores 0 for it.
        image.width = ico.at(entry) == 0 ? 256 : ico.at(entry);
        image.height = ico.at(entry + 1) == 0 ? 256 : ico.at(entry + 1);
        image.planes = little_endian(ico, entry + 4, 2);
        image.bit_count = little_endian(ico, entry + 6, 2);
        const std::size_t size = little_endian(ico, entry + 8, 4);
        const std::size_t offset = little_endian(ico, entry + 12, 4);
        // Size and offset come from the file, so their sum is checked before iterators are formed
        // from them.
        if (offset + size > ico.size()) {
            ADD_FAILURE() << "image " << i << " lies outside the file";
            return images;
        }
        image.data.assign(ico.begin() + offset, ico.begin() + offset + size);
        images.push_back(std::move(image));
    }
    return images;
}

// The reading position for one decode. The bytes are not owned and must outlive the libpng reader
// that uses them.
struct PngReadState {
    const Bytes* data = nullptr;
    std::size_t offset = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    // libpng expects the full length or an error. png_error does not return, so the copy below
    // runs only when enough bytes remain.
    if (state->offset + length > state->data->size()) {
        png_error(png, "read past the end of the PNG");
    }
    std::copy_n(state->data->begin() + state->offset, length, out);
    state->offset += length;
}

// Decodes a PNG to 8-bit RGBA with libpng's low-level reader and no gamma handling, so the pixels are
// those stored in the file. This is deliberately another path than the build tool's, which uses the
// simplified reader.
std::optional<RgbaImage> decode_png(const Bytes& data) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is null if either creation failed, so one test covers both.
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    PngReadState state{&data, 0};
    RgbaImage image;
    std::vector<png_bytep> rows;
    // An error raised by libpng jumps back here, and setjmp then returns nonzero. The state, image
    // and rows are declared above this point, so the jump does not skip the destructor of an
    // object created after it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &state, read_from_memory);
    png_read_info(png, info);
    // Together these calls give 8-bit RGBA for any colour type: palettes and low depths are
    // expanded, 16-bit samples cut to 8, grey spread over three channels, and opaque alpha added
    // where none exists.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // This has to follow the requests above, because it brings the reported row size in line with
    // them.
    png_read_update_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    // png_read_image fills each row with that many bytes. A 16-pixel row must therefore take
    // exactly 64, or the row pointers below would not match the buffer.
    if (png_get_rowbytes(png, info) != image.width * 4) {
        png_error(png, "unexpected row size");
    }
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    rows.resize(image.height);
    for (std::size_t y = 0; y < image.height; ++y) {
        // The pointers lead into the pixel buffer, which must not be resized after this.
        rows[y] = image.rgba.data() + y * image.width * 4;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// Pixels lie row by row with alpha as the fourth byte: in a 16-pixel-wide image, (8, 8) is at (8 *
// 16 + 8) * 4 + 3 = 547.
std::uint8_t alpha_at(const RgbaImage& image, std::size_t x, std::size_t y) {
    return image.rgba.at((y * image.width + x) * 4 + 3);
}

TEST(Icons, IcoHoldsSevenPngImagesFromSmallestToLargest) {
    const std::vector<IcoImage> images = read_ico(read_file(ORV_ICON_ICO));
    const unsigned sizes[] = {16, 24, 32, 48, 64, 128, 256};
    ASSERT_EQ(images.size(), std::size(sizes));
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(images[i].width, sizes[i]);
        EXPECT_EQ(images[i].height, sizes[i]);
        EXPECT_EQ(images[i].planes, 1u);
        EXPECT_EQ(images[i].bit_count, 32u);
        // The signature check reads eight bytes, so shorter data has to stop the test first.
        ASSERT_GE(images[i].data.size(), 8u);
        // An ICO may also hold bitmaps without a PNG signature; png_sig_cmp returns 0 on a match.
        EXPECT_EQ(png_sig_cmp(images[i].data.data(), 0, 8), 0);
        const auto decoded = decode_png(images[i].data);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, sizes[i]);
        EXPECT_EQ(decoded->height, sizes[i]);
    }
}

TEST(Icons, IconPngIsASquareEmblemOnTransparentGround) {
    const auto image = decode_png(read_file(ORV_ICON_PNG));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, image->height);
    EXPECT_TRUE(image->width == 256 || image->width == 512);
    const std::size_t last = image->width - 1;
    EXPECT_EQ(alpha_at(*image, 0, 0), 0);
    EXPECT_EQ(alpha_at(*image, last, last), 0);
    EXPECT_EQ(alpha_at(*image, image->width / 2, image->height / 2), 255);
}

TEST(Icons, DefaultWindowIconIsTheFirstIcoImage) {
    const RgbaImage icon = compiled_default_window_icon();
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    // 16 * 16 pixels of four bytes each.
    ASSERT_EQ(icon.rgba.size(), 1024u);

    const std::vector<IcoImage> images = read_ico(read_file(ORV_ICON_ICO));
    ASSERT_FALSE(images.empty());
    const auto first = decode_png(images.front().data);
    ASSERT_TRUE(first.has_value());
    // The compiled icon and the one decoded here come from different PNG readers, so equality
    // covers the conversion as well as the choice of image.
    EXPECT_EQ(icon, *first);
}

TEST(Icons, DefaultWindowIconIsACircleOnTransparentGround) {
    const RgbaImage icon = compiled_default_window_icon();
    ASSERT_EQ(icon.rgba.size(), 1024u);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 0}, std::pair{0, 15}, std::pair{15, 15}}) {
        EXPECT_EQ(alpha_at(icon, x, y), 0) << "corner " << x << "," << y;
    }
    // The disc is opaque across the middle, including where the note lies.
    for (std::size_t i = 3; i <= 12; ++i) {
        EXPECT_EQ(alpha_at(icon, i, 8), 255) << "row 8, column " << i;
        EXPECT_EQ(alpha_at(icon, 8, i), 255) << "column 8, row " << i;
    }
}

} // namespace
} // namespace orv
