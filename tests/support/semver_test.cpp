/*
 * Checks that version texts are split into their fields and printed back unchanged, that malformed
 * texts give no value, and that ordering follows semantic version precedence. The ordering test
 * relies on the parser for its operands.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(SemVer, ParsesTheComponents) {
    struct Case {
        std::string_view text;
        // Three numbers, then the prerelease and build texts without their leading "-" and "+".
        SemVer expected;
    };
    const Case cases[] = {
        {"0.1.0", {0, 1, 0, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
        {"1.0.0+build.7", {1, 0, 0, "", "build.7"}},
        {"1.0.0-rc.1+exp.sha.5114f85", {1, 0, 0, "rc.1", "exp.sha.5114f85"}},
        {"1.2.3-0a.-x", {1, 2, 3, "0a.-x", ""}},
        {"1.0.0+001", {1, 0, 0, "", "001"}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_semver(c.text);
        // Stops the test here, because an empty result must not be dereferenced below.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
        EXPECT_EQ(parsed->to_string(), c.text);
    }
}

TEST(SemVer, RefusesTextsThatAreNotVersions) {
    // A leading zero is refused in a numeric prerelease part such as 01, although the build text
    // 001 is accepted above. The last entry is too large for a 64-bit number.
    for (std::string_view bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0+", "1.0.0-a..b",
                                 "1.0.0-01", "v1.0.0", " 1.0.0", "1.0.0-a_b", "1.-1.0", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(SemVer, OrdersByPrecedence) {
    const std::string_view ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                          "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1",
                                          "1.1.0", "2.0.0", "10.0.0"};
    // Compares neighbours in both directions. Numeric parts compare as numbers, so beta.2 comes
    // before beta.11.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_semver(ascending[i]);
        auto b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i];
        EXPECT_LT(compare_precedence(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(compare_precedence(*b, *a), 0);
    }
    // Build metadata takes no part in precedence.
    EXPECT_EQ(compare_precedence(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), 0);
}

} // namespace
} // namespace orv
