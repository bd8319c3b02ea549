/*
 * Checks the queue that holds channel data until a page fetches it, and the command module through
 * which the page does so. Data is parked under an owner and gets a numeric id; a fetch names that
 * id in a header, and the module hands the entry over if the caller matches the owner. An entry
 * can be taken once, and a refused fetch must leave the queue as it was. The helper page_call
 * supplies the standard caller and page the matching owner, so tests through the module park with
 * page when they expect the fetch to succeed.
 */
#include "bridge/channel_queue.h"
#include "support/url.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orv {
namespace {

// The page that makes the fetches below, unless a test names another.
Call page_call() {
    // These three fields identify the caller: web view label, origin and document number. The
    // table of strangers further down varies them, so its rows depend on the values chosen here.
    Call call;
    call.webview_label = "main";
    call.message.origin = *parse_url("http://fenra.localhost/index.html");
    call.document = 7;
    return call;
}
const DataOwner page = DataOwner::of(page_call());

// Runs the channel module's fetch with the given "Fenra-Channel-Id" header (none when nullopt) as `caller`
// and returns the reply it gave.
std::optional<InvokeReply> fetch(CommandModule& module, std::optional<std::string> id,
                                 std::string header_name = "Fenra-Channel-Id", Call caller = page_call()) {
    // The reply lambda writes to this local by reference, so the helper fits a module that answers
    // before its handler returns. Without an answer the result stays nullopt, which callers test
    // before they look inside the reply.
    std::optional<InvokeReply> received;
    Call call = std::move(caller);
    call.message.command = "fetch";
    // With nullopt no header is added at all, which is a different input from a header with an
    // empty value.
    if (id)
        call.message.headers.push_back({header_name, *id});
    call.reply = Responder([&](InvokeReply reply) { received = std::move(reply); });
    EXPECT_TRUE(module.handler(call));
    return received;
}

// The entries are parked and taken here without naming an owner, so the default owner applies on
// both sides and only ids and removal are in play.
TEST(ChannelDataQueue, HandsOutIdsFromZeroAndRemovesAnEntryWhenItIsTaken) {
    ChannelDataQueue queue;
    EXPECT_EQ(queue.park(InvokePayload::from_json("[1]")), 0u);
    EXPECT_EQ(queue.park(InvokePayload::from_raw({1, 2})), 1u);
    EXPECT_EQ(queue.size(), 2u);

    auto first = queue.take(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->json, "[1]");
    EXPECT_FALSE(queue.take(0)) << "an entry leaves the queue when it is fetched";
    auto second = queue.take(1);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->is_raw());
    EXPECT_EQ(second->raw, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(queue.size(), 0u);
    // The queue is empty at this point, yet the next id is 2. Ids come from a running count and
    // not from the queue's size, so an old id cannot lead to newer data.
    EXPECT_EQ(queue.park(InvokePayload::from_json("2")), 2u) << "ids are never reused";
}

TEST(ChannelDataQueue, ParkingFromManyThreadsGivesEveryEntryItsOwnId) {
    ChannelDataQueue queue;
    constexpr int threads = 4;
    constexpr int per_thread = 500;
    // The outer vector gets its full size up front and is not resized later. Each worker appends
    // to its own inner vector, so the queue is the one object the threads share for writing.
    std::vector<std::vector<std::uint32_t>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The index t is captured by value because the loop goes on changing it while the thread
        // runs. The other captures are references and stay valid because the threads are joined
        // within this test.
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                ids[t].push_back(queue.park(InvokePayload::from_json(std::to_string(t))));
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    std::set<std::uint32_t> distinct;
    for (const auto& list : ids)
        distinct.insert(list.begin(), list.end());
    // 2000 distinct ids whose largest is 1999 can only be 0 to 1999, so these two checks together
    // also rule out gaps.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * per_thread));
    EXPECT_EQ(*distinct.rbegin(), static_cast<std::uint32_t>(threads * per_thread - 1));
    EXPECT_EQ(queue.size(), distinct.size());
}

TEST(ChannelFetch, AcceptsAnOptionalPlusSignAndReadsTheHeaderWhateverItsCase) {
    struct Case {
        std::string header_name;
        std::string value;
    };
    const Case cases[] = {{"Fenra-Channel-Id", "5"}, {"Fenra-Channel-Id", "+5"}, {"fenra-channel-id", "5"}};
    for (const Case& c : cases) {
        ChannelDataQueue queue;
        // Entry i holds i * 10, so id 5 must bring back 50. Each row gets a fresh queue because a
        // successful fetch removes the entry.
        for (int i = 0; i < 6; ++i)
            queue.park(InvokePayload::from_json(std::to_string(i * 10)), page);
        CommandModule module = channel_module(queue);
        auto reply = fetch(module, c.value, c.header_name);
        ASSERT_TRUE(reply) << c.value;
        EXPECT_TRUE(reply->ok) << c.value;
        EXPECT_EQ(reply->body.json, "50") << c.value;
        EXPECT_FALSE(queue.take(5)) << "the fetched entry is removed";
    }
}

// The accepted form is digits with at most one leading plus sign. Spaces, a hex prefix, trailing
// characters and a second sign are refused, as is 4294967296, which is 2^32 and one past the
// range. An absent header and a malformed one share the same error text.
TEST(ChannelFetch, RefusesAnIdThatIsNotAnUnsigned32BitDecimal) {
    const std::optional<std::string> values[] = {
        std::nullopt, "", "-5", "5a", "+", "++5", " 5", "0x5", "4294967296", "5\x01",
    };
    for (const auto& value : values) {
        ChannelDataQueue queue;
        for (int i = 0; i < 6; ++i)
            queue.park(InvokePayload::from_json("1"));
        CommandModule module = channel_module(queue);
        auto reply = fetch(module, value);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        // The error is stored as JSON text, so the quotation marks around the message belong to
        // the expected value.
        EXPECT_EQ(reply->error_json, "\"missing channel id header\"") << (value ? *value : "(absent)");
        EXPECT_EQ(queue.size(), 6u);
    }
}

TEST(ChannelFetch, ReadsTheLargestIdAndReportsAnIdThatIsNotParked) {
    ChannelDataQueue queue;
    CommandModule module = channel_module(queue);
    // 4294967295 is 2^32-1, the largest id the header can carry. The answer "data not found"
    // proves that it was parsed, since a refused header would give the other message.
    auto reply = fetch(module, "4294967295");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error_json, "\"data not found\"");

    std::uint32_t id = queue.park(InvokePayload::from_json("{}"), page);
    ASSERT_TRUE(fetch(module, std::to_string(id))->ok);
    auto again = fetch(module, std::to_string(id));
    EXPECT_EQ(again->error_json, "\"data not found\"") << "a second fetch of the same id finds nothing";
}

TEST(ChannelFetch, KeepsRawBytesRaw) {
    ChannelDataQueue queue;
    std::vector<std::uint8_t> bytes(3000);
    // Multiplying by 7 and cutting to a byte runs through all 256 values before it repeats (i = 37
    // gives 259, stored as 3). Zero bytes and bytes above 127 therefore occur, which would show
    // damage from any treatment as text.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::uint32_t id = queue.park(InvokePayload::from_raw(bytes), page);
    CommandModule module = channel_module(queue);
    auto reply = fetch(module, std::to_string(id));
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_TRUE(reply->body.is_raw());
    EXPECT_EQ(reply->body.raw, bytes);
}

TEST(ChannelFetch, AnotherDocumentOriginOrWebviewFindsNothingAndLeavesTheEntry) {
    ChannelDataQueue queue;
    CommandModule module = channel_module(queue);
    const std::uint32_t id = queue.park(InvokePayload::from_json("{\"secret\":1}"), page);
    struct Case {
        const char* who;
        const char* webview;
        const char* origin;
        std::uint64_t document;
    };
    // The first four rows keep the web view and document and change the origin through its host,
    // port or scheme. The fifth changes the document number to 8, and the last changes the web
    // view label.
    const Case strangers[] = {
        {"the remote page in the same web view", "main", "https://music.orvendale.com/music/", 7},
        {"a cross-site frame of the page", "main", "http://127.0.0.1:8080/frame.html", 7},
        {"the local origin on another port", "main", "http://fenra.localhost:8080/", 7},
        {"the local origin over https", "main", "https://fenra.localhost/", 7},
        {"the next document of the web view", "main", "http://fenra.localhost/", 8},
        {"the same page in another web view", "side", "http://fenra.localhost/", 7},
    };
    for (const Case& c : strangers) {
        Call stranger;
        stranger.webview_label = c.webview;
        stranger.message.origin = *parse_url(c.origin);
        stranger.document = c.document;
        auto reply = fetch(module, std::to_string(id), "Fenra-Channel-Id", stranger);
        ASSERT_TRUE(reply) << c.who;
        // A stranger gets the same text as for an id that was never parked, so the reply does not
        // tell that the entry exists.
        EXPECT_EQ(reply->error_json, "\"data not found\"") << c.who;
        EXPECT_EQ(queue.size(), 1u) << c.who << " must not destroy the entry";
    }
    // Any document of the same origin and web view reaches it: another path, the same page.
    Call same_origin = page_call();
    same_origin.message.origin = *parse_url("http://fenra.localhost/other/page.html?x#y");
    // The owner still gets the data after six refused fetches, which shows that the owner is
    // compared before the entry is removed.
    auto mine = fetch(module, std::to_string(id), "Fenra-Channel-Id", same_origin);
    ASSERT_TRUE(mine && mine->ok);
    EXPECT_EQ(mine->body.json, "{\"secret\":1}");
}

// For a command it does not know, the handler returns false and leaves the responder unused, so
// answering stays with whoever called it.
TEST(ChannelModule, IsNamedForRoutingAndKnowsOnlyFetch) {
    ChannelDataQueue queue;
    CommandModule module = channel_module(queue);
    EXPECT_EQ(module.name, "__FENRA_CHANNEL__");
    Call call;
    call.message.command = "other";
    bool replied = false;
    call.reply = Responder([&](InvokeReply) { replied = true; });
    EXPECT_FALSE(module.handler(call));
    EXPECT_FALSE(replied);
}

} // namespace
} // namespace orv
