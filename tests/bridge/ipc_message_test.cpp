/*
 * Checks how a message posted by a web page becomes a command call and how the answer travels back
 * as a script. The first tests give text straight to the parser and compare fields or error
 * wording. The later ones push whole messages through a handler, a router, an access table and a
 * parked-data queue that share one recording host, then read the recorded scripts. Small messages
 * are answered before the handler returns, so their results are read at once; large ones are read
 * on another thread, so the test must wait for scripts or run posted steps first.
 */
#include "bridge/shell_builder.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/reply.h"
#include "queued_host.h"

#include "support/call_limits.h"
#include "support/json_writer.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <simdjson.h>
#include <string>
#include <vector>

namespace orv {
namespace {

// A text that parses yields "(parsed)", which matches none of the expected errors, so an
// unexpected success shows up as a plain mismatch and the error of a successful result is never
// touched.
std::string error_of(std::string_view text) {
    auto call = parse_posted_message(text);
    return call ? std::string("(parsed)") : call.error().message;
}

TEST(PostedMessageParsing, ReadsTheObjectForm) {
    // The callback 4294967295 is the largest 32-bit unsigned value and 0 the smallest, so both
    // ends of the id range are covered. The unknown member `extra` must not cause an error.
    auto call = parse_posted_message(
        R"({"cmd":"plugin:app|name","callback":4294967295,"error":0,"payload":{"a":[1, 2]},
            "options":{"headers":{"Fenra-Channel-Id":"3"},"customProtocolIpcBlocked":true},
            "__FENRA_INVOKE_KEY__":"k","extra":1})");
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->message.command, "plugin:app|name");
    EXPECT_EQ(call->message.callback, 4294967295u);
    EXPECT_EQ(call->message.error, 0u);
    // The payload is kept as JSON text with its blanks removed: `[1, 2]` comes back as `[1,2]`.
    EXPECT_EQ(call->message.payload.json, R"({"a":[1,2]})");
    EXPECT_EQ(call->message.invoke_key, "k");
    ASSERT_EQ(call->message.headers.size(), 1u);
    EXPECT_EQ(call->message.headers[0].name, "Fenra-Channel-Id");
    EXPECT_EQ(call->message.headers[0].value, "3");
    EXPECT_TRUE(call->custom_protocol_ipc_blocked);
}

TEST(PostedMessageParsing, ReadsTheArrayFormInFieldOrder) {
    // Without member names, position alone decides the meaning: command, callback, error, payload,
    // options, key. Callback and error differ here so that swapping them would be noticed.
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

TEST(PostedMessageParsing, OptionsAreOptional) {
    // Options may be missing, null, empty, or hold null headers, and each must give the same
    // defaults: no headers and the blocked flag false. The null payload is present and is kept as
    // the text `null`, unlike a missing payload, which is an error.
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
    // A number outside the range is an "invalid value", while the wrong kind of JSON is an
    // "invalid type". The ids -1 and 4294967296 lie one step outside each end of the 32-bit range,
    // and the arrays of 5 and 7 elements lie on either side of the required 6.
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
    // The comparison is on the exact text because the handler passes this message on to the page's
    // console.
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.text), c.error) << c.text;

    // The payload is read after the other fields, and its faults are the parser's too.
    EXPECT_EQ(error_of(R"({"cmd":"c","callback":1,"error":2,"payload":{"a":tru},"__FENRA_INVOKE_KEY__":"k"})"),
              "Problem while parsing an atom starting with the letter 't'");
    EXPECT_EQ(error_of(R"({"cmd":"c","callback":1,"error":2,"payload":{"a":1,},"__FENRA_INVOKE_KEY__":"k"})"),
              "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc.");
    // The same broken atom in `cmd` gives the same words as in the payload, so the wording does
    // not depend on which part was being read.
    EXPECT_EQ(error_of(R"({"cmd":tru,"callback":1,"error":2,"payload":{},"__FENRA_INVOKE_KEY__":"k"})"),
              "Problem while parsing an atom starting with the letter 't'");

    // The expected wording is taken from simdjson by parsing the same text, so this loop holds
    // whichever of its errors applies. The last text is a complete array followed by a stray `x`,
    // which must still be refused.
    for (const char* broken : {"", "{", "{\"cmd\":}", "[1,]", "{\"cmd\":\"c\"", "[\"c\", 1, 2, {}, null, \"k\"] x"}) {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        // simdjson reads a little past the end of its input, so the text is copied into a padded
        // string first.
        auto fault = parser.parse(simdjson::padded_string(std::string_view(broken))).get(root);
        EXPECT_EQ(error_of(broken), simdjson::error_message(fault)) << broken;
    }
}

// The payload keeps its place and its text without blanks; members of other names are passed over.
TEST(PostedMessageParsing, ThePayloadIsReadApartFromTheOtherFields) {
    // The `cmd` and `payload` inside `skipped` must not be taken for the outer ones, and the first
    // outer `cmd` wins over the later one. The payload string holds an escaped quote and a brace,
    // which must not end it early.
    auto call = parse_posted_message(
        R"({"skipped":{"cmd":"inner","payload":[0]},"cmd":"c","callback":1,"error":2,)"
        R"("payload":{ "s" : "a \" } b" , "n" : [ 1.50 , -0 ] },"__FENRA_INVOKE_KEY__":"k","cmd":"later"})");
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->message.command, "c");
    // Blanks go only outside strings, and numbers keep their spelling: `1.50` and `-0` would be
    // changed by a trip through a numeric type.
    EXPECT_EQ(call->message.payload.json, R"({"s":"a \" } b","n":[1.50,-0]})");

    // Reading only the head leaves the payload as raw text, so the blank in `[1, 2]` is still
    // there.
    auto head = parse_posted_head(R"(["c", 1, 2, {"a": [1, 2]}, null, "k"])");
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->payload, R"({"a": [1, 2]})");
}

// Stands for the native host: it records the scripts it is asked to run in each web view, from any thread.
class RecordingHost final : public BridgeHost {
  public:
    // Only `main` exists, so any other label, such as `closed`, stands for a web view that has
    // gone.
    bool has_webview(const std::string& label) const override { return label == "main"; }
    std::optional<std::string> window_label(const std::string&) const override { return "main"; }
    void run_script(const std::string& label, std::string script) override {
        std::lock_guard lock(mutex_);
        // Each entry is the label, a colon and a blank, then the script, which is why expected
        // texts start with "main: ".
        scripts.push_back(label + ": " + script);
        added_.notify_all();
    }
    // Waits until `count` scripts have been run.
    bool wait_scripts(std::size_t count) {
        // The predicate is checked under the lock before sleeping, so scripts that came earlier
        // count too. After 30 seconds without enough scripts the result is false, and the test
        // fails instead of hanging.
        std::unique_lock lock(mutex_);
        return added_.wait_for(lock, std::chrono::seconds(30), [&] { return scripts.size() >= count; });
    }
    // Tests read this directly, without the lock, so work on another thread has to be waited for
    // with wait_scripts first.
    std::vector<std::string> scripts;

  private:
    std::mutex mutex_;
    std::condition_variable added_;
};

constexpr std::string_view main_window[] = {"main"};
// The grant covers local pages in `main` only. A remote page asking for the same command is
// therefore refused.
constexpr AccessEntry local_main[] = {{OriginKind::Local, {}, main_window, {}, std::nullopt}};
// `plugin:test|none` is left out on purpose of this list, so a test can use it as a command that
// is refused even to a local page.
constexpr CommandGrants allowed[] = {
    {"plugin:test|big", local_main}, {"plugin:test|bytes", local_main}, {"plugin:test|echo", local_main}};
const AccessTable table(allowed, {}, {}, {}, false, {});

// A JSON object of exactly `size` bytes.
std::string json_object_of_size(std::size_t size) {
    // The fixed parts take 8 characters, 6 before the filler and 2 after, so a size of 20000 gives
    // 19992 letters. The size must be at least 8, since the subtraction is unsigned and would
    // wrap.
    return "{\"k\":\"" + std::string(size - 8, 'x') + "\"}";
}

// Joins a real router, handler and queue to the recording host. The router is built while the
// module registry is still empty and the key not yet generated; SetUp fills in both, so the router
// has to look at them when a call arrives rather than when it is built.
class IpcMessageHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto key = InvokeKey::generate();
        ASSERT_TRUE(key);
        key_ = *key;
        modules_.add(CommandModule{"test", [this](Call& call) {
                                       // Counted before the command is looked at, so the counter
                                       // shows that a call reached the module even if no branch
                                       // answers it.
                                       ++calls_;
                                       if (call.message.command == "big")
                                           call.reply(InvokeReply::json(big_));
                                       else if (call.message.command == "echo")
                                           call.reply(InvokeReply::json(std::to_string(call.message.payload.json.size())));
                                       else if (call.message.command == "bytes")
                                           call.reply(InvokeReply::bytes(std::vector<std::uint8_t>(2000, 7)));
                                       else
                                           return false;
                                       return true;
                                   }});
        // The module works on the same queue the handler parks replies in, so a fetch can find
        // what an earlier reply left there.
        modules_.add(channel_module(queue_));
    }

    // Success is callback 21 and failure is 22, so the number in a recorded script tells which way
    // a call ended. Headers and payload are pasted in unchanged, which lets a test pass broken
    // JSON.
    std::string message(std::string_view command, bool blocked, std::string headers = "{}",
                        std::string_view payload = "{}") const {
        return R"({"cmd":")" + std::string(command) + R"(","callback":21,"error":22,"payload":)" +
               std::string(payload) + R"(,"options":{"headers":)" + headers +
               R"(,"customProtocolIpcBlocked":)" + (blocked ? "true" : "false") +
               R"(},"__FENRA_INVOKE_KEY__":")" + std::string(key_.reveal_for_script()) + R"("})";
    }

    InvokeKey key_;
    RecordingHost host_;
    ChannelDataQueue queue_;
    ModuleRegistry modules_;
    Router router_{[this](std::string_view k) { return key_.matches(k); }, table, modules_, host_};
    IpcMessageHandler handler_{host_, router_, queue_};
    // Large enough for the reply to be parked when schemes work; the tests below rely on that.
    std::string big_ = json_object_of_size(20000);
    int calls_ = 0;
};

TEST_F(IpcMessageHandlerTest, AMessageWithoutPayloadGetsAConsoleErrorAndNoReply) {
    // The key `k` is not the generated one, yet the missing field is what gets reported, so the
    // message's shape is checked before its key.
    handler_.handle("main", "http://fenra.localhost/",
                    R"({"cmd":"plugin:test|big","callback":1,"error":2,"__FENRA_INVOKE_KEY__":"k"})");
    ASSERT_EQ(host_.scripts.size(), 1u);
    EXPECT_EQ(host_.scripts[0], "main: console.error(\"JSON error: missing field `payload`\")");
    EXPECT_EQ(calls_, 0);
}

TEST_F(IpcMessageHandlerTest, AMessageFromAWebviewThatIsGoneIsDroppedSilently) {
    handler_.handle("closed", "http://fenra.localhost/", message("plugin:test|big", false));
    // Broken text would earn a console error in a live view. Here even that is left out, as there
    // is no page to run it.
    handler_.handle("closed", "http://fenra.localhost/", "{");
    EXPECT_TRUE(host_.scripts.empty());
    EXPECT_EQ(calls_, 0);
}

TEST_F(IpcMessageHandlerTest, TheSourceUrlIsTheOrigin) {
    // The command is one a local page may call; only the source address differs, and the refusal
    // goes to the error callback, 22.
    handler_.handle("main", "https://music.orvendale.com/music/", message("plugin:test|big", false));
    ASSERT_EQ(host_.scripts.size(), 1u);
    EXPECT_EQ(
        host_.scripts[0],
        "main: window.__FENRA_INTERNALS__.runCallback(22, \"Command plugin:test|big not allowed by ACL\")");
}

TEST_F(IpcMessageHandlerTest, ALargeObjectReplyIsParkedAndFetchedWhenSchemesWork) {
    handler_.handle("main", "http://fenra.localhost/", message("plugin:test|big", false));
    ASSERT_EQ(host_.scripts.size(), 1u);
    // The script carries no data, only the callback 21 and the data id 0, the first id the queue
    // gives out.
    EXPECT_EQ(host_.scripts[0], "main: " + channel_fetch_script(21, 0));
    ASSERT_EQ(queue_.size(), 1u);

    // The page's fetch arrives by the IPC scheme with the data id the script named.
    IpcSchemeHandler scheme(host_, router_);
    SchemeRequest fetch;
    fetch.method = "POST";
    // In the path the command is percent-encoded: `%3A` is the colon and `%7C` the bar.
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
    // The response is expected before handle returns, so its count is checked on the next line
    // without waiting.
    scheme.handle(fetch, [&](SchemeResponse r) { responses.push_back(std::move(r)); });
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(*find_header(responses[0].headers, "Fenra-Response"), "ok");
    EXPECT_EQ(std::string(responses[0].body.begin(), responses[0].body.end()), big_);
    // Fetching takes the entry out of the queue, so parked data is handed over once.
    EXPECT_EQ(queue_.size(), 0u);
}

TEST_F(IpcMessageHandlerTest, ALargeObjectReplyIsOneJsonParseScriptWhenSchemesAreBlocked) {
    // With the flag set the page cannot fetch by scheme, so the whole reply must travel inside the
    // script and nothing may stay in the queue.
    handler_.handle("main", "http://fenra.localhost/", message("plugin:test|big", true));
    ASSERT_EQ(host_.scripts.size(), 1u);
    EXPECT_EQ(host_.scripts[0],
              "main: window.__FENRA_INTERNALS__.runCallback(21, JSON.parse('" + big_ + "'))");
    EXPECT_EQ(queue_.size(), 0u);
}

TEST_F(IpcMessageHandlerTest, TheFetchCommandByMessageAnswersInPlace) {
    // The data is parked under the same label and origin the message then comes from. The access
    // table has no entry for the fetch command or for this remote origin, yet the fetch is
    // answered.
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

TEST_F(IpcMessageHandlerTest, LargeRawRepliesAreParkedOrWrittenAsNumbersByTheFlag) {
    handler_.handle("main", "http://fenra.localhost/", message("plugin:test|bytes", false));
    // Both calls give the same 2000 bytes; only the flag differs. The first reply is parked under
    // id 0 and the second is written out as a list of numbers.
    handler_.handle("main", "http://fenra.localhost/", message("plugin:test|bytes", true));
    ASSERT_EQ(host_.scripts.size(), 2u);
    EXPECT_EQ(host_.scripts[0], "main: " + channel_fetch_script(21, 0));
    EXPECT_EQ(host_.scripts[1], "main: window.__FENRA_INTERNALS__.runCallback(21, " +
                                    json_byte_array(std::vector<std::uint8_t>(2000, 7)) + ")");
}

TEST_F(IpcMessageHandlerTest, AWrongKeyGetsNoScriptAtAll) {
    std::string text = message("plugin:test|big", false);
    // The replacement has the key's own length, so the message keeps its size and stays valid
    // JSON, and the key is the only thing wrong with it.
    text.replace(text.find(key_.reveal_for_script()), InvokeKey::length, std::string(InvokeKey::length, '!'));
    ::testing::internal::CaptureStderr();
    handler_.handle("main", "http://fenra.localhost/", text);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(host_.scripts.empty());
    EXPECT_EQ(calls_, 0);
    EXPECT_FALSE(err.empty());
}

// The invoke key, the origin and the access table are judged before the payload is read: a dropped or
// refused call's payload is never parsed, at any size (the large ones on the handler's thread).
TEST_F(IpcMessageHandlerTest, TheKeyOriginAndAccessTableAreJudgedBeforeThePayload) {
    // The payload is broken so that reading it leaves a visible trace. If a refused case reported
    // this fault, its payload would have been parsed too early; the granted case shows that the
    // fault does appear once the payload is read.
    const std::string bad_payload = "{\"a\":tru}";
    const std::string fault = "main: console.error(\"JSON error: Problem while parsing an atom starting with the letter 't'\")";
    struct Case {
        const char* name;
        std::string_view command;
        std::string_view source;
        bool wrong_key;
        std::string outcome; // the one script, or "(none)"
    };
    const Case cases[] = {
        {"wrong key", "plugin:test|echo", "http://fenra.localhost/", true, "(none)"},
        {"remote page", "plugin:test|echo", "https://music.orvendale.com/music/", false,
         "main: window.__FENRA_INTERNALS__.runCallback(22, \"Command plugin:test|echo not allowed by ACL\")"},
        {"not granted", "plugin:test|none", "http://fenra.localhost/", false,
         "main: window.__FENRA_INTERNALS__.runCallback(22, \"Command plugin:test|none not allowed by ACL\")"},
        {"granted", "plugin:test|echo", "http://fenra.localhost/", false, fault},
    };
    // Grows by one per case, for the follow-up call alone: even the granted case never reaches the
    // module, because its payload fails to parse.
    int granted = 0;
    for (std::size_t padding : {std::size_t{0}, ipc_parse_off_main}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (padding ? ", large" : ""));
            host_.scripts.clear();
            // Blanks inside the array push the text past the threshold for the other thread
            // without changing what the payload means.
            std::string text = message(c.command, false, "{}", "[" + std::string(padding, ' ') + bad_payload + "]");
            if (c.wrong_key)
                text.replace(text.find(key_.reveal_for_script()), InvokeKey::length, std::string(InvokeKey::length, '!'));
            ::testing::internal::CaptureStderr();
            handler_.handle("main", std::string(c.source), text);
            // A granted call of the same size after it: its reply comes after the case's outcome.
            handler_.handle("main", "http://fenra.localhost/",
                            message("plugin:test|echo", false, "{}", "[" + std::string(padding, ' ') + "1]"));
            // The follow-up call always gives one script, and a case with an outcome of its own
            // adds another before it. Waiting for the follow-up also proves that a silent case had
            // its turn.
            const std::size_t expected = c.outcome == "(none)" ? 1 : 2;
            ASSERT_TRUE(host_.wait_scripts(expected));
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(err.empty(), !c.wrong_key);
            EXPECT_EQ(host_.scripts.size(), expected);
            EXPECT_EQ(expected == 1 ? "(none)" : host_.scripts[0], c.outcome);
            // With its blanks removed the follow-up payload is `[1]`, 3 characters long, whatever
            // the padding, so the echo answers 3.
            EXPECT_EQ(host_.scripts.back(), "main: window.__FENRA_INTERNALS__.runCallback(21, 3)");
            EXPECT_EQ(calls_, ++granted) << "only the granted calls after each case reached the module";
        }
    }
}

// A large message is read on the handler's own thread and routed once it is read.
TEST_F(IpcMessageHandlerTest, ALargeMessageIsReadOffTheCallingThread) {
    // The filler alone reaches the threshold. The payload has no blanks to lose, so the echoed
    // length equals the size of this string: the filler plus 11 characters.
    const std::string payload = "{\"text\":\"" + std::string(ipc_parse_off_main, 'x') + "\"}";
    handler_.handle("main", "http://fenra.localhost/", message("plugin:test|echo", false, "{}", payload));
    ASSERT_TRUE(host_.wait_scripts(1));
    EXPECT_EQ(host_.scripts[0], "main: window.__FENRA_INTERNALS__.runCallback(21, " + std::to_string(payload.size()) + ")");
    EXPECT_EQ(calls_, 1);
}

// A message longer than a call may send, or cut on its way for that, gets the limit's text and no reply;
// one of exactly the limit is taken.
TEST_F(IpcMessageHandlerTest, AMessageOverTheLimitGetsTheLimitsText) {
    const std::string dropped =
        "main: console.error(" + json_string("IPC message dropped: " + std::string(body_too_large_text)) + ")";
    const std::string head = message("plugin:test|echo", false, "{}", "\"\"");
    // The searched text is 11 characters long and ends with the payload's opening quote, so this
    // position lies between the two quotes, where filler can go without breaking the JSON.
    const std::size_t quote = head.find("\"payload\":\"") + 11;
    std::string at_limit = head;
    // Adding the limit minus the current length makes the message exactly as long as the limit;
    // one more letter, inserted below, puts it just over.
    at_limit.insert(quote, max_call_body - head.size(), 'x');
    ASSERT_EQ(at_limit.size(), max_call_body);

    // An empty optional stands for a message that was cut on its way, so there is no text to read
    // and only the notice can be given.
    handler_.handle("main", "http://fenra.localhost/", std::nullopt);
    std::string over = at_limit;
    over.insert(quote, 1, 'x');
    handler_.handle("main", "http://fenra.localhost/", std::move(over));
    ASSERT_TRUE(host_.wait_scripts(2));
    EXPECT_EQ(host_.scripts[0], dropped);
    EXPECT_EQ(host_.scripts[1], dropped);
    EXPECT_EQ(calls_, 0);

    handler_.handle("main", "http://fenra.localhost/", std::move(at_limit));
    ASSERT_TRUE(host_.wait_scripts(3));
    // The payload is the inserted letters plus its two quotes, hence the 2 added to the filler's
    // length.
    EXPECT_EQ(host_.scripts[2], "main: window.__FENRA_INTERNALS__.runCallback(21, " +
                                    std::to_string(max_call_body - head.size() + 2) + ")");
}

// A large message is read off the main thread, in two steps: its fields, then (once admitted) its payload.
// A document that goes meanwhile takes its call with it; the call would otherwise be taken, and answered,
// as the next document's.
TEST(IpcMessageHandlerDocuments, ACallWhoseDocumentWentWhileItWasReadIsDropped) {
    struct Case {
        const char* name;
        int goes_after; // steps run before the document goes: 0 before the fields, 1 before the payload, 2 never
        bool routed;
    };
    const Case cases[] = {
        {"the document stays", 2, true},
        {"it goes while the fields are read", 0, false},
        {"it goes while the payload is read", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = InvokeKey::generate();
        ASSERT_TRUE(key);
        // This host holds posted work until the test runs it, so the document can be changed at an
        // exact point between the steps. Each case gets its own host, queue and router, so counts
        // start at zero.
        testing::QueuedHost host;
        ChannelDataQueue queue;
        ModuleRegistry modules;
        int calls = 0;
        modules.add(CommandModule{"test", [&](Call& call) {
                                      ++calls;
                                      call.reply(InvokeReply::json("true"));
                                      return true;
                                  }});
        Router router{[&](std::string_view k) { return key->matches(k); }, table, modules, host};
        IpcMessageHandler handler{host, router, queue};
        handler.handle("main", "http://fenra.localhost/",
                       R"({"cmd":"plugin:test|echo","callback":21,"error":22,"payload":")" +
                           std::string(ipc_parse_off_main, 'x') + R"(","__FENRA_INVOKE_KEY__":")" +
                           std::string(key->reveal_for_script()) + "\"}");
        for (int step = 0; step < 2; ++step) {
            // The change comes before the step of that number is run. With 2 it never matches, as
            // the steps are 0 and 1, so the document stays.
            if (step == c.goes_after)
                host.next_document();
            // When the document goes before step 0, the call is dropped there, so no second step
            // is asked for. In the other cases both steps must exist.
            if (step == 0 || c.goes_after != 0) {
                ASSERT_TRUE(host.run_posted()) << "step " << step;
            }
        }
        EXPECT_EQ(calls, c.routed ? 1 : 0);
        // A dropped call leaves no script at all, not even through its error callback, since
        // callback ids 21 and 22 could mean something else in the new document.
        EXPECT_EQ(host.recorded_scripts(),
                  c.routed ? std::vector<std::string>{"main: window.__FENRA_INTERNALS__.runCallback(21, true)"}
                           : std::vector<std::string>{});
    }
}

} // namespace
} // namespace orv
