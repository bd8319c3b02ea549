#include "host/local_scheme.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The schemes of this system in registration order, as the engine glue registers them.
const std::vector<std::string> registered{"fenra", "ipc"};

// An origin has no path, so even one trailing slash would make it differ from the origin a browser
// compares. The flag changes only the http or https part.
TEST(LocalOrigin, IsTheSchemeNameUnderLocalhostWithoutATrailingSlash) {
    EXPECT_EQ(local_origin("fenra", false), "http://fenra.localhost");
    EXPECT_EQ(local_origin("ipc", false), "http://ipc.localhost");
    EXPECT_EQ(local_origin("fenra", true), "https://fenra.localhost");
    EXPECT_EQ(local_origin("ipc", true), "https://ipc.localhost");
}

TEST(InterceptionPattern, CoversEveryHostThatBeginsWithTheSchemeAndADot) {
    EXPECT_EQ(interception_pattern("fenra", false), "http://fenra.*");
    EXPECT_EQ(interception_pattern("ipc", false), "http://ipc.*");
    EXPECT_EQ(interception_pattern("fenra", true), "https://fenra.*");
}

// The comparison is anchored at the start of the URL, so a local address inside another site's
// query does not count. What follows the dot is free: "fenra.other" matches as well as
// "fenra.localhost", with or without a path.
TEST(MatchScheme, RoutesUrlsByTheirSchemePrefix) {
    struct Case {
        const char* url;
        bool use_https;
        std::optional<std::string> scheme;
    };
    const Case cases[] = {
        {"http://fenra.localhost/", false, "fenra"},
        {"http://fenra.localhost", false, "fenra"},
        {"http://ipc.localhost/plugin%3Aapp%7Cversion", false, "ipc"},
        {"http://fenra.other/x", false, "fenra"},
        {"https://fenra.localhost/", true, "fenra"},
        // With HTTPS the plain http form is no longer a local origin, and the other way round.
        {"http://fenra.localhost/", true, std::nullopt},
        {"https://fenra.localhost/", false, std::nullopt},
        // The name must be followed by a dot: neither a longer name nor the bare name matches.
        {"http://fenrax.localhost/", false, std::nullopt},
        {"http://fenra/", false, std::nullopt},
        {"http://ipcfoo.localhost/", false, std::nullopt},
        {"https://music.orvendale.com/music/", false, std::nullopt},
        {"https://music.orvendale.com/?u=http://fenra.localhost/", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The cases share one assertion line, so the trace is what tells which URL failed.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(match_scheme(c.url, registered, c.use_https), c.scheme);
    }
}

TEST(MatchScheme, TheFirstRegisteredSchemeWinsWhenPrefixesOverlap) {
    // "a.b" is a legal scheme name; its prefix "http://a.b." also begins with "http://a.".
    const std::vector<std::string> first_short{"a", "a.b"};
    const std::vector<std::string> first_long{"a.b", "a"};
    // Both prefixes fit this URL, and list order decides, not length: with "a" first, the longer
    // "a.b" is never reached.
    EXPECT_EQ(match_scheme("http://a.b.localhost/", first_short, false), "a");
    EXPECT_EQ(match_scheme("http://a.b.localhost/", first_long, false), "a.b");
    EXPECT_EQ(match_scheme("http://a.c.localhost/", first_long, false), "a");
}

TEST(ToSchemeRequest, RewritesThePrefixIntoSchemeForm) {
    struct Case {
        const char* url;
        const char* scheme;
        bool use_https;
        const char* expected;
    };
    const Case cases[] = {
        {"http://fenra.localhost/x?y=1", "fenra", false, "fenra://localhost/x?y=1"},
        {"http://fenra.localhost/a?b", "fenra", false, "fenra://localhost/a?b"},
        {"http://fenra.localhost/", "fenra", false, "fenra://localhost/"},
        {"http://fenra.other/x", "fenra", false, "fenra://other/x"},
        {"http://fenra.localhost/css/app.css?v=2#top", "fenra", false,
         "fenra://localhost/css/app.css?v=2#top"},
        {"https://ipc.localhost/plugin%3Aapp%7Cversion", "ipc", true,
         "ipc://localhost/plugin%3Aapp%7Cversion"},
        // Every occurrence of the prefix is replaced, also inside the query.
        {"http://fenra.localhost/go?to=http://fenra.localhost/b", "fenra", false,
         "fenra://localhost/go?to=fenra://localhost/b"},
        // Only the prefix of the scheme being served is replaced.
        {"http://fenra.localhost/?ipc=http://ipc.localhost/", "fenra", false,
         "fenra://localhost/?ipc=http://ipc.localhost/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto request = to_scheme_request("GET", c.url, {}, {}, c.scheme, c.use_https, "main");
        // Must be an ASSERT: the next line reads through the result, which holds a request only on
        // success.
        ASSERT_TRUE(request.has_value()) << request.error().message;
        EXPECT_EQ(request->url, c.expected);
    }
}

TEST(ToSchemeRequest, CarriesMethodHeadersBodyAndLabelUnchanged) {
    const std::vector<HttpHeader> headers{{"Content-Type", "application/json"}, {"Fenra-Callback", "12"}};
    // The zero byte would cut short a body handled as a C string, and 0xff cannot occur in UTF-8,
    // so this body survives only if it is treated as raw bytes with a length.
    const Bytes body{'{', '}', 0x00, 0xff};
    const auto request =
        to_scheme_request("POST", "http://ipc.localhost/cmd", headers, body, "ipc", false, "main");
    ASSERT_TRUE(request.has_value()) << request.error().message;
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->url, "ipc://localhost/cmd");
    // Stops the test before the indexed reads below could run past the end of a shorter list.
    ASSERT_EQ(request->headers.size(), 2u);
    EXPECT_EQ(request->headers[0].name, "Content-Type");
    EXPECT_EQ(request->headers[0].value, "application/json");
    EXPECT_EQ(request->headers[1].name, "Fenra-Callback");
    EXPECT_EQ(request->headers[1].value, "12");
    EXPECT_EQ(request->body, body);
    EXPECT_EQ(request->webview_label, "main");
}

// A token in HTTP is one or more ASCII letters, digits or certain marks, among them "-", "_" and
// "!". The method need not be a known one, and lower case "get" is accepted.
TEST(ToSchemeRequest, AcceptsAnyMethodThatIsAToken) {
    for (const char* method : {"GET", "POST", "OPTIONS", "PROPFIND", "get", "M-SEARCH", "X_CUSTOM!"}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(to_scheme_request(method, "http://fenra.localhost/", {}, {}, "fenra", false, "main"));
    }
}

TEST(ToSchemeRequest, RefusesAMethodThatIsNotAToken) {
    // Covers the empty string, a space, line ends, separators, a non-ASCII letter and a tab. One
    // bad character is enough: "GET\r\n" is refused, not trimmed to "GET".
    for (const char* method : {"", "GE T", "GET\r\n", "G(ET)", "GÉT", "GET/1", "\t"}) {
        SCOPED_TRACE(method);
        const auto request =
            to_scheme_request(method, "http://fenra.localhost/", {}, {}, "fenra", false, "main");
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(request.error().message, "invalid request method: " + std::string(method));
    }
}

TEST(ToSchemeRequest, RefusesAUrlThatDoesNotParseOrIsNotUnderTheScheme) {
    struct Case {
        const char* url;
        bool use_https;
    };
    const Case cases[] = {
        {"http://fenra.loc<al>host/", false}, // forbidden host code points
        {"http://fenra.[x]/", false},         // not an IPv6 address
        {"http://fenra.localhost:99999/", false},
        // Hosts that only the http form refuses: its host is percent-decoded and must be a valid domain.
        {"http://fenra.a%00b/", false},
        {"http://fenra.xn--a/", false},
        {"http://ipc.localhost/", false},  // another scheme's URL
        {"http://fenra.localhost/", true}, // the plain form when HTTPS is configured
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto request = to_scheme_request("GET", c.url, {}, {}, "fenra", c.use_https, "main");
        ASSERT_FALSE(request.has_value());
        // The message quotes the URL as it came in, not the rewritten form. For the empty URL it
        // ends right after the colon and space.
        EXPECT_EQ(request.error().message, "invalid request URL: " + std::string(c.url));
    }
}

TEST(BadRequestResponse, IsStatus400WithTheReasonBadRequestAndNothingElse) {
    const SchemeResponse response = bad_request_response();
    EXPECT_EQ(response.status, 400);
    // The response carries only the number; the phrase is derived from it by reason_phrase.
    EXPECT_EQ(reason_phrase(response.status), "Bad Request");
    EXPECT_TRUE(response.headers.empty());
    EXPECT_TRUE(response.body.empty());
}

// Every status gets a phrase, including 0 and 65535, the two ends of the 16-bit range. The
// fallback ignores the class of the code, so 499 also gives "OK".
TEST(ReasonPhrase, IsTheStandardPhraseOrOkWhenTheStatusHasNone) {
    struct Case {
        std::uint16_t status;
        const char* phrase;
    };
    const Case cases[] = {
        {100, "Continue"},
        {200, "OK"},
        {204, "No Content"},
        {206, "Partial Content"},
        {304, "Not Modified"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {503, "Service Unavailable"},
        {511, "Network Authentication Required"},
        // Codes without a registered phrase.
        {0, "OK"},
        {199, "OK"},
        {299, "OK"},
        {306, "OK"},
        {499, "OK"},
        {599, "OK"},
        {999, "OK"},
        {65535, "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(reason_phrase(c.status), c.phrase);
    }
}

// The accepted bytes are 0x20 to 0x7e, plus tab (0x09). "~" is 0x7e and passes, while 0x7f just
// above it does not; the two UTF-8 bytes of "é" are both over the limit. An empty value has no bad
// byte and is kept.
TEST(SendableHeaders, DropsValuesWithBytesOutsidePrintableAsciiAndTab) {
    const std::vector<HttpHeader> headers{
        {"Content-Type", "text/html; charset=utf-8"}, // spaces are printable and pass
        {"X-Tab", "a\tb"},
        {"X-Empty", ""},
        {"X-Tilde", "~!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}"},
        {"X-Latin", "caf\xc3\xa9"},
        {"X-Newline", "a\nb"},
        {"X-Return", "a\rb"},
        {"X-Nul", std::string("a\0b", 3)},
        {"X-Delete", "a\x7f"},
        {"X-Bell", "\x07"},
        {"Access-Control-Allow-Origin", "https://music.orvendale.com"},
    };
    const std::vector<HttpHeader> kept = sendable_headers(headers);
    std::vector<std::string> names;
    for (const HttpHeader& header : kept) {
        names.push_back(header.name);
    }
    // Comparing the whole list of names checks the order too: a header is dropped entire, and the
    // rest keep their sequence.
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "X-Tab", "X-Empty", "X-Tilde",
                                               "Access-Control-Allow-Origin"}));
    EXPECT_EQ(kept[0].value, "text/html; charset=utf-8");
}

// Each line is name, colon, space, value and a bare line feed, the last line included, so blocks
// can be joined without a separator. No headers give an empty string, and an empty value still
// leaves the space after the colon.
TEST(HeaderBlock, RendersOneLineFeedEndedLinePerSendableHeader) {
    EXPECT_EQ(header_block({}), "");
    EXPECT_EQ(header_block({{"Access-Control-Allow-Origin", "https://music.orvendale.com"},
                            {"Content-Type", "text/html"}}),
              "Access-Control-Allow-Origin: https://music.orvendale.com\nContent-Type: text/html\n");
    EXPECT_EQ(header_block({{"X-Empty", ""}}), "X-Empty: \n");
    // A header the engine could not take is left out rather than breaking the block.
    EXPECT_EQ(header_block({{"A", "1"}, {"B", "line\r\nInjected: yes"}, {"C", "caf\xc3\xa9"}, {"D", "2"}}),
              "A: 1\nD: 2\n");
}

TEST(WindowOrigin, FollowsTheSchemeOfTheStartUrl) {
    struct Case {
        const char* start_url;
        bool use_https;
        const char* origin;
    };
    const Case cases[] = {
        {"https://music.orvendale.com/music/", false, "https://music.orvendale.com"},
        {"https://music.orvendale.com/music/", true, "https://music.orvendale.com"},
        {"https://music.orvendale.com:443/music/", false, "https://music.orvendale.com"},
        {"https://music.orvendale.com:8443/music/", false, "https://music.orvendale.com:8443"},
        {"http://example.com:80/", false, "http://example.com"},
        {"http://example.com:8080/a?b#c", false, "http://example.com:8080"},
        {"http://user:pw@Example.COM/", false, "http://example.com"},
        {"http://[::1]:3000/", false, "http://[::1]:3000"},
        {"data:text/html,<p>hi</p>", false, "null"},
        {"data:text/html,<p>hi</p>", true, "null"},
        {"fenra://localhost/index.html", false, "http://fenra.localhost"},
        {"fenra://localhost/index.html", true, "https://fenra.localhost"},
        {"file:///C:/app/index.html", false, "http://file.localhost"},
        {"about:blank", false, "http://about.localhost"},
        {"not a url", false, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_url);
        EXPECT_EQ(window_origin(c.start_url, c.use_https), c.origin);
    }
}

} // namespace
} // namespace orv
