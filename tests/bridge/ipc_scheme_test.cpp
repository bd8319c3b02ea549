#include "bridge/shell_builder.h"
#include "bridge/ipc_scheme.h"
#include "queued_host.h"
#include "support/call_limits.h"

#include <gtest/gtest.h>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <simdjson.h>
#include <string>
#include <thread>
#include <vector>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The length comes from the view, so a plain string literal ends at its first zero byte. Bodies
// that contain zeros are therefore written as Bytes lists in the tests.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& body) {
    return std::string(body.begin(), body.end());
}

// Returns a marker for a missing header, so a test can check absence and value with the same
// comparison, and a header that is present but empty still differs from one that is not there.
std::string header(const SchemeResponse& response, std::string_view name) {
    const std::string* value = find_header(response.headers, name);
    return value ? *value : "(absent)";
}

void expect_cors(const SchemeResponse& response, const std::string& what) {
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*") << what;
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Fenra-Response") << what;
}

// A well-formed POST of "plugin:test|echo" with a JSON body; tests change what they examine.
SchemeRequest valid_request(std::string key = "0123456789abcdefghij") {
    // In the URL, %3A is the colon and %7C the bar of the command name. The default key is just
    // text: parsing does not compare it with anything, while tests that need a routed call pass
    // the fixture's key().
    SchemeRequest request;
    request.method = "POST";
    request.url = "ipc://localhost/plugin%3Atest%7Cecho";
    request.webview_label = "main";
    // These five headers are what the parsing tests count on. Adding one here changes the total
    // that ReadsTheCommandHeadersOriginAndJsonPayload expects.
    request.headers = {{"Content-Type", "application/json"},
                       {"Fenra-Invoke-Key", std::move(key)},
                       {"Origin", "http://fenra.localhost"},
                       {"Fenra-Callback", "11"},
                       {"Fenra-Error", "12"}};
    request.body = bytes(R"({"value":1})");
    return request;
}

// Removes each header with exactly this name, then appends the new value, so the name occurs once
// at most and moves to the end of the list. An empty optional leaves the header out, whereas an
// empty string leaves it present with no value. The name comparison here is case-sensitive, so use
// the spelling from valid_request.
void set_header(SchemeRequest& request, std::string_view name, std::optional<std::string> value) {
    std::erase_if(request.headers, [&](const HttpHeader& h) { return h.name == name; });
    if (value)
        request.headers.push_back({std::string(name), *value});
}

// A request that parses gives "(parsed)", so a fault that goes unnoticed shows up as a plain text
// mismatch rather than as access to an error that does not exist.
std::string parse_error(const SchemeRequest& request) {
    auto message = parse_ipc_request(request);
    return message ? std::string("(parsed)") : message.error().message;
}

// A case with two changes pins the order of the checks: it breaks two things and expects the text
// of the earlier one. Without the key and the origin, for example, the missing key must be
// reported. Together these cases fix the order as content type, key, origin, callback, error.
TEST(IpcRequestParsing, ReportsTheFirstFaultInTheFixedOrder) {
    struct Change {
        const char* header;
        std::optional<std::string> value;
    };
    struct Case {
        const char* what;
        std::vector<Change> changes;
        const char* text;
    };
    // Passed to set_header, this removes the header. The "empty callback" case uses "" instead and
    // expects the numeric fault, not the missing one.
    const std::optional<std::string> absent;
    // The callback 4294967296 is 2 to the power of 32, one more than a 32-bit id can hold. A
    // control character gives the "must be a string" fault even in a numeric header, so that check
    // precedes the number check: "1\x02" fails the first and "12a" the second.
    const Case cases[] = {
        {"content type comes before the missing key",
         {{"Fenra-Invoke-Key", absent}, {"Content-Type", "not a media type"}},
         "unknown content type"},
        {"content type without a subtype", {{"Content-Type", "application/"}}, "unknown content type"},
        {"missing key",
         {{"Fenra-Invoke-Key", absent}, {"Origin", absent}},
         "missing Fenra-Invoke-Key header"},
        {"key with a control character",
         {{"Fenra-Invoke-Key", "ab\x01"}},
         "Fenra invoke key header value must be a string"},
        {"key with a non-ASCII byte",
         {{"Fenra-Invoke-Key", "ab\xC3\xA9"}},
         "Fenra invoke key header value must be a string"},
        {"missing origin", {{"Origin", absent}, {"Fenra-Callback", absent}}, "missing Origin header"},
        {"origin with a control character",
         {{"Origin", "http://a\x7F"}},
         "Origin header value must be a string"},
        {"origin that is not a URL", {{"Origin", "null"}}, "Origin header is not a valid URL"},
        {"missing callback",
         {{"Fenra-Callback", absent}, {"Fenra-Error", absent}},
         "missing Fenra-Callback header"},
        {"callback with a control character",
         {{"Fenra-Callback", "1\x02"}},
         "Fenra callback header value must be a string"},
        {"callback one above the largest",
         {{"Fenra-Callback", "4294967296"}},
         "Fenra callback header value must be a numeric string"},
        {"callback with a minus sign",
         {{"Fenra-Callback", "-1"}},
         "Fenra callback header value must be a numeric string"},
        {"empty callback", {{"Fenra-Callback", ""}}, "Fenra callback header value must be a numeric string"},
        {"callback of a lone plus",
         {{"Fenra-Callback", "+"}},
         "Fenra callback header value must be a numeric string"},
        {"callback with a space",
         {{"Fenra-Callback", " 7"}},
         "Fenra callback header value must be a numeric string"},
        {"missing error", {{"Fenra-Error", absent}}, "missing Fenra-Error header"},
        {"error with a control character",
         {{"Fenra-Error", "\x1B"}},
         "Fenra error header value must be a string"},
        {"error not numeric", {{"Fenra-Error", "12a"}}, "Fenra error header value must be a numeric string"},
        {"text body", {{"Content-Type", "text/plain"}}, "content type text/plain is not implemented"},
        {"form body",
         {{"Content-Type", "multipart/form-data; boundary=x"}},
         "content type multipart/form-data; boundary=x is not implemented"},
    };
    for (const Case& c : cases) {
        // A fresh request for each case keeps the changes of one from leaking into the next.
        SchemeRequest request = valid_request();
        for (const Change& change : c.changes)
            set_header(request, change.header, change.value);
        EXPECT_EQ(parse_error(request), c.text) << c.what;
    }
}

TEST(IpcRequestParsing, ReadsIdsWithAnOptionalPlusUpToTheLargest32BitValue) {
    struct Case {
        const char* callback;
        const char* error;
        CallbackId callback_id;
        CallbackId error_id;
    };
    // The plus sign is on the callback in the first row and on the error in the second, so both
    // headers are shown to accept it. 4294967295 is the largest accepted value, and leading zeros
    // are allowed.
    const Case cases[] = {
        {"+7", "0", 7, 0},
        {"4294967295", "+4294967295", 4294967295u, 4294967295u},
        {"007", "1", 7, 1},
    };
    for (const Case& c : cases) {
        SchemeRequest request = valid_request();
        set_header(request, "Fenra-Callback", c.callback);
        set_header(request, "Fenra-Error", c.error);
        auto message = parse_ipc_request(request);
        // The streamed text is evaluated just when the assertion fails, so error() is not called
        // on a message that parsed.
        ASSERT_TRUE(message) << c.callback << ": " << message.error().message;
        EXPECT_EQ(message->callback, c.callback_id) << c.callback;
        EXPECT_EQ(message->error, c.error_id) << c.error;
    }
}

TEST(IpcRequestParsing, ReadsTheCommandHeadersOriginAndJsonPayload) {
    SchemeRequest request = valid_request("key");
    // This sixth header has no meaning to the parser. It must still reach the message, and the
    // lookup below finds it as "x-extra", which shows that message->header ignores case.
    request.headers.push_back({"X-Extra", "1"});
    auto message = parse_ipc_request(request);
    ASSERT_TRUE(message) << message.error().message;
    EXPECT_EQ(message->command, "plugin:test|echo");
    EXPECT_EQ(message->invoke_key, "key");
    EXPECT_EQ(message->origin.href(), "http://fenra.localhost/");
    EXPECT_EQ(message->callback, 11u);
    EXPECT_EQ(message->error, 12u);
    EXPECT_FALSE(message->payload.is_raw());
    EXPECT_EQ(message->payload.json, R"({"value":1})");
    EXPECT_EQ(message->headers.size(), 6u) << "the message carries every request header";
    ASSERT_TRUE(message->header("x-extra"));
    EXPECT_EQ(*message->header("x-extra"), "1");
}

TEST(IpcRequestParsing, DecodesTheCommandFromThePath) {
    struct Case {
        const char* url;
        const char* command;
    };
    // The command is the path without its leading slash, percent-decoded; the query and fragment
    // are dropped. An encoded slash decodes to a plain one, and an empty path gives an empty
    // command, not a fault. Bytes that are not valid UTF-8 become U+FFFD: %FF gives one, and the
    // cut-off sequence %E2%82 also gives one, not two. The expected strings are split before "b"
    // because it would otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {"ipc://localhost/plugin%3Aapp%7Cversion", "plugin:app|version"},
        {"ipc://localhost/plugin:app|version?x=1#f", "plugin:app|version"},
        {"ipc://localhost/", ""},
        {"ipc://localhost/caf%C3%A9", "caf\xC3\xA9"},
        {"ipc://localhost/a%FFb", "a\xEF\xBF\xBD"
                                  "b"},
        {"ipc://localhost/a%E2%82b", "a\xEF\xBF\xBD"
                                     "b"},
        {"ipc://localhost/x%2Fy", "x/y"},
    };
    for (const Case& c : cases) {
        SchemeRequest request = valid_request();
        request.url = c.url;
        auto message = parse_ipc_request(request);
        ASSERT_TRUE(message) << c.url;
        EXPECT_EQ(message->command, c.command) << c.url;
    }
}

TEST(IpcRequestParsing, PicksThePayloadKindFromTheContentType) {
    struct Case {
        const char* what;
        std::optional<std::string> content_type;
        Bytes body;
        bool raw;
        std::string json;
    };
    // Includes a zero, a newline and bytes above 127, which would be lost or changed if the body
    // were handled as text.
    const Bytes binary{0, 1, 2, 255, 128, 10};
    // An empty JSON body is read as "{}", while an empty raw body stays empty. A content type that
    // is absent or holds a control character selects raw bytes, unlike the readable but malformed
    // "not a media type" above, which is a fault.
    const Case cases[] = {
        {"empty JSON body", "application/json", {}, false, "{}"},
        {"JSON with a charset", "application/json; charset=utf-8", bytes("[1,2]"), false, "[1,2]"},
        {"JSON in upper case", "Application/JSON", bytes("null"), false, "null"},
        {"bytes", "application/octet-stream", binary, true, ""},
        {"empty bytes", "application/octet-stream", {}, true, ""},
        {"no content type", std::nullopt, binary, true, ""},
        {"a content type that is not visible ASCII", "application/json\x01", binary, true, ""},
    };
    for (const Case& c : cases) {
        SchemeRequest request = valid_request();
        set_header(request, "Content-Type", c.content_type);
        request.body = c.body;
        auto message = parse_ipc_request(request);
        ASSERT_TRUE(message) << c.what << ": " << message.error().message;
        EXPECT_EQ(message->payload.is_raw(), c.raw) << c.what;
        if (c.raw)
            EXPECT_EQ(message->payload.raw, c.body) << c.what;
        else
            EXPECT_EQ(message->payload.json, c.json) << c.what;
    }
}

TEST(IpcRequestParsing, AJsonFaultIsTheReadersDescription) {
    // These bodies cover a cut-off object, a missing value, a trailing comma, an incomplete
    // literal and a string that is not valid UTF-8.
    for (const char* body : {"{", "{\"a\":}", "[1,]", "nul", "\"\xFF\""}) {
        SchemeRequest request = valid_request();
        request.body = bytes(body);
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        // The expected text comes from parsing the same body with simdjson here, so the test does
        // not depend on the wording of its messages. The padded copy is needed because the parser
        // may read past the end of its input.
        auto fault = parser.parse(simdjson::padded_string(std::string_view(body))).get(root);
        ASSERT_NE(fault, simdjson::SUCCESS) << body;
        EXPECT_EQ(parse_error(request), simdjson::error_message(fault)) << body;
    }
}

// Stands for the native host; this handler needs only its web view list.
class OneWebviewHost final : public BridgeHost {
  public:
    // Any label other than "main" counts as a web view that is gone; the tests use "closed" for
    // that.
    bool has_webview(const std::string& label) const override { return label == "main"; }
    std::optional<std::string> window_label(const std::string&) const override { return "main"; }
    void run_script(const std::string&, std::string) override {}
};

constexpr std::string_view main_window[] = {"main"};
constexpr AccessEntry local_main[] = {{OriginKind::Local, {}, main_window, {}, std::nullopt}};
// The command "plugin:test|none" is left out on purpose of this list, so tests can use it for a
// call that the table refuses.
constexpr CommandGrants allowed[] = {
    {"plugin:test|bytes", local_main}, {"plugin:test|echo", local_main}, {"plugin:test|later", local_main}};
const AccessTable table(allowed, {}, {}, {}, false, {});

// Members are constructed in the order declared and destroyed in reverse, so the key, host and
// modules must stay above the router, and the router above the handler that uses it.
class IpcSchemeHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto key = InvokeKey::generate();
        ASSERT_TRUE(key);
        key_ = *key;
        // The module is added after the router has been constructed, yet routed calls must reach
        // it, so the router has to see the registry's later contents.
        modules_.add(CommandModule{"test", [this](Call& call) {
                                       // The module compares the bare name, without the
                                       // "plugin:test|" in front. It returns true for a command it
                                       // takes, even for "later", which has not replied yet and
                                       // only keeps the responder; false means the command is
                                       // unknown to it.
                                       if (call.message.command == "echo")
                                           call.reply(InvokeReply::json(call.message.payload.json));
                                       else if (call.message.command == "bytes")
                                           call.reply(InvokeReply::bytes(call.message.payload.raw));
                                       else if (call.message.command == "later")
                                           pending_ = call.reply;
                                       else
                                           return false;
                                       return true;
                                   }});
    }

    // The callback writes to a local vector, so use this just for requests that are answered
    // before handle returns, or never. Tests with later answers call handler_.handle directly and
    // keep the vector alive themselves.
    std::vector<SchemeResponse> handle(SchemeRequest request) {
        std::vector<SchemeResponse> responses;
        handler_.handle(std::move(request), [&](SchemeResponse r) { responses.push_back(std::move(r)); });
        return responses;
    }

    std::string key() const { return std::string(key_.reveal_for_script()); }

    InvokeKey key_;
    OneWebviewHost host_;
    ModuleRegistry modules_;
    // The lambda reads key_ when a call is checked, not when the router is built. That matters
    // because SetUp assigns the generated key after construction.
    Router router_{[this](std::string_view k) { return key_.matches(k); }, table, modules_, host_};
    IpcSchemeHandler handler_{host_, router_};
    // Filled by the "later" command, so a test can reply after the handler has returned.
    Responder pending_;
};

TEST_F(IpcSchemeHandlerTest, AnswersThePreflightOfAnyOrigin) {
    // This request has no invoke key, a foreign origin and a label the host does not know. A
    // browser sends a preflight without the custom headers themselves, so it has to be answered
    // without them.
    SchemeRequest request;
    request.method = "OPTIONS";
    request.url = "ipc://localhost/plugin%3Atest%7Cecho";
    request.webview_label = "gone";
    request.headers = {{"Origin", "https://music.orvendale.com"}};
    auto responses = handle(request);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 200);
    EXPECT_EQ(header(responses[0], "Access-Control-Allow-Headers"), "*");
    expect_cors(responses[0], "preflight");
    EXPECT_TRUE(responses[0].body.empty());
}

TEST_F(IpcSchemeHandlerTest, RefusesOtherMethodsWith405) {
    // The rest of the request is valid, so the method alone causes the refusal. The lower-case
    // "post" shows that methods are compared with case.
    for (const char* method : {"GET", "PUT", "DELETE", "HEAD", "post"}) {
        SchemeRequest request = valid_request(key());
        request.method = method;
        auto responses = handle(request);
        ASSERT_EQ(responses.size(), 1u) << method;
        EXPECT_EQ(responses[0].status, 405) << method;
        EXPECT_EQ(header(responses[0], "Content-Type"), "text/plain") << method;
        EXPECT_EQ(text_of(responses[0].body), "only POST and OPTIONS are allowed") << method;
        expect_cors(responses[0], method);
    }
}

TEST_F(IpcSchemeHandlerTest, AnswersRequestFaultsWith500AndThePlainText) {
    SchemeRequest gone = valid_request(key());
    gone.webview_label = "closed";
    auto responses = handle(gone);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 500);
    EXPECT_EQ(text_of(responses[0].body), "failed to acquire webview reference");
    expect_cors(responses[0], "gone");

    SchemeRequest text = valid_request(key());
    set_header(text, "Content-Type", "text/plain");
    responses = handle(text);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 500);
    EXPECT_EQ(header(responses[0], "Content-Type"), "text/plain");
    // The missing Fenra-Response header separates a fault in the request from a command's own
    // error, which carries the value "error".
    EXPECT_EQ(header(responses[0], "Fenra-Response"), "(absent)");
    EXPECT_EQ(text_of(responses[0].body), "content type text/plain is not implemented");
    expect_cors(responses[0], "text");
}

TEST_F(IpcSchemeHandlerTest, RoutesACallAndAnswersWithItsReply) {
    auto responses = handle(valid_request(key()));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 200);
    EXPECT_EQ(header(responses[0], "Fenra-Response"), "ok");
    EXPECT_EQ(header(responses[0], "Content-Type"), "application/json");
    EXPECT_EQ(text_of(responses[0].body), R"({"value":1})");
    expect_cors(responses[0], "ok");

    SchemeRequest raw = valid_request(key());
    raw.url = "ipc://localhost/plugin%3Atest%7Cbytes";
    set_header(raw, "Content-Type", "application/octet-stream");
    raw.body = Bytes{0, 200, 13};
    responses = handle(raw);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(header(responses[0], "Content-Type"), "application/octet-stream");
    // The extra parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(responses[0].body, (Bytes{0, 200, 13}));

    // A refusal by the access table is an answer to the call, so it carries Fenra-Response "error"
    // and its text is a quoted JSON string, not plain text.
    SchemeRequest refused = valid_request(key());
    refused.url = "ipc://localhost/plugin%3Atest%7Cnone";
    responses = handle(refused);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(header(responses[0], "Fenra-Response"), "error");
    EXPECT_EQ(text_of(responses[0].body), "\"Command plugin:test|none not allowed by ACL\"");
}

TEST_F(IpcSchemeHandlerTest, AReplyMayCompleteTheRequestLaterFromAnotherThread) {
    SchemeRequest request = valid_request(key());
    request.url = "ipc://localhost/plugin%3Atest%7Clater";
    std::vector<SchemeResponse> responses;
    std::mutex mutex;
    handler_.handle(request, [&](SchemeResponse r) {
        std::lock_guard lock(mutex);
        responses.push_back(std::move(r));
    });
    EXPECT_TRUE(responses.empty()) << "the handler returns before the command replies";
    // The worker gets its own copy of the responder. Joining it before the checks makes its write
    // visible here, so responses can be read without the lock.
    std::thread worker([pending = pending_] { pending(InvokeReply::json("\"done\"")); });
    worker.join();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(text_of(responses[0].body), "\"done\"");
}

TEST_F(IpcSchemeHandlerTest, AWrongKeyLeavesTheRequestUnanswered) {
    ::testing::internal::CaptureStderr();
    // A call with the wrong key gets no response at all, not even an error; the one trace of it is
    // the text on stderr, which is why that is captured around this call.
    auto responses = handle(valid_request("not-the-process-key!"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(responses.empty());
    EXPECT_FALSE(err.empty());
}

// The body is looked at last: a call the key check drops or the access table refuses gets that outcome
// whatever its body holds, and only a call that passes both has its body read as its payload.
TEST_F(IpcSchemeHandlerTest, TheKeyAndTheAccessTableComeBeforeTheBodyIsRead) {
    struct Case {
        const char* name;
        std::string key;
        std::string command;
        std::string outcome; // the answer's body; "(none)" for no answer
    };
    // All three cases send this same broken body, so the differing outcomes can come only from the
    // key and the command.
    const std::string bad_json = "{\"a\":";
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const std::string fault = simdjson::error_message(parser.parse(simdjson::padded_string(bad_json)).get(root));
    const Case cases[] = {
        {"wrong key", "not-the-process-key!", "plugin%3Atest%7Cecho", "(none)"},
        {"not granted", key(), "plugin%3Atest%7Cnone", "\"Command plugin:test|none not allowed by ACL\""},
        {"granted", key(), "plugin%3Atest%7Cecho", fault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeRequest request = valid_request(c.key);
        request.url = "ipc://localhost/" + c.command;
        request.body = bytes(bad_json);
        ::testing::internal::CaptureStderr();
        auto responses = handle(request);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(responses.empty() ? "(none)" : text_of(responses[0].body), c.outcome);
    }
}

// A body over the limit is answered with the limit's text before anything else is read, the key included.
TEST_F(IpcSchemeHandlerTest, ABodyOverTheLimitGetsTheLimitsText) {
    // The wrong key is the telling case: if the key were checked first, the call would be dropped
    // and responses would be empty.
    for (const std::string& key_text : {key(), std::string("not-the-process-key!")}) {
        SchemeRequest request = valid_request(key_text);
        set_header(request, "Content-Type", "application/octet-stream");
        request.body.assign(max_call_body + 1, 7);
        auto responses = handle(std::move(request));
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].status, 500);
        EXPECT_EQ(header(responses[0], "Content-Type"), "text/plain");
        EXPECT_EQ(text_of(responses[0].body), body_too_large_text);
        expect_cors(responses[0], "too large");
    }
    // At the limit, the call is routed.
    SchemeRequest request = valid_request(key());
    request.url = "ipc://localhost/plugin%3Atest%7Cbytes";
    set_header(request, "Content-Type", "application/octet-stream");
    // The limit is inclusive: exactly max_call_body bytes pass, and one more is refused above.
    request.body.assign(max_call_body, 7);
    auto responses = handle(std::move(request));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(header(responses[0], "Fenra-Response"), "ok");
    EXPECT_EQ(responses[0].body.size(), max_call_body);
}

// A large JSON body is read on the handler's own thread; the call is routed once it is read, and a fault
// is answered as on the main thread.
TEST_F(IpcSchemeHandlerTest, ALargeJsonBodyIsReadOffTheCallingThread) {
    // Spaces are legal inside a JSON array, so they make the body large while it stays valid. It
    // is ipc_parse_off_main + 3 bytes long, and the faulty case, which lacks the closing bracket,
    // is still 2 bytes over the threshold.
    std::string large = "[" + std::string(ipc_parse_off_main, ' ') + "1]";
    struct Case {
        const char* name;
        std::string body;
        std::string outcome;
    };
    const Case cases[] = {
        {"valid", large, large},
        {"a fault", large.substr(0, large.size() - 1), "(a fault)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeRequest request = valid_request(key());
        request.body = bytes(c.body);
        std::mutex mutex;
        std::condition_variable answered;
        std::vector<SchemeResponse> responses;
        handler_.handle(std::move(request), [&](SchemeResponse r) {
            std::lock_guard lock(mutex);
            responses.push_back(std::move(r));
            // Notifying under the lock keeps the waiting test from seeing the answer, leaving the
            // loop body and destroying the condition variable before this call has finished.
            answered.notify_all();
        });
        std::unique_lock lock(mutex);
        // The predicate covers an answer that arrives before the wait begins. The lock stays held
        // for the checks that follow, and the time limit turns a lost answer into a failure
        // instead of a hang.
        ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(30), [&] { return !responses.empty(); }));
        if (c.outcome == "(a fault)") {
            EXPECT_EQ(responses[0].status, 500);
            EXPECT_EQ(header(responses[0], "Fenra-Response"), "(absent)");
        } else {
            EXPECT_EQ(header(responses[0], "Fenra-Response"), "ok");
            // Comparing inside EXPECT_TRUE keeps a failure from printing both large bodies. The
            // match includes the padding spaces, so the payload is the original text, not a
            // rewritten form of it.
            EXPECT_TRUE(text_of(responses[0].body) == c.outcome);
        }
    }
}

// A large body is read off the main thread; a document that goes meanwhile has its call answered with the
// text for that, not routed as the next document's.
TEST_F(IpcSchemeHandlerTest, ACallWhoseDocumentWentWhileItsBodyWasReadIsNotRouted) {
    // The run in which the document stays is the control: the same call is then routed, so the
    // refusal in the other run comes from the document change alone.
    for (const bool goes : {false, true}) {
        SCOPED_TRACE(goes ? "the document goes" : "the document stays");
        // The fixture's router and handler are bound to host_, so this test builds its own pair
        // around a host whose posted work it runs itself.
        testing::QueuedHost host;
        Router router{[this](std::string_view k) { return key_.matches(k); }, table, modules_, host};
        IpcSchemeHandler handler{host, router};
        SchemeRequest request = valid_request(key());
        request.body = bytes("[" + std::string(ipc_parse_off_main, ' ') + "1]");
        std::vector<SchemeResponse> responses;
        handler.handle(std::move(request), [&](SchemeResponse r) { responses.push_back(std::move(r)); });
        // The order matters: the document must change after handle has accepted the call and
        // before run_posted lets it continue.
        if (goes)
            host.next_document();
        ASSERT_TRUE(host.run_posted());
        ASSERT_EQ(responses.size(), 1u);
        if (goes) {
            EXPECT_EQ(responses[0].status, 500);
            EXPECT_EQ(text_of(responses[0].body), calling_document_gone_text);
        } else {
            EXPECT_EQ(header(responses[0], "Fenra-Response"), "ok");
        }
    }
}

} // namespace
} // namespace orv
