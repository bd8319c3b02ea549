/*
 * Checks how ArgumentBinder turns members of a JSON call payload into C++ values, and the exact
 * text it returns when it cannot. Each binding test makes a binder from a command name and a
 * payload, then asks for keys through required or optional; one binder serves several lookups. The
 * expected errors are mostly whole strings that carry the key and the command name, so a changed
 * word in the binder fails here. managed_state comes last because its failure text has a frame of
 * its own.
 */
#include "bridge/args.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace orv {
namespace {

// Takes a Result of whatever value type. A success becomes a fixed text that equals none of the
// expected messages, so a value accepted by mistake fails the comparison readably instead of being
// asked for an error it does not have.
std::string error_of(const auto& result) {
    return result ? std::string("(no error)") : result.error().message;
}

TEST(ArgumentBinding, ConvertsMembersToTheDeclaredTypes) {
    ArgumentBinder args("set_things", InvokePayload::from_json(R"({"flag":true,"small":-7,"count":4294967295,
        "big":18446744073709551615,"ratio":1.5,"whole":2,"title":"Caf\u00e9 \"x\"","any":{"a":[1, null]}})"));
    EXPECT_EQ(args.required<bool>("flag"), true);
    EXPECT_EQ(args.required<std::int32_t>("small"), -7);
    // The same member binds at two widths: the type asked for decides the conversion, not the
    // payload.
    EXPECT_EQ(args.required<std::int64_t>("small"), -7);
    EXPECT_EQ(args.required<std::uint32_t>("count"), 4294967295u);
    // This is 2^64-1, the top of the type. A double cannot hold it exactly, so a binder that went
    // through floating point would fail here.
    EXPECT_EQ(args.required<std::uint64_t>("big"), 18446744073709551615ull);
    EXPECT_EQ(args.required<double>("ratio"), 1.5);
    EXPECT_EQ(args.required<double>("whole"), 2.0) << "an integer is a number too";
    EXPECT_EQ(args.required<std::string>("title"), "Caf\xC3\xA9 \"x\"");
    // JsonText hands the member back as JSON, written without the blank that the payload has after
    // the comma in [1, null].
    EXPECT_EQ(args.required<JsonText>("any"), JsonText{R"({"a":[1,null]})"});
}

TEST(ArgumentBinding, ReportsEachFailureInsideTheInvalidArgsText) {
    // One payload serves the whole table. It has no member "title" and none with an empty name,
    // which the two cases about missing keys rely on.
    const InvokePayload object = InvokePayload::from_json(
        R"({"flag":"yes","n":-1,"f":1.5,"big":4294967296,"s":5,"nil":null,"list":[1],"map":{},"t":true,"w":3.0})");
    struct Case {
        const char* what;
        // Each lambda captures nothing, so it converts to this plain function pointer. That lets
        // rows that call required or optional with different types share one table.
        std::string (*bind)(const ArgumentBinder&);
        const char* text;
    };
    // "invalid type" means the wrong kind of JSON, "invalid value" the right kind outside the
    // range. So -1 and 4294967296 are invalid values for u32, while 1.5 is an invalid type for
    // i64. Even 3.0 is refused for i32, although it is whole. The last row shows that optional
    // forgives absence and null but not a wrong type.
    const Case cases[] = {
        {"a string where a boolean is declared",
         [](const ArgumentBinder& a) { return error_of(a.required<bool>("flag")); },
         "invalid args `flag` for command `set_title`: invalid type: string \"yes\", expected a boolean"},
        {"a negative number for an unsigned type",
         [](const ArgumentBinder& a) { return error_of(a.required<std::uint32_t>("n")); },
         "invalid args `n` for command `set_title`: invalid value: integer `-1`, expected u32"},
        {"a number beyond the type's range",
         [](const ArgumentBinder& a) { return error_of(a.required<std::uint32_t>("big")); },
         "invalid args `big` for command `set_title`: invalid value: integer `4294967296`, expected u32"},
        {"a fraction for an integer type",
         [](const ArgumentBinder& a) { return error_of(a.required<std::int64_t>("f")); },
         "invalid args `f` for command `set_title`: invalid type: floating point `1.5`, expected i64"},
        {"a whole floating point number for an integer type",
         [](const ArgumentBinder& a) { return error_of(a.required<std::int32_t>("w")); },
         "invalid args `w` for command `set_title`: invalid type: floating point `3.0`, expected i32"},
        {"a number where a string is declared",
         [](const ArgumentBinder& a) { return error_of(a.required<std::string>("s")); },
         "invalid args `s` for command `set_title`: invalid type: integer `5`, expected a string"},
        {"null for a plain argument",
         [](const ArgumentBinder& a) { return error_of(a.required<std::string>("nil")); },
         "invalid args `nil` for command `set_title`: invalid type: null, expected a string"},
        {"an array where a number is declared",
         [](const ArgumentBinder& a) { return error_of(a.required<double>("list")); },
         "invalid args `list` for command `set_title`: invalid type: sequence, expected f64"},
        {"an object where a boolean is declared",
         [](const ArgumentBinder& a) { return error_of(a.required<bool>("map")); },
         "invalid args `map` for command `set_title`: invalid type: map, expected a boolean"},
        {"a boolean where a string is declared",
         [](const ArgumentBinder& a) { return error_of(a.required<std::string>("t")); },
         "invalid args `t` for command `set_title`: invalid type: boolean `true`, expected a string"},
        {"a missing required key",
         [](const ArgumentBinder& a) { return error_of(a.required<std::string>("title")); },
         "invalid args `title` for command `set_title`: command set_title missing required key title"},
        {"an empty key", [](const ArgumentBinder& a) { return error_of(a.required<bool>("")); },
         "invalid args `` for command `set_title`: command set_title has an argument with no name with a "
         "non-optional value"},
        {"an optional argument of the wrong type",
         [](const ArgumentBinder& a) { return error_of(a.optional<bool>("s")); },
         "invalid args `s` for command `set_title`: invalid type: integer `5`, expected a boolean"},
    };
    ArgumentBinder args("set_title", object);
    for (const Case& c : cases)
        EXPECT_EQ(c.bind(args), c.text) << c.what;
}

// An element that does not fit fails the whole argument. The error names the argument's key and
// the element type, and does not say which element it was.
TEST(ArgumentBinding, SequencesOfBytesAndTexts) {
    ArgumentBinder args("new", InvokePayload::from_json(
                                   R"({"rgba":[0,127,255],"empty":[],"paths":["a","b/c",""],"high":[1,256],
                                       "negative":[-1],"mixed":["a",1],"text":"abc","frac":[1.5],"nested":[[1]]})"));
    EXPECT_EQ(args.required<std::vector<std::uint8_t>>("rgba"), (std::vector<std::uint8_t>{0, 127, 255}));
    // An empty array is a value in its own right, not a missing argument.
    EXPECT_EQ(args.required<std::vector<std::uint8_t>>("empty"), std::vector<std::uint8_t>{});
    EXPECT_EQ(args.required<std::vector<std::string>>("paths"), (std::vector<std::string>{"a", "b/c", ""}));
    // Unlike the table of function pointers above, these rows bind while the array is being
    // initialised, so `got` already holds the error text. A member that is no array fails with
    // "expected a sequence"; the string "abc" is not split into bytes or one-letter texts.
    const struct {
        std::string got;
        const char* text;
    } cases[] = {
        {error_of(args.required<std::vector<std::uint8_t>>("high")),
         "invalid args `high` for command `new`: invalid value: integer `256`, expected u8"},
        {error_of(args.required<std::vector<std::uint8_t>>("negative")),
         "invalid args `negative` for command `new`: invalid value: integer `-1`, expected u8"},
        {error_of(args.required<std::vector<std::uint8_t>>("frac")),
         "invalid args `frac` for command `new`: invalid type: floating point `1.5`, expected u8"},
        {error_of(args.required<std::vector<std::uint8_t>>("nested")),
         "invalid args `nested` for command `new`: invalid type: sequence, expected u8"},
        {error_of(args.required<std::vector<std::uint8_t>>("text")),
         "invalid args `text` for command `new`: invalid type: string \"abc\", expected a sequence"},
        {error_of(args.required<std::vector<std::string>>("mixed")),
         "invalid args `mixed` for command `new`: invalid type: integer `1`, expected a string"},
        {error_of(args.required<std::vector<std::string>>("text")),
         "invalid args `text` for command `new`: invalid type: string \"abc\", expected a sequence"},
        {error_of(args.required<std::uint16_t>("rgba")),
         "invalid args `rgba` for command `new`: invalid type: sequence, expected u16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.text);
}

// The image forms in their matching order: an id, then the pixels object; a text is taken for a file path.
TEST(ArgumentBinding, ImageArgumentForms) {
    // Rows with a value must bind and leave the text null; the others must fail with the text. An
    // array counts as raw bytes only if each element fits a byte: [] and [1,2,3,4] do, while
    // [1,256] and [1,"a"] match no form at all. Ids end at 4294967295, so 4294967296 matches
    // nothing either. An unknown extra member in the pixels object is ignored.
    const struct {
        const char* json;
        std::optional<ImageArgument> value;
        const char* text;
    } cases[] = {
        {"7", ImageArgument{7u}, nullptr},
        {"4294967295", ImageArgument{4294967295u}, nullptr},
        {R"({"rgba":[1,2,3,4],"width":1,"height":1})", ImageArgument{RgbaImage{1, 1, {1, 2, 3, 4}}}, nullptr},
        // The byte count is not held against the size while binding.
        {R"({"rgba":[],"width":9,"height":9,"extra":true})", ImageArgument{RgbaImage{9, 9, {}}}, nullptr},
        {R"("/usr/share/icons/x.png")", std::nullopt, "expected RGBA image data, found a file path"},
        {R"("")", std::nullopt, "expected RGBA image data, found a file path"},
        {"-1", std::nullopt, "data did not match any variant of untagged enum JsImage"},
        {"4294967296", std::nullopt, "data did not match any variant of untagged enum JsImage"},
        {"1.5", std::nullopt, "data did not match any variant of untagged enum JsImage"},
        {"true", std::nullopt, "data did not match any variant of untagged enum JsImage"},
        {"[1,2,3,4]", std::nullopt, "expected RGBA image data, found raw bytes"},
        {"[137,80,78,71,13,10,26,10]", std::nullopt, "expected RGBA image data, found raw bytes"},
        {"[]", std::nullopt, "expected RGBA image data, found raw bytes"},
        {"[1,256]", std::nullopt, "data did not match any variant of untagged enum JsImage"},
        {R"([1,"a"])", std::nullopt, "data did not match any variant of untagged enum JsImage"},
        {R"({"rgba":[1,2,3,4],"width":1})", std::nullopt, "data did not match any variant of untagged enum JsImage"},
        {R"({"rgba":[1,999],"width":1,"height":1})", std::nullopt,
         "data did not match any variant of untagged enum JsImage"},
        {R"({"rgba":"AAAA","width":1,"height":1})", std::nullopt,
         "data did not match any variant of untagged enum JsImage"},
        {R"({"rgba":[1],"width":-1,"height":1})", std::nullopt,
         "data did not match any variant of untagged enum JsImage"},
    };
    for (const auto& c : cases) {
        // Wraps the form as the only member of the payload, so the row "7" becomes {"icon":7}.
        ArgumentBinder args("set_icon", InvokePayload::from_json(std::string(R"({"icon":)") + c.json + "}"));
        auto bound = args.required<ImageArgument>("icon");
        if (c.value) {
            // Must be an assertion that leaves the test, because the next line dereferences the
            // result. The streamed error is evaluated only when the assertion fails.
            ASSERT_TRUE(bound) << c.json << ": " << bound.error().message;
            EXPECT_EQ(*bound, *c.value) << c.json;
        } else {
            // The text is non-null in each row without a value, so this concatenation never meets
            // a null pointer.
            EXPECT_EQ(error_of(bound), std::string("invalid args `icon` for command `set_icon`: ") + c.text) << c.json;
        }
    }
    ArgumentBinder absent("set_icon", InvokePayload::from_json(R"({"icon":null})"));
    auto nothing = absent.optional<ImageArgument>("icon");
    // There are two layers here: the Result must succeed, and the optional inside it must be
    // empty. Null is taken as absence before the image forms are tried, so it does not end in the
    // "did not match" error.
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->has_value());
}

TEST(ArgumentBinding, MissingKeyWhenThePayloadIsNotAnObject) {
    // The payload "title" is a JSON string that equals the key, yet it does not count as a member
    // of that name.
    for (const char* json : {"[1,2]", "\"title\"", "null", "7"}) {
        ArgumentBinder args("set_title", InvokePayload::from_json(json));
        EXPECT_EQ(
            error_of(args.required<std::string>("title")),
            "invalid args `title` for command `set_title`: command set_title missing required key title")
            << json;
        auto optional = args.optional<std::string>("title");
        ASSERT_TRUE(optional) << json;
        // The star unwraps the Result; what is tested is whether the optional inside holds a text.
        EXPECT_FALSE(*optional) << json;
    }
}

// With optional, a failure and an absent value are different outcomes: absence is a success that
// holds an empty optional. That is why each lookup is first asserted to be a success and only then
// opened.
TEST(ArgumentBinding, OptionalArgumentsTreatAbsenceAndNullAlike) {
    ArgumentBinder args("resolve_directory",
                        InvokePayload::from_json(R"({"path":null,"directory":11,"x":"a"})"));
    auto path = args.optional<std::string>("path");
    ASSERT_TRUE(path);
    EXPECT_FALSE(*path);
    auto absent = args.optional<std::uint32_t>("missing");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    auto given = args.optional<std::uint32_t>("directory");
    ASSERT_TRUE(given);
    EXPECT_EQ(*given, 11u);
    auto text = args.optional<std::string>("x");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "a");
}

TEST(ArgumentBinding, BytesPayloadFailsPlainAndOptionalArguments) {
    ArgumentBinder args("new", InvokePayload::from_raw({1, 2, 3}));
    const std::string text = "invalid args `rgba` for command `new`: command new expected a value for key "
                             "rgba but the IPC call used a "
                             "bytes payload";
    EXPECT_EQ(error_of(args.required<std::string>("rgba")), text);
    // Even the optional lookup fails here, whereas a JSON payload that is not an object merely
    // counts as lacking the key. A command that takes raw bytes therefore cannot treat its named
    // arguments as absent.
    EXPECT_EQ(error_of(args.optional<std::string>("rgba")), text);
}

TEST(ArgumentBinding, KeysAreComparedExactly) {
    ArgumentBinder args("set_min_size", InvokePayload::from_json(R"({"minWidth":1})"));
    EXPECT_EQ(args.required<std::uint32_t>("minWidth"), 1u);
    // Neither a different case nor the snake_case spelling finds minWidth, so the caller has to
    // spell keys as the command declares them.
    EXPECT_FALSE(args.required<std::uint32_t>("minwidth"));
    EXPECT_FALSE(args.required<std::uint32_t>("min_width"));
}

TEST(ManagedState, NamesTheFieldAndTheCommandAndAsksForRegistration) {
    int service = 3;
    auto present = managed_state(&service, "menus", "popup");
    ASSERT_TRUE(present);
    // The pointer passed in comes back itself, so the command works on the registered object and
    // not on a copy.
    EXPECT_EQ(*present, &service);

    auto missing = managed_state<int>(nullptr, "menus", "popup");
    // The type is spelled out because nullptr gives the template nothing to deduce it from.
    ASSERT_FALSE(missing);
    const std::string prefix = "state not managed for field `menus` on command `popup`";
    // Only the first sentence is fixed word for word. The rest may be reworded as long as
    // something longer than a few characters follows it, which the size check below asks for.
    EXPECT_TRUE(missing.error().message.starts_with(prefix + ". ")) << missing.error().message;
    EXPECT_GT(missing.error().message.size(), prefix.size() + 10) << "a sentence follows the first one";
    EXPECT_EQ(missing.error().message.find("invalid args"), std::string::npos)
        << "state failures are not wrapped";
}

} // namespace
} // namespace orv
