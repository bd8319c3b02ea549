/*
 * Checks Z85 encoding and decoding against a known vector, a round trip, the extreme frame values
 * and malformed input.
 */
#include "support/z85.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// The test vector of ZeroMQ RFC 32.
constexpr std::uint8_t hello_world_bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};

TEST(Z85, EncodesTheRfcTestVector) {
    EXPECT_EQ(z85_encode(hello_world_bytes), "HelloWorld");
}

TEST(Z85, DecodesTheRfcTestVector) {
    auto decoded = z85_decode("HelloWorld");
    // Stops the test here on failure, since the next line dereferences the optional.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::vector<std::uint8_t>(std::begin(hello_world_bytes), std::end(hello_world_bytes)));
}

TEST(Z85, SixteenBytesBecomeTwentyCharactersAndRoundTrip) {
    std::vector<std::uint8_t> bytes(16);
    // The cast wraps modulo 256, so the bytes start 255, 36, 73.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 255);
    auto text = z85_encode(bytes);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 20u);
    EXPECT_EQ(z85_decode(*text), bytes);
}

TEST(Z85, ExtremeFramesUseFirstAndLastDigits) {
    constexpr std::uint8_t zeros[4] = {0, 0, 0, 0};
    constexpr std::uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(z85_encode(zeros), "00000");
    // 0xFFFFFFFF is 82 * 85^4 plus a remainder, and digit 82 is '%'; it divides evenly by 85,
    // hence the final '0'.
    EXPECT_EQ(z85_encode(ones), "%nSc0");
}

TEST(Z85, RefusesMalformedInput) {
    constexpr std::uint8_t three[3] = {1, 2, 3};
    EXPECT_FALSE(z85_encode(three));
    // "#####" is 85^5 - 1 = 4437053124, more than 32 bits hold.
    for (std::string_view bad : {"Hell", "Hello World", "Hell\"", "#####"}) // bad length, bad letter, overflow
        EXPECT_FALSE(z85_decode(bad)) << bad;
}

} // namespace
} // namespace orv
