/*
 * Checks that each ShellBuilder gets its own random invoke key, that the key matches nothing but
 * its exact text, and that the bootstrap script carries its values inside JSON.parse calls.
 */
#include "bridge/shell_builder.h"

#include <gtest/gtest.h>

#include "support/z85.h"

namespace orv {
namespace {

TEST(ShellBuilder, EveryBuilderDrawsItsOwnTwentyCharacterZ85Key) {
    auto first = ShellBuilder::create();
    auto second = ShellBuilder::create();
    ASSERT_TRUE(first && second);
    auto a = first->invoke_key.reveal_for_script();
    auto b = second->invoke_key.reveal_for_script();
    EXPECT_EQ(a.size(), 20u);
    EXPECT_NE(a, b);
    // Z85 writes four bytes as five characters, so 20 characters hold 16 bytes.
    auto bytes = z85_decode(a);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 16u);
}

TEST(ShellBuilder, KeyMatchesOnlyItsOwnText) {
    auto builder = ShellBuilder::create();
    ASSERT_TRUE(builder);
    std::string key(builder->invoke_key.reveal_for_script());
    EXPECT_TRUE(builder->invoke_key.matches(key));
    std::string changed = key;
    // Keeps the length and always changes the last character.
    changed.back() = changed.back() == 'a' ? 'b' : 'a';
    for (const std::string& other : {changed, key.substr(0, 19), key + "x", std::string()})
        EXPECT_FALSE(builder->invoke_key.matches(other)) << other;
}

TEST(ShellBuilder, TransportScriptReceivesItsValuesOnlyThroughJsonParse) {
    auto builder = ShellBuilder::create();
    ASSERT_TRUE(builder);
    const auto& script = builder->ipc_bootstrap_script;
    std::string key(builder->invoke_key.reveal_for_script());
    std::string escaped_key;
    for (char c : key) {
        // Z85 contains neither of these characters, but the escaping mirrors what the script
        // string needs, so the search does not depend on the alphabet.
        if (c == '\\' || c == '\'')
            escaped_key += '\\';
        escaped_key += c;
    }
    EXPECT_NE(script.find("JSON.parse('\"" + escaped_key + "\"')"), std::string::npos);
    EXPECT_NE(script.find(R"(JSON.parse('"windows"'))"), std::string::npos);
    EXPECT_NE(script.find(R"(JSON.parse('"plugin:__FENRA_CHANNEL__|fetch"'))"), std::string::npos);
    // No placeholder is left unfilled.
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
}

} // namespace
} // namespace orv
