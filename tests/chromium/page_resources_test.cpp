/*
 * Checks how image bytes from a page are kept as files: a recognised image goes in and the path of
 * its file comes out, while other bytes give an error and leave no file. The images are made up
 * from a signature, filler and a tag byte, so two images of one kind can differ in content alone.
 * The last test sets file times by hand to control which files the folder's bound removes.
 */
#include "platform/chromium/page_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "temp_dir.h"

namespace orv::platform::chromium {
namespace {

namespace fs = std::filesystem;

// The smallest images of each kind the desktop reads, by their signatures (the sniffer's view), each
// made distinct by a trailing byte.
std::vector<std::uint8_t> image_of(std::string_view signature, std::uint8_t tag) {
    // The signature must be shorter than these 65 bytes: a longer one would run past the end, and
    // the tag overwrites the last byte.
    std::vector<std::uint8_t> bytes(65, 0);
    std::copy(signature.begin(), signature.end(), bytes.begin());
    bytes.back() = tag;
    return bytes;
}
const std::string_view png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
const std::string_view jpeg = "\xff\xd8\xff\xe0";
const std::string_view gif = "GIF89a";

std::vector<std::uint8_t> read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts every entry, subfolders included, and throws when the folder does not exist.
std::size_t files_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(KeptImageFiles, EachImageKindIsKeptWholeUnderAContentNameWithItsExtension) {
    // Lookup finds orv::testing before it reaches the global testing namespace of GoogleTest, so
    // this is the class from temp_dir.h.
    testing::TempDir temp;
    const std::string folder = (temp.path() / "artwork" / "deeper").string(); // made when missing
    struct Case {
        std::string_view signature;
        std::string_view extension;
    };
    for (const Case& c : {Case{png, ".png"}, Case{jpeg, ".jpg"}, Case{gif, ".gif"}}) {
        const DataUrl image{"", image_of(c.signature, 1)};
        auto kept = keep_image_file(folder, image);
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(fs::path(*kept).parent_path(), fs::path(folder));
        EXPECT_EQ(fs::path(*kept).extension(), c.extension);
        EXPECT_EQ(read(*kept), image.bytes);
        // The same bytes are the same file; other bytes another one.
        EXPECT_EQ(keep_image_file(folder, image).value_or(""), *kept);
        // Falls back to the first path, so a failed call makes the two equal and fails the check
        // instead of passing as a different file.
        EXPECT_NE(keep_image_file(folder, {"", image_of(c.signature, 2)}).value_or(*kept), *kept);
    }
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".part") << "a partial file was left behind";
}

TEST(KeptImageFiles, WhatIsNoImageOfTheDesktopIsRefusedAndNothingIsWritten) {
    testing::TempDir temp;
    const std::string folder = (temp.path() / "icons").string();
    const std::string_view svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
    for (const DataUrl& refused : {DataUrl{"image/png", {}}, DataUrl{"text/html", {'<', 'p', '>'}},
                                   DataUrl{"image/svg+xml", std::vector<std::uint8_t>(svg.begin(), svg.end())},
                                   // A media type the page claims does not make bytes an image.
                                   DataUrl{"image/png", {'#', '!', '/', 'b', 'i', 'n'}}}) {
        auto kept = keep_image_file(folder, refused);
        ASSERT_FALSE(kept) << *kept;
        // Ties the test to this part of the error message; rewording it there means changing it
        // here.
        EXPECT_NE(kept.error().message.find("not an image the desktop shows"), std::string::npos) << kept.error().message;
    }
    // The folder may be absent or empty. Existence is tested first because files_in throws on a
    // missing folder.
    EXPECT_TRUE(!fs::exists(folder) || files_in(folder) == 0);
}

TEST(KeptImageFiles, TheFolderKeepsTheMostRecentlyUsedUpToItsBound) {
    testing::TempDir temp;
    const std::string folder = temp.path().string();
    std::vector<std::string> kept;
    for (std::uint8_t i = 0; i < 6; ++i) {
        // With a bound of 4, image 0 must go when image 4 arrives and image 1 when image 5 does.
        // The times set below run from 60 seconds ago for image 0 to 55 for image 5, so lower
        // numbers are older. A failed call gives an empty path, on which setting the time throws
        // and ends the test.
        kept.push_back(keep_image_file(folder, {"", image_of(png, i)}, 4).value_or(""));
        // File times are coarse on some file systems: each use is set apart.
        fs::last_write_time(kept.back(), fs::file_time_type::clock::now() - std::chrono::seconds(60 - i));
    }
    EXPECT_EQ(files_in(folder), 4u);
    EXPECT_FALSE(fs::exists(kept[0]));
    EXPECT_FALSE(fs::exists(kept[1]));
    for (std::size_t i = 2; i < kept.size(); ++i)
        EXPECT_TRUE(fs::exists(kept[i])) << i;
}

} // namespace
} // namespace orv::platform::chromium
