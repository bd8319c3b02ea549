/*
 * Turns a request URL into a complete response in one pass. The URL is reduced to a path, the path
 * is decoded and expanded into candidate keys, and the first key the table holds supplies the
 * bytes. HTML is repaired before its MIME type is chosen, and a failed lookup travels back as an
 * error that becomes a 500 response. The server's methods are const and change no member, so one
 * request leaves nothing behind for the next.
 */
#include "host/asset_server.h"

#include "context/asset_key.h"
#include "support/mime.h"
#include "support/url.h"

#include <array>
#include <utility>

namespace orv {

namespace {

constexpr std::string_view local_root = "fenra://localhost";
constexpr std::string_view replacement_character = "\xef\xbf\xbd";

// Conversion to uint8_t is modulo 256, so a byte such as 0xef keeps its value even where char is
// signed.
std::vector<std::uint8_t> as_bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The range a UTF-8 sequence's second byte must lie in, given its lead byte; the lead byte is what
// excludes overlong forms, surrogates and values beyond U+10FFFF. A length of zero means the byte cannot
// begin a sequence.
struct LeadByte {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
};

// The narrowed ranges follow from what the sequences would encode: E0 80 80 would be an overlong
// U+0000, ED A0 80 the surrogate U+D800, and F4 90 80 80 would be U+110000.
LeadByte lead_byte(unsigned char byte) {
    if (byte >= 0xc2 && byte <= 0xdf) {
        return {2};
    }
    if (byte == 0xe0) {
        return {3, 0xa0, 0xbf};
    }
    if (byte == 0xed) {
        return {3, 0x80, 0x9f};
    }
    // This range also covers 0xed, so the narrower test for 0xed has to come first.
    if (byte >= 0xe1 && byte <= 0xef) {
        return {3};
    }
    if (byte == 0xf0) {
        return {4, 0x90, 0xbf};
    }
    if (byte >= 0xf1 && byte <= 0xf3) {
        return {4};
    }
    if (byte == 0xf4) {
        return {4, 0x80, 0x8f};
    }
    return {};
}

std::vector<std::uint8_t> valid_html(const std::vector<std::uint8_t>& bytes) {
    return as_bytes(
        to_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

std::string_view mime_type_for(const std::vector<std::uint8_t>& bytes, std::string_view path) {
    if (!path.ends_with(".svg")) {
        const auto sniffed = sniff_mime_type(bytes);
        if (sniffed && *sniffed != "text/plain") {
            return *sniffed;
        }
    }
    return mime_from_extension(path);
}

} // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    // Only a starting size: one bad byte grows to the three bytes of U+FFFD, so the result can be
    // longer than the input.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(bytes[i]);
            ++i;
            continue;
        }
        // Take continuation bytes while they fit; the first one that does not ends the ill-formed part
        // without being consumed, so it is read again as the start of what follows.
        const LeadByte expected = lead_byte(lead);
        std::size_t end = i + 1;
        // A byte that cannot begin a sequence skips the loop below with `end` at i + 1, so exactly
        // that byte is replaced.
        bool complete = expected.length != 0;
        while (complete && end - i < expected.length) {
            const unsigned char low = end == i + 1 ? expected.low : 0x80;
            const unsigned char high = end == i + 1 ? expected.high : 0xbf;
            // The bounds test comes first, so a sequence cut off by the end of the input counts as
            // incomplete and nothing past it is read.
            complete = end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= low &&
                       static_cast<unsigned char>(bytes[end]) <= high;
            if (complete) {
                ++end;
            }
        }
        if (complete) {
            out.append(bytes.substr(i, end - i));
        } else {
            out.append(replacement_character);
        }
        // For E2 82 41 the loop stops at 41, one U+FFFD stands for E2 82, and 41 is then read as
        // "A". `end` is at least i + 1, so the scan always advances.
        i = end;
    }
    return out;
}

std::string request_path(std::string_view scheme_url) {
    const std::string_view url = scheme_url.substr(0, scheme_url.find_first_of("?#"));
    if (!url.starts_with(local_root)) {
        return {};
    }
    return std::string(url.substr(local_root.size()));
}

Result<AssetAnswer> lookup_asset(const AssetTable& assets, std::string_view request_path) {
    std::string_view trimmed = request_path;
    if (trimmed.ends_with('/')) {
        trimmed.remove_suffix(1);
    }
    // Decoding follows the trimming, so a trailing slash written as %2F is not dropped.
    std::string path = to_valid_utf8(percent_decode(trimmed));
    if (path.empty()) {
        path = "index.html";
    } else if (path.starts_with('/')) {
        path.erase(0, 1);
    }

    // "/docs/" arrives here as "docs" and gives the keys of "docs", "docs.html", "docs/index.html"
    // and "index.html".
    const std::array candidates{asset_key(path), asset_key(path + ".html"), asset_key(path + "/index.html"),
                                asset_key("index.html")};
    // Points into `candidates`, which lives until the function returns.
    const std::string* chosen = nullptr;
    for (const std::string& key : candidates) {
        if (assets.contains(key)) {
            chosen = &key;
            break;
        }
    }
    if (chosen == nullptr) {
        return fail("asset not found: " + path);
    }

    auto bytes = assets.get(*chosen);
    if (!bytes) {
        return fail("asset could not be decompressed: " + *chosen);
    }
    // The test is on the key, not the path, so "/about" served from "about.html" is repaired too.
    if (chosen->ends_with(".html")) {
        *bytes = valid_html(*bytes);
    }
    AssetAnswer answer;
    // The type has to be determined before the bytes are moved out on the next line.
    answer.mime_type = std::string(mime_type_for(*bytes, path));
    answer.bytes = std::move(*bytes);
    answer.key = *chosen;
    return answer;
}

// The table is held by reference and must outlive the server.
AssetServer::AssetServer(const AssetTable& assets, std::string window_origin, std::optional<std::string> csp)
    : assets_(assets), window_origin_(std::move(window_origin)), csp_(std::move(csp)) {}

void AssetServer::handle(const SchemeRequest& request, const SchemeResponder& respond) const {
    // The parameter hides the member function of the same name, hence `this->`.
    respond(this->respond(request.url));
}

SchemeResponse AssetServer::respond(std::string_view scheme_url) const {
    auto answer = lookup_asset(assets_, request_path(scheme_url));
    if (!answer) {
        // The allowed origin is sent with failures as well, so the page can read the message.
        return SchemeResponse{
            .status = 500,
            .headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", window_origin_}},
            .body = as_bytes(answer.error().message),
        };
    }
    if (csp_ && answer->key.ends_with(".html")) {
        // Copied rather than moved, because `csp_` is needed again for later requests.
        answer->csp = csp_;
    }

    SchemeResponse response;
    response.status = 200;
    response.headers.push_back({"Access-Control-Allow-Origin", window_origin_});
    response.headers.push_back({"Content-Type", std::move(answer->mime_type)});
    if (answer->csp) {
        response.headers.push_back({"Content-Security-Policy", std::move(*answer->csp)});
    }
    response.body = std::move(answer->bytes);
    return response;
}

} // namespace orv
