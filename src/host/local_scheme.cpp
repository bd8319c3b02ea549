/*
 * Maps between the web URLs a page uses for a local scheme and the scheme URLs its handler sees,
 * and prepares the headers and status text of the answers. scheme_prefix is the shared root: the
 * interception pattern, the scheme lookup and the request conversion are all built on it, so they
 * agree on which URLs belong to a scheme. A request goes through match_scheme to find its scheme,
 * then through to_scheme_request with that same scheme and the same use_https. The functions keep
 * no state between calls.
 */
#include "host/local_scheme.h"

#include "support/url.h"

#include <algorithm>
#include <array>

namespace orv {

namespace {

std::string_view web_scheme(bool use_https) {
    return use_https ? "https" : "http";
}

// "http://N." — what every URL of the local scheme N begins with.
std::string scheme_prefix(std::string_view scheme, bool use_https) {
    std::string prefix(web_scheme(use_https));
    prefix += "://";
    prefix += scheme;
    prefix += '.';
    return prefix;
}

// A token as HTTP defines it for methods and header names: one or more of the letters, digits and
// "!#$%&'*+-.^_`|~".
bool is_token(std::string_view text) {
    constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    // The empty text is refused separately, because all_of is true for an empty range.
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               punctuation.find(c) != std::string_view::npos;
    });
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

struct Reason {
    std::uint16_t status;
    std::string_view phrase;
};

// The phrases of the IANA status code registry, which follows RFC 9110 for the common codes (so 413 is
// "Content Too Large" and 422 "Unprocessable Content"). The registry marks 306 and 418 unused, so they
// have no phrase here.
constexpr std::array reasons{
    Reason{100, "Continue"},
    Reason{101, "Switching Protocols"},
    Reason{102, "Processing"},
    Reason{103, "Early Hints"},
    Reason{200, "OK"},
    Reason{201, "Created"},
    Reason{202, "Accepted"},
    Reason{203, "Non-Authoritative Information"},
    Reason{204, "No Content"},
    Reason{205, "Reset Content"},
    Reason{206, "Partial Content"},
    Reason{207, "Multi-Status"},
    Reason{208, "Already Reported"},
    Reason{226, "IM Used"},
    Reason{300, "Multiple Choices"},
    Reason{301, "Moved Permanently"},
    Reason{302, "Found"},
    Reason{303, "See Other"},
    Reason{304, "Not Modified"},
    Reason{305, "Use Proxy"},
    Reason{307, "Temporary Redirect"},
    Reason{308, "Permanent Redirect"},
    Reason{400, "Bad Request"},
    Reason{401, "Unauthorized"},
    Reason{402, "Payment Required"},
    Reason{403, "Forbidden"},
    Reason{404, "Not Found"},
    Reason{405, "Method Not Allowed"},
    Reason{406, "Not Acceptable"},
    Reason{407, "Proxy Authentication Required"},
    Reason{408, "Request Timeout"},
    Reason{409, "Conflict"},
    Reason{410, "Gone"},
    Reason{411, "Length Required"},
    Reason{412, "Precondition Failed"},
    Reason{413, "Content Too Large"},
    Reason{414, "URI Too Long"},
    Reason{415, "Unsupported Media Type"},
    Reason{416, "Range Not Satisfiable"},
    Reason{417, "Expectation Failed"},
    Reason{421, "Misdirected Request"},
    Reason{422, "Unprocessable Content"},
    Reason{423, "Locked"},
    Reason{424, "Failed Dependency"},
    Reason{425, "Too Early"},
    Reason{426, "Upgrade Required"},
    Reason{428, "Precondition Required"},
    Reason{429, "Too Many Requests"},
    Reason{431, "Request Header Fields Too Large"},
    Reason{451, "Unavailable For Legal Reasons"},
    Reason{500, "Internal Server Error"},
    Reason{501, "Not Implemented"},
    Reason{502, "Bad Gateway"},
    Reason{503, "Service Unavailable"},
    Reason{504, "Gateway Timeout"},
    Reason{505, "HTTP Version Not Supported"},
    Reason{506, "Variant Also Negotiates"},
    Reason{507, "Insufficient Storage"},
    Reason{508, "Loop Detected"},
    Reason{510, "Not Extended"},
    Reason{511, "Network Authentication Required"},
};

} // namespace

std::string local_origin(std::string_view scheme, bool use_https) {
    std::string origin(web_scheme(use_https));
    origin += "://";
    origin += scheme;
    origin += ".localhost";
    return origin;
}

std::string interception_pattern(std::string_view scheme, bool use_https) {
    return scheme_prefix(scheme, use_https) + '*';
}

std::optional<std::string> match_scheme(std::string_view url, std::span<const std::string> schemes,
                                        bool use_https) {
    for (const std::string& scheme : schemes) {
        if (url.starts_with(scheme_prefix(scheme, use_https))) {
            return scheme;
        }
    }
    return std::nullopt;
}

Result<SchemeRequest> to_scheme_request(std::string_view method, std::string_view url,
                                        std::vector<HttpHeader> headers, std::vector<std::uint8_t> body,
                                        std::string_view scheme, bool use_https, std::string_view label) {
    if (!is_token(method)) {
        return fail("invalid request method: " + std::string(method));
    }
    const std::string prefix = scheme_prefix(scheme, use_https);
    // The prefix test comes first and is cheap; the parse then refuses text that begins correctly
    // but is no URL, such as one with a malformed remainder.
    if (!url.starts_with(prefix) || !parse_url(url)) {
        return fail("invalid request URL: " + std::string(url));
    }
    std::string scheme_url = replace_all(url, prefix, std::string(scheme) + "://");
    // Parsed again because the text has changed, and a scheme name that was acceptable as part of
    // a host need not be valid before "://". The error quotes the URL as it came in, not the
    // rewritten one.
    if (!parse_url(scheme_url)) {
        return fail("invalid request URL: " + std::string(url));
    }
    return SchemeRequest{
        .method = std::string(method),
        .url = std::move(scheme_url),
        .headers = std::move(headers),
        .body = std::move(body),
        .webview_label = std::string(label),
    };
}

std::string_view reason_phrase(std::uint16_t status) {
    // A linear search by status. The phrases are string literals, so the returned view stays valid
    // after the call. A status missing from the table, such as 299 or 306, gives "OK".
    const auto it = std::ranges::find(reasons, status, &Reason::status);
    return it == reasons.end() ? std::string_view("OK") : it->phrase;
}

bool is_sendable_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        // Read as unsigned, so a byte of a UTF-8 sequence such as 0xC3 counts as 195 and is
        // refused whether or not char is signed. Carriage return and line feed lie below 0x20 and
        // are refused too, which keeps a value from starting a new line in header_block. An empty
        // value passes.
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte <= 0x7e) || byte == '\t';
    });
}

std::vector<HttpHeader> sendable_headers(const std::vector<HttpHeader>& headers) {
    std::vector<HttpHeader> kept;
    kept.reserve(headers.size());
    for (const HttpHeader& header : headers) {
        if (is_sendable_header_value(header.value)) {
            kept.push_back(header);
        }
    }
    return kept;
}

// The values "1" for A and "x", line feed, "y" for B give just the line "A: 1". An empty list, or
// one with no sendable value, gives an empty string.
std::string header_block(const std::vector<HttpHeader>& headers) {
    std::string block;
    for (const HttpHeader& header : headers) {
        if (!is_sendable_header_value(header.value)) {
            continue;
        }
        block += header.name;
        block += ": ";
        block += header.value;
        block += '\n';
    }
    return block;
}

SchemeResponse bad_request_response() {
    return SchemeResponse{.status = 400, .headers = {}, .body = {}};
}

std::string window_origin(std::string_view start_url, bool use_https) {
    const auto url = parse_url(start_url);
    // The parse result is tested first, since the scheme can be read only when there is one.
    if (!url || url->scheme == "data") {
        return "null";
    }
    if (url->scheme == "http" || url->scheme == "https") {
        std::string origin = url->scheme + "://" + url->host.value_or("");
        if (url->port) {
            origin += ':';
            origin += std::to_string(*url->port);
        }
        return origin;
    }
    return local_origin(url->scheme, use_https);
}

} // namespace orv
