#include "support/random.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orv {
namespace {

TEST(RandomHex, GivesTwoLowercaseDigitsPerByteAndDiffersBetweenDraws) {
    std::set<std::string> drawn;
    for (int i = 0; i < 100; ++i) {
        const std::string hex = random_hex(24);
        ASSERT_EQ(hex.size(), 48u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
        drawn.insert(hex);
    }
    EXPECT_EQ(drawn.size(), 100u) << "192 random bits do not repeat";
    EXPECT_EQ(random_hex(0), "");
}

TEST(SecretsEqual, OnlyTheSameBytesOfTheSameLengthMatch) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"0a1b2c", "0a1b2c", true},
        {"0a1b2c", "0a1b2d", false}, // last byte differs
        {"0a1b2c", "1a1b2c", false}, // first byte differs
        {"0a1b2c", "0a1b2", false},  // a prefix
        {"0a1b2", "0a1b2c", false},
        {"0a1b2c", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(secrets_equal(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
}

} // namespace
} // namespace orv
