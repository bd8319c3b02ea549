#pragma once

#include "support/error.h"
#include "support/scheme_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Local schemes are pseudo-origins answered by native handlers. A page reaches the scheme N at
// http://N.localhost/ (https://N.localhost/ when the configuration asks for HTTPS); the engine glue
// intercepts every URL that begins with "http://N." and hands the request to N's handler in scheme form,
// N://localhost/... . Everything here is independent of the engine.

// The origin under which pages reach `scheme`, without a trailing slash: "http://fenra.localhost".
std::string local_origin(std::string_view scheme, bool use_https);

// The wildcard URL pattern the engine is told to intercept for `scheme`: "http://fenra.*".
std::string interception_pattern(std::string_view scheme, bool use_https);

// The first scheme, in registration order, whose prefix "http://N." ("https://N." with `use_https`)
// begins `url`; nothing when the URL belongs to none of them and is left to the engine.
std::optional<std::string> match_scheme(std::string_view url, std::span<const std::string> schemes,
                                        bool use_https);

// Converts an intercepted request of `scheme` into its handler's form: every occurrence of the prefix
// "http://N." in the URL becomes "N://", so http://fenra.localhost/a?b turns into fenra://localhost/a?b and
// http://fenra.other/x into fenra://other/x. Fails, and the request is to be answered with
// bad_request_response(), when the method is not an HTTP token, when the URL does not parse or does not
// begin with the scheme's prefix, or when its scheme form does not parse. Headers and body pass unchanged.
Result<SchemeRequest> to_scheme_request(std::string_view method, std::string_view url,
                                        std::vector<HttpHeader> headers, std::vector<std::uint8_t> body,
                                        std::string_view scheme, bool use_https, std::string_view label);

// The standard reason phrase of an HTTP status ("Not Found"), or "OK" for a status that has none.
std::string_view reason_phrase(std::uint16_t status);

// True when the engine can be given this header value: every byte is printable ASCII (0x20 to 0x7E) or a
// tab. The space counts as printable, since ordinary values such as "text/html; charset=utf-8" hold one.
bool is_sendable_header_value(std::string_view value);

// The headers whose values pass is_sendable_header_value, in their order; the others are dropped.
std::vector<HttpHeader> sendable_headers(const std::vector<HttpHeader>& headers);

// The header text handed to the engine: one "Name: value" line per sendable header, each ended by a
// single line feed. Headers that are not sendable are skipped here too, so the block is always valid.
std::string header_block(const std::vector<HttpHeader>& headers);

// The answer to a request that cannot be converted or whose response the engine refuses: status 400
// (reason "Bad Request"), no headers, no body.
SchemeResponse bad_request_response();

// The origin a web view's pages are allowed in Access-Control-Allow-Origin, from its start URL: "null"
// for a data URL; scheme, "://", host and a non-default port for http and https; http://S.localhost
// (https with `use_https`) for any other scheme S. A start URL that does not parse is treated like an
// opaque one and gives "null".
std::string window_origin(std::string_view start_url, bool use_https);

} // namespace orv
