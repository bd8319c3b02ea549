/*
 * Pins down what parse_url, href(), origin() and percent_decode return for literal inputs. Most
 * tests hand a table of Case rows to check(), which parses the optional base, resolves the input
 * against it, compares the serialised result and then feeds that result back into the parser.
 * Tests that must see single components, such as an absent host as opposed to an empty one, call
 * parse_url directly and read the fields. Rows share no state, so they can be reordered or added
 * freely, but a failed ASSERT ends the table it occurs in.
 */
#include "support/url.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace orv {
namespace {

// One parse: `href` is nullptr when the input must be refused; `origin` is nullptr when not checked.
struct Case {
    // Read up to the first NUL and not owned: a row built from a std::string needs that string to
    // outlive the call to check().
    const char* input;
    // nullptr means the input is parsed without a base; any other value must itself parse as an
    // absolute URL.
    const char* base;
    const char* href;
    // The string "null" is not the same as nullptr: it asserts that origin() returns the text
    // "null". The default lets rows leave the column out.
    const char* origin = nullptr;
};

// Lets SCOPED_TRACE name the failing row. A missing base is replaced by text because streaming a
// null char pointer is undefined.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << '"' << c.input << "\" against " << (c.base ? c.base : "(none)");
}

// Must return void, as the ASSERT macros leave through a plain return. They leave check() alone,
// so the calling test still runs the statements after its table.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c);
        // Declared outside the if so that the pointer passed to parse_url below still refers to a
        // living object.
        std::optional<Url> base;
        if (c.base) {
            base = parse_url(c.base);
            ASSERT_TRUE(base.has_value()) << "base does not parse";
        }
        const auto url = parse_url(c.input, base ? &*base : nullptr);
        // A refused row has nothing further to compare. The message dereferences url only if the
        // expectation fails, which is exactly when url holds a value.
        if (!c.href) {
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), c.href);
        if (c.origin) {
            EXPECT_EQ(url->origin(), c.origin);
        }
        // A serialised URL is a fixed point of the parser.
        const auto again = parse_url(url->href());
        // No base is passed here, even for rows that had one: the href has to stand on its own as
        // an absolute URL.
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *url);
    }
}

// Scheme and host come out in lower case, while path, query and credentials keep their case.
// Delimiters are not stored: the scheme has no ":", the query no "?" and the fragment no "#".
TEST(UrlParse, SplitsAnAbsoluteUrlIntoItsComponents) {
    const auto url = parse_url("HTTPS://us%20er:pw@Example.COM:8443/a/b?q=1#top");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "https");
    // Credentials are stored in percent-encoded form, so "%20" is neither decoded nor encoded a
    // second time.
    EXPECT_EQ(url->username, "us%20er");
    EXPECT_EQ(url->password, "pw");
    EXPECT_EQ(url->host, "example.com");
    // The port is kept because 8443 is not the default for https; 443 would have been dropped.
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_FALSE(url->opaque_path);
    EXPECT_EQ(url->query, "q=1");
    EXPECT_EQ(url->fragment, "top");
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->origin(), "https://example.com:8443");
}

// Query and fragment are optionals: "?" with nothing after it gives an empty string, no "?" at all
// gives no value. Merging the two states would make href() lose the "?#" of the first URL.
TEST(UrlParse, TellsAnEmptyQueryAndFragmentFromAbsentOnes) {
    const auto with = parse_url("http://a/?#");
    ASSERT_TRUE(with.has_value());
    EXPECT_EQ(with->query, "");
    EXPECT_EQ(with->fragment, "");
    EXPECT_EQ(with->href(), "http://a/?#");
    const auto without = parse_url("http://a/");
    ASSERT_TRUE(without.has_value());
    EXPECT_FALSE(without->query.has_value());
    EXPECT_FALSE(without->fragment.has_value());
}

// Spaces and control characters are stripped at both ends, whereas tab, line feed and carriage
// return also vanish from the middle, even within the scheme. Invalid UTF-8 becomes U+FFFD,
// encoded as %EF%BF%BD; the truncated sequence e2 82 yields one replacement, not two.
TEST(UrlParse, CleansWhitespaceAndControlsAroundAndInsideTheInput) {
    check({
        {"  \t http://example.com/ \n", nullptr, "http://example.com/"},
        {"\x01http://example.com/\x1f", nullptr, "http://example.com/"},
        {"ht\ttp://exa\nmple.com/a\rb", nullptr, "http://example.com/ab"},
        {"http://a/\xff", nullptr, "http://a/%EF%BF%BD"},
        {"http://a/\xe2\x82", nullptr, "http://a/%EF%BF%BD"},
    });
}

TEST(UrlParse, TreatsBackslashesAsSlashesOnlyInSpecialUrls) {
    check({
        {"http:\\\\example.com\\foo\\bar", nullptr, "http://example.com/foo/bar"},
        {"https://example.com\\a\\..\\b", nullptr, "https://example.com/b"},
        {"\\\\server\\file", "http://a/", "http://server/file"},
        {"\\x", "http://a/b/c", "http://a/x"},
        {"sc:/a\\b", nullptr, "sc:/a\\b"},
        {"sc://host\\x", nullptr, nullptr},
        {"\\x", "sc://h/a/b", "sc://h/a/\\x"},
    });
}

// The number of slashes after a special scheme does not matter unless the base has the same
// scheme. "http:x" against an http base is then a relative path, giving "/b/x", while "https:x"
// against that base makes x the host.
TEST(UrlParse, SpecialSchemesGetAnAuthorityWhateverTheSlashes) {
    check({
        {"http:example.com/", nullptr, "http://example.com/"},
        {"http:/example.com/", nullptr, "http://example.com/"},
        {"http:////example.com/", nullptr, "http://example.com/"},
        {"ws:x", nullptr, "ws://x/"},
        {"http:x", "http://a/b/c", "http://a/b/x"},
        {"https:x", "http://a/b/c", "https://x/"},
    });
}

// The host is percent-decoded, mapped (lower case, full-width letters, the ideographic full stop
// to ".") and then Punycode-encoded, so "b%C3%BCcher" and "XN--BCHER-KVA" end up equal. "ß"
// survives as xn--fa-hia instead of turning into "ss". Some literals are split because a hex
// escape swallows following hex digits: "\xbc" directly before "cher" would read the "c" too.
TEST(UrlParse, CanonicalisesDomains) {
    check({
        {"http://EXAMPLE.com/", nullptr, "http://example.com/", "http://example.com"},
        {"http://ex%41mple.com/", nullptr, "http://example.com/"},
        {"http://b\xc3\xbc"
         "cher.example/",
         nullptr, "http://xn--bcher-kva.example/", "http://xn--bcher-kva.example"},
        {"http://B\xc3\x9c"
         "CHER.Example/",
         nullptr, "http://xn--bcher-kva.example/"},
        {"http://b%C3%BCcher.example/", nullptr, "http://xn--bcher-kva.example/"},
        {"http://XN--BCHER-KVA.example/", nullptr, "http://xn--bcher-kva.example/"},
        {"http://fa\xc3\x9f.de/", nullptr, "http://xn--fa-hia.de/"},
        {"http://\xef\xbc\xa5\xef\xbd\x98\xef\xbd\x81\xef\xbd\x8d\xef\xbd\x90\xef\xbd\x8c\xef\xbd\x85.com/",
         nullptr, "http://example.com/"},
        {"http://a\xe3\x80\x82"
         "b/",
         nullptr, "http://a.b/"},
        {"http://-a_b.example./", nullptr, "http://-a_b.example./"},
        {"http://a..b/", nullptr, "http://a..b/"},
        {"http://fenra.localhost/", nullptr, "http://fenra.localhost/", "http://fenra.localhost"},
    });
}

// Hosts that browsers load and send in Origin headers: UTS #46 without the STD3, hyphen and DNS length rules,
// so symbols, emoji, labels that start or end with "-" and labels of any length are hosts.
TEST(UrlParse, AcceptsTheHostsBrowsersLoad) {
    // Labels over 63 bytes: 64 ASCII letters, and 64 "ü" whose encoded label is longer still.
    const std::string long_ascii = "http://" + std::string(64, 'a') + ".example/";
    // Built in a loop since the fill constructor of std::string repeats a single char and "ü"
    // takes two bytes.
    const std::string long_unicode = [] {
        std::string url = "http://";
        for (int i = 0; i < 64; ++i)
            url += "\xc3\xbc";
        return url + "/";
    }();
    // Punycode writes the first "ü" as "tda" and each further one, inserted right after it with a
    // delta of zero, as "a". 64 characters thus give "tda" plus 63 times "a".
    const std::string long_unicode_href = "http://xn--tda" + std::string(63, 'a') + "/";
    // Mapping comes before the IPv4 check, so circled and superscript digits turn into the address
    // 1.2.3.4. The variation selector after the heart is dropped, and a full-width "xn" still
    // introduces an encoded label. The zero-width non-joiner is accepted here because it follows a
    // virama; between "a" and "b" it is refused in the next test.
    check({
        {"http://xn--ls8h.la/", nullptr, "http://xn--ls8h.la/", "http://xn--ls8h.la"},
        {"https://xn--n3h.com/", nullptr, "https://xn--n3h.com/", "https://xn--n3h.com"},
        {"http://XN--LS8H.LA/", nullptr, "http://xn--ls8h.la/"},
        {"http://\xf0\x9f\x92\xa9.la/", nullptr, "http://xn--ls8h.la/", "http://xn--ls8h.la"},
        {"https://%e2%98%83", nullptr, "https://xn--n3h/", "https://xn--n3h"},
        {"http://\xe2\x98\x83.com:8080/", nullptr, "http://xn--n3h.com:8080/", "http://xn--n3h.com:8080"},
        {"http://\xe2\x9d\xa4\xef\xb8\x8f.com/", nullptr, "http://xn--qei.com/"},
        {"http://\xe2\x84\xa2.com/", nullptr, "http://tm.com/"},
        {"http://\xe2\x91\xa0.\xe2\x91\xa1.\xc2\xb3.\xe2\x81\xb4/", nullptr, "http://1.2.3.4/"},
        {"http://-b\xc3\xbc" "cher-.example/", nullptr, "http://xn---bcher--o2a.example/"},
        {"http://ab--\xc3\xbc.example/", nullptr, "http://xn--ab---3ra.example/"},
        {"http://-x-.example/", nullptr, "http://-x-.example/"},
        {long_ascii.c_str(), nullptr, long_ascii.c_str()},
        {long_unicode.c_str(), nullptr, long_unicode_href.c_str()},
        {"http://\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8c\xe0\xa4\xb7/", nullptr, "http://xn--11b2ezcs70k/"},
        {"http://\xd7\x90\xd7\x91.com/", nullptr, "http://xn--4dbc.com/"},
        {"http://\xef\xbd\x98\xef\xbd\x8e--ls8h.la/", nullptr, "http://xn--ls8h.la/"},
        {"sc://\xf0\x9f\x92\xa9/", nullptr, "sc://%F0%9F%92%A9/"},
        {"file://\xe2\x98\x83/x", nullptr, "file://xn--n3h/x"},
    });
}

// Forbidden characters are looked for after decoding and mapping, which is why "%20" and "%2F"
// fail like a literal space or slash. Decoding happens once: full-width "%41" maps to ASCII "%41",
// whose "%" is then forbidden instead of being read as "A". U+2100 maps to "a/c" and fails on the
// slash.
TEST(UrlParse, RefusesDomainsWithForbiddenOrInvalidCodePoints) {
    check({
        {"http://a b/", nullptr, nullptr},
        {"http://a<b/", nullptr, nullptr},
        {"http://a^b/", nullptr, nullptr},
        {"http://a|b/", nullptr, nullptr},
        {"http://a%/", nullptr, nullptr},
        {"http://a%20b/", nullptr, nullptr},
        {"http://ex%2Fample.com/", nullptr, nullptr},
        {"http://a%00b/", nullptr, nullptr},
        {"http://\xef\xbc\x85\xef\xbc\x94\xef\xbc\x91.com/", nullptr, nullptr},
        {"http://%ff.com/", nullptr, nullptr},
        {"http://xn--a.com/", nullptr, nullptr},
        {"http://\xc2\xad/", nullptr, nullptr},
        {"http://a\xe2\x80\x8c"
         "b.com/",
         nullptr, nullptr},
        // Encoded labels that are no valid Punycode or decode to a label UTS #46 refuses.
        {"http://xn--/", nullptr, nullptr},
        {"http://xn--ls8h--.la/", nullptr, nullptr},
        {"http://xn--zz.com/", nullptr, nullptr},
        {"http://xn--wca.com/", nullptr, nullptr},   // an upper-case "Ü", which mapping would have lowered
        {"http://xn--u-ccb.com/", nullptr, nullptr}, // "u" and a combining diaeresis: not in normal form
        {"http://xn--a-.com/", nullptr, nullptr},    // plain ASCII in disguise
        // A label may not start with a combining mark.
        {"http://\xcc\x81" "a.com/", nullptr, nullptr},
        // The Bidi rule: a right-to-left label holds no left-to-right letter, and in a domain with one, no
        // label starts with a digit.
        {"http://\xd7\x90" "a.com/", nullptr, nullptr},
        {"http://1.\xd7\x90/", nullptr, nullptr},
        // Mapped to a forbidden code point or to nothing at all.
        {"http://a\xef\xbc\x9c" "b/", nullptr, nullptr},
        {"http://\xe2\x84\x80/", nullptr, nullptr},
        {"http://\xc2\xad/", nullptr, nullptr},
        {"http://\xef\xbf\xbd/", nullptr, nullptr},
    });
}

// Without a special scheme the host gets no case folding, no Punycode and no IPv4 reading, so
// "0x7f.1" stays as it is and "ü" is percent-encoded. Brackets still mean IPv6, and forbidden
// characters are still refused.
TEST(UrlParse, KeepsOpaqueHostsOfOtherSchemesAsWritten) {
    check({
        {"sc://EXAMPLE.com/", nullptr, "sc://EXAMPLE.com/", "null"},
        {"sc://b\xc3\xbc"
         "cher/",
         nullptr, "sc://b%C3%BCcher/"},
        {"sc://a%20b/", nullptr, "sc://a%20b/"},
        {"sc://0x7f.1/", nullptr, "sc://0x7f.1/"},
        {"sc://[::1]/", nullptr, "sc://[::1]/"},
        {"sc://a b/", nullptr, nullptr},
        {"sc://a^b/", nullptr, nullptr},
    });
}

// A leading 0 means octal and 0x hexadecimal, with a bare "0x" counting as zero. The last part
// fills all remaining bytes: in 192.168.257 it covers two, and 257 = 1 * 256 + 1 gives 1.1.
// Whether a host is an address at all depends on its last label, so "09.example" remains a domain.
TEST(UrlParse, ReadsIpv4AddressesInEveryNotation) {
    check({
        {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "http://127.0.0.1"},
        {"http://127.1/", nullptr, "http://127.0.0.1/"},
        {"http://0300.0250.0.1/", nullptr, "http://192.168.0.1/"},
        {"http://0xC0.0xA8.0x0.0x1/", nullptr, "http://192.168.0.1/"},
        {"http://3232235521/", nullptr, "http://192.168.0.1/"},
        {"http://192.168.257/", nullptr, "http://192.168.1.1/"},
        {"http://4294967295/", nullptr, "http://255.255.255.255/"},
        {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
        {"http://0x/", nullptr, "http://0.0.0.0/"},
        {"http://00000000000000000001/", nullptr, "http://0.0.0.1/"},
        {"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/", nullptr, "http://127.0.0.1/"},
        {"http://09.example/", nullptr, "http://09.example/"},
        {"http://a.b.0x1g/", nullptr, "http://a.b.0x1g/"},
    });
}

TEST(UrlParse, RefusesHostsThatEndInANumberButAreNoIpv4Address) {
    check({
        {"https://999999999999/", nullptr, nullptr},
        {"http://4294967296/", nullptr, nullptr},
        {"http://1.2.3.256/", nullptr, nullptr},
        {"http://256.1.1.1/", nullptr, nullptr},
        {"http://1.2.3.4.5/", nullptr, nullptr},
        {"http://1..2/", nullptr, nullptr},
        {"http://1.09/", nullptr, nullptr},
        {"http://foo.09/", nullptr, nullptr},
        {"http://foo.0x/", nullptr, nullptr},
        {"http://0x100000000/", nullptr, nullptr},
    });
}

// The longest run of zero pieces becomes "::", and the first one on a tie: 2001:db8:0:0:1:0:0:1
// shortens the left pair, 1:0:0:2:0:0:0:3 the run of three. A single zero is written out. An
// embedded IPv4 tail is printed as two hex pieces, 192.168 as c0a8 and 0.1 as 1.
TEST(UrlParse, ReadsAndCompressesIpv6Addresses) {
    check({
        {"http://[::1]/", nullptr, "http://[::1]/", "http://[::1]"},
        {"http://[0:0:0:0:0:0:0:1]/", nullptr, "http://[::1]/"},
        {"http://[::]/", nullptr, "http://[::]/"},
        {"http://[1::]/", nullptr, "http://[1::]/"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", nullptr, "http://[2001:db8::1:0:0:1]/"},
        {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
        {"http://[1:2:3:4:5:6:7:0]/", nullptr, "http://[1:2:3:4:5:6:7:0]/"},
        {"http://[1:0:3:4:5:6:7:8]/", nullptr, "http://[1:0:3:4:5:6:7:8]/"},
        {"http://[0001:0db8::0100]/", nullptr, "http://[1:db8::100]/"},
        {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
        {"http://[::1]:8080/x", nullptr, "http://[::1]:8080/x", "http://[::1]:8080"},
    });
}

// An IPv4 tail needs four decimal parts without leading zeros and takes the room of two pieces, so
// it cannot follow seven others. Without "::" exactly eight pieces are required, each of at most
// four digits.
TEST(UrlParse, RefusesMalformedIpv6Addresses) {
    check({
        {"http://[::1", nullptr, nullptr},
        {"http://[::1]x/", nullptr, nullptr},
        {"http://[:1]/", nullptr, nullptr},
        {"http://[1:]/", nullptr, nullptr},
        {"http://[1::2::3]/", nullptr, nullptr},
        {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
        {"http://[1:2:3:4:5:6:7]/", nullptr, nullptr},
        {"http://[12345::]/", nullptr, nullptr},
        {"http://[g::1]/", nullptr, nullptr},
        {"http://[::1.2.3]/", nullptr, nullptr},
        {"http://[::1.2.3.256]/", nullptr, nullptr},
        {"http://[::1.2.3.04]/", nullptr, nullptr},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr, nullptr},
        {"http://[]/", nullptr, nullptr},
    });
}

// The default is compared as a number and per scheme: "0080" is dropped for http, while 80 stays
// for https and for sc, which has no default. Port 0 is kept, and 65535 is the largest value. An
// empty host cannot carry a port, even in sc, where an empty host alone is accepted.
TEST(UrlParse, DropsDefaultPortsAndRefusesBadOnes) {
    check({
        {"http://a:80/", nullptr, "http://a/", "http://a"},
        {"http://a:0080/", nullptr, "http://a/"},
        {"https://a:443/", nullptr, "https://a/", "https://a"},
        {"https://a:80/", nullptr, "https://a:80/", "https://a:80"},
        {"ws://a:80/", nullptr, "ws://a/"},
        {"wss://a:443/", nullptr, "wss://a/"},
        {"ftp://a:21/", nullptr, "ftp://a/", "ftp://a"},
        {"http://a:/", nullptr, "http://a/"},
        {"http://a:0/", nullptr, "http://a:0/"},
        {"http://a:65535", nullptr, "http://a:65535/"},
        {"sc://a:80/", nullptr, "sc://a:80/"},
        {"http://a:65536/", nullptr, nullptr},
        {"http://a:8x/", nullptr, nullptr},
        {"http://a:-1/", nullptr, nullptr},
        {"http://:80/", nullptr, nullptr},
        {"sc://:1/", nullptr, nullptr},
    });
}

// In "us er:p@ss:w@h" the last "@" starts the host and the first ":" ends the user name, leaving
// "p@ss:w" as the password; its "@" and ":" are encoded so that the href splits the same way
// again. An empty password loses its colon, and two empty credentials lose the "@" as well.
TEST(UrlParse, EncodesCredentialsAndSplitsAtTheFirstColonAndLastAt) {
    check({
        {"http://user:pass@h/", nullptr, "http://user:pass@h/", "http://h"},
        {"http://us er:p@ss:w@h/", nullptr, "http://us%20er:p%40ss%3Aw@h/"},
        {"http://:pass@h/", nullptr, "http://:pass@h/"},
        {"http://user:@h/", nullptr, "http://user@h/"},
        {"http://@h/", nullptr, "http://h/"},
        {"http://:@h/", nullptr, "http://h/"},
        {"http://a@b@h/", nullptr, "http://a%40b@h/"},
        {"sc://u;=[]|@h", nullptr, "sc://u%3B%3D%5B%5D%7C@h"},
        {"http://user@/x", nullptr, nullptr},
        {"http://user:pass@", nullptr, nullptr},
    });
}

// "%2e" counts as a dot only if the whole segment is a dot segment, so "%2e.txt" and "..." stay. A
// dot segment at the end leaves a trailing slash, and ".." at the root has no effect.
TEST(UrlParse, NormalisesDotSegmentsIncludingEncodedDots) {
    check({
        {"http://a/b/c/../d", nullptr, "http://a/b/d"},
        {"http://a/b/./c", nullptr, "http://a/b/c"},
        {"http://a/b/%2e%2E/c", nullptr, "http://a/c"},
        {"http://a/b/.%2e", nullptr, "http://a/"},
        {"http://a/b/%2E", nullptr, "http://a/b/"},
        {"http://a/b/..", nullptr, "http://a/"},
        {"http://a/../../x", nullptr, "http://a/x"},
        {"http://a/b/...", nullptr, "http://a/b/..."},
        {"http://a/%2e.txt", nullptr, "http://a/%2e.txt"},
        {"http://a/b/..?q", nullptr, "http://a/?q"},
        {"sc://h/a/../../b", nullptr, "sc://h/b"},
        {"sc:/a/..", nullptr, "sc:/"},
    });
}

// The sets differ visibly: the backtick is encoded in path and fragment but not in the query, and
// "'" is encoded in the query of a special URL but not in that of sc. Existing escapes, even
// malformed ones like "%zz", are left untouched.
TEST(UrlParse, PercentEncodesEachComponentWithItsOwnSet) {
    check({
        {"http://a/\xc3\xa4 b\"<>`{}^?x", nullptr, "http://a/%C3%A4%20b%22%3C%3E%60%7B%7D%5E?x"},
        {"http://a/p%zz/%41", nullptr, "http://a/p%zz/%41"},
        {"http://a/?q= \"<>'`#f", nullptr, "http://a/?q=%20%22%3C%3E%27`#f"},
        {"sc://a/?'", nullptr, "sc://a/?'"},
        {"http://a/?\xc3\xa4", nullptr, "http://a/?%C3%A4"},
        {"http://a/#a b\"<>`#'", nullptr, "http://a/#a%20b%22%3C%3E%60#'"},
        {"http://a/\x7f", nullptr, "http://a/%7F"},
    });
}

// What is inherited depends on how the reference starts. An empty one keeps path and query but
// drops the fragment, "?x" keeps the path, "/p" keeps credentials and port, and "//h/p" keeps just
// the scheme. A relative path first removes the base's last segment, which is empty in "/b/c/", so
// ".." leads to "/b/".
TEST(UrlParse, ResolvesRelativeReferencesAgainstABase) {
    check({
        {"d", "http://a/b/c?q#f", "http://a/b/d"},
        {"", "http://a/b/c?q#f", "http://a/b/c?q"},
        {"?x", "http://a/b/c?q#f", "http://a/b/c?x"},
        {"#y", "http://a/b/c?q#f", "http://a/b/c?q#y"},
        {"../d", "http://a/b/c", "http://a/d"},
        {"../../../d", "http://a/b/c", "http://a/d"},
        {"/p", "http://u:p@a:8080/b/c", "http://u:p@a:8080/p"},
        {"//h/p", "https://a/b/c", "https://h/p"},
        {"..", "http://a/b/c/", "http://a/b/"},
        {"c", "sc://h/a/b", "sc://h/a/c"},
        {"../..", "sc://h/a/b", "sc://h/"},
        {"//x", "sc://h/a", "sc://x"},
        {"?q", "sc:/a/b", "sc:/a/b?q"},
        {"mailto:x", "http://a/", "mailto:x"},
    });
}

// "data:" and "about:" URLs parse as bases, but their opaque paths offer nothing to resolve
// against; the one reference accepted for such a base elsewhere in these tests is a bare fragment.
TEST(UrlParse, RefusesRelativeReferencesWithoutAUsableBase) {
    check({
        {"", nullptr, nullptr},
        {"x", nullptr, nullptr},
        {"/x", nullptr, nullptr},
        {"//x", nullptr, nullptr},
        {"1http://x/", nullptr, nullptr},
        {"://x", nullptr, nullptr},
        {"x", "data:text/plain,hi", nullptr},
        {"?q", "about:blank", nullptr},
    });
}

TEST(UrlParse, RefusesSpecialUrlsWithoutAHost) {
    check({
        {"http://", nullptr, nullptr},
        {"http:", nullptr, nullptr},
        {"http:///", nullptr, nullptr},
        {"https://?q", nullptr, nullptr},
        {"ws://#f", nullptr, nullptr},
        {"http:", "https://a/", nullptr},
    });
}

// An opaque path is not split, so dots and backslashes stay as written. A space directly before
// "?" or "#" becomes %20, the earlier ones stay: "sc:a  ?q" gives "sc:a %20?q". Left bare, it
// would sit at the end of the URL once the query is removed, and the parser strips trailing
// spaces.
TEST(UrlParse, KeepsOpaquePathsOfDataAboutAndOtherSchemes) {
    check({
        {"data:text/html,<p>Hi there</p>", nullptr, "data:text/html,<p>Hi there</p>", "null"},
        {"DATA:text/plain,\xc3\xa4\x01x", nullptr, "data:text/plain,%C3%A4%01x"},
        {"about:blank", nullptr, "about:blank", "null"},
        {"about:blank#top", nullptr, "about:blank#top"},
        {"javascript:alert(1)", nullptr, "javascript:alert(1)"},
        {"mailto:Someone@Example.com?subject=a b", nullptr, "mailto:Someone@Example.com?subject=a%20b"},
        {"sc:a\\..\\b", nullptr, "sc:a\\..\\b"},
        {"sc: a b ", nullptr, "sc: a b"},
        {"sc:a ?q", nullptr, "sc:a%20?q"},
        {"sc:a  ?q", nullptr, "sc:a %20?q"},
        {"sc:a #f", nullptr, "sc:a%20#f"},
        {"sc:", nullptr, "sc:"},
        {"#frag", "data:text/plain,hi", "data:text/plain,hi#frag"},
    });
    // The href alone does not show how the text was divided, so the components are checked here.
    const auto blank = parse_url("about:blank");
    ASSERT_TRUE(blank.has_value());
    EXPECT_TRUE(blank->opaque_path);
    EXPECT_EQ(blank->path, "blank");
    EXPECT_FALSE(blank->host.has_value());
    EXPECT_FALSE(blank->is_special());
}

TEST(UrlParse, SerialisesHostlessPathsThatStartWithTwoSlashesUnambiguously) {
    check({
        {"sc:/.//p", nullptr, "sc:/.//p"},
        {"sc:/..//p", nullptr, "sc:/.//p"},
        {"sc://", nullptr, "sc://"},
        {"sc:///p", nullptr, "sc:///p"},
        {"sc:/", nullptr, "sc:/"},
    });
    // The "/." belongs to the serialisation and is not part of the stored path.
    const auto url = parse_url("sc:/.//p");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->path, "//p");
    EXPECT_FALSE(url->host.has_value());
    const auto empty_host = parse_url("sc://");
    ASSERT_TRUE(empty_host.has_value());
    // Empty but present, unlike the host of "sc:/.//p" above; this difference is what makes href()
    // write the "//".
    EXPECT_EQ(empty_host->host, "");
    EXPECT_EQ(empty_host->path, "");
}

// A drive letter in the host position is moved to the path, and "C|" becomes "C:", but just as the
// first segment: "/x/C|/y" is unchanged. ".." never removes the drive. The host "localhost" is
// turned into an empty one, and the origin is "null" even for a named server.
TEST(UrlParse, ReadsFileUrlsWithHostsAndDriveLetters) {
    check({
        {"file:///home/u/a.txt", nullptr, "file:///home/u/a.txt", "null"},
        {"file:", nullptr, "file:///"},
        {"file:c:\\foo\\bar.html", nullptr, "file:///c:/foo/bar.html"},
        {"file:/C|/x", nullptr, "file:///C:/x"},
        {"file:///C|/x", nullptr, "file:///C:/x"},
        {"file://C|/x", nullptr, "file:///C:/x"},
        {"file://c:", nullptr, "file:///c:"},
        {"file:///C:/x/../..", nullptr, "file:///C:/"},
        {"file:///C:/../x", nullptr, "file:///C:/x"},
        {"file:///x/C|/y", nullptr, "file:///x/C|/y"},
        {"file://localhost/x", nullptr, "file:///x"},
        {"file://LOCALHOST/x", nullptr, "file:///x"},
        {"file://Server/share", nullptr, "file://server/share", "null"},
        {"file://b\xc3\xbc"
         "cher/x",
         nullptr, "file://xn--bcher-kva/x"},
        {"file://server/C:/x", nullptr, "file://server/C:/x"},
        {"file://a b/", nullptr, nullptr},
    });
}

// "/x" replaces the path but keeps the base's drive, giving "/D:/x", unless the reference names a
// drive of its own. "C|/x" likewise starts from the root instead of following the base's
// directory.
TEST(UrlParse, ResolvesAgainstFileBasesKeepingTheDrive) {
    check({
        {"/x", "file:///D:/y/z", "file:///D:/x"},
        {"/C:/x", "file:///D:/y", "file:///C:/x"},
        {"C|/x", "file:///D:/y", "file:///C:/x"},
        {"..", "file:///C:/", "file:///C:/"},
        {"../../..", "file:///C:/a/b", "file:///C:/"},
        {"x", "file://host/a/b", "file://host/a/x"},
        {"//other/x", "file://host/a", "file://other/x"},
        {"?q", "file:///a/b?old", "file:///a/b?q"},
        {"", "file:///a/b?old#f", "file:///a/b?old"},
        {"file:x", "file:///a/b", "file:///a/x"},
    });
}

TEST(UrlOrigin, IsATupleForNetworkSchemesAndNullOtherwise) {
    check({
        {"https://example.com:443/", nullptr, "https://example.com/", "https://example.com"},
        {"https://example.com:8443/x?y#z", nullptr, "https://example.com:8443/x?y#z",
         "https://example.com:8443"},
        {"ws://a/", nullptr, "ws://a/", "ws://a"},
        {"wss://a:444/", nullptr, "wss://a:444/", "wss://a:444"},
        {"http://u:p@a/", nullptr, "http://u:p@a/", "http://a"},
        {"blob:https://example.com:8443/uuid", nullptr, "blob:https://example.com:8443/uuid",
         "https://example.com:8443"},
        {"blob:http://a/uuid", nullptr, "blob:http://a/uuid", "http://a"},
        {"blob:data:text/plain,x", nullptr, "blob:data:text/plain,x", "null"},
        {"blob:file:///x", nullptr, "blob:file:///x", "null"},
        {"blob:ws://a/", nullptr, "blob:ws://a/", "null"},
        {"blob:nonsense", nullptr, "blob:nonsense", "null"},
        {"sc://h/", nullptr, "sc://h/", "null"},
        {"file:///x", nullptr, "file:///x", "null"},
    });
}

// A "%" without two hex digits after it is copied, and scanning resumes at the next character: in
// "%%41" the first "%" stays and "%41" still decodes to "A". "+" is not turned into a space.
TEST(PercentDecode, DecodesWellFormedEscapesAndKeepsTheRest) {
    EXPECT_EQ(percent_decode("%41%62c"), "Abc");
    EXPECT_EQ(percent_decode("%c3%A4"), "\xc3\xa4");
    EXPECT_EQ(percent_decode("a%2"), "a%2");
    EXPECT_EQ(percent_decode("%zz%"), "%zz%");
    EXPECT_EQ(percent_decode("%%41"), "%A");
    // The expected value is built with an explicit length, since a "\0" literal would be compared
    // as an empty string.
    EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
    EXPECT_EQ(percent_decode("+a b"), "+a b");
    EXPECT_EQ(percent_decode(""), "");
}

} // namespace
} // namespace orv
