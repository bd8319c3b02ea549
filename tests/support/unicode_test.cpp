/*
 * Checks two character rules against samples from the Unicode categories: which texts pass as
 * alphanumeric apart from some extra marks, and which code points may start or continue an
 * identifier. The first rule takes UTF-8 text and the second single code points. They disagree on
 * some characters, so one cannot stand in for the other.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>
#include <string>

namespace orv {
namespace {

// Event names and window labels are checked with all_alphanumeric_or(text, "-/:_"): every character must be
// a Unicode alphabetic or numeric one, or one of the four marks.
bool is_valid_name(std::string_view text) {
    return all_alphanumeric_or(text, "-/:_");
}

// The samples are spelled as UTF-8 bytes, one to four per character, so they do not depend on the
// encoding of the source. Vowel signs are marks, yet they pass because they have the alphabetic
// property.
TEST(UnicodeAlphanumeric, AcceptsEveryLetterAndNumberCategory) {
    struct Case {
        const char* text;
        const char* what;
    };
    const Case cases[] = {
        {"Track", "Lu and Ll"},
        {"\xc7\x85", "Lt: U+01C5"},
        {"\xca\xb0", "Lm: U+02B0 modifier small h"},
        {"\xe6\xad\x8c\xe6\x9b\xb2", "Lo: CJK"},
        {"\xd9\xa3", "Nd: U+0663 Arabic-Indic three"},
        {"\xe2\x85\xab", "Nl: U+216B Roman numeral twelve"},
        {"track\xc2\xb2", "No: U+00B2 superscript two"},
        {"\xe2\x91\xa0", "No: U+2460 circled digit one"},
        {"\xc2\xbd", "No: U+00BD vulgar fraction one half"},
        {"\xe0\xa7\xb4", "No: U+09F4 Bengali currency numerator one"},
        {"\xe0\xb5\x98", "No: U+0D58 Malayalam fraction"},
        {"\xf0\x9d\x90\x80", "Lu outside the BMP: U+1D400 mathematical bold A"},
        {"\xf0\x90\x84\x87", "No outside the BMP: U+10107 Aegean number one"},
        {"\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\x82\xe0\xa4\xa6\xe0\xa5\x80",
         "Devanagari with alphabetic vowel signs"},
        {"\xe0\xb0\x84", "U+0C04, an alphabetic mark older C libraries miss"},
    };
    // The message names the category, since the text itself may not be printable.
    for (const Case& c : cases)
        EXPECT_TRUE(is_valid_name(c.text)) << c.what;
}

TEST(UnicodeAlphanumeric, RefusesSymbolsPunctuationMarksAndSpaces) {
    struct Case {
        const char* text;
        const char* what;
    };
    // Some literals are split before "b" because it is a hex digit and would otherwise be read as
    // part of the escape. Malformed bytes make the whole text fail; they are not skipped.
    const Case cases[] = {
        {"a.b", "ASCII full stop"},
        {"a b", "space"},
        {"a\xc2\xa0"
         "b",
         "no-break space"},
        {"\xe2\x82\xac", "Sc: euro sign"},
        {"\xe2\x88\x92", "Sm: minus sign"},
        {"\xc2\xb7", "Po: middle dot"},
        {"\xe3\x80\x82", "Po: ideographic full stop"},
        {"a\xcc\x81", "Mn without the alphabetic property: combining acute"},
        {"a\xe2\x80\x8d"
         "b",
         "Cf: zero width joiner"},
        {"\xf0\x9f\x8e\xb5", "So: emoji"},
        {"\xee\x80\x80", "Co: private use"},
        {"\xcd\xb8", "Cn: unassigned U+0378"},
        {"\xff", "not UTF-8"},
        {"\xed\xa0\x80", "an encoded surrogate"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(is_valid_name(c.text)) << c.what;
}

TEST(UnicodeAlphanumeric, ExtraCharactersAreAsciiOnlyAndExactlyThoseGiven) {
    // An empty text passes, as it has no character that could fail.
    EXPECT_TRUE(is_valid_name(""));
    EXPECT_TRUE(is_valid_name("fenra://window-resized/_main"));
    // With no extra marks given, even the hyphen is refused.
    EXPECT_FALSE(all_alphanumeric_or("a-b", ""));
    EXPECT_TRUE(all_alphanumeric_or("a.b", "."));
    EXPECT_FALSE(is_valid_name("a\xef\xbc\x8d"
                               "b")); // fullwidth hyphen-minus is no ASCII "-"
}

// Digits and combining marks may continue an identifier but not start one. The rules differ from
// the alphanumeric check in both directions: superscript two is accepted there and refused here,
// while the combining acute U+0301 is refused there and accepted here as a part.
TEST(UnicodeIdentifier, FollowsIdStartAndIdContinue) {
    EXPECT_TRUE(is_identifier_start(U'a'));
    EXPECT_TRUE(is_identifier_start(U'\u00e9'));
    EXPECT_TRUE(is_identifier_start(U'\u2160')); // Nl is an identifier start
    EXPECT_FALSE(is_identifier_start(U'1'));
    EXPECT_FALSE(is_identifier_start(U'\u0301'));
    EXPECT_FALSE(is_identifier_start(U'\u00b2')); // No is neither start nor part
    EXPECT_TRUE(is_identifier_part(U'1'));
    EXPECT_TRUE(is_identifier_part(U'\u0301'));
    EXPECT_TRUE(is_identifier_part(U'\u0663'));
    EXPECT_FALSE(is_identifier_part(U'\u00b2'));
    EXPECT_FALSE(is_identifier_part(U'-'));
    EXPECT_FALSE(is_identifier_part(U'\U0001f3b5'));
}

} // namespace
} // namespace orv
