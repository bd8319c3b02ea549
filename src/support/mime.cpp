#include "support/mime.h"

#include <array>
#include <cstddef>

namespace orv {

namespace {

using namespace std::string_view_literals;

// The first bytes of a body, with bounds-checked tests at fixed offsets. Signatures are written as
// string literals with the "sv" suffix so that they may hold zero bytes.
class Head {
  public:
    explicit Head(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

    bool has(std::size_t offset, std::string_view magic) const {
        if (offset > bytes_.size() || bytes_.size() - offset < magic.size()) {
            return false;
        }
        for (std::size_t i = 0; i < magic.size(); ++i) {
            if (bytes_[offset + i] != static_cast<std::uint8_t>(magic[i])) {
                return false;
            }
        }
        return true;
    }

    bool starts_with(std::string_view magic) const { return has(0, magic); }

    // The four bytes at `offset` as text, or empty when the body is shorter.
    std::string_view tag(std::size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < 4) {
            return {};
        }
        return {reinterpret_cast<const char*>(bytes_.data() + offset), 4};
    }

    bool contains_within(std::size_t limit, std::string_view needle) const {
        for (std::size_t offset = 0; offset < limit && offset < bytes_.size(); ++offset) {
            if (has(offset, needle)) {
                return true;
            }
        }
        return false;
    }

    std::uint32_t little_endian_u32(std::size_t offset) const {
        return static_cast<std::uint32_t>(bytes_[offset]) |
               static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
               static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 |
               static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

struct Signature {
    std::string_view magic;
    std::string_view mime;
};

// Formats recognised by a fixed prefix alone. A letter that is also a hex digit is written as an escape
// itself where it follows one ("\x7f\x45LF"), since the escape would otherwise swallow it.
constexpr std::array prefix_signatures{
    Signature{"\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{"\xff\xd8\xff"sv, "image/jpeg"},
    Signature{"GIF87a"sv, "image/gif"},
    Signature{"GIF89a"sv, "image/gif"},
    Signature{"II*\x00"sv, "image/tiff"},
    Signature{"MM\x00*"sv, "image/tiff"},
    Signature{"\x00\x00\x00\x0c\x6aP  \r\n\x87\n"sv, "image/jp2"},
    Signature{"8BPS"sv, "image/vnd.adobe.photoshop"},
    Signature{"%PDF-"sv, "application/pdf"},
    Signature{"%!PS-Adobe-"sv, "application/postscript"},
    Signature{"{\\rtf"sv, "application/rtf"},
    Signature{"PK\x03\x04"sv, "application/zip"},
    Signature{"PK\x05\x06"sv, "application/zip"},
    Signature{"PK\x07\x08"sv, "application/zip"},
    Signature{"\x1f\x8b\x08"sv, "application/gzip"},
    Signature{"\xfd\x37zXZ\x00"sv, "application/x-xz"},
    Signature{"7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
    Signature{"Rar!\x1a\x07\x00"sv, "application/vnd.rar"},
    Signature{"Rar!\x1a\x07\x01\x00"sv, "application/vnd.rar"},
    Signature{"\x28\xb5\x2f\xfd"sv, "application/zstd"},
    Signature{"MSCF\x00\x00\x00\x00"sv, "application/vnd.ms-cab-compressed"},
    Signature{"wOFF"sv, "font/woff"},
    Signature{"wOF2"sv, "font/woff2"},
    Signature{"\x00\x01\x00\x00\x00"sv, "font/ttf"},
    Signature{"OTTO"sv, "font/otf"},
    Signature{"ID3"sv, "audio/mpeg"},
    Signature{"OggS"sv, "audio/ogg"},
    Signature{"fLaC"sv, "audio/flac"},
    Signature{"MThd"sv, "audio/midi"},
    Signature{"#!AMR\n"sv, "audio/amr"},
    Signature{"FLV\x01"sv, "video/x-flv"},
    Signature{"\x00\x00\x01\xba"sv, "video/mpeg"},
    Signature{"\x00\x00\x01\xb3"sv, "video/mpeg"},
    Signature{"\x00\x61sm"sv, "application/wasm"},
    Signature{"\x7f\x45LF"sv, "application/x-executable"},
    Signature{"\xfe\xed\xfa\xce"sv, "application/x-mach-binary"},
    Signature{"\xfe\xed\xfa\xcf"sv, "application/x-mach-binary"},
    Signature{"\xce\xfa\xed\xfe"sv, "application/x-mach-binary"},
    Signature{"\xcf\xfa\xed\xfe"sv, "application/x-mach-binary"},
    Signature{"SQLite format 3\x00"sv, "application/vnd.sqlite3"},
    Signature{"dex\n"sv, "application/vnd.android.dex"},
};

// RIFF and FORM are containers whose form type, four bytes after the length, names the format.
std::optional<std::string_view> sniff_container(const Head& head) {
    if (head.starts_with("RIFF"sv)) {
        const std::string_view form = head.tag(8);
        if (form == "WEBP") {
            return "image/webp";
        }
        if (form == "WAVE") {
            return "audio/wav";
        }
        if (form == "AVI ") {
            return "video/x-msvideo";
        }
        return std::nullopt;
    }
    if (head.starts_with("FORM"sv)) {
        const std::string_view form = head.tag(8);
        if (form == "AIFF" || form == "AIFC") {
            return "audio/aiff";
        }
    }
    return std::nullopt;
}

// ISO base media files (MP4, QuickTime, 3GP, HEIF, AVIF) open with an "ftyp" box whose major brand
// tells them apart; a brand not listed here is taken for MP4 video, the most common case.
std::optional<std::string_view> sniff_iso_media(const Head& head) {
    if (!head.has(4, "ftyp"sv)) {
        return std::nullopt;
    }
    const std::string_view brand = head.tag(8);
    if (brand == "avif" || brand == "avis") {
        return "image/avif";
    }
    if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis") {
        return "image/heic";
    }
    if (brand == "mif1" || brand == "msf1") {
        return "image/heif";
    }
    if (brand == "M4A " || brand == "M4B ") {
        return "audio/mp4";
    }
    if (brand == "M4V " || brand == "M4VH" || brand == "M4VP") {
        return "video/x-m4v";
    }
    if (brand == "qt  ") {
        return "video/quicktime";
    }
    if (brand.starts_with("3g2")) {
        return "video/3gpp2";
    }
    if (brand.starts_with("3gp")) {
        return "video/3gpp";
    }
    return "video/mp4";
}

// Matroska and WebM share the EBML header; the document type near its start says which one it is.
std::optional<std::string_view> sniff_matroska(const Head& head) {
    if (!head.starts_with("\x1a\x45\xdf\xa3"sv)) {
        return std::nullopt;
    }
    if (head.contains_within(64, "webm"sv)) {
        return "video/webm";
    }
    return "video/x-matroska";
}

// MPEG audio without an ID3 tag begins with an eleven-bit frame sync. Layer bits of zero mark an ADTS
// (AAC) header instead; a reserved version or a "bad" bitrate index means it is no frame at all.
std::optional<std::string_view> sniff_audio_frame(const Head& head) {
    if (head.size() < 3 || head[0] != 0xff || (head[1] & 0xe0) != 0xe0) {
        return std::nullopt;
    }
    if ((head[1] & 0xf6) == 0xf0) {
        return "audio/aac";
    }
    const int version = (head[1] >> 3) & 0x3;
    const int layer = (head[1] >> 1) & 0x3;
    const int bitrate = head[2] >> 4;
    if (version != 1 && layer != 0 && bitrate != 0xf) {
        return "audio/mpeg";
    }
    return std::nullopt;
}

// Two-byte signatures ("BM", "MZ") would claim ordinary text, so these formats also need a plausible
// header behind the magic.
std::optional<std::string_view> sniff_short_magic(const Head& head) {
    if (head.starts_with("BM"sv) && head.size() >= 18 && head.has(6, "\x00\x00\x00\x00"sv)) {
        switch (head.little_endian_u32(14)) {
        case 12:
        case 16:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            return "image/bmp";
        default:
            break;
        }
    }
    // An icon directory: reserved zero, type 1, and at least one image.
    if (head.starts_with("\x00\x00\x01\x00"sv) && head.size() >= 6 && (head[4] != 0 || head[5] != 0)) {
        return "image/vnd.microsoft.icon";
    }
    // A DOS header is 64 bytes long; Windows executables and DLLs start with one.
    if (head.starts_with("MZ"sv) && head.size() >= 64) {
        return "application/vnd.microsoft.portable-executable";
    }
    if (head.starts_with("BZh"sv) && head.size() >= 4 && head[3] >= '1' && head[3] <= '9') {
        return "application/x-bzip2";
    }
    if (head.has(257, "ustar"sv)) {
        return "application/x-tar";
    }
    return std::nullopt;
}

bool is_html_whitespace(std::uint8_t byte) {
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

std::uint8_t ascii_upper(std::uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
}

// The start tags and comment opener by which a browser recognises HTML. Each must be followed by a
// space or ">" so that, for example, "<Bogus" or "<pre" do not count.
constexpr std::array<std::string_view, 17> html_openers{
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--",
};

bool opens_html(const Head& head, std::size_t start) {
    for (const std::string_view opener : html_openers) {
        const std::size_t end = start + opener.size();
        if (end >= head.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < opener.size() && same; ++i) {
            same = ascii_upper(head[start + i]) == static_cast<std::uint8_t>(opener[i]);
        }
        if (same && (head[end] == ' ' || head[end] == '>')) {
            return true;
        }
    }
    return false;
}

// HTML and XML may be preceded by a UTF-8 byte order mark and whitespace; a shell script's "#!" must
// be the very first bytes, as the kernel requires.
std::optional<std::string_view> sniff_text(const Head& head) {
    std::size_t start = head.starts_with("\xef\xbb\xbf"sv) ? 3 : 0;
    while (start < head.size() && is_html_whitespace(head[start])) {
        ++start;
    }
    if (head.has(start, "<?xml"sv)) {
        return "text/xml";
    }
    if (opens_html(head, start)) {
        return "text/html";
    }
    if (head.starts_with("#!"sv)) {
        return "text/x-shellscript";
    }
    return std::nullopt;
}

struct Extension {
    std::string_view extension;
    std::string_view mime;
};

constexpr std::array extension_table{
    Extension{"css", "text/css"},
    Extension{"less", "text/css"},
    Extension{"sass", "text/css"},
    Extension{"styl", "text/css"},
    Extension{"csv", "text/csv"},
    Extension{"html", "text/html"},
    Extension{"ico", "image/vnd.microsoft.icon"},
    Extension{"js", "text/javascript"},
    Extension{"mjs", "text/javascript"},
    Extension{"json", "application/json"},
    Extension{"jsonld", "application/ld+json"},
    Extension{"mp4", "video/mp4"},
    Extension{"bin", "application/octet-stream"},
    Extension{"rtf", "application/rtf"},
    Extension{"svg", "image/svg+xml"},
    Extension{"txt", "text/plain"},
};

} // namespace

std::optional<std::string_view> sniff_mime_type(std::span<const std::uint8_t> bytes) {
    const Head head(bytes);
    for (const Signature& signature : prefix_signatures) {
        if (head.starts_with(signature.magic)) {
            return signature.mime;
        }
    }
    for (auto sniff : {sniff_container, sniff_iso_media, sniff_matroska, sniff_audio_frame, sniff_short_magic,
                       sniff_text}) {
        if (auto mime = sniff(head)) {
            return mime;
        }
    }
    return std::nullopt;
}

std::string_view mime_from_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (const Extension& entry : extension_table) {
        if (entry.extension == extension) {
            return entry.mime;
        }
    }
    return "text/html";
}

} // namespace orv
