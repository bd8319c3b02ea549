/*
 * Checks how a command's reply travels back to the page, either as a scheme response or as a
 * script run in the web view. The script tests compare exact text on both sides of each size
 * limit. Small values are written straight into the script; larger ones can be parked in a queue,
 * from which the script fetches them by id. The responder tests check that only the first reply
 * counts among all copies of a responder, whichever thread it comes from.
 */
#include "bridge/reply.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string header(const SchemeResponse& response, std::string_view name) {
    const std::string* value = find_header(response.headers, name);
    return value ? *value : "(absent)";
}

// A JSON object of exactly `size` bytes: {"k":"xxx..."}.
std::string json_object_of_size(std::size_t size) {
    // The fixed text takes 8 bytes, 6 before the filler and 2 after it, so size 8191 gives 8183
    // letters. A size below 8 would wrap around, since the subtraction is unsigned.
    return "{\"k\":\"" + std::string(size - 8, 'x') + "\"}";
}

// Stands for the native host: it records the scripts it is asked to run.
class RecordingHost final : public BridgeHost {
  public:
    bool has_webview(const std::string& label) const override { return label == "main"; }
    std::optional<std::string> window_label(const std::string&) const override { return "main"; }
    void run_script(const std::string& label, std::string script) override {
        // Scripts may arrive from a worker thread, as in the last test, so adding to the list
        // takes the lock.
        std::lock_guard lock(mutex);
        scripts.emplace_back(label, std::move(script));
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> scripts;
};

TEST(SchemeReply, AnswersEachReplyKindWithItsHeadersAndBody) {
    struct Case {
        const char* what;
        InvokeReply reply;
        const char* fenra_response;
        const char* content_type;
        Bytes body;
    };
    const Case cases[] = {
        {"JSON success", InvokeReply::json(R"({"a":1})"), "ok", "application/json",
         Bytes{'{', '"', 'a', '"', ':', '1', '}'}},
        {"raw success", InvokeReply::bytes({0, 255, 7}), "ok", "application/octet-stream", Bytes{0, 255, 7}},
        {"failure", InvokeReply::reject("Command x not found"), "error", "application/json",
         [] {
             // Both iterators must belong to the same string, so the text gets a name inside a
             // lambda that is called on the spot.
             std::string text = "\"Command x not found\"";
             return Bytes(text.begin(), text.end());
         }()},
    };
    for (const Case& c : cases) {
        SchemeResponse response = scheme_reply_response(c.reply);
        // A failure also answers with status 200; the page tells it from a success by the
        // Fenra-Response header. That header has to be listed as exposed, or a cross-origin script
        // could not read it.
        EXPECT_EQ(response.status, 200) << c.what;
        EXPECT_EQ(header(response, "Fenra-Response"), c.fenra_response) << c.what;
        EXPECT_EQ(header(response, "Content-Type"), c.content_type) << c.what;
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*") << c.what;
        EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Fenra-Response") << c.what;
        EXPECT_EQ(response.body, c.body) << c.what;
    }
}

TEST(Responder, DeliversOnlyTheFirstReplyOfAllCopiesAcrossThreads) {
    std::atomic<int> delivered = 0;
    Responder responder([&](InvokeReply) { ++delivered; });
    std::vector<std::thread> threads;
    // Every thread calls its own copy, so a single delivery shows that the copies share their
    // replied state.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([copy = responder] { copy(InvokeReply::json("null")); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(delivered.load(), 1);
    EXPECT_TRUE(responder.replied());

    Responder empty;
    empty(InvokeReply::json("null")); // an empty reply path drops the reply
    EXPECT_FALSE(empty.replied());
}

TEST(CallbackScript, WritesLargeObjectsAndArraysThroughJsonParse) {
    struct Case {
        const char* what;
        std::string json;
        bool through_json_parse;
    };
    const std::string array_10241 = "[" + std::string(10239, '1') + "]";
    // Only objects and arrays over 10240 bytes go through JSON.parse. The long string is one byte
    // over as well and still stands in the script as it is.
    const Case cases[] = {
        {"object of 10240 bytes", json_object_of_size(10240), false},
        {"object of 10241 bytes", json_object_of_size(10241), true},
        {"array of 10241 bytes", array_10241, true},
        {"string of 10241 bytes", "\"" + std::string(10239, 'x') + "\"", false},
        {"small object", "{}", false},
        {"number", "5", false},
    };
    for (const Case& c : cases) {
        std::string script = callback_script(7, c.json);
        std::string expected_value = c.through_json_parse ? "JSON.parse('" + c.json + "')" : c.json;
        EXPECT_EQ(script, "window.__FENRA_INTERNALS__.runCallback(7, " + expected_value + ")") << c.what;
    }
}

TEST(CallbackScript, EscapesBackslashesAndSingleQuotesInTheJsonParseCopy) {
    // In the JSON.parse copy a single quote gets a backslash and every backslash is doubled, so
    // the JavaScript literal yields the original JSON again. Double quotes need nothing, as the
    // literal is in single quotes. The 10300 letters only push the object over the size limit.
    std::string json = "{\"k\":\"it's a \\\"quote\\\"" + std::string(10300, 'x') + "\"}";
    std::string script = callback_script(4294967295u, json);
    std::string escaped = "{\"k\":\"it\\'s a \\\\\"quote\\\\\"" + std::string(10300, 'x') + "\"}";
    EXPECT_EQ(script, "window.__FENRA_INTERNALS__.runCallback(4294967295, JSON.parse('" + escaped + "'))");
}

TEST(OneShotChannel, InlinesJsonUpTo8191BytesAndParksLargerText) {
    ChannelDataQueue queue;
    std::string small = json_object_of_size(8191);
    EXPECT_EQ(one_shot_channel_script(queue, 3, InvokePayload::from_json(small)),
              "window.__FENRA_INTERNALS__.runCallback(3, " + small + ")");
    EXPECT_EQ(queue.size(), 0u);

    std::string large = json_object_of_size(8192);
    std::string script = one_shot_channel_script(queue, 3, InvokePayload::from_json(large));
    // The page calls the fetch command with the entry's id in a header, 0 for the first entry of a
    // new queue, and hands the answer to callback 3. The parked text itself does not appear in the
    // script.
    EXPECT_EQ(script,
              "window.__FENRA_INTERNALS__.invoke(\"plugin:__FENRA_CHANNEL__|fetch\", null, { headers: { "
              "\"Fenra-Channel-Id\": \"0\" } }).then((response) => "
              "window.__FENRA_INTERNALS__.runCallback(3, response)).catch(console.error)");
    auto parked = queue.take(0);
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->json, large);
}

TEST(OneShotChannel, InlinesRawBytesUpTo1023AsAnArrayBufferAndParksLargerOnes) {
    ChannelDataQueue queue;
    Bytes small(1023, 9);
    small.front() = 0;
    small.back() = 255;
    std::string script = one_shot_channel_script(queue, 11, InvokePayload::from_raw(small));
    EXPECT_EQ(script, "window.__FENRA_INTERNALS__.runCallback(11, new Uint8Array(" + json_byte_array(small) +
                          ").buffer)");
    EXPECT_TRUE(script.find("new Uint8Array([0,9,9,") != std::string::npos);
    EXPECT_TRUE(script.find(",9,255]).buffer)") != std::string::npos);
    EXPECT_EQ(queue.size(), 0u);

    Bytes large(1024, 1);
    script = one_shot_channel_script(queue, 11, InvokePayload::from_raw(large));
    EXPECT_EQ(script, channel_fetch_script(11, 0));
    auto parked = queue.take(0);
    ASSERT_TRUE(parked);
    EXPECT_TRUE(parked->is_raw());
    EXPECT_EQ(parked->raw, large);
}

TEST(MessageReply, ChoosesBetweenTheCallbackScriptAndTheReplyChannel) {
    struct Case {
        const char* what;
        InvokeReply reply;
        bool channel_allowed;
        std::string script;
        std::size_t parked;
    };
    const std::string big_object = json_object_of_size(20000);
    // Ids 1 and 2 in the scripts are for success and error. The 9000 digits exceed the 8191-byte
    // inline limit but stay in the script, because a scalar is not parked. The 20000-byte object
    // is over both limits: it is parked when the channel is allowed and goes through JSON.parse
    // when it is not.
    const Case cases[] = {
        {"failure goes to the error id", InvokeReply::reject("nope"), true,
         "window.__FENRA_INTERNALS__.runCallback(2, \"nope\")", 0},
        {"a scalar never takes the channel", InvokeReply::json(std::string(9000, '1')), true,
         "window.__FENRA_INTERNALS__.runCallback(1, " + std::string(9000, '1') + ")", 0},
        {"a large object takes the channel", InvokeReply::json(big_object), true, channel_fetch_script(1, 0),
         1},
        {"a large object without the channel is parsed in place", InvokeReply::json(big_object), false,
         "window.__FENRA_INTERNALS__.runCallback(1, JSON.parse('" + big_object + "'))", 0},
        {"raw bytes without the channel are a number array", InvokeReply::bytes({1, 2, 3}), false,
         "window.__FENRA_INTERNALS__.runCallback(1, [1,2,3])", 0},
        {"small raw bytes with the channel are an ArrayBuffer", InvokeReply::bytes({1, 2, 3}), true,
         "window.__FENRA_INTERNALS__.runCallback(1, new Uint8Array([1,2,3]).buffer)", 0},
        {"empty raw bytes without the channel", InvokeReply::bytes({}), false,
         "window.__FENRA_INTERNALS__.runCallback(1, [])", 0},
    };
    for (const Case& c : cases) {
        // A new queue for each case keeps the first id at 0 and the count at what this case
        // parked.
        ChannelDataQueue queue;
        MessageReplyPath path{DataOwner{"main"}, 1, 2, c.channel_allowed};
        EXPECT_EQ(message_reply_script(queue, path, c.reply), c.script) << c.what;
        EXPECT_EQ(queue.size(), c.parked) << c.what;
    }
}

TEST(MessageReply, ChannelDeliveryIsOffForTheFetchCommandAndForBlockedSchemes) {
    EXPECT_TRUE(channel_delivery_allowed("plugin:app|name", false));
    EXPECT_FALSE(channel_delivery_allowed("plugin:app|name", true));
    // The fetch command brings parked data to the page; if its own reply were parked, the page
    // would need another fetch to get it. The name must match in full, as the next line with one
    // letter less shows.
    EXPECT_FALSE(channel_delivery_allowed("plugin:__FENRA_CHANNEL__|fetch", false));
    EXPECT_TRUE(channel_delivery_allowed("plugin:__FENRA_CHANNEL__|fetc", false));
}

TEST(MessageReply, TheResponderRunsTheScriptInTheCallingWebviewFromAnyThread) {
    RecordingHost host;
    ChannelDataQueue queue;
    Responder responder = message_responder(host, queue, MessageReplyPath{DataOwner{"main"}, 5, 6, true});
    std::thread worker([responder] { responder(InvokeReply::json("true")); });
    worker.join();
    // The worker has already used up the reply through its copy, so this one is dropped.
    responder(InvokeReply::json("false"));
    // The worker was joined above, so the list can be read without the lock.
    ASSERT_EQ(host.scripts.size(), 1u);
    EXPECT_EQ(host.scripts[0].first, "main");
    EXPECT_EQ(host.scripts[0].second, "window.__FENRA_INTERNALS__.runCallback(5, true)");
}

} // namespace
} // namespace orv
