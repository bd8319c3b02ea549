/*
 * Pins down the pattern language of glob_match with tables of pattern, text and expected answer. A
 * pattern has to cover the whole text, and its wildcards and classes work on characters and not on
 * bytes. Tables run through expect_cases, while the last test calls the matcher directly with long
 * inputs to expose runaway backtracking.
 */
#include "support/glob.h"

#include <gtest/gtest.h>
#include <string>

namespace orv {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

// Uses a non-fatal check so that the remaining rows still run. Failures are all reported at this
// one line, so the message has to name the pattern and text.
void expect_cases(std::initializer_list<GlobCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.matches)
            << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
}

TEST(GlobMatch, PlainPatternMatchesOnlyTheWholeEqualLabel) {
    expect_cases({
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mainwindow", false},
        {"main", "xmain", false},
        {"main", "mai", false},
        {"main", "Main", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
    });
}

// A star may have to give up its first choice: in "a*b*c" against "a-b-b-c" the text between is
// free, but "a-c-b" fails because no c follows the b. "*a" against "bbba" must reach the final a.
TEST(GlobMatch, StarMatchesAnyRunIncludingTheEmptyOne) {
    expect_cases({
        {"*", "", true},
        {"*", "anything/at:all", true},
        {"main*", "main", true},
        {"main*", "main-2", true},
        {"*-settings", "player-settings", true},
        {"*-settings", "player-settings-2", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "a-b-b-c", true},
        {"a*b*c", "a-c-b", false},
        {"**", "", true},
        {"a**b", "a/x/b", true},
        {"*a", "bbba", true},
        {"*a", "bbab", false},
    });
}

TEST(GlobMatch, QuestionMarkMatchesExactlyOneCharacter) {
    expect_cases({
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"win-?", "win-1", true},
        {"win-?", "win-12", false},
        {"??", "é", false},
        {"?*", "", false},
        {"?*", "x", true},
    });
}

TEST(GlobMatch, CharactersAreCodePointsNotBytes) {
    // The range from à to ü is compared by code point: é (U+00E9) lies between U+00E0 and U+00FC,
    // ÿ (U+00FF) lies beyond.
    expect_cases({
        {"?", "é", true},                // two bytes, one character
        {"?", "\xF0\x9F\x8E\xB5", true}, // a four-byte character
        {"caf?", "café", true},
        {"[é]", "é", true},
        {"[!é]", "é", false},
        {"[!é]", "e", true},
        {"[à-ü]", "é", true},
        {"[à-ü]", "ÿ", false},
        {"*é", "aé", true},
        {"[a-z]", "\xC3", false}, // a stray lead byte is one character of its own
        {"?", "\xC3", true},
        {"\xC3?", "\xC3\xA9", false}, // a stray byte in the pattern does not pair with the text's bytes
    });
}

TEST(GlobMatch, BracketClassesTakeRangesAndNegation) {
    // A closing bracket in first place, also after a negation, is a member and does not end the
    // class. A hyphen at either edge is literal, and a reversed range such as z-a matches nothing,
    // not even its own ends. A class takes exactly one character, so it fails on empty text even
    // when negated.
    expect_cases({
        {"[abc]", "b", true},    {"[abc]", "d", false},        {"[a-z]", "m", true},
        {"[a-z]", "M", false},   {"win-[0-9]", "win-7", true}, {"win-[0-9]", "win-x", false},
        {"[a-cx-z]", "y", true}, {"[a-cx-z]", "m", false},     {"[!a-z]", "m", false},
        {"[!a-z]", "M", true},   {"[^a-z]", "M", true},        {"[^a-z]", "m", false},
        {"[!a]", "", false},     {"[]]", "]", true},           {"[]a]", "a", true},
        {"[!]]", "]", false},    {"[!]]", "x", true},          {"[a-]", "-", true},
        {"[-a]", "-", true},     {"[a-]", "b", false},         {"[z-a]", "m", false},
        {"[z-a]", "z", false},   {"[*?]", "*", true},          {"[*?]", "x", false},
        {"[ab]", "ab", false},
    });
}

TEST(GlobMatch, UnterminatedBracketIsALiteralBracket) {
    // Only the bracket turns literal; what follows keeps its meaning, so the star in "[*" still
    // matches any run. "[]" has no end because its bracket counts as a member, and in the last row
    // the backslash escapes the bracket that would have closed the class.
    expect_cases({
        {"[", "[", true},
        {"[abc", "[abc", true},
        {"[abc", "a", false},
        {"a[b", "a[b", true},
        {"[*", "[anything", true},
        {"[!", "[!", true},
        {"[]", "[]", true},
        {"[a\\]", "[a]", true},
    });
}

TEST(GlobMatch, BackslashEscapesTheNextCharacter) {
    // Inside a class the escape removes special meaning too: "[a\-z]" holds a, hyphen and z, not a
    // range, so m fails. A backslash at the very end of the pattern stands for itself.
    expect_cases({
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"\\?", "?", true},
        {"\\?", "x", false},
        {"\\[a]", "[a]", true},
        {"\\[a]", "a", false},
        {"\\\\", "\\", true},
        {"\\m\\a\\i\\n", "main", true},
        {"\\é", "é", true},
        {"a\\", "a\\", true},
        {"[\\]]", "]", true},
        {"[a\\-z]", "-", true},
        {"[a\\-z]", "m", false},
        {"[\\!a]", "!", true},
    });
}

TEST(GlobMatch, SlashAndColonAreOrdinaryCharacters) {
    expect_cases({
        {"*", "a/b/c", true},
        {"a?b", "a/b", true},
        {"a?b", "a:b", true},
        {"settings/*", "settings/audio:eq", true},
        {"settings/*", "settings", false},
        {"[/:]", ":", true},
    });
}

// A matcher that retried every placement of the seven a's in a run of 20000 would not finish in
// practical time. No time limit is asserted, so a regression shows up as a hanging test.
TEST(GlobMatch, ManyStarsAgainstALongNearMissFinishInPolynomialTime) {
    const std::string run(20000, 'a');
    EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*b", run));
    EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*", run));
    EXPECT_FALSE(glob_match("*?*?*?*?*?*?*b", run));
    EXPECT_TRUE(glob_match("*a*a*a*a*b", run + "b"));
}

} // namespace
} // namespace orv
