#include "bridge/json_layout.h"

#include <gtest/gtest.h>
#include <string>

namespace orv {
namespace {

constexpr std::string_view names[] = {"a", "b", "c"};

// The values found, as "a=<text> b=<text> c=-" (or the fault's text).
std::string found(std::string_view text) {
    auto located = locate_json_values(text, names);
    if (!located)
        return simdjson::error_message(located.error());
    std::string out = located->kind == JsonTopValues::Kind::Object  ? "object"
                      : located->kind == JsonTopValues::Kind::Array ? "array " + std::to_string(located->elements)
                                                                     : "scalar";
    for (std::size_t i = 0; i < located->values.size(); ++i)
        out += " " + std::string(names[i]) + "=" + (located->values[i] ? std::string(*located->values[i]) : "-");
    return out;
}

// What the parser says of the whole text.
std::string parser_fault(std::string_view text) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    return simdjson::error_message(parser.parse(simdjson::padded_string(text)).get(root));
}

TEST(JsonLayout, FindsTheValuesOfTheNamesAskedForWithoutReadingThem) {
    struct Case {
        const char* text;
        const char* found;
    };
    const Case cases[] = {
        {R"({"a":1,"b":"two","c":[3,{"d":"]"}]})", R"(object a=1 b="two" c=[3,{"d":"]"}])"},
        {" {\n\"b\" : { \"x\" : \"}\" } ,\t\"a\":null } ", R"(object a=null b={ "x" : "}" } c=-)"},
        {R"({"a":"first","a":"second"})", R"(object a="first" b=- c=-)"},
        {R"({"other":{"a":1},"c":"x\"y\\"})", R"(object a=- b=- c="x\"y\\")"},
        // Escaped keys read as the parser reads them; keys that cannot be a name asked for are passed over.
        {R"({"\u0061":1,"\"b":2})", R"(object a=1 b=- c=-)"},
        {R"({"\u0062\u00e9":1,"\q":2,"\u00":3,"\/c":4,"\u0063":5})", R"(object a=- b=- c=5)"},
        {R"({})", "object a=- b=- c=-"},
        {R"(["x", [1, [2]], {"k": "v"}, 4])", R"(array 4 a="x" b=[1, [2]] c={"k": "v"})"},
        {R"([])", "array 0 a=- b=- c=-"},
        {R"("text")", "scalar a=- b=- c=-"},
        // Values are passed over, not checked: a parser reads them if they are wanted.
        {R"({"a":tru,"z":[1,,2]})", "object a=tru b=- c=-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.found) << c.text;
}

TEST(JsonLayout, FaultsOfStructureAreTheParsersOwn) {
    std::string deep(1100, '[');
    deep += std::string(1100, ']');
    const char* texts[] = {"",         " \n",        "{",         "{\"a\":}",   "[1,]",       "{\"a\":1} x",
                           "{\"a\":\"abc", "[1,2",      "{\"a\" 1}",  "{\"a\":1,}", "{1:2}",      "[1 2]",
                           "{\"a\":[}]}",  "{\"a\":{\"b\":[1,2}}", "[\"\\\"]"};
    for (const char* text : texts) {
        auto located = locate_json_values(text, names);
        ASSERT_FALSE(located.has_value()) << text;
        EXPECT_EQ(simdjson::error_message(located.error()), parser_fault(text)) << text;
    }
    auto located = locate_json_values("{\"a\":" + deep + "}", names);
    ASSERT_FALSE(located.has_value());
    EXPECT_EQ(located.error(), simdjson::DEPTH_ERROR);
}

// A large value is passed over in one pass, whatever it holds: long strings with escapes, deep arrays.
TEST(JsonLayout, ALargeValueIsPassedOverWhole) {
    std::string bulk = "\"";
    for (int i = 0; i < 200000; ++i)
        bulk += i % 3 == 0 ? "\\\\" : i % 3 == 1 ? "\\\"" : "x";
    bulk += '"';
    std::string numbers = "[";
    for (int i = 0; i < 200000; ++i)
        numbers += (i ? ",7" : "7");
    numbers += ']';
    const std::string text = "{\"b\":" + numbers + ",\"x\":" + bulk + ",\"a\":" + bulk + ",\"c\":0}";
    auto located = locate_json_values(text, names);
    ASSERT_TRUE(located.has_value());
    EXPECT_TRUE(located->values[0] == std::string_view(bulk));
    EXPECT_TRUE(located->values[1] == std::string_view(numbers));
    EXPECT_EQ(located->values[2], "0");
}

} // namespace
} // namespace orv
