/*
 * Drives a DevToolsConnection over two real pipes, with the test itself acting as the engine at
 * their far ends. What send() puts into one pipe is read back with engine_reads(); what
 * engine_writes() puts into the other is handed on through on_readable() to reply handlers,
 * matched by id, or to the event handler. Ids count up from 1 on a new connection, so the replies
 * written out by hand rely on the order of the send() calls before them. JSON messages end in a
 * NUL, while CBOR messages are envelopes that carry their own length. Strings taken out of a CBOR
 * message are fetched with taken_strings() while its handler runs.
 */
#include "cbor_envelope.h"
#include "paused_request_cbor.h"
#include "support/call_limits.h"
#include "platform/chromium/devtools_connection.h"
#include "platform/chromium/devtools_cbor.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace orv::platform::chromium {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// An event copied out of the handler's arguments. The params are kept as JSON text because a
// simdjson element only points into its parser's document, and text can be compared with ==.
struct Event {
    std::string method;
    std::string params;
    std::string session;
    bool operator==(const Event&) const = default;
};

// The connection with this test playing the engine on the far ends of the two pipes.
class Wire {
  public:
    // The event handler set here captures `this`, so a Wire has to stay where it was built. A test
    // that sets its own event handler replaces this one, and `events` then stays empty.
    explicit Wire(DevToolsConnection::Format format = DevToolsConnection::Format::Json) {
        int to_engine[2];
        int from_engine[2];
        // Non-blocking matters to both sides: engine_reads() stops when the pipe is empty and
        // engine_writes() goes on to on_readable() when it is full, where a blocking pipe would
        // hang this single thread.
        if (pipe2(to_engine, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(from_engine, O_CLOEXEC | O_NONBLOCK) != 0)
            std::abort();
        // Index 0 of a pipe is its read end and index 1 its write end, so the test keeps the read
        // end of one and the write end of the other, and the connection gets the opposite two.
        engine_in_ = to_engine[0];
        engine_out_ = from_engine[1];
        connection = std::make_unique<DevToolsConnection>(from_engine[0], to_engine[1], format);
        // The connection keeps duplicates; closing our copies lets end-of-file and broken pipes show as
        // they do with a real engine.
        close(from_engine[0]);
        close(to_engine[1]);
        connection->set_event_handler(
            [this](std::string_view method, simdjson::dom::element params, std::string_view session) {
                events.push_back({std::string(method), simdjson::to_string(params), std::string(session)});
            });
    }
    ~Wire() {
        // The connection goes first, while the members its event handler uses still exist. Closing
        // an end that a test has closed already does nothing, as its descriptor is -1 by then.
        connection.reset();
        close_engine_in();
        close_engine_out();
    }

    // Writes as the engine would, in pieces of at most `piece` bytes, letting the connection read after
    // each piece.
    void engine_writes(std::string_view bytes, std::size_t piece = SIZE_MAX) {
        // Call this only while the engine's write end is open: a failed write shortens nothing, so
        // with a closed end the loop would not finish.
        while (!bytes.empty()) {
            const ssize_t written = write(engine_out_, bytes.data(), std::min(piece, bytes.size()));
            // A write may take part of a piece, or return -1 on a full pipe. The rest is then
            // tried again after on_readable() has made room.
            if (written > 0)
                bytes.remove_prefix(static_cast<std::size_t>(written));
            // A handler may have destroyed the connection during an earlier round.
            if (connection)
                connection->on_readable();
        }
    }
    // Writes a small message into the pipe without letting the connection read it yet.
    void engine_queues(std::string_view bytes) {
        // A single write has to take the whole message, since nothing drains the pipe in between.
        // Tests use this to have a reply waiting before call_blocking() sends the request it
        // answers.
        ASSERT_EQ(write(engine_out_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Returns what is in the pipe at this moment and does not wait for more. The loop ends on -1
    // for an empty pipe as well as on 0 for end-of-file.
    std::string engine_reads() {
        std::string text;
        char buffer[65536];
        ssize_t got = 0;
        while ((got = read(engine_in_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
    void close_engine_in() {
        if (engine_in_ >= 0)
            close(engine_in_);
        // Marks the end as closed, so that the destructor does not close a number the system may
        // have given to another file since.
        engine_in_ = -1;
    }
    void close_engine_out() {
        if (engine_out_ >= 0)
            close(engine_out_);
        engine_out_ = -1;
    }

    // Held by pointer so that a test, or a handler in the middle of a dispatch, can destroy the
    // connection while the pipes live on.
    std::unique_ptr<DevToolsConnection> connection;
    std::vector<Event> events;

  private:
    int engine_in_ = -1;
    int engine_out_ = -1;
};

// What a reply handler saw, in a comparable form.
std::string describe(const Reply& reply) {
    // The leading word keeps a result apart from an error. An error without data ends in "[]".
    if (reply)
        return "result " + simdjson::to_string(*reply);
    return "error " + std::to_string(reply.error().code) + " " + reply.error().message + " [" +
           reply.error().data + "]";
}

TEST(DevToolsConnectionTest, RequestsAreNulTerminatedJsonWithIncreasingIds) {
    Wire wire;
    EXPECT_EQ(wire.connection->send("Browser.getVersion"), 1u);
    EXPECT_EQ(wire.connection->send("Runtime.evaluate", R"({"expression":"1+2"})", "SESSION-1"), 2u);
    // Shows two edge cases at once: a quote in a method name is escaped, and empty params are sent
    // as {}.
    EXPECT_EQ(wire.connection->send("Odd\"Name", ""), 3u);
    // Small requests go into the pipe within send() itself, so nothing is left for on_writable().
    EXPECT_FALSE(wire.connection->wants_write());
    EXPECT_EQ(wire.engine_reads(),
              "{\"id\":1,\"method\":\"Browser.getVersion\",\"params\":{}}\0"
              "{\"id\":2,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"1+2\"},"
              "\"sessionId\":\"SESSION-1\"}\0"
              "{\"id\":3,\"method\":\"Odd\\\"Name\",\"params\":{}}\0"s);
}

TEST(DevToolsConnectionTest, RepliesReachTheirOwnHandlersWithResultOrError) {
    Wire wire;
    std::vector<std::string> seen(4);
    // Handler i belongs to request id i, as these are the connection's first three calls.
    // Appending with += makes a handler that runs twice show up as a doubled entry.
    for (int i = 1; i <= 3; ++i)
        wire.connection->send("M" + std::to_string(i), "{}", "",
                              [&seen, i](const Reply& r) { seen[i] += describe(r) + ";"; });
    const std::uint64_t cancelled =
        wire.connection->send("M4", "{}", "", [&seen](const Reply& r) { seen[0] += describe(r); });
    // seen[0] must stay empty: only the handler of request 4 writes to it, and the reply to 4
    // still arrives below.
    wire.connection->cancel(cancelled);
    // The replies come out of order, with an id nobody sent (99), a cancelled one (4) and a second
    // reply to 1. The reply to 2 has neither result nor error and counts as an empty result.
    wire.engine_writes(
        "{\"id\":3,\"error\":{\"code\":-32601,\"message\":\"'M3' wasn't found\",\"data\":\"M3\"}}\0"
        "{\"id\":99,\"result\":{}}\0"
        "{\"id\":1,\"result\":{\"product\":\"Chrome/156.0.8078.73\"}}\0"
        "{\"id\":4,\"result\":{}}\0"
        "{\"id\":2}\0"
        "{\"id\":1,\"result\":{\"again\":true}}\0"s);
    EXPECT_EQ(seen[0], "");
    EXPECT_EQ(seen[1], "result {\"product\":\"Chrome/156.0.8078.73\"};");
    EXPECT_EQ(seen[2], "result {};");
    EXPECT_EQ(seen[3], "error -32601 'M3' wasn't found [M3];");
    EXPECT_TRUE(wire.events.empty());
}

TEST(DevToolsConnectionTest, MessagesAreDispatchedWholeHoweverTheStreamIsCut) {
    const std::string stream =
        "{\"method\":\"Target.targetCreated\",\"params\":{\"targetInfo\":{\"type\":\"page\"}}}\0"
        "{\"id\":1,\"result\":{\"value\":\"a\\u0000b\"}}\0"
        "{\"method\":\"Runtime.executionContextCreated\",\"params\":{\"context\":{\"id\":5}},"
        "\"sessionId\":\"S\"}\0"
        "{\"method\":\"Inspector.detached\"}\0"s;
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, stream.size()}) {
        // A fresh connection for each piece size makes the request below id 1 again, which the
        // stream's reply expects.
        Wire wire;
        std::string reply;
        wire.connection->send("M", "{}", "", [&reply](const Reply& r) { reply = describe(r); });
        wire.engine_writes(stream, piece);
        EXPECT_EQ(reply, "result {\"value\":\"a\\u0000b\"}") << "pieces of " << piece;
        const std::vector<Event> expected = {
            {"Target.targetCreated", "{\"targetInfo\":{\"type\":\"page\"}}", ""},
            {"Runtime.executionContextCreated", "{\"context\":{\"id\":5}}", "S"},
            {"Inspector.detached", "{}", ""},
        };
        EXPECT_EQ(wire.events, expected) << "pieces of " << piece;
    }
}

TEST(DevToolsConnectionTest, MessagesThatAreNotJsonObjectsAreSkipped) {
    Wire wire;
    std::string reply;
    wire.connection->send("M", "{}", "", [&reply](const Reply& r) { reply = describe(r); });
    // The first message names id 1 but breaks off, so it must not use up the pending request: the
    // whole reply at the end still has to find its handler.
    wire.engine_writes("{\"id\":1,\0[1,2]\0\"text\"\0{\"id\":1,\"result\":{\"ok\":1}}\0"s);
    EXPECT_EQ(reply, "result {\"ok\":1}");
    EXPECT_FALSE(wire.connection->closed());
}

TEST(DevToolsConnectionTest, EndOfFileFailsPendingRepliesInOrderAndRunsTheClosedHandlerOnce) {
    Wire wire;
    std::vector<std::string> log;
    int closed_calls = 0;
    wire.connection->set_closed_handler([&] {
        ++closed_calls;
        log.push_back("closed handler");
    });
    for (int i = 1; i <= 3; ++i)
        wire.connection->send("M", "{}", "", [&log, i](const Reply& r) {
            log.push_back(std::to_string(i) + " " + describe(r));
        });
    // The reply to 1 is cut off before its NUL, so request 1 is still pending at end-of-file and
    // fails together with 3, in the order they were sent.
    wire.engine_writes("{\"id\":2,\"result\":{}}\0{\"id\":1,\"res"s);
    wire.close_engine_out();
    wire.connection->on_readable();

    const std::vector<std::string> expected = {
        "2 result {}",
        "1 error 0 engine connection closed []",
        "3 error 0 engine connection closed []",
        "closed handler",
    };
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(wire.connection->closed());

    // On a closed connection both calls do nothing more, and a new request fails inside send(),
    // before it returns. The count of 1 below shows that the closed handler does not run again.
    wire.connection->on_readable();
    wire.connection->on_writable();
    std::string late;
    wire.connection->send("Late", "{}", "", [&late](const Reply& r) { late = describe(r); });
    EXPECT_EQ(late, "error 0 engine connection closed []");
    EXPECT_EQ(closed_calls, 1);
}

TEST(DevToolsConnectionTest, WritingToAGoneEngineClosesWithoutRaisingSigpipe) {
    Wire wire;
    int closed_calls = 0;
    wire.connection->set_closed_handler([&] { ++closed_calls; });
    wire.close_engine_in();
    std::string reply;
    // With no reader left, the write inside send() fails, so the reply handler and the closed
    // handler have both run by the time it returns.
    wire.connection->send("M", "{}", "", [&reply](const Reply& r) { reply = describe(r); });
    EXPECT_EQ(reply, "error 0 engine connection closed []");
    EXPECT_EQ(closed_calls, 1);
    // An unblocked SIGPIPE would by default have ended the test program already; a blocked one
    // would be left pending, which is what this looks for.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(DevToolsConnectionTest, LargeMessagesPassWholeInBothDirections) {
    Wire wire;
    const std::string big_out(20'000'000, 'y');
    wire.connection->send("Big.out", "{\"s\":\"" + big_out + "\"}");
    EXPECT_TRUE(wire.connection->wants_write()) << "a 20 MB message cannot fit in the pipe at once";
    std::string received;
    // Reading makes room and on_writable() fills it again, until the connection holds no more
    // bytes. The last bytes it wrote are then still in the pipe, hence one more read after the
    // loop.
    while (wire.connection->wants_write()) {
        received += wire.engine_reads();
        wire.connection->on_writable();
    }
    received += wire.engine_reads();
    EXPECT_EQ(received, "{\"id\":1,\"method\":\"Big.out\",\"params\":{\"s\":\"" + big_out + "\"}}\0"s);

    std::size_t length = 0;
    bool all_x = false;
    // The string_view points into the parsed reply, so its length and content are checked here and
    // only the findings leave the handler.
    wire.connection->send("Big.in", "{}", "", [&](const Reply& r) {
        std::string_view value;
        ASSERT_TRUE(r.has_value());
        ASSERT_FALSE((*r)["value"].get_string().get(value));
        length = value.size();
        all_x = value.find_first_not_of('x') == std::string_view::npos;
    });
    // Takes the second request out of the pipe; the reply below answers it as id 2.
    wire.engine_reads();
    wire.engine_writes("{\"id\":2,\"result\":{\"value\":\"" + std::string(16'000'000, 'x') + "\"}}\0"s,
                       100'000);
    EXPECT_EQ(length, 16'000'000u);
    EXPECT_TRUE(all_x);
}

TEST(DevToolsConnectionTest, HandlerMayDestroyTheConnectionMidBatch) {
    Wire wire;
    int events = 0;
    // Destroys the connection from inside its own on_readable(), which must then touch no member
    // of it again.
    wire.connection->set_event_handler([&](std::string_view, simdjson::dom::element, std::string_view) {
        ++events;
        wire.connection.reset();
    });
    std::string reply;
    wire.connection->send("M", "{}", "", [&reply](const Reply& r) { reply = describe(r); });
    // All three messages go in with one write, so B and the reply are already waiting when A's
    // handler runs. Neither may be dispatched after that.
    wire.engine_writes("{\"method\":\"A\"}\0{\"method\":\"B\"}\0{\"id\":1,\"result\":{}}\0"s);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(wire.connection, nullptr);
    EXPECT_EQ(reply, "") << "a destroyed connection calls no handler";
}

TEST(DevToolsConnectionTest, NestedCallInAHandlerLeavesTheOuterMessageIntact) {
    Wire wire;
    std::string inner;
    std::string outer_after;
    wire.connection->send("Outer", "{}", "", [&](const Reply& r) {
        // Dispatches the reply to 2 while the handler of 1 is still running. `r` is read only
        // afterwards, so parsing the inner message must not have overwritten the memory that the
        // outer one points into.
        auto answer = call_blocking(*wire.connection, "Inner", "{}", "", 5s);
        inner = answer ? *answer : "failed: " + answer.error().message;
        std::string_view value;
        if (r && !(*r)["v"].get_string().get(value))
            outer_after = value;
    });
    wire.engine_writes("{\"id\":1,\"result\":{\"v\":\"outer\"}}\0{\"id\":2,\"result\":{\"v\":\"inner\"}}\0"s);
    EXPECT_EQ(inner, "{\"v\":\"inner\"}");
    EXPECT_EQ(outer_after, "outer");
}

TEST(DevToolsConnectionTest, CallBlockingReportsErrorsTimeoutsAndClosing) {
    Wire wire;
    // Queued before the call because call_blocking() does not return to let the test answer; id 1
    // is the one its request will get.
    wire.engine_queues("{\"id\":1,\"error\":{\"code\":-32000,\"message\":\"No target with given id\"}}\0"s);
    auto refused = call_blocking(*wire.connection, "Target.attachToTarget", "{}", "", 5s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "No target with given id");

    // Nothing is queued for request 2, so the 20 ms run out and the error names the method.
    auto slow = call_blocking(*wire.connection, "Slow.method", "{}", "", 20ms);
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().message, "timed out waiting for the engine's reply to Slow.method");
    wire.engine_writes("{\"id\":2,\"result\":{}}\0"s); // the late reply finds no handler

    wire.close_engine_out();
    auto gone = call_blocking(*wire.connection, "Any.method", "{}", "", 5s);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message, "engine connection closed");
}

// In CBOR mode the connection writes each request as one envelope (no NUL), the answer body of an intercepted
// request as bytes, and refuses a message it cannot write with an error reply instead of writing part of it.
TEST(DevToolsConnectionTest, CborRequestsAreEnvelopesWithTheAnswerBodyAsBytes) {
    Wire wire(DevToolsConnection::Format::Cbor);
    wire.connection->send("Fetch.fulfillRequest", R"({"requestId":"7","responseCode":200,"body":"AAEC/w=="})", "S1");
    // A member also called "body", but of another method, has to stay text.
    wire.connection->send("Runtime.evaluate", R"({"expression":"'Überschrift'","body":"AAEC/w=="})");
    std::string refused;
    // Neither this request nor the next may put a byte into the pipe: one has a body that does not
    // decode as base64, the other has params that are no object. Their handlers run with the
    // error, in order, which the appended " | " shows.
    wire.connection->send("Fetch.fulfillRequest", R"({"body":"no base64"})", "",
                          [&refused](const Reply& r) { refused = describe(r); });
    wire.connection->send("M", "[1]", "", [&refused](const Reply& r) { refused += " | " + describe(r); });
    const std::string written = wire.engine_reads();
    // The envelope's head gives the size of the first request, and so the place where the second
    // begins. The second must then fill the rest exactly.
    const auto first = cbor_envelope_size(written);
    ASSERT_TRUE(first && *first > 0 && *first < written.size());
    const std::string_view second(written.data() + *first, written.size() - *first);
    ASSERT_EQ(cbor_envelope_size(second), second.size()) << "two envelopes and nothing else";
    EXPECT_EQ(cbor_to_json(written.substr(0, *first)).value_or("?"),
              R"({"id":1,"method":"Fetch.fulfillRequest","params":{"requestId":"7","responseCode":200,"body":"AAEC/w=="},"sessionId":"S1"})");
    EXPECT_NE(written.substr(0, *first).find("\xd6\x44\x00\x01\x02\xff"s), std::string::npos)
        << "the body goes as four bytes under tag 22";
    EXPECT_EQ(cbor_to_json(second).value_or("?"),
              R"({"id":2,"method":"Runtime.evaluate","params":{"expression":"'Überschrift'","body":"AAEC/w=="}})");
    // 0xd6 is the head byte of tag 22 (0xc0 + 22). The Ü in the text is 0xc3 0x9c in UTF-8, so it
    // brings in no such byte itself.
    EXPECT_EQ(std::string(second).find("\xd6"s), std::string::npos) << "only an answer's body is binary";
    EXPECT_EQ(refused, "error -32700 the message could not be written for the engine [] | "
                       "error -32700 the message could not be written for the engine []");
}

// The engine's CBOR messages, cut anywhere and with NULs between them, reach the handlers as JSON; bytes
// that start no message are skipped up to the next NUL, and a message that does not decode is dropped.
TEST(DevToolsConnectionTest, CborMessagesAreDispatchedWholeHoweverTheStreamIsCut) {
    const auto envelope = orv::testing::cbor_envelope;
    // The broken message can be dropped without losing step because its head is sound: 7 bytes of
    // head and 4 of content are passed over, and M2 starts right behind them with no NUL between.
    // The bytes 00 ff in the reply come out as the base64 "AP8=".
    const std::string stream =
        envelope("\xbf\x66method\x74Target.targetCreated\x66params" + envelope("\xbf\x61t\xf5\xff"s) + "\xff") +
        "\0"s + "garbage\0"s + envelope("\xbf\x62id\x01\x66result" + envelope("\xbf\x61" "b\xd6\x42\x00\xff\xff"s) + "\xff") +
        envelope("\xbf\x61k\x01"s) + // no break before its end: dropped
        envelope("\xbf\x66method\x62M2\x69sessionId\x61S\xff"s);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{16}, stream.size()}) {
        Wire wire(DevToolsConnection::Format::Cbor);
        std::string reply;
        wire.connection->send("M", "{}", "", [&reply](const Reply& r) { reply = describe(r); });
        wire.engine_writes(stream, piece);
        EXPECT_EQ(reply, "result {\"b\":\"AP8=\"}") << "pieces of " << piece;
        const std::vector<Event> expected = {
            {"Target.targetCreated", "{\"t\":true}", ""},
            {"M2", "{}", "S"},
        };
        EXPECT_EQ(wire.events, expected) << "pieces of " << piece;
    }
}

// What a handler saw of a paused request's body, the one the connection took out of the message.
struct SeenBody {
    // Whether taken_strings() gave anything at all, which is not the same as giving an empty body.
    bool present = false;
    std::string params;
    std::optional<OutOfLineString> post_data;
    std::vector<std::pair<std::size_t, OutOfLineString>> entries;
};

// A paused request's body reaches its handler apart from the JSON text, in buffers of its own: postData
// dropped once the entries came, entries over the limit read and thrown away; the stream stays in step.
TEST(DevToolsConnectionTest, APausedRequestsBodyReachesTheHandlerApartFromTheJsonText) {
    const std::string small(100, 's');
    // 3 MiB is far more than one 65536-byte piece, so the body arrives over many reads. As 7 and
    // 256 share no factor, the pattern runs through all 256 byte values, NUL and bytes that are no
    // UTF-8 among them.
    std::string large(3 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 % 256);
    // One byte more than may be kept, the smallest body that is thrown away.
    const std::string over(max_call_body + 1, 'o');
    struct Case {
        const char* name;
        std::string post_data;
        std::vector<std::string> entries;
        std::vector<bool> kept; // of each entry
    };
    const Case cases[] = {
        {"small", small, {small}, {true}},
        {"3 MiB in two entries", large, {large.substr(0, 1000), large.substr(1000)}, {true, true}},
        {"over the limit", over, {over}, {false}},
        {"no entries", small, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire(DevToolsConnection::Format::Cbor);
        std::vector<SeenBody> seen;
        wire.connection->set_event_handler([&](std::string_view, simdjson::dom::element params, std::string_view) {
            SeenBody body;
            body.params = simdjson::to_string(params);
            // Has to be asked while the handler runs. The buffers are moved out, so the bytes
            // outlive the message without a copy.
            if (TakenStrings* taken = taken_strings()) {
                body.present = true;
                body.post_data = std::move(taken->post_data);
                body.entries = std::move(taken->entries);
            }
            seen.push_back(std::move(body));
        });
        const std::string next = orv::testing::cbor_envelope("\xbf\x66method\x62M2\xff"s);
        // The second message shows that the connection found the end of the first, even where it
        // threw the body away.
        wire.engine_writes(orv::testing::paused_request_cbor(c.post_data, c.entries) + "\0"s + next, 65536);
        ASSERT_EQ(seen.size(), 2u) << "the message after it was not dispatched";
        EXPECT_FALSE(seen[1].present) << "another message saw the body";
        const SeenBody& body = seen[0];
        ASSERT_TRUE(body.present);
        // The JSON has an empty string where the body stood, and the members around it are
        // unchanged.
        EXPECT_NE(body.params.find(R"("postData":"","hasPostData":true)"), std::string::npos) << body.params.substr(0, 400);
        ASSERT_TRUE(body.post_data);
        // The length is that of the whole string, also when its bytes were not kept.
        EXPECT_EQ(body.post_data->length, c.post_data.size());
        // The body as text is only kept while no entry holds it, and within the limit.
        const bool text_kept = c.entries.empty() && c.post_data.size() <= max_call_body;
        EXPECT_EQ(body.post_data->kept, text_kept);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of body.
        EXPECT_TRUE(std::string(body.post_data->bytes.begin(), body.post_data->bytes.end()) ==
                    (text_kept ? c.post_data : std::string()));
        ASSERT_EQ(body.entries.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(body.entries[i].first, i);
            EXPECT_EQ(body.entries[i].second.length, c.entries[i].size());
            EXPECT_EQ(body.entries[i].second.kept, c.kept[i]);
            EXPECT_TRUE(std::string(body.entries[i].second.bytes.begin(), body.entries[i].second.bytes.end()) ==
                        (c.kept[i] ? c.entries[i] : std::string()))
                << "entry " << i;
        }
    }
}

// A binding call's payload reaches its handler as UTF-8 text apart from the JSON text, in either form the
// engine writes it; one longer than a payload may be keeps only its first byte, UTF-16 of an odd length
// leaves none; the stream stays in step.
TEST(DevToolsConnectionTest, ABindingCallsPayloadReachesTheHandlerAsTextApart) {
    using orv::testing::utf16le;
    std::string large(3 << 20, 'l');
    large[0] = 'm';
    const std::string at_limit = "m" + std::string(max_binding_payload - 1, 'x');
    struct Case {
        const char* name;
        std::string payload;
        bool utf16;
        std::optional<std::string> text; // what the handler sees
        bool cut;
        std::string binding = "ipc"; // its length moves the payload between even and odd places of the reads
    };
    // Each ü takes two bytes in UTF-16 and in UTF-8 alike, so the text is some 600,000 bytes over
    // the limit in either form.
    const std::string well_over = utf16le(u"m" + std::u16string(max_binding_payload / 2 + 300001, u'\u00fc'));
    // The limit applies to the UTF-8 text, not to the bytes received. With half the limit plus one
    // ü, the code units are about half the limit, yet the text is 1 + 2 * (max / 2 + 1) bytes and
    // too long. With as many x as the limit after the m, it is one byte over. A lone surrogate, as
    // in the short UTF-16 case, becomes U+FFFD.
    const Case cases[] = {
        {"text", "m{\"a\":1}", false, "m{\"a\":1}", false},
        {"UTF-16 well over the limit, at an even place", well_over, true, "m", true},
        {"UTF-16 well over the limit, at an odd place", well_over, true, "m", true, "ipcx"},
        {"UTF-16", utf16le(u"m\u00fc\U0001F3B5\xd800"), true, "m\xc3\xbc\xf0\x9f\x8e\xb5\xef\xbf\xbd", false},
        {"3 MiB", large, false, large, false},
        {"at the limit", at_limit, false, at_limit, false},
        {"over the limit", at_limit + "x", false, "m", true},
        {"UTF-16 over the limit in UTF-8", utf16le(u"m" + std::u16string(max_binding_payload / 2 + 1, u'\u00fc')), true, "m",
         true},
        {"UTF-16 with more code units than the limit", utf16le(u"m" + std::u16string(max_binding_payload, u'x')), true,
         "m", true},
        {"odd UTF-16", "m\0x", true, std::nullopt, false},
        {"empty", "", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire(DevToolsConnection::Format::Cbor);
        struct Seen {
            std::string params;
            bool taken = false;
            // No value means that the payload could not be decoded, as opposed to an empty one,
            // which is an empty string.
            std::optional<std::string> payload;
            bool cut = false;
        };
        std::vector<Seen> seen;
        wire.connection->set_event_handler([&](std::string_view, simdjson::dom::element params, std::string_view) {
            Seen one{simdjson::to_string(params)};
            if (TakenStrings* taken = taken_strings()) {
                one.taken = true;
                one.payload = std::move(taken->binding_payload);
                one.cut = taken->binding_payload_cut;
            }
            seen.push_back(std::move(one));
        });
        const std::string next = orv::testing::cbor_envelope("\xbf\x66method\x62M2\xff"s);
        const std::string message = orv::testing::binding_called_cbor(c.payload, c.utf16, c.binding);
        // Pieces of 3 bytes cut short payloads inside UTF-16 code units and surrogate pairs; the
        // long ones go in large pieces to keep the number of reads down.
        wire.engine_writes(message + "\0"s + next, c.payload.size() < 100 ? 3 : 65536);
        ASSERT_EQ(seen.size(), 2u) << "the message after it was not dispatched";
        EXPECT_FALSE(seen[1].taken) << "another message saw the payload";
        EXPECT_TRUE(seen[0].taken);
        EXPECT_EQ(seen[0].params, R"({"name":")" + c.binding + R"(","payload":"","executionContextId":3})");
        EXPECT_TRUE(seen[0].payload == c.text);
        EXPECT_EQ(seen[0].cut, c.cut);
        if (seen[0].payload && c.cut) {
            // Cutting a long string down to one byte can leave its whole buffer allocated, so the
            // capacity is checked and not just the text.
            EXPECT_LT(seen[0].payload->capacity(), 64u) << "the cut text's memory is kept";
        }
    }
}

// With the JSON pipe, or for any other message, handlers see no body apart.
TEST(DevToolsConnectionTest, OtherMessagesHaveNoBodyApart) {
    Wire wire(DevToolsConnection::Format::Json);
    // Starts as true so that the test also fails if the handler is never called.
    bool present = true;
    wire.connection->set_event_handler(
        [&](std::string_view, simdjson::dom::element, std::string_view) { present = taken_strings() != nullptr; });
    wire.engine_writes("{\"method\":\"Fetch.requestPaused\",\"params\":{\"request\":{\"postData\":\"x\"}}}\0"s);
    EXPECT_FALSE(present);
}

} // namespace
} // namespace orv::platform::chromium
