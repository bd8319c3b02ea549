/*
 * Tests two independent ways of finding a MIME type: sniff_mime_type looks at leading bytes,
 * mime_from_extension at the path alone. The sniffing tests pass byte strings through sniff,
 * mostly by way of check, and expect no value when nothing matches. Binary signatures are padded
 * with zeros to give them a body, and text is used as written. The extension lookup, by contrast,
 * always has an answer in its table, falling back to HTML.
 */
#include "support/mime.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {
namespace {

using namespace std::string_literals;

// Views the string's bytes as unsigned without copying them. The length comes from size(), so
// embedded zero bytes are passed on and do not end the input.
std::optional<std::string_view> sniff(const std::string& bytes) {
    return sniff_mime_type(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// An empty mime means the bytes must stay unrecognised.
struct Case {
    std::string bytes;
    std::optional<std::string_view> mime;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Names the failing row, since the check below reports the same source line for every
        // case.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(sniff(c.bytes), c.mime);
    }
}

// A little header of the given length padded with zero bytes, so short signatures carry a body.
std::string padded(std::string head, std::size_t length = 64) {
    // Taking the larger size means a long header is never cut: the tar case is 257 zeros plus
    // "ustar", 262 bytes, and stays that long although the default is 64.
    head.resize(std::max(head.size(), length), '\0');
    return head;
}

TEST(SniffMimeType, RecognisesImageSignatures) {
    std::string bmp = padded("BM"s);
    // The two letters "BM" are not enough for a bitmap; the size of the information header, which
    // follows the 14-byte file header, has to be plausible as well.
    bmp[14] = 40; // BITMAPINFOHEADER
    // The s suffix keeps zero bytes that a plain literal would end at. Where a letter that is also
    // a hex digit follows an escape, it is escaped too: a bare f after \x1c would be read as part
    // of that number.
    check({
        {padded("\x89PNG\r\n\x1a\n"s), "image/png"},
        {padded("\xff\xd8\xff\xe0"s), "image/jpeg"},
        {padded("GIF87a"s), "image/gif"},
        {padded("GIF89a"s), "image/gif"},
        {padded("RIFF\x10\x00\x00\x00WEBPVP8 "s), "image/webp"},
        {bmp, "image/bmp"},
        {padded("\x00\x00\x01\x00\x01\x00"s), "image/vnd.microsoft.icon"},
        {padded("II*\x00"s), "image/tiff"},
        {padded("MM\x00*"s), "image/tiff"},
        {padded("\x00\x00\x00\x1c\x66typavif"s), "image/avif"},
        {padded("\x00\x00\x00\x18\x66typheic"s), "image/heic"},
        {padded("8BPS"s), "image/vnd.adobe.photoshop"},
    });
}

TEST(SniffMimeType, RecognisesDocumentArchiveAndExecutableSignatures) {
    // The tar marker sits at offset 257, so it is found only if the sniffer looks that far into
    // the data. The first two rows are left unpadded, which shows that a short text header is
    // sufficient.
    check({
        {"%PDF-1.7\n"s, "application/pdf"},
        {"{\\rtf1\\ansi"s, "application/rtf"},
        {padded("PK\x03\x04"s), "application/zip"},
        {padded("PK\x05\x06"s), "application/zip"},
        {padded("\x1f\x8b\x08\x00"s), "application/gzip"},
        {padded("7z\xbc\xaf\x27\x1c"s), "application/x-7z-compressed"},
        {padded("Rar!\x1a\x07\x00"s), "application/vnd.rar"},
        {padded("Rar!\x1a\x07\x01\x00"s), "application/vnd.rar"},
        {padded("\xfd\x37zXZ\x00"s), "application/x-xz"},
        {padded("BZh91AY&SY"s), "application/x-bzip2"},
        {padded("\x28\xb5\x2f\xfd"s), "application/zstd"},
        {padded(std::string(257, '\0') + "ustar"), "application/x-tar"},
        {padded("\x00\x61sm\x01\x00\x00\x00"s), "application/wasm"},
        {padded("\x7f\x45LF\x02\x01\x01"s), "application/x-executable"},
        {padded("MZ\x90\x00"s), "application/vnd.microsoft.portable-executable"},
        {padded("\xcf\xfa\xed\xfe"s), "application/x-mach-binary"},
        {padded("SQLite format 3\x00"s), "application/vnd.sqlite3"},
    });
}

TEST(SniffMimeType, RecognisesFontSignatures) {
    check({
        {padded("wOFF\x00\x01\x00\x00"s), "font/woff"},
        {padded("wOF2\x00\x01\x00\x00"s), "font/woff2"},
        {padded("\x00\x01\x00\x00\x00\x0e"s), "font/ttf"},
        {padded("OTTO\x00\x0c"s), "font/otf"},
    });
}

TEST(SniffMimeType, RecognisesAudioAndVideoSignatures) {
    // Container formats share their first bytes and differ further in. RIFF data is told apart by
    // the four letters at offset 8, which give WAVE or AVI here and WEBP among the images. Files
    // with "ftyp" at offset 4 are told apart by the brand after it: "isom" is video, "M4A " is
    // audio. WebM and Matroska begin with the same four bytes and differ in the document type
    // named later.
    check({
        {padded("ID3\x04\x00"s), "audio/mpeg"},
        {padded("\xff\xfb\x90\x64"s), "audio/mpeg"}, // MPEG-1 layer III frame
        {padded("\xff\xf3\x90\x64"s), "audio/mpeg"}, // MPEG-2 layer III frame
        {padded("\xff\xf1\x50\x80"s), "audio/aac"},  // ADTS
        {padded("OggS\x00\x02"s), "audio/ogg"},
        {padded("fLaC\x00\x00\x00\x22"s), "audio/flac"},
        {padded("RIFF\x24\x00\x00\x00WAVEfmt "s), "audio/wav"},
        {padded("FORM\x00\x00\x00\x00\x41IFF"s), "audio/aiff"},
        {padded("MThd\x00\x00\x00\x06"s), "audio/midi"},
        {padded("#!AMR\n"s), "audio/amr"},
        {padded("\x00\x00\x00\x20\x66typisom"s), "video/mp4"},
        {padded("\x00\x00\x00\x20\x66typmp42"s), "video/mp4"},
        {padded("\x00\x00\x00\x20\x66typM4A "s), "audio/mp4"},
        {padded("\x00\x00\x00\x14\x66typqt  "s), "video/quicktime"},
        {padded("\x00\x00\x00\x14\x66typ3gp5"s), "video/3gpp"},
        {padded("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"s), "video/webm"},
        {padded("\x1a\x45\xdf\xa3\xa3\x42\x86\x81\x01\x42\x82\x88matroska"s), "video/x-matroska"},
        {padded("RIFF\x00\x00\x00\x00\x41VI LIST"s), "video/x-msvideo"},
        {padded("FLV\x01\x05"s), "video/x-flv"},
        {padded("\x00\x00\x01\xba\x44"s), "video/mpeg"},
    });
}

TEST(SniffMimeType, RecognisesHtmlByTheBrowserSignaturesAfterWhitespace) {
    const char* openers[] = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    // Combines 17 openers with four prefixes and two closing characters, 136 strings, and sniffs
    // each in upper and lower case.
    for (const char* opener : openers) {
        // A UTF-8 byte order mark may come first, alone or followed by whitespace.
        for (const std::string& before : {""s, " \t\r\n\f"s, "\xef\xbb\xbf"s, "\xef\xbb\xbf\n"s}) {
            for (const char* after : {" ", ">"}) {
                const std::string upper = before + opener + after;
                std::string lower = upper;
                for (char& c : lower) {
                    // The cast matters for the byte order mark: its bytes can be negative as plain
                    // char, and std::tolower is undefined for negative values other than EOF.
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                SCOPED_TRACE(testing::PrintToString(upper));
                EXPECT_EQ(sniff(upper), "text/html");
                EXPECT_EQ(sniff(lower), "text/html");
            }
        }
    }
    EXPECT_EQ(sniff("<!doctype html>\n<html lang=\"zh-CN\">\n"), "text/html");
    // The blank after "<!--" completes the match here; "<!---->" in the next test has a hyphen in
    // that place and is refused.
    EXPECT_EQ(sniff("<!-- comment -->\n<p>hi</p>"), "text/html");
    EXPECT_EQ(sniff("<hTmL>"), "text/html");
}

TEST(SniffMimeType, RequiresASpaceOrClosingBracketAfterTheHtmlOpener) {
    // The character after the opener stops short names from matching longer ones: "<abbr>" begins
    // with "<a" and "<bogus>" with "<b", yet neither is followed by a space or a bracket. A
    // newline does not count as such an ending, although it is accepted before the opener.
    check({
        {"<html", std::nullopt}, // nothing follows the opener
        {"<htmlx>", std::nullopt},
        {"<html\n>", std::nullopt},
        {"<pre>code</pre>", std::nullopt},
        {"<bogus>", std::nullopt},
        {"<abbr>", std::nullopt},
        {"<!---->", std::nullopt},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\">", std::nullopt},
        {"text <html>", std::nullopt}, // only whitespace may precede it
        {"\v<html>", std::nullopt},    // vertical tab is not HTML whitespace
    });
}

TEST(SniffMimeType, RecognisesXmlAndShellScripts) {
    // Whitespace may precede the XML declaration but not the script marker.
    check({
        {"<?xml version=\"1.0\"?><svg/>", "text/xml"},
        {"\n  <?xml version=\"1.0\"?>", "text/xml"},
        {"#!/bin/sh\necho hi\n", "text/x-shellscript"},
        {"#!/usr/bin/env python3\n", "text/x-shellscript"},
        {" #!/bin/sh", std::nullopt}, // the kernel only honours "#!" at the very start
    });
}

TEST(SniffMimeType, LeavesOtherTextAndUnknownBytesUnrecognised) {
    // Plain text gives no value instead of text/plain, so naming a default is left to the caller.
    // The 64 zero bytes confirm that the padding used in the other tests matches nothing by
    // itself.
    check({
        {"", std::nullopt},
        {"hello world", std::nullopt},
        {"console.log('<html>');", std::nullopt},
        {"body { margin: 0 }", std::nullopt},
        {"{\"a\": 1}", std::nullopt},
        {"BMW is a car maker", std::nullopt}, // "BM" alone does not make a bitmap
        {"MZ", std::nullopt},                 // nor "MZ" an executable
        {"BZh", std::nullopt},
        {"\x89PN"s, std::nullopt}, // a signature cut short
        {"RIFF\x00\x00\x00\x00JUNK"s, std::nullopt},
        {"\x00\x00\x01\x00\x00\x00"s, std::nullopt}, // an icon directory without images
        {std::string(64, '\0'), std::nullopt},
    });
}

TEST(MimeFromExtension, MapsTheTextAfterTheLastDot) {
    struct Entry {
        const char* path;
        const char* mime;
    };
    // The comparison is case-sensitive and uses only what follows the last dot, so "app.min.js" is
    // a script and "archive.tar.gz" is looked up as "gz". Directories are not split off first: in
    // "v1.2/js" the last dot belongs to the folder, the text looked up is "2/js", and the answer
    // is HTML.
    const Entry entries[] = {
        {"style.css", "text/css"},
        {"a.less", "text/css"},
        {"a.sass", "text/css"},
        {"a.styl", "text/css"},
        {"table.csv", "text/csv"},
        {"index.html", "text/html"},
        {"favicon.ico", "image/vnd.microsoft.icon"},
        {"app.js", "text/javascript"},
        {"module.mjs", "text/javascript"},
        {"data.json", "application/json"},
        {"data.jsonld", "application/ld+json"},
        {"clip.mp4", "video/mp4"},
        {"blob.bin", "application/octet-stream"},
        {"letter.rtf", "application/rtf"},
        {"logo.svg", "image/svg+xml"},
        {"notes.txt", "text/plain"},
        {"dir/sub/app.min.js", "text/javascript"},
        // Everything else, including case variants, is HTML.
        {"photo.png", "text/html"},
        {"app.JS", "text/html"},
        {"Style.Css", "text/html"},
        {"page.htm", "text/html"},
        {"archive.tar.gz", "text/html"},
        {"trailing.", "text/html"},
        {"", "text/html"},
        // Without a dot the whole path is compared: a file named "css" is CSS.
        {"css", "text/css"},
        {"README", "text/html"},
        {"v1.2/js", "text/html"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(mime_from_extension(e.path), e.mime);
    }
}

} // namespace
} // namespace orv
