/*
 * Checks how a request to the local scheme becomes a response: the path is cut out of the URL, an
 * asset key is found for it, the stream is decompressed, HTML is made valid UTF-8, and a type and
 * headers are added. The steps are tested first on their own, through request_path, lookup_asset
 * and to_valid_utf8, and then together through AssetServer. Most tests use small tables built by
 * TestAssets, whose streams are real Brotli; one fixture uses the table compiled into the program.
 * A table views the data of its TestAssets, so that object has to live as long as the lookups and
 * servers that use it.
 */
#include "context/app_context.h"
#include "context/asset_table.h"
#include "host/asset_server.h"
#include "host/local_scheme.h"

#include <brotli/encode.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Files = std::vector<std::pair<std::string, std::string>>;

// Copies byte for byte, with no check of the encoding; text_of() is the exact reverse, so NULs and
// invalid UTF-8 survive a comparison.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Compresses into a buffer of the largest size the encoder may need, then cuts it to the size
// really used.
Bytes brotli(std::string_view input) {
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    Bytes out(size);
    // `size` goes in as the capacity of `out` and comes back as the length of the stream, which is
    // what the resize below relies on.
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      input.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                                      &size, out.data()));
    out.resize(size);
    return out;
}

// A small asset table built in the test from keys and uncompressed contents. The table only views its
// entries, so this object owns the keys and compressed streams and must outlive every use of table().
class TestAssets {
  public:
    // Compresses each content and keeps the entries in the order the test lists them, without
    // sorting.
    explicit TestAssets(const Files& files) {
        for (const auto& [key, content] : files) {
            keys_.push_back(key);
            compressed_.push_back(brotli(content));
        }
        // A second loop is needed because the entries view the strings and streams. Had they been
        // made while the vectors were still growing, a reallocation would have moved the keys and
        // left earlier views dangling.
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            entries_.push_back(AssetEntry{keys_[i], compressed_[i]});
        }
        table_ = AssetTable(entries_, {}, {});
    }
    // A copy would own new keys and streams, but its entries and table would still view those of
    // the original, so copying is ruled out.
    TestAssets(const TestAssets&) = delete;
    TestAssets& operator=(const TestAssets&) = delete;

    // Replaces the stored stream of one entry by bytes that are not a Brotli stream.
    void corrupt(std::size_t index) {
        // `index` is the place of the file in the constructor's list and must be within it.
        compressed_[index] = {0xde, 0xad, 0xbe, 0xef};
        // The view is made again because the new stream has another length and perhaps another
        // buffer. The table sees the change, since it views this entry rather than a copy.
        entries_[index].compressed = compressed_[index];
    }

    const AssetTable& table() const { return table_; }

  private:
    // The first two vectors own the data, `entries_` views them and `table_` views `entries_`.
    // None of the three may grow after the constructor, or the views above it would dangle.
    std::vector<std::string> keys_;
    std::vector<Bytes> compressed_;
    std::vector<AssetEntry> entries_;
    AssetTable table_;
};

// Opens with a doctype so that sniffing recognizes it as HTML; tests that need a start page
// without a signature use plain words instead.
constexpr std::string_view fallback_page =
    "<!doctype html>\n<html lang=\"zh-CN\"><title>Orvendale Music</title>\n";

// Compares the name exactly, case included, and gives the first match. A missing header is
// nullopt, which keeps it apart from one with an empty value.
std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
    for (const HttpHeader& h : response.headers) {
        if (h.name == name) {
            return h.value;
        }
    }
    return std::nullopt;
}

// The path is returned as written, still percent-encoded, since decoding belongs to the lookup.
TEST(RequestPath, IsWhatFollowsTheLocalHostUpToTheQueryOrFragment) {
    struct Case {
        const char* url;
        const char* path;
    };
    const Case cases[] = {
        {"fenra://localhost", ""},
        {"fenra://localhost/", "/"},
        {"fenra://localhost/index.html?x=1#y", "/index.html"},
        {"fenra://localhost/css/app.css?v=2#top", "/css/app.css"},
        {"fenra://localhost/a#b?c", "/a"},
        {"fenra://localhost/a%20b", "/a%20b"},
        {"fenra://localhost?x=/y", ""},
        {"fenra://other/x", ""},
        {"fenra://other.localhost/x", ""},
        {"ipc://localhost/x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(request_path(c.url), c.path);
    }
}

TEST(LookupAsset, TriesThePathThenHtmlThenIndexThenTheStartPage) {
    // Each table lacks the candidates before the expected one; every asset's content is its own key, so
    // the bytes show which asset was read.
    struct Case {
        std::vector<std::string> keys;
        const char* chosen;
    };
    // Each table drops the candidate that won in the one before. The last one holds near misses,
    // with another case, a cut extension or a trailing slash, to show that keys must match
    // exactly.
    const std::vector<Case> cases = {
        {{"/index.html", "/docs/index.html", "/docs.html", "/docs"}, "/docs"},
        {{"/index.html", "/docs/index.html", "/docs.html"}, "/docs.html"},
        {{"/index.html", "/docs/index.html"}, "/docs/index.html"},
        {{"/index.html"}, "/index.html"},
        {{"/index.html", "/docs/", "/docs.htm", "/Docs", "/docs/index.htm"}, "/index.html"},
    };
    // All three spellings must lead to the same candidates: a trailing slash is dropped and a
    // missing leading one added.
    for (const char* path : {"/docs/", "/docs", "docs"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << path << " -> " << c.chosen);
            Files files;
            for (const std::string& key : c.keys) {
                files.emplace_back(key, key);
            }
            const TestAssets assets(files);
            const auto answer = lookup_asset(assets.table(), path);
            ASSERT_TRUE(answer.has_value()) << answer.error().message;
            EXPECT_EQ(answer->key, c.chosen);
            EXPECT_EQ(text_of(answer->bytes), c.chosen);
            // These tables carry no policy, so the answer must not invent one.
            EXPECT_FALSE(answer->csp.has_value());
        }
    }
}

TEST(LookupAsset, MapsRequestPathsToKeys) {
    struct Case {
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/a%20b", "/a b"},
        {"/a%20b/", "/a b"},
        {"/caf%C3%A9.txt", "/caf\xc3\xa9.txt"},
        {"/%FFx.txt", "/\xef\xbf\xbdx.txt"},    // a byte that is not UTF-8 becomes U+FFFD
        {"/%E2%82x.txt", "/\xef\xbf\xbdx.txt"}, // so does a character cut short
        {"/dir%2Fnested.js", "/dir/nested.js"}, // an encoded slash separates like a written one
        {"/dir\\nested.js", "/dir/nested.js"},  // and so does a backslash, by the key rule
        {"//dir//nested.js", "/dir/nested.js"}, // one leading slash is removed, empty components dropped
        {"/dir/./nested.js", "/dir/nested.js"},
        {"/bad%zzescape.js", "/bad%zzescape.js"}, // malformed escapes stay as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The table holds the expected key and nothing else. A path mapped wrongly therefore fails
        // the lookup, instead of passing unnoticed by falling back to a start page.
        const TestAssets assets(Files{{c.key, "x"}});
        const auto answer = lookup_asset(assets.table(), c.path);
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(answer->key, c.key);
    }
}

TEST(LookupAsset, DotDotIsNeverResolvedSoItCannotReachAnotherAsset) {
    // Resolved, the path would be "/secret.js", which exists here, so the test would notice. The
    // start page is present to receive the request once no key matches.
    const TestAssets assets(Files{{"/secret.js", "secret"}, {"/index.html", "<p>start</p>"}});
    const auto answer = lookup_asset(assets.table(), "/public/../secret.js");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->key, "/index.html");
}

// The message gives the path after decoding and without its outer slashes, not the list of keys
// tried. An empty path is reported as "index.html", the name it stands for.
TEST(LookupAsset, FailsWithTheDecodedPathWhenNoCandidateExists) {
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"", "asset not found: index.html"},
        {"/", "asset not found: index.html"},
        {"/missing.js", "asset not found: missing.js"},
        {"/docs/", "asset not found: docs"},
        {"/a%20b", "asset not found: a b"},
        {"/%FF", "asset not found: \xef\xbf\xbd"},
    };
    const TestAssets empty(Files{});
    // Not being empty makes no difference: without "/index.html" in the table, the last candidate
    // is missing as well.
    const TestAssets unrelated(Files{{"/other.html", "<p>other</p>"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (const TestAssets* assets : {&empty, &unrelated}) {
            const auto answer = lookup_asset(assets->table(), c.path);
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().message, c.message);
        }
    }
}

TEST(LookupAsset, FailsWhenTheChosenAssetDoesNotDecompress) {
    TestAssets assets(Files{{"/index.html", "<p>start</p>"}});
    // The entry is still found under its key, so the failure must come from decompression. Its
    // message names the key with the leading slash, where "not found" names the path without it.
    assets.corrupt(0);
    const auto answer = lookup_asset(assets.table(), "/");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, "asset could not be decompressed: /index.html");
}

TEST(LookupAsset, MakesHtmlValidUtf8AndLeavesOtherAssetsAlone) {
    // Two defects with valid text between them: the single byte ff, and e2 82, a three-byte
    // character cut short. Each becomes one U+FFFD, though the second is two bytes long, and the
    // "é" is kept.
    const std::string broken = "<!doctype html><p>\xff caf\xc3\xa9 \xe2\x82</p>";
    const std::string repaired = "<!doctype html><p>\xef\xbf\xbd caf\xc3\xa9 \xef\xbf\xbd</p>";
    // The same bytes under two names, both opening with a doctype, so a difference in treatment
    // can only come from the key.
    const TestAssets assets(Files{{"/page.html", broken}, {"/page.bin", broken}});

    const auto html = lookup_asset(assets.table(), "/page.html");
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(text_of(html->bytes), repaired);

    // The chosen key decides, not the requested path: "/page" is served from "/page.html".
    const auto fallback = lookup_asset(assets.table(), "/page");
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->key, "/page.html");
    EXPECT_EQ(text_of(fallback->bytes), repaired);

    const auto binary = lookup_asset(assets.table(), "/page.bin");
    ASSERT_TRUE(binary.has_value());
    // Unchanged, although the content looks like HTML: repairing by content would damage binary
    // assets.
    EXPECT_EQ(text_of(binary->bytes), broken);
}

TEST(LookupAsset, SniffedTypeWinsOverTheExtensionExceptForSvgAndPlainText) {
    // The length is given because the bytes contain NULs, at which a plain literal would end: 8
    // bytes of signature, 4 of chunk length and 4 of chunk name make 16.
    const std::string png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
    const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    struct Case {
        const char* path;
        const char* mime;
    };
    // The start page is part of the table so that the missing paths at the end of the cases have
    // something to fall back to.
    const TestAssets assets(Files{{"/index.html", std::string(fallback_page)},
                                  {"/app.js", "console.log('<html>');"},
                                  {"/picture.txt", png},
                                  {"/logo.svg", svg},
                                  {"/feed.xml", svg},
                                  {"/notes.txt", "just some words"},
                                  {"/plain.html", "no markup here"},
                                  {"/style.css", "body { margin: 0 }"},
                                  {"/Style.CSS", "body { margin: 0 }"},
                                  {"/README", "read me"},
                                  {"/v1.2/data", "{}"},
                                  {"/data.json", "{\"a\": 1}"},
                                  {"/run.sh", "#!/bin/sh\necho hi\n"},
                                  {"/docs/index.html", "docs"}});
    // A requested ".svg" decides first, then a signature found in the bytes, then the extension,
    // and an extension that is unknown gives text/html. For "/v1.2/data" the text after the last
    // dot is "2/data", which is no known extension. In "/app.js" the "<html>" sits inside a string
    // and must not count as a signature.
    const Case cases[] = {
        {"/", "text/html"},
        {"/app.js", "text/javascript"},
        {"/picture.txt", "image/png"},  // the bytes are a PNG, whatever the name says
        {"/logo.svg", "image/svg+xml"}, // not sniffed, or it would be XML
        {"/feed.xml", "text/xml"},      // the same bytes under another name are sniffed
        {"/notes.txt", "text/plain"},
        {"/plain.html", "text/html"},
        {"/style.css", "text/css"},
        {"/Style.CSS", "text/html"}, // extensions are case-sensitive
        {"/README", "text/html"},    // no dot: the whole path is the extension
        {"/v1.2/data", "text/html"}, // the last dot may sit in a directory name
        {"/data.json", "application/json"},
        {"/run.sh", "text/x-shellscript"},
        {"/docs/", "text/html"}, // the extension of the path "docs", not of the key
        // A path the table lacks gets the start page, typed by sniffing (HTML) ...
        {"/missing.js", "text/html"},
        {"/missing.css", "text/html"},
        // ... except an SVG path, which is never sniffed: the extension of the request decides.
        {"/missing.svg", "image/svg+xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = lookup_asset(assets.table(), c.path);
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(answer->mime_type, c.mime);
    }
}

TEST(LookupAsset, TypesAnUnsniffableFallbackByTheRequestedExtension) {
    // The start page here has no HTML signature, so the extension of the requested path decides, even
    // though the asset served is "/index.html".
    const TestAssets assets(Files{{"/index.html", "words only"}});
    const auto answer = lookup_asset(assets.table(), "/missing.css");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->key, "/index.html");
    // The same request is text/html in the test above, where the start page has a doctype for
    // sniffing to find.
    EXPECT_EQ(answer->mime_type, "text/css");
}

// A sequence that begins like a valid character is replaced as a whole, up to the byte that breaks
// it; a byte that cannot begin or continue one is replaced alone.
TEST(ToValidUtf8, ReplacesEachMaximalIllFormedSubsequenceByOneReplacementCharacter) {
    struct Case {
        std::string input;
        std::string output;
    };
    const std::string fffd = "\xef\xbf\xbd";
    // f0 9f 8e is a good start of a four-byte character, so it yields one replacement. In e0 80 80
    // the second byte may not follow e0, so the sequence breaks at once and all three bytes are
    // replaced singly. The NUL case passes its length, 8, because the literal would otherwise end
    // at the NUL.
    const std::vector<Case> cases = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"}, // U+10FFFF
        {"a\x80z", "a" + fffd + "z"},             // a lone continuation byte
        {"\x80\x80", fffd + fffd},
        {"\xc0\xaf", fffd + fffd}, // an overlong lead byte cannot begin anything
        {"\xc3", fffd},            // cut off at the end
        {"\xe2\x82", fffd},
        {"\xe2\x82z", fffd + "z"},               // cut off by an ASCII byte, which is kept
        {"\xe2\x82\xc3\xa9", fffd + "\xc3\xa9"}, // cut off by the start of a valid character
        {"\xe0\x80\x80", fffd + fffd + fffd},    // overlong three-byte form
        {"\xed\xa0\x80", fffd + fffd + fffd},    // a surrogate
        {"\xf0\x9f\x8e", fffd},
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd}, // beyond U+10FFFF
        {"\xf5\xff\xfe", fffd + fffd + fffd},
    };
    for (const Case& c : cases) {
        // Printed with escapes, so that invalid bytes can be read in a failure message.
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(to_valid_utf8(c.input), c.output);
    }
}

// The asset server over the table compiled into the program, as the web view of window "main" sees it.
class CompiledAssetServer : public testing::Test {
  protected:
    // Declared before `server`, whose initializer uses it; members are initialized in the order
    // they are declared.
    const std::string origin = window_origin(compiled_context_constants.start_url, false);
    const AssetServer server{compiled_asset_table(), origin};
    // Read straight from the table, so the tests follow the page when it changes. It takes for
    // granted that the compiled table has "/index.html".
    const std::string page = text_of(*compiled_asset_table().get("/index.html"));
};

// Pins the origin derived from the configured start URL, on which the header checks of this
// fixture depend.
TEST_F(CompiledAssetServer, AllowsTheMusicServiceOriginOfWindowMain) {
    EXPECT_EQ(origin, "https://music.orvendale.com");
}

// None of these URLs, not even one with another host or a missing script, is an error: the start
// page is the last candidate for every path.
TEST_F(CompiledAssetServer, AnswersEveryRequestWithTheFallbackPage) {
    for (const char* url : {"fenra://localhost", "fenra://localhost/", "fenra://localhost/index.html",
                            "fenra://localhost/index.html?x=1#y", "fenra://localhost/missing.js",
                            "fenra://localhost/docs/", "fenra://localhost/a%20b", "fenra://localhost/%FF",
                            "fenra://other/x", "fenra://fenra.example/index.html"}) {
        SCOPED_TRACE(url);
        const SchemeResponse response = server.respond(url);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(text_of(response.body), page);
        // Fatal, because the headers are then read by index. On success the origin comes first and
        // the type second.
        ASSERT_EQ(response.headers.size(), 2u);
        EXPECT_EQ(response.headers[0].name, "Access-Control-Allow-Origin");
        EXPECT_EQ(response.headers[0].value, "https://music.orvendale.com");
        EXPECT_EQ(response.headers[1].name, "Content-Type");
        EXPECT_EQ(response.headers[1].value, "text/html");
        EXPECT_FALSE(header(response, "Content-Security-Policy").has_value());
    }
}

TEST_F(CompiledAssetServer, HandleAnswersOnceBeforeReturningWhateverTheMethod) {
    // Neither the method nor the Accept header or the body may influence the answer.
    for (const char* method : {"GET", "POST", "DELETE"}) {
        SCOPED_TRACE(method);
        const SchemeRequest request{.method = method,
                                    .url = "fenra://localhost/index.html",
                                    .headers = {{"Accept", "image/png"}},
                                    .body = bytes_of("ignored"),
                                    .webview_label = "main"};
        int calls = 0;
        SchemeResponse answer;
        // The callback writes to locals by reference and they are read right after the call, so
        // handle() has to call back before it returns; a later call would find `calls` still at 0.
        server.handle(request, [&](SchemeResponse response) {
            ++calls;
            answer = std::move(response);
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(text_of(answer.body), page);
    }
}

TEST(AssetServer, AnswersAMissingAssetWith500AndTheErrorAsPlainText) {
    const TestAssets empty(Files{});
    const AssetServer server(empty.table(), "https://music.orvendale.com");
    struct Case {
        const char* url;
        const char* body;
    };
    // The query is left out of the message, and a foreign host gives an empty path, reported as
    // "index.html".
    const Case cases[] = {
        {"fenra://localhost/", "asset not found: index.html"},
        {"fenra://localhost/missing.js?x=1", "asset not found: missing.js"},
        {"fenra://other/x", "asset not found: index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const SchemeResponse response = server.respond(c.url);
        EXPECT_EQ(response.status, 500);
        // The order is the reverse of a successful answer: type first, then origin. The origin is
        // sent with errors too, because a page of another origin could not read the message
        // without it.
        ASSERT_EQ(response.headers.size(), 2u);
        EXPECT_EQ(response.headers[0].name, "Content-Type");
        EXPECT_EQ(response.headers[0].value, "text/plain");
        EXPECT_EQ(response.headers[1].name, "Access-Control-Allow-Origin");
        EXPECT_EQ(response.headers[1].value, "https://music.orvendale.com");
        EXPECT_EQ(text_of(response.body), c.body);
    }
}

TEST(AssetServer, SendsTheWindowOriginItWasGiven) {
    const TestAssets assets(Files{{"/index.html", std::string(fallback_page)}});
    // The origin is passed on exactly as given, the word "null" and a port included.
    for (const char* origin : {"null", "http://fenra.localhost", "https://example.com:8443"}) {
        const AssetServer server(assets.table(), origin);
        EXPECT_EQ(header(server.respond("fenra://localhost/"), "Access-Control-Allow-Origin"), origin);
    }
}

TEST(AssetServer, SendsAConfiguredPolicyWithHtmlDocumentsOnly) {
    const TestAssets assets(Files{{"/index.html", std::string(fallback_page)}, {"/app.js", "let a = 1;"}});
    // The third argument is the policy; the servers built without it send no such header.
    const AssetServer server(assets.table(), "null", "default-src 'self'");
    const SchemeResponse html = server.respond("fenra://localhost/");
    EXPECT_EQ(header(html, "Content-Security-Policy"), "default-src 'self'");
    // Must hold before the third header is read by index; the policy is added after the two usual
    // ones.
    ASSERT_EQ(html.headers.size(), 3u);
    EXPECT_EQ(html.headers[2].name, "Content-Security-Policy");

    const SchemeResponse script = server.respond("fenra://localhost/app.js");
    EXPECT_EQ(header(script, "Content-Type"), "text/javascript");
    EXPECT_FALSE(header(script, "Content-Security-Policy").has_value());
}

TEST(AssetServer, ServesBinaryAssetsByteForByte) {
    // The length, 12, keeps the NUL and what follows it. Four of the bytes, 89, ff, fe and 80, are
    // invalid as UTF-8; a repair would turn each into three and make the body 20 bytes long.
    const std::string png("\x89PNG\r\n\x1a\n\x00\xff\xfe\x80", 12);
    const TestAssets assets(Files{{"/icon.png", png}});
    const AssetServer server(assets.table(), "null");
    const SchemeResponse response = server.respond("fenra://localhost/icon.png");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Content-Type"), "image/png");
    EXPECT_EQ(text_of(response.body), png);
}

} // namespace
} // namespace orv
