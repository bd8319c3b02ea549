/*
 * Checks that json_string yields a quoted JSON literal and that js_json_parse_expression wraps
 * JSON in a single-quoted JavaScript string passed to JSON.parse.
 */
#include "support/json_writer.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(JsonWriter, EscapesStringsCompactly) {
    struct Case {
        std::string_view text;
        std::string_view json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"quote \" and backslash \\", R"("quote \" and backslash \\")"},
        {"line\nfeed\ttab\r", R"("line\nfeed\ttab\r")"},
        {std::string_view("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"caf\xc3\xa9 \xe4\xb8\xad", "\"caf\xc3\xa9 \xe4\xb8\xad\""},
        {"</script>", R"("</script>")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

TEST(JsonWriter, ParseExpressionEscapesBackslashesAndSingleQuotes) {
    EXPECT_EQ(js_json_parse_expression(R"("abc")"), R"(JSON.parse('"abc"'))");
    EXPECT_EQ(js_json_parse_expression(json_string("it's")), R"(JSON.parse('"it\'s"'))");
    // Two layers of escaping add up: one backslash becomes two in the JSON, then four in the
    // JavaScript literal, which JavaScript and JSON.parse undo in turn.
    EXPECT_EQ(js_json_parse_expression(json_string("a\\b")), R"(JSON.parse('"a\\\\b"'))");
    EXPECT_EQ(js_json_parse_expression(json_string("');alert(1);('")), R"(JSON.parse('"\');alert(1);(\'"'))");
    EXPECT_EQ(js_json_parse_expression(R"({"pattern":"brownfield"})"), R"(JSON.parse('{"pattern":"brownfield"}'))");
}

} // namespace
} // namespace orv
