#include "cbor_envelope.h"
#include "paused_request_cbor.h"
#include "platform/chromium/devtools_cbor.h"

#include <gtest/gtest.h>

namespace orv::platform::chromium {
namespace {

using namespace std::string_literals;

using orv::testing::paused_request_cbor;

// {"t": text} in an envelope.
std::string envelope_of_text(const std::string& text) {
    return orv::testing::cbor_envelope("\xbf\x61t" + std::string(1, static_cast<char>(0x60 + text.size())) + text + "\xff");
}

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

// What the connection makes of a message with the scanner, given it in pieces of `piece` bytes: the bytes
// it keeps, the holes where it took strings out, and each string taken out with its kind and entry.
struct TakenOut {
    std::string kept;
    std::vector<CborHole> holes;
    std::vector<std::string> steps; // "text", "entry 0", ... in order
    std::vector<std::string> strings;
    bool done = false;
    bool invalid = false;
};

TakenOut take_out(std::string_view message, std::size_t piece) {
    using Kind = BodyStringScanner::Step::Kind;
    BodyStringScanner scanner;
    TakenOut t;
    std::size_t fed = 0;
    std::uint64_t divert_left = 0; // bytes still to come of t.strings.back()
    const auto feed = [&] {
        std::string_view chunk = message.substr(fed, std::min(piece, message.size() - fed));
        fed += chunk.size();
        // Arriving bytes go to the string being taken out first.
        const auto to_string = static_cast<std::size_t>(std::min<std::uint64_t>(divert_left, chunk.size()));
        if (to_string > 0)
            t.strings.back() += chunk.substr(0, to_string);
        divert_left -= to_string;
        t.kept += chunk.substr(to_string);
    };
    while (true) {
        const BodyStringScanner::Step step =
            divert_left > 0 ? BodyStringScanner::Step{Kind::More} : scanner.scan(t.kept);
        if (step.kind == Kind::More) {
            if (fed == message.size())
                return t;
            feed();
            continue;
        }
        if (step.kind == Kind::Done || step.kind == Kind::Invalid) {
            t.done = step.kind == Kind::Done;
            t.invalid = step.kind == Kind::Invalid;
            while (fed < message.size())
                feed();
            return t;
        }
        t.steps.push_back(step.kind == Kind::BodyText       ? "text"
                          : step.kind == Kind::PayloadText  ? "payload"
                          : step.kind == Kind::PayloadUtf16 ? "payload utf16"
                                                            : "entry " + std::to_string(step.entry));
        t.holes.push_back({step.at, step.length});
        const auto here = static_cast<std::size_t>(std::min<std::uint64_t>(step.length, t.kept.size() - step.at));
        t.strings.push_back(t.kept.substr(step.at, here));
        t.kept.erase(step.at, here);
        divert_left = step.length - here;
    }
}

// The body strings of a paused request are found wherever the stream is cut, and the rest of the message
// reads as the same JSON with "" in their place.
TEST(DevToolsCbor, APausedRequestsBodyStringsAreFoundAndTakenOutWhereverTheStreamIsCut) {
    std::string body(70000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
    const std::string message = paused_request_cbor(body, {body.substr(0, 40000), body.substr(40000)});
    const auto expected = cbor_to_json(paused_request_cbor("", {"", ""}));
    ASSERT_TRUE(expected);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, message.size()}) {
        SCOPED_TRACE(piece);
        const TakenOut t = take_out(message, piece);
        EXPECT_TRUE(t.done);
        EXPECT_EQ(t.steps, (std::vector<std::string>{"text", "entry 0", "entry 1"}));
        ASSERT_EQ(t.strings.size(), 3u);
        EXPECT_TRUE(t.strings[0] == body) << "postData";
        EXPECT_TRUE(t.strings[1] == body.substr(0, 40000)) << "entry 0";
        EXPECT_TRUE(t.strings[2] == body.substr(40000)) << "entry 1";
        EXPECT_EQ(t.kept.size() + 2 * body.size(), message.size());
        EXPECT_EQ(cbor_to_json(t.kept, t.holes), expected);
    }
}

// A binding call's payload is found wherever the stream is cut, in either form the engine writes text.
TEST(DevToolsCbor, ABindingCallsPayloadIsFoundAndTakenOutWhereverTheStreamIsCut) {
    std::string text(70000, 'p');
    text[0] = 'm';
    const std::string units = orv::testing::utf16le(u"m\u00fcber \U0001F3B5");
    const auto expected = cbor_to_json(orv::testing::binding_called_cbor(""));
    ASSERT_TRUE(expected);
    ASSERT_EQ(*expected, R"({"method":"Runtime.bindingCalled","params":{"name":"ipc","payload":"","executionContextId":3},)"
                         R"("sessionId":"S1"})");
    struct Case {
        const char* name;
        std::string message;
        std::string step;
        std::string bytes;
    };
    const Case cases[] = {
        {"text", orv::testing::binding_called_cbor(text), "payload", text},
        {"UTF-16", orv::testing::binding_called_cbor(units, true), "payload utf16", units},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.message.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const TakenOut t = take_out(c.message, piece);
            EXPECT_TRUE(t.done);
            EXPECT_EQ(t.steps, std::vector<std::string>{c.step});
            ASSERT_EQ(t.strings.size(), 1u);
            EXPECT_TRUE(t.strings[0] == c.bytes);
            EXPECT_EQ(cbor_to_json(t.kept, t.holes), expected);
        }
    }
}

TEST(DevToolsCbor, Utf16ReadInPiecesIsTheSameText) {
    const std::string units = orv::testing::utf16le(u"a\u00fc\U0001F3B5\xd800" u"b\xdc00");
    const std::string whole = "a\xc3\xbc\xf0\x9f\x8e\xb5\xef\xbf\xbd" "b\xef\xbf\xbd";
    for (std::size_t piece = 1; piece <= units.size(); ++piece) {
        Utf16Decoder decoder;
        std::string out;
        for (std::size_t at = 0; at < units.size(); at += piece)
            decoder.feed(std::string_view(units).substr(at, piece), out);
        EXPECT_TRUE(decoder.finish(out));
        EXPECT_EQ(out, whole) << "pieces of " << piece;
    }
    // A high surrogate at the end, and a text that ends inside a code unit.
    Utf16Decoder decoder;
    std::string out;
    decoder.feed(orv::testing::utf16le(u"\xd83c"), out);
    EXPECT_TRUE(decoder.finish(out));
    EXPECT_EQ(out, "\xef\xbf\xbd");
    decoder.feed("a\0b"s, out);
    EXPECT_FALSE(decoder.finish(out));
}

// Only a paused request's body is taken out, and only when the message names its method first (as the
// engine writes every event); any other message is left whole, the scanner done after its first entry.
TEST(DevToolsCbor, OnlyAPausedRequestOrBindingCallNamedFirstHasStringsTakenOut) {
    const std::string body = "0123456789";
    struct Case {
        const char* name;
        std::string message;
    };
    const auto envelope = orv::testing::cbor_envelope;
    const Case cases[] = {
        {"another event", orv::testing::paused_request_cbor(body, {body}, true, "Network.requestWillBeSent")},
        {"a binding call's shape under another method", [] {
             std::string m = orv::testing::binding_called_cbor("0123456789");
             m.replace(m.find("Runtime.bindingCalled"), 21, "Runtime.bindingXalled");
             return m;
         }()},
        {"method after params", orv::testing::paused_request_cbor(body, {body}, false)},
        {"a reply", envelope("\xbf\x62id\x01\x66result\xd8\x18\x5a\x00\x00\x00\x02\xbf\xff\xff"s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t piece : {std::size_t{1}, c.message.size()}) {
            const TakenOut t = take_out(c.message, piece);
            EXPECT_TRUE(t.done);
            EXPECT_TRUE(t.holes.empty());
            EXPECT_EQ(t.kept, c.message);
        }
    }
    // What the engine never writes ends the scan; the message is then read whole, and refused there.
    const TakenOut list = take_out("\x9f\xff"s, 1);
    EXPECT_TRUE(list.invalid);
}

// Holes must match the strings they stand for.
TEST(DevToolsCbor, AHoleOfAnotherLengthThanItsStringIsRefused) {
    const std::string message = envelope_of_text("abc");
    // {"t": "abc"} with the text taken out: head 0x63 stays, its 3 bytes go.
    std::string kept = message;
    const std::size_t at = kept.size() - 4; // the 3 bytes and the break follow
    kept.erase(at, 3);
    EXPECT_EQ(cbor_to_json(kept, std::vector<CborHole>{{at, 3}}), R"({"t":""})");
    EXPECT_EQ(cbor_to_json(kept, std::vector<CborHole>{{at, 2}}), std::nullopt);
    EXPECT_EQ(cbor_to_json(kept, std::vector<CborHole>{{at + 1, 3}}), std::nullopt);
}

TEST(DevToolsCbor, EnvelopeSizesFromTheirHeads) {
    EXPECT_EQ(cbor_envelope_size("\xd8\x18\x5a\x00\x00"s), std::nullopt) << "head incomplete";
    EXPECT_EQ(cbor_envelope_size("\xd8\x18\x5a\x00\x01\x00\x02"s), std::optional<std::size_t>(7 + 65538));
    EXPECT_EQ(cbor_envelope_size("{\"id\":1}"s), std::optional<std::size_t>(0)) << "JSON is no envelope";
}

} // namespace
} // namespace orv::platform::chromium
