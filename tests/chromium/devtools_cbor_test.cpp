#include "cbor_envelope.h"
#include "platform/chromium/devtools_cbor.h"

#include <gtest/gtest.h>

namespace orv::platform::chromium {
namespace {

using namespace std::string_literals;

// The JSON the shell sends, as CBOR and back: every kind of value comes through as it was.
std::string round_trip(std::string_view json, std::string_view binary_member = {}) {
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    if (parser.parse(json.data(), json.size()).get(value))
        return "(not JSON)";
    std::string cbor;
    if (!CborWriter(cbor).value(value, binary_member))
        return "(not written)";
    return cbor_to_json(cbor).value_or("(not read)");
}

TEST(DevToolsCbor, ValuesWrittenAsCborReadBackAsTheSameJson) {
    struct Case {
        const char* json;
        const char* back;
    };
    const Case cases[] = {
        {R"({})", R"({})"},
        {R"({"a":1,"b":-1,"c":0,"d":4294967296,"e":-9223372036854775808,"f":18446744073709551615})",
         R"({"a":1,"b":-1,"c":0,"d":4294967296,"e":-9223372036854775808,"f":18446744073709551615})"},
        {R"({"x":1.5,"y":-0.25,"z":1e300,"w":3.0,"v":-5.5340197036756566e19})",
         R"({"x":1.5,"y":-0.25,"z":1e+300,"w":3,"v":-5.534019703675657e+19})"},
        {R"({"t":true,"f":false,"n":null})", R"({"t":true,"f":false,"n":null})"},
        {R"({"s":"quote \" backslash \\ tab \t line \n nul \u0000 Überschrift 🎵"})",
         R"({"s":"quote \" backslash \\ tab \t line \n nul \u0000 Überschrift 🎵"})"},
        {R"({"list":[1,[2,[]],{"k":"v"},"",null]})", R"({"list":[1,[2,[]],{"k":"v"},"",null]})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_trip(c.json), c.back) << c.json;
}

TEST(DevToolsCbor, ABinaryMemberTravelsAsBytesAndIsShownAsBase64) {
    EXPECT_EQ(round_trip(R"({"requestId":"r","body":"AAEC/w==","other":"AAEC/w=="})", "body"),
              R"({"requestId":"r","body":"AAEC/w==","other":"AAEC/w=="})");
    // As bytes under tag 22: the three bytes follow the tag and a byte-string head of length 4.
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    ASSERT_FALSE(parser.parse(R"({"body":"AAEC/w=="})"s).get(value));
    std::string cbor;
    ASSERT_TRUE(CborWriter(cbor).value(value, "body"));
    EXPECT_NE(cbor.find("\xd6\x44\x00\x01\x02\xff"s), std::string::npos);
    // Text that is no base64 cannot be sent as bytes.
    EXPECT_EQ(round_trip(R"({"body":"not base64!"})", "body"), "(not written)");
    // Only a string member is taken so; other members of that name keep their kind.
    EXPECT_EQ(round_trip(R"({"body":7})", "body"), R"({"body":7})");
}

// Bytes as the engine writes them: every map in an envelope, containers of indefinite or definite length,
// text as UTF-8 or as UTF-16LE in a byte string, binary under tag 22, numbers of every width.
TEST(DevToolsCbor, TheEnginesFormsReadAsJson) {
    struct Case {
        const char* name;
        std::string cbor;
        const char* json;
    };
    const auto envelope = orv::testing::cbor_envelope;
    const Case cases[] = {
        {"envelope and open map", envelope("\xbf\x62id\x18\x2a\xff"s), R"({"id":42})"},
        {"definite map and array", envelope("\xa1\x61k\x82\x01\x20"s), R"({"k":[1,-1]})"},
        {"UTF-16 text with a pair and a lone surrogate", envelope("\xbf\x61s\x48\xfc\x00\x3c\xd8\xb5\xdf\x00\xd8\xff"s),
         "{\"s\":\"\xc3\xbc\xf0\x9f\x8e\xb5\xef\xbf\xbd\"}"},
        {"binary", envelope("\xbf\x61" "b\xd6\x43\x00\xfe\xff\xff"s), R"({"b":"AP7/"})"},
        {"half, single and double", envelope("\xbf\x61h\xf9\x3e\x00\x61" "f\xfa\x3f\xc0\x00\x00\x61" "d\xfb\x3f\xf8\x00\x00\x00\x00\x00\x00\xff"s),
         R"({"h":1.5,"f":1.5,"d":1.5})"},
        {"text that is not UTF-8", envelope("\xbf\x61p\x63" "a\xff" "b\xff"s), "{\"p\":\"a\xef\xbf\xbd" "b\"}"},
        {"another tag", envelope("\xbf\x61t\xc1\x05\xff"s), R"({"t":5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cbor_envelope_size(c.cbor), c.cbor.size());
        EXPECT_EQ(cbor_to_json(c.cbor).value_or("(not read)"), c.json);
    }
}

TEST(DevToolsCbor, MalformedMessagesAreNotRead) {
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += '\x9f';
    struct Case {
        const char* name;
        std::string cbor;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"truncated integer", "\xbf\x61k\x19\x01"s},
        {"text longer than the message", "\xbf\x61k\x65" "ab"s},
        {"no break", "\xbf\x61k\x01"s},
        {"a key that is no text", "\xbf\x01\x01\xff"s},
        {"odd UTF-16", "\xbf\x61k\x43\x41\x00\x42\xff"s},
        {"unknown simple value", "\xbf\x61k\xf0\xff"s},
        {"infinity", "\xbf\x61k\xf9\x7c\x00\xff"s},
        {"envelope longer than its content", "\xd8\x18\x5a\x00\x00\x00\x03\xbf\xff\x00"s},
        {"nested deeper than any message", deep},
        {"bytes after the message", "\xbf\xff\x01"s},
        {"an integer below the smallest 64-bit one", "\xbf\x61k\x3b\x80\x00\x00\x00\x00\x00\x00\x00\xff"s},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(cbor_to_json(c.cbor).has_value()) << c.name;
}

TEST(DevToolsCbor, EnvelopeSizesFromTheirHeads) {
    EXPECT_EQ(cbor_envelope_size("\xd8\x18\x5a\x00\x00"s), std::nullopt) << "head incomplete";
    EXPECT_EQ(cbor_envelope_size("\xd8\x18\x5a\x00\x01\x00\x02"s), std::optional<std::size_t>(7 + 65538));
    EXPECT_EQ(cbor_envelope_size("{\"id\":1}"s), std::optional<std::size_t>(0)) << "JSON is no envelope";
}

} // namespace
} // namespace orv::platform::chromium
