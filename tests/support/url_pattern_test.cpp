#include "support/url_pattern.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace orv {
namespace {

struct MatchCase {
    const char* url;
    bool matches;
};

// Parses the pattern (which must be valid) and checks each URL against it.
void expect_matches(const char* pattern, std::initializer_list<MatchCase> cases,
                    std::optional<std::string_view> base_url = std::nullopt) {
    const auto parsed = UrlPattern::parse(pattern, base_url);
    ASSERT_TRUE(parsed.has_value()) << "pattern \"" << pattern << "\": " << parsed.error().message;
    for (const auto& c : cases) {
        const auto url = parse_url(c.url);
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(parsed->test(*url), c.matches) << "pattern \"" << pattern << "\", URL " << c.url;
    }
}

TEST(UrlPattern, OriginAndPathWildcardMatchesOnlyThatOrigin) {
    expect_matches("https://music.orvendale.com/*", {
                                                        {"https://music.orvendale.com/music/", true},
                                                        {"https://music.orvendale.com/", true},
                                                        {"https://music.orvendale.com/music/?q=1#top", true},
                                                        {"https://MUSIC.Orvendale.com/music/", true},
                                                        {"https://music.orvendale.com:443/music/", true},
                                                        {"https://fan:secret@music.orvendale.com/", true},
                                                        {"http://music.orvendale.com/", false},
                                                        {"https://evil.com/music.orvendale.com/", false},
                                                        {"https://music.orvendale.com.evil.net/", false},
                                                        {"https://music.orvendale.com:8443/music/", false},
                                                        {"wss://music.orvendale.com/", false},
                                                    });
}

TEST(UrlPattern, LeftOutPathnameMatchesEveryPath) {
    expect_matches("https://music.orvendale.com", {
                                                      {"https://music.orvendale.com/", true},
                                                      {"https://music.orvendale.com/a/b?c#d", true},
                                                      {"https://music.orvendale.com:444/", false},
                                                  });
}

TEST(UrlPattern, SubdomainWildcardNeedsASubdomainOfThatDomain) {
    expect_matches("https://*.orvendale.com/*", {
                                                    {"https://music.orvendale.com/", true},
                                                    {"https://a.b.orvendale.com/x", true},
                                                    {"https://orvendale.com/", false},
                                                    {"https://orvendale.com.evil.net/", false},
                                                    {"https://music.orvendale.com.evil.net/", false},
                                                    {"https://evilorvendale.com/", false},
                                                    {"http://music.orvendale.com/", false},
                                                });
    // An optional group takes the bare domain as well.
    expect_matches("https://{:sub.}?orvendale.com/*", {
                                                          {"https://orvendale.com/", true},
                                                          {"https://music.orvendale.com/", true},
                                                          {"https://a.b.orvendale.com/", false},
                                                          {"https://xorvendale.com/", false},
                                                      });
}

TEST(UrlPattern, HostnameTextIsCanonicalisedLikeAUrlHost) {
    expect_matches("https://MUSIC.Orvendale.COM/*", {
                                                        {"https://music.orvendale.com/", true},
                                                    });
    expect_matches("https://bücher.example/*", {
                                                   {"https://xn--bcher-kva.example/", true},
                                                   {"https://BÜCHER.example/a", true},
                                                   {"https://bucher.example/", false},
                                               });
    expect_matches("https://*.bücher.example/*", {
                                                     {"https://shop.xn--bcher-kva.example/", true},
                                                 });
    // The colons of an IPv6 address are escaped, since ":" begins a named group.
    expect_matches("http://[\\:\\:1]:*/*", {
                                               {"http://[::1]:8080/", true},
                                               {"http://[::2]:8080/", false},
                                           });
    // Hosts of other schemes keep their case, as the URL parser keeps it.
    expect_matches("foo://Host/*", {
                                       {"foo://Host/x", true},
                                       {"foo://host/x", false},
                                   });
}

TEST(UrlPattern, NamedGroupsTakeOneSegment) {
    expect_matches("https://example.com/users/:id", {
                                                        {"https://example.com/users/42", true},
                                                        {"https://example.com/users/", false},
                                                        {"https://example.com/users/42/posts", false},
                                                    });
    expect_matches("https://:sub.example.com/", {
                                                    {"https://a.example.com/", true},
                                                    {"https://a.b.example.com/", false},
                                                    {"https://example.com/", false},
                                                });
    expect_matches("https://example.com/:a-:b", {
                                                    {"https://example.com/x-y", true},
                                                    {"https://example.com/x-", false},
                                                });
}

TEST(UrlPattern, ModifiersMakeGroupsOptionalOrRepeated) {
    expect_matches("https://example.com/books/:id?", {
                                                         {"https://example.com/books", true},
                                                         {"https://example.com/books/12", true},
                                                         {"https://example.com/books/", false},
                                                         {"https://example.com/books/12/13", false},
                                                     });
    expect_matches("https://example.com/files/:path+", {
                                                           {"https://example.com/files/a", true},
                                                           {"https://example.com/files/a/b/c", true},
                                                           {"https://example.com/files", false},
                                                           {"https://example.com/files/", false},
                                                       });
    expect_matches("https://example.com/files/:path*", {
                                                           {"https://example.com/files", true},
                                                           {"https://example.com/files/a/b", true},
                                                           {"https://example.com/filesx", false},
                                                       });
    expect_matches("https://example.com/{blog/}?post", {
                                                           {"https://example.com/post", true},
                                                           {"https://example.com/blog/post", true},
                                                           {"https://example.com/blog/", false},
                                                       });
    expect_matches("https://example.com/{:lang(en|de)/}?home", {
                                                                   {"https://example.com/home", true},
                                                                   {"https://example.com/de/home", true},
                                                                   {"https://example.com/fr/home", false},
                                                               });
}

TEST(UrlPattern, RegularExpressionGroupsConstrainTheText) {
    expect_matches("https://example.com/books/:id(\\d+)", {
                                                              {"https://example.com/books/123", true},
                                                              {"https://example.com/books/12a", false},
                                                              {"https://example.com/books/", false},
                                                          });
    expect_matches("https://example.com/(music|radio)/*", {
                                                              {"https://example.com/music/a", true},
                                                              {"https://example.com/radio/", true},
                                                              {"https://example.com/video/a", false},
                                                              {"https://example.com/musicx/a", false},
                                                          });
    // Counted repetitions within the bound; braces in a class or escaped count nothing however many digits
    // follow them.
    expect_matches("https://example.com/((?:ab){2,3})", {
                                                          {"https://example.com/abab", true},
                                                          {"https://example.com/ababab", true},
                                                          {"https://example.com/ab", false},
                                                      });
    expect_matches("https://example.com/#([{]\\{99999999999999999999\\})", {
                                                                       {"https://example.com/#{{99999999999999999999}", true},
                                                                       {"https://example.com/#{", false},
                                                                   });
    expect_matches("https://example.com/((?:v1|v2))/api", {
                                                              {"https://example.com/v2/api", true},
                                                              {"https://example.com/v3/api", false},
                                                          });
    // An escaped backslash before a digit is a literal backslash, not a back-reference.
    expect_matches("https://example.com/#(\\\\1)", {
                                                      {"https://example.com/#\\1", true},
                                                      {"https://example.com/#1", false},
                                                  });
}

TEST(UrlPattern, LookaheadInARegularExpressionGroup) {
    expect_matches("https://example.com/((?!admin).*)", {
                                                            {"https://example.com/user", true},
                                                            {"https://example.com/", true},
                                                            {"https://example.com/admin/x", false},
                                                        });
}

TEST(UrlPattern, VeryLongUrlsAreMatchedWithoutExhaustingTheStack) {
    const std::string path(150000, 'a');
    const auto url = parse_url("https://example.com/" + path + "?" + path + "#" + path);
    ASSERT_TRUE(url.has_value());
    for (const auto* pattern : {"https://example.com/*", "https://example.com/:segment",
                                "https://example.com/(a+)", "https://example.com/*a?*a#*a"}) {
        const auto parsed = UrlPattern::parse(pattern);
        ASSERT_TRUE(parsed.has_value()) << pattern;
        EXPECT_TRUE(parsed->test(*url)) << pattern;
    }
    const auto near_miss = UrlPattern::parse("https://example.com/*b");
    ASSERT_TRUE(near_miss.has_value());
    EXPECT_FALSE(near_miss->test(*url));
}

TEST(UrlPattern, WildcardsInsideAComponentSpanSeparators) {
    expect_matches("https://example.com/*.mp3", {
                                                    {"https://example.com/a/b.mp3", true},
                                                    {"https://example.com/.mp3", true},
                                                    {"https://example.com/a.mp4", false},
                                                });
}

TEST(UrlPattern, EscapedCharactersAreLiteral) {
    expect_matches("https://example.com/a\\*b", {
                                                    {"https://example.com/a*b", true},
                                                    {"https://example.com/axb", false},
                                                });
    expect_matches("https://example.com/\\:id", {
                                                    {"https://example.com/:id", true},
                                                    {"https://example.com/42", false},
                                                });
    expect_matches("https://example.com/\\(x\\)", {
                                                      {"https://example.com/(x)", true},
                                                      {"https://example.com/x", false},
                                                  });
}

TEST(UrlPattern, PortPatterns) {
    expect_matches("http://localhost:8080/*", {
                                                  {"http://localhost:8080/", true},
                                                  {"http://localhost/", false},
                                                  {"http://localhost:8081/", false},
                                              });
    // The scheme's default port, written out, means no port.
    expect_matches("http://localhost:80/*", {
                                                {"http://localhost/", true},
                                                {"http://localhost:8080/", false},
                                            });
    expect_matches("http://localhost:(80\\d\\d)/*", {
                                                        {"http://localhost:8080/", true},
                                                        {"http://localhost:8099/x", true},
                                                        {"http://localhost:9000/", false},
                                                        {"http://localhost/", false},
                                                    });
    expect_matches("http://localhost:08080/", {
                                                  {"http://localhost:8080/", true},
                                              });
}

TEST(UrlPattern, OptionalSchemeLetterAndAnyPortOnLocalhost) {
    expect_matches("http{s}?://localhost:*/*", {
                                                   {"http://localhost:1420/", true},
                                                   {"https://localhost/", true},
                                                   {"http://localhost/index.html?x#y", true},
                                                   {"ftp://localhost/", false},
                                                   {"http://localhost.evil.com/", false},
                                                   {"http://127.0.0.1:1420/", false},
                                                   {"httpss://localhost/", false},
                                               });
}

TEST(UrlPattern, SearchAndHashComponents) {
    expect_matches("https://example.com/search?q=:term", {
                                                             {"https://example.com/search?q=abc", true},
                                                             {"https://example.com/search?q=abc#r", true},
                                                             {"https://example.com/search?q=", false},
                                                             {"https://example.com/search?x=1", false},
                                                             {"https://example.com/search", false},
                                                         });
    expect_matches("https://example.com/#:section", {
                                                        {"https://example.com/#intro", true},
                                                        {"https://example.com/", false},
                                                        // The hash implies an empty search.
                                                        {"https://example.com/?a#intro", false},
                                                    });
    expect_matches("https://example.com/?", {
                                                {"https://example.com/", true},
                                                {"https://example.com/?", true},
                                                {"https://example.com/#frag", true},
                                                {"https://example.com/?a", false},
                                            });
    expect_matches("https://example.com/page?*", {
                                                     {"https://example.com/page?anything=1", true},
                                                     {"https://example.com/page", true},
                                                     {"https://example.com/other?x", false},
                                                 });
    // A "?" right after a group is its modifier, not the start of the search, so the search stays open.
    expect_matches("https://example.com/:name?", {
                                                     {"https://example.com/abc", true},
                                                     {"https://example.com/abc?x=1", true},
                                                     {"https://example.com/abc/def", false},
                                                 });
}

TEST(UrlPattern, PlainTextIsPercentEncodedLikeTheUrl) {
    expect_matches("https://example.com/café/*", {
                                                     {"https://example.com/café/x", true},
                                                     {"https://example.com/caf%C3%A9/x", true},
                                                     {"https://example.com/cafe/x", false},
                                                 });
    expect_matches("https://example.com/?q=a b", {
                                                     {"https://example.com/?q=a b", true},
                                                     {"https://example.com/?q=a%20b", true},
                                                     {"https://example.com/?q=ab", false},
                                                 });
    expect_matches("https://example.com/#a b", {
                                                   {"https://example.com/#a%20b", true},
                                               });
    expect_matches("https://example.com/a/../b", {
                                                     {"https://example.com/b", true},
                                                     {"https://example.com/a/b", false},
                                                 });
}

TEST(UrlPattern, UserinfoPatterns) {
    expect_matches("https://alice:*@example.com/*", {
                                                        {"https://alice:x@example.com/", true},
                                                        {"https://alice@example.com/", true},
                                                        {"https://bob@example.com/", false},
                                                        {"https://example.com/", false},
                                                    });
}

TEST(UrlPattern, OpaquePathsMatchAsOneText) {
    expect_matches("mailto:*@orvendale.com", {
                                                 {"mailto:help@orvendale.com", true},
                                                 {"mailto:help@orvendale.com.evil.net", false},
                                             });
    // ":text" would be a named group, so the scheme's colon is escaped.
    expect_matches("data\\:text/plain,*", {
                                              {"data:text/plain,hello", true},
                                              {"data:text/html,hello", false},
                                          });
}

TEST(UrlPattern, RelativePatternTakesTheEarlierComponentsFromTheBaseUrl) {
    expect_matches("/music/*",
                   {
                       {"https://music.orvendale.com/music/album/1", true},
                       {"https://music.orvendale.com/music/?q#h", true},
                       {"http://music.orvendale.com/music/", false},
                       {"https://evil.com/music/", false},
                       {"https://music.orvendale.com/video/", false},
                   },
                   "https://music.orvendale.com/start/page");
    expect_matches("#top",
                   {
                       {"https://example.com/a?b#top", true},
                       {"https://example.com/a?c#top", false},
                       {"https://example.com/a?b#bottom", false},
                       {"https://example.com/x?b#top", false},
                   },
                   "https://example.com/a?b#c");
    expect_matches("?q=1",
                   {
                       {"https://example.com/a/b?q=1", true},
                       {"https://example.com/a/b?q=1#any", true},
                       {"https://example.com/a/c?q=1", false},
                   },
                   "https://example.com/a/b");
    // A relative pathname is resolved against the base URL's directory.
    expect_matches("c/:d",
                   {
                       {"https://example.com/a/c/x", true},
                       {"https://example.com/c/x", false},
                   },
                   "https://example.com/a/b");
    // The base URL's components are literal text, never pattern syntax.
    expect_matches("?x",
                   {
                       {"https://example.com/(a)+/?x", true},
                       {"https://example.com/aa/?x", false},
                   },
                   "https://example.com/(a)+/");
    // Credentials of the base URL are not taken over.
    expect_matches("/x", {{"https://other:pw@example.com/x", true}, {"https://example.com/x", true}},
                   "https://user:secret@example.com/");
    // The default port of the base URL is no port.
    expect_matches("/*", {{"https://example.com/x", true}, {"https://example.com:8443/x", false}},
                   "https://example.com:443/");
}

TEST(UrlPattern, AbsolutePatternIgnoresTheBaseUrl) {
    expect_matches("https://a.example/*", {{"https://a.example/x", true}, {"https://b.example/x", false}},
                   "https://b.example/");
}

TEST(UrlPattern, TestParsesUrlText) {
    const auto pattern = UrlPattern::parse("https://*.orvendale.com/*");
    ASSERT_TRUE(pattern.has_value());
    EXPECT_TRUE(pattern->test("https://music.orvendale.com/music/"));
    EXPECT_FALSE(pattern->test("https://orvendale.com.evil.net/"));
    EXPECT_FALSE(pattern->test("not a url"));
}

TEST(UrlPattern, CopiesShareTheCompiledPattern) {
    std::optional<UrlPattern> copy;
    {
        const auto pattern = UrlPattern::parse("https://example.com/:id(\\d+)");
        ASSERT_TRUE(pattern.has_value());
        copy = *pattern;
    }
    EXPECT_TRUE(copy->test("https://example.com/7"));
    EXPECT_FALSE(copy->test("https://example.com/x"));
}

struct InvalidCase {
    const char* pattern;
    const char* base_url; // nullptr for none
    const char* reason;   // a piece of the failure text
};

TEST(UrlPattern, InvalidPatternsFailWithAMessage) {
    const InvalidCase cases[] = {
        {"/music/*", nullptr, "needs a base URL"},
        {"music", nullptr, "needs a base URL"},
        {"/x", "not a url", "is not a valid URL"},
        {"https://example.com/(", nullptr, "regular expression group is not closed"},
        {"https://example.com/(a(b))", nullptr, "must be non-capturing"},
        {"https://example.com/?(?a)", nullptr, "begins with \"?\""},
        {"data:text/plain,*", nullptr, "needs a base URL"},
        {"https://example.com/()", nullptr, "is empty"},
        {"https://example.com/(é)", nullptr, "non-ASCII"},
        {"https://example.com/:", nullptr, "group name"},
        {"https://example.com/\\", nullptr, "escapes nothing"},
        {"https://example.com/:id/:id", nullptr, "\"id\" is used twice"},
        {"https://example.com/{a", nullptr, "expected \"}\""},
        {"https://example.com/{a}}", nullptr, "unexpected"},
        {"https://example.com/([a-)", nullptr, "does not compile"},
        // A back-reference, however many digits it has, is refused before the regular expression engine
        // reads its number; an escaped backslash before a digit is no back-reference.
        {"https://example.com/(a)(\\1)", nullptr, "back-references are not supported"},
        {"https://example.com/(\\4444444444444444444444444)", nullptr, "back-references are not supported"},
        // Counted repetitions that the regular expression engine would expand beyond measure, or whose
        // counts it could not even read.
        {"https://example.com/(a{6888888888888888888888})", nullptr, "repeats too much"},
        {"https://example.com/((?:(?:a{100}){100}){11})", nullptr, "repeats too much"},
        {"https://exa mple.com/", nullptr, "not a valid hostname"},
        {"https://example.com:99999/", nullptr, "not a valid port"},
        {"https://example.com:8o/", nullptr, "not a valid port"},
        {"ht^tp://example.com/", nullptr, "not a valid scheme"},
        {"http://[\\:\\:g]/", nullptr, "not a valid IPv6 hostname"},
        {"http://[::1]/", nullptr, "is not followed by a group name"},
    };
    for (const auto& c : cases) {
        const auto base = c.base_url ? std::optional<std::string_view>(c.base_url) : std::nullopt;
        const auto parsed = UrlPattern::parse(c.pattern, base);
        ASSERT_FALSE(parsed.has_value()) << c.pattern;
        const std::string& message = parsed.error().message;
        EXPECT_EQ(message.rfind("invalid URL pattern \"" + std::string(c.pattern) + "\": ", 0), 0u)
            << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.pattern << " -> " << message;
    }
}

// A component too long for the regular expression engine's recursive compiler is refused, whether the
// pattern spells it out or a relative pattern takes it from its base URL; one just within the bound compiles.
TEST(UrlPattern, AComponentTooLongForTheRegularExpressionEngineIsRefused) {
    const std::string long_path = "/" + std::string(9000, 'y');
    for (const auto& [pattern, base] : {std::pair<std::string, std::optional<std::string>>{"https://example.com" + long_path, std::nullopt},
                                        {"?q", "https://example.com" + long_path}}) {
        const auto parsed = UrlPattern::parse(pattern, base ? std::optional<std::string_view>(*base) : std::nullopt);
        ASSERT_FALSE(parsed.has_value()) << pattern;
        EXPECT_NE(parsed.error().message.find("the regular expression is too long (over 8192 characters)"),
                  std::string::npos)
            << parsed.error().message;
    }
    const auto within = UrlPattern::parse("https://example.com/" + std::string(4000, 'y'));
    ASSERT_TRUE(within.has_value()) << within.error().message;
    EXPECT_TRUE(within->test("https://example.com/" + std::string(4000, 'y')));
}

TEST(UrlPattern, NamesAfterTheComponentInTheMessage) {
    const auto parsed = UrlPattern::parse("https://example.com/:id/:id");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_NE(parsed.error().message.find("in the pathname \"/:id/:id\""), std::string::npos)
        << parsed.error().message;
}

} // namespace
} // namespace orv
