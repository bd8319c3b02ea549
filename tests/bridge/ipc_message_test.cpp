/*
 * Checks how a posted text message becomes a command call and how its reply travels back as a
 * script. The parsing tests feed text straight to parse_posted_message and compare the fields or
 * the exact error text. The handler tests use a fixture that joins a key, a module registry, a
 * router and a queue of parked data to a recording host, so one message runs the whole path and
 * the test reads the scripts it caused. The queue is shared by the handler, which parks large
 * replies in it, and the channel module, which hands them out again. SetUp has to fill in the key
 * and the modules before the first message is handled.
 */
#include "bridge/shell_builder.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/reply.h"

#include <gtest/gtest.h>
#include <optional>
#include <simdjson.h>
#include <string>
#include <vector>

namespace orv {
namespace {

// Turns the result into one comparable string. An unexpected success yields "(parsed)", so a case
// that should fail shows up as a plain text mismatch and error() is not called on a result that
// holds a value.
std::string error_of(std::string_view text) {
    auto call = parse_posted_message(text);
    return call ? std::string("(parsed)") : call.error().message;
}

// Uses 4294967295, the largest 32-bit unsigned value, to show that the full id range is accepted.
// The unknown field "extra" is ignored rather than refused.
TEST(PostedMessageParsing, ReadsTheObjectForm) {
    auto call = parse_posted_message(
        R"({"cmd":"plugin:app|name","callback":4294967295,"error":0,"payload":{"a":[1, 2]},
            "options":{"headers":{"Fenra-Channel-Id":"3"},"customProtocolIpcBlocked":true},
            "__FENRA_INVOKE_KEY__":"k","extra":1})");
    // Has to be fatal, because the lines below dereference the result. The error text is streamed
    // only when the check fails, so error() is not reached on success.
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->message.command, "plugin:app|name");
    EXPECT_EQ(call->message.callback, 4294967295u);
    EXPECT_EQ(call->message.error, 0u);
    // The payload is written out again from the parsed value, not cut from the input: the space in
    // [1, 2] is gone.
    EXPECT_EQ(call->message.payload.json, R"({"a":[1,2]})");
    EXPECT_EQ(call->message.invoke_key, "k");
    ASSERT_EQ(call->message.headers.size(), 1u);
    EXPECT_EQ(call->message.headers[0].name, "Fenra-Channel-Id");
    EXPECT_EQ(call->message.headers[0].value, "3");
    EXPECT_TRUE(call->custom_protocol_ipc_blocked);
}

// The array form has no names, so position alone gives the meaning: command, callback, error,
// payload, options, key. Different ids, 1 and 2, would reveal a swap of callback and error.
TEST(PostedMessageParsing, ReadsTheArrayFormInFieldOrder) {
    auto call =
        parse_posted_message(R"(["plugin:app|name", 1, 2, [7], {"customProtocolIpcBlocked": false}, "k"])");
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->message.command, "plugin:app|name");
    EXPECT_EQ(call->message.callback, 1u);
    EXPECT_EQ(call->message.error, 2u);
    EXPECT_EQ(call->message.payload.json, "[7]");
    EXPECT_EQ(call->message.invoke_key, "k");
    EXPECT_FALSE(call->custom_protocol_ipc_blocked);
}

// Absent options, null options, an empty object and null headers all have to give the same result:
// no headers and a false flag. A null payload is different from a missing one: it is kept as the
// JSON text null.
TEST(PostedMessageParsing, OptionsAreOptional) {
    const char* texts[] = {
        R"({"cmd":"c","callback":1,"error":2,"payload":null,"__FENRA_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","callback":1,"error":2,"payload":null,"options":null,"__FENRA_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","callback":1,"error":2,"payload":null,"options":{},"__FENRA_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","callback":1,"error":2,"payload":null,"options":{"headers":null},"__FENRA_INVOKE_KEY__":"k"})",
        R"(["c", 1, 2, null, null, "k"])",
    };
    for (const char* text : texts) {
        auto call = parse_posted_message(text);
        ASSERT_TRUE(call) << text << ": " << call.error().message;
        EXPECT_TRUE(call->message.headers.empty()) << text;
        EXPECT_FALSE(call->custom_protocol_ipc_blocked) << text;
        EXPECT_EQ(call->message.payload.json, "null") << text;
    }
}

TEST(PostedMessageParsing, DescribesWhatIsWrong) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The wording separates a wrong kind of value from a number out of range: "1" and 1.5 are an
    // invalid type, while -1 and 4294967296, one above the 32-bit maximum, are an invalid value. A
    // bad header value is reported under the header's own name, here `a`. The array form needs
    // exactly 6 elements, so both 5 and 7 fail.
    const Case cases[] = {
        {R"({"cmd":"c","callback":1,"error":2,"__FENRA_INVOKE_KEY__":"k"})", "missing field `payload`"},
        {R"({"callback":1,"error":2,"payload":{},"__FENRA_INVOKE_KEY__":"k"})", "missing field `cmd`"},
        {R"({"cmd":"c","callback":1,"error":2,"payload":{}})", "missing field `__FENRA_INVOKE_KEY__`"},
        {R"({"cmd":5,"callback":1,"error":2,"payload":{},"__FENRA_INVOKE_KEY__":"k"})",
         "invalid type: integer `5`, expected a string for field `cmd`"},
        {R"({"cmd":"c","callback":-1,"error":2,"payload":{},"__FENRA_INVOKE_KEY__":"k"})",
         "invalid value: integer `-1`, expected u32 for field `callback`"},
        {R"({"cmd":"c","callback":1,"error":4294967296,"payload":{},"__FENRA_INVOKE_KEY__":"k"})",
         "invalid value: integer `4294967296`, expected u32 for field `error`"},
        {R"({"cmd":"c","callback":"1","error":2,"payload":{},"__FENRA_INVOKE_KEY__":"k"})",
         "invalid type: string \"1\", expected u32 for field `callback`"},
        {R"({"cmd":"c","callback":1.5,"error":2,"payload":{},"__FENRA_INVOKE_KEY__":"k"})",
         "invalid type: floating point `1.5`, expected u32 for field `callback`"},
        {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":[],"__FENRA_INVOKE_KEY__":"k"})",
         "invalid type: sequence, expected an object for field `options`"},
        {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"a":1}},"__FENRA_INVOKE_KEY__":"k"})",
         "invalid type: integer `1`, expected a string for field `a`"},
        {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"customProtocolIpcBlocked":"yes"},"__FENRA_INVOKE_KEY__":"k"})",
         "invalid type: string \"yes\", expected a boolean for field `customProtocolIpcBlocked`"},
        {R"(["c", 1, 2, {}, null])", "invalid length 5, expected an array of 6 elements"},
        {R"(["c", 1, 2, {}, null, "k", 7])", "invalid length 7, expected an array of 6 elements"},
        {R"("text")", "invalid type: string \"text\", expected an object or an array of 6 elements"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.text), c.error) << c.text;

    // For text that is not JSON the expected message is taken from simdjson itself instead of
    // being written here, so the test does not depend on the library's wording.
    for (const char* broken : {"", "{", "{\"cmd\":}", "[1,]"}) {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        // The parser may read past the end of its input, and padded_string makes a copy with the
        // spare bytes it needs.
        auto fault = parser.parse(simdjson::padded_string(std::string_view(broken))).get(root);
        EXPECT_EQ(error_of(broken), simdjson::error_message(fault)) << broken;
    }
}

// Stands for the native host: it records the scripts it is asked to run in each web view.
class RecordingHost final : public BridgeHost {
  public:
    // The one live web view is "main"; a test uses another label, such as "closed", to act as a
    // web view that is gone.
    bool has_webview(const std::string& label) const override { return label == "main"; }
    std::optional<std::string> window_label(const std::string&) const override { return "main"; }
    void run_script(const std::string& label, std::string script) override {
        // The label is put in front so that one string comparison checks both the target web view
        // and the script.
        scripts.push_back(label + ": " + script);
    }
    std::vector<std::string> scripts;
};

constexpr std::string_view main_window[] = {"main"};
// Grants apply to the local origin in window "main". A call from a remote page therefore fails the
// access check even for a command listed in the table.
constexpr AccessEntry local_main[] = {{OriginKind::Local, {}, main_window, {}, std::nullopt}};
constexpr CommandGrants allowed[] = {{"plugin:test|big", local_main}, {"plugin:test|bytes", local_main}};
const AccessTable table(allowed, {}, {}, {}, false, {});

// A JSON object of exactly `size` bytes.
std::string json_object_of_size(std::size_t size) {
    // The fixed parts take 8 bytes, 6 for the opening up to the value and 2 for the end, so 20000
    // gives 19992 letters. The size must be at least 8, or the unsigned subtraction wraps round.
    return "{\"k\":\"" + std::string(size - 8, 'x') + "\"}";
}

// Holds the whole chain for one test. The members are declared in order of dependence, so host_,
// queue_, modules_ and key_ exist before router_ and handler_ and are destroyed after them.
class IpcMessageHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto key = InvokeKey::generate();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // unset key.
        ASSERT_TRUE(key);
        key_ = *key;
        // The module sees the command without its prefix: "plugin:test|big" arrives as "big". The
        // counter goes up before the name is examined, so it also shows calls that reach the
        // module with an unknown name. Returning false says that the command was not handled.
        modules_.add(CommandModule{"test", [this](Call& call) {
                                       ++calls_;
                                       if (call.message.command == "big")
                                           call.reply(InvokeReply::json(big_));
                                       else if (call.message.command == "bytes")
                                           call.reply(InvokeReply::bytes(std::vector<std::uint8_t>(2000, 7)));
                                       else
                                           return false;
                                       return true;
                                   }});
        modules_.add(channel_module(queue_));
    }

    // Builds the object form by joining text, so headers must already be valid JSON. Success goes
    // to callback 21 and failure to 22, which lets a test tell from the script which way a call
    // ended.
    std::string message(std::string_view command, bool blocked, std::string headers = "{}") const {
        return R"({"cmd":")" + std::string(command) +
               R"(","callback":21,"error":22,"payload":{},"options":{"headers":)" + headers +
               R"(,"customProtocolIpcBlocked":)" + (blocked ? "true" : "false") +
               R"(},"__FENRA_INVOKE_KEY__":")" + std::string(key_.reveal_for_script()) + R"("})";
    }

    InvokeKey key_;
    RecordingHost host_;
    ChannelDataQueue queue_;
    ModuleRegistry modules_;
    // The lambda reads key_ at the time of each call, which is why the router can be built before
    // SetUp generates the key.
    Router router_{[this](std::string_view k) { return key_.matches(k); }, table, modules_, host_};
    IpcMessageHandler handler_{host_, router_, queue_};
    std::string big_ = json_object_of_size(20000);
    int calls_ = 0;
};

// The message also carries a key that is not the process key, yet the JSON fault is what gets
// reported. There is no callback id to rely on when parsing fails, so the text goes to the
// console.
TEST_F(IpcMessageHandlerTest, AMessageWithoutPayloadGetsAConsoleErrorAndNoReply) {
    handler_.handle("main", "http://fenra.localhost/",
                    R"({"cmd":"plugin:test|big","callback":1,"error":2,"__FENRA_INVOKE_KEY__":"k"})");
    ASSERT_EQ(host_.scripts.size(), 1u);
    EXPECT_EQ(host_.scripts[0], "main: console.error(\"JSON error: missing field `payload`\")");
    EXPECT_EQ(calls_, 0);
}

TEST_F(IpcMessageHandlerTest, AMessageFromAWebviewThatIsGoneIsDroppedSilently) {
    handler_.handle("closed", "http://fenra.localhost/", message("plugin:test|big", false));
    // Even broken JSON, which gives a console error in a live web view, produces nothing here.
    handler_.handle("closed", "http://fenra.localhost/", "{");
    EXPECT_TRUE(host_.scripts.empty());
    EXPECT_EQ(calls_, 0);
}

// The access check takes the origin from the URL passed to handle. This remote one has no grant,
// so the refusal goes to error callback 22 under the full command name.
TEST_F(IpcMessageHandlerTest, TheSourceUrlIsTheOrigin) {
    handler_.handle("main", "https://music.orvendale.com/music/", message("plugin:test|big", false));
    ASSERT_EQ(host_.scripts.size(), 1u);
    EXPECT_EQ(
        host_.scripts[0],
        "main: window.__FENRA_INTERNALS__.runCallback(22, \"Command plugin:test|big not allowed by ACL\")");
}

TEST_F(IpcMessageHandlerTest, ALargeObjectReplyIsParkedAndFetchedWhenSchemesWork) {
    handler_.handle("main", "http://fenra.localhost/", message("plugin:test|big", false));
    ASSERT_EQ(host_.scripts.size(), 1u);
    // The script carries the original callback, 21, and data id 0, the first one a fresh queue
    // gives out.
    EXPECT_EQ(host_.scripts[0], "main: " + channel_fetch_script(21, 0));
    ASSERT_EQ(queue_.size(), 1u);

    // The page's fetch arrives by the IPC scheme with the data id the script named.
    IpcSchemeHandler scheme(host_, router_);
    // The fetch has callback ids of its own, 31 and 32. The header names are in lower case here,
    // so the lookup has to ignore case.
    SchemeRequest fetch;
    fetch.method = "POST";
    fetch.url = "ipc://localhost/plugin%3A__FENRA_CHANNEL__%7Cfetch";
    fetch.webview_label = "main";
    fetch.headers = {{"content-type", "application/json"},
                     {"fenra-invoke-key", std::string(key_.reveal_for_script())},
                     {"origin", "http://fenra.localhost"},
                     {"fenra-callback", "31"},
                     {"fenra-error", "32"},
                     {"fenra-channel-id", "0"}};
    fetch.body = {'n', 'u', 'l', 'l'};
    std::vector<SchemeResponse> responses;
    scheme.handle(fetch, [&](SchemeResponse r) { responses.push_back(std::move(r)); });
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(*find_header(responses[0].headers, "Fenra-Response"), "ok");
    EXPECT_EQ(std::string(responses[0].body.begin(), responses[0].body.end()), big_);
    // Fetching removes the entry, so a parked reply does not stay in memory after delivery.
    EXPECT_EQ(queue_.size(), 0u);
}

// The same 20000 bytes as in the parked case, but the flag says the page cannot fetch them, so the
// data has to travel inside the script and the queue stays empty.
TEST_F(IpcMessageHandlerTest, ALargeObjectReplyIsOneJsonParseScriptWhenSchemesAreBlocked) {
    handler_.handle("main", "http://fenra.localhost/", message("plugin:test|big", true));
    ASSERT_EQ(host_.scripts.size(), 1u);
    EXPECT_EQ(host_.scripts[0],
              "main: window.__FENRA_INTERNALS__.runCallback(21, JSON.parse('" + big_ + "'))");
    EXPECT_EQ(queue_.size(), 0u);
}

TEST_F(IpcMessageHandlerTest, TheFetchCommandByMessageAnswersInPlace) {
    // The owner's label and origin match those of the message that follows, whose URL adds a path
    // to the same origin. The id from park goes into the message as a header.
    std::uint32_t id = queue_.park(InvokePayload::from_json(big_), DataOwner{"main", "https://music.orvendale.com", 0});
    handler_.handle("main", "https://music.orvendale.com/music/",
                    message("plugin:__FENRA_CHANNEL__|fetch", false,
                            R"({"Fenra-Channel-Id":")" + std::to_string(id) + "\"}"));
    ASSERT_EQ(host_.scripts.size(), 1u);
    EXPECT_EQ(host_.scripts[0],
              "main: window.__FENRA_INTERNALS__.runCallback(21, JSON.parse('" + big_ + "'))")
        << "fetched data is never parked again";
    EXPECT_EQ(queue_.size(), 0u);
}

// The same 2000 bytes are sent twice and only the flag differs: the first reply is parked under id
// 0, the second is written into the script as an array of numbers.
TEST_F(IpcMessageHandlerTest, LargeRawRepliesAreParkedOrWrittenAsNumbersByTheFlag) {
    handler_.handle("main", "http://fenra.localhost/", message("plugin:test|bytes", false));
    handler_.handle("main", "http://fenra.localhost/", message("plugin:test|bytes", true));
    ASSERT_EQ(host_.scripts.size(), 2u);
    EXPECT_EQ(host_.scripts[0], "main: " + channel_fetch_script(21, 0));
    EXPECT_EQ(host_.scripts[1], "main: window.__FENRA_INTERNALS__.runCallback(21, " +
                                    json_byte_array(std::vector<std::uint8_t>(2000, 7)) + ")");
}

TEST_F(IpcMessageHandlerTest, AWrongKeyGetsNoScriptAtAll) {
    std::string text = message("plugin:test|big", false);
    // The key is replaced by the same number of '!' characters, which need no JSON escaping. The
    // message still parses, so the key check is what stops it.
    text.replace(text.find(key_.reveal_for_script()), InvokeKey::length, std::string(InvokeKey::length, '!'));
    ::testing::internal::CaptureStderr();
    handler_.handle("main", "http://fenra.localhost/", text);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(host_.scripts.empty());
    EXPECT_EQ(calls_, 0);
    // The refusal leaves a trace on stderr only; the page gets neither a script nor an error
    // callback.
    EXPECT_FALSE(err.empty());
}

} // namespace
} // namespace orv
