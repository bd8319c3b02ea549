/*
 * Tests how a call from a page is classified as local or remote, checked against an access table
 * and handed to a module or to the application handler. The RoutingTest fixture builds a registry
 * of two recording modules plus the app and channel modules; its route method sends one message
 * through a Router and captures the reply, if there is one. Some tests use the compiled access
 * table and others a small handmade one, whose entries cover cases the first does not. The rest
 * check that calls with a wrong invoke key get no reply and that the log lines about them stay
 * few, down to the LineBudget that meters them.
 */
#include "bridge/shell_builder.h"
#include "bridge/channel_queue.h"
#include "bridge/commands/app_module.h"
#include "bridge/routing.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace orv {
namespace {

// ASSERT cannot be used in a function that returns a value, so a bad URL is recorded as a failure
// and the test goes on with an empty Url.
Url url(std::string_view text) {
    auto parsed = parse_url(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Url{});
}

// Stands for the native host: web view labels mapped to their windows.
class LabelHost final : public BridgeHost {
  public:
    bool has_webview(const std::string& label) const override { return windows.contains(label); }
    std::optional<std::string> window_label(const std::string& label) const override {
        auto found = windows.find(label);
        if (found == windows.end())
            return std::nullopt;
        return found->second;
    }
    // Scripts are discarded; these tests look only at replies and at the calls that modules
    // record.
    void run_script(const std::string&, std::string) override {}
    bool uses_https_scheme(const std::string& label) const override { return https_webviews.contains(label); }

    // Empty by default, so local pages are expected under http. A test adds a label to switch that
    // web view to https.
    std::set<std::string> https_webviews;
    // The side-panel web view sits in window main, so its label and its window differ, which lets
    // a test tell web view patterns from window patterns. The label mainx starts with main and
    // catches a match by prefix.
    std::map<std::string, std::string> windows{
        {"main", "main"}, {"mainx", "mainx"}, {"other", "other"}, {"side-panel", "main"}, {"lone", "lone"}};
};

// A module that records the calls it gets and answers those it knows with the command name.
struct RecordingModule {
    std::vector<Call> calls;
    std::vector<std::string> known;

    // The handler keeps a pointer to this object, so the object must stay in place for as long as
    // the registry may call it. A copy would not receive the recorded calls.
    CommandModule as(std::string name) {
        return CommandModule{std::move(name), [this](Call& call) {
                                 // Recorded before the name is looked up, so calls the module then
                                 // declines are counted too. An empty list therefore proves that
                                 // routing stopped earlier.
                                 calls.push_back(call);
                                 for (const std::string& k : known) {
                                     if (k == call.message.command) {
                                         call.reply(InvokeReply::json(json_string(k)));
                                         return true;
                                     }
                                 }
                                 // Declining makes the router answer "Command ... not found" with
                                 // the bare command name.
                                 return false;
                             }};
    }
};

// The outcome of routing one call: nothing when the call got no reply.
struct Outcome {
    std::optional<InvokeReply> reply;

    std::string text() const {
        // No reply is kept apart from an error reply, because a call with a wrong key must get
        // neither a result nor a failure.
        if (!reply)
            return "(no reply)";
        return reply->ok ? "ok " + reply->body.json : "error " + reply->error_json;
    }
};

class RoutingTest : public ::testing::Test {
  protected:
    // Key generation can fail, and ASSERT works in SetUp but not in a constructor. The modules are
    // registered here, once the names they answer are set.
    void SetUp() override {
        auto key = InvokeKey::generate();
        ASSERT_TRUE(key);
        key_ = *key;
        window_.known = {"title", "internal_toggle_maximize"};
        test_.known = {"echo", "a", "broken", "multi"};
        modules_.add(window_.as("window"));
        modules_.add(app_module(*context_));
        modules_.add(test_.as("test"));
        modules_.add(channel_module(queue_));
    }

    // The router receives a matching function rather than the key itself. Each call to this helper
    // gives a new router with its own allowance of log lines.
    Router router(const AccessTable& table, OriginRules rules = {}) {
        return Router([this](std::string_view candidate) { return key_.matches(candidate); }, table, modules_,
                      host_, std::move(rules));
    }

    // Without a key argument the message carries the right one. The argument is optional rather
    // than a string that may be empty, because an empty key is itself one of the wrong keys
    // tested.
    Outcome route(Router& router, std::string command, std::string_view origin,
                  const std::string& webview = "main", std::optional<std::string> key = std::nullopt) {
        InvokeMessage message;
        message.command = std::move(command);
        message.callback = 1;
        message.error = 2;
        message.origin = url(origin);
        message.invoke_key = key ? *key : std::string(key_.reveal_for_script());
        Outcome outcome;
        // The responder writes to the local outcome by reference, so only a reply given before
        // route returns can be captured.
        router.route(std::move(message), webview,
                     Responder([&](InvokeReply reply) { outcome.reply = reply; }));
        return outcome;
    }

    InvokeKey key_;
    LabelHost host_;
    ChannelDataQueue queue_;
    ModuleRegistry modules_;
    RecordingModule window_;
    RecordingModule test_;
    // Initialized with the fixture's members, so it is ready when SetUp dereferences it for the
    // app module.
    Result<AppContext> context_ = build_app_context(AssetTable{});
};

constexpr std::string_view local_page = "http://fenra.localhost";
constexpr std::string_view music_page = "https://music.orvendale.com/music/";

TEST(CallOriginClassification, LocalOnlyForTheLocalHostUnderTheSchemeItIsInterceptedUnder) {
    // The web view's local schemes are intercepted under http, or under https with the https scheme: only
    // that form is the shell's. Under the other form a document is whatever server answers the name.
    struct Case {
        const char* origin;
        bool local_under_http;
        bool local_under_https;
    };
    const Case cases[] = {
        {"http://fenra.localhost", true, false},
        {"http://fenra.localhost/index.html", true, false},
        {"http://fenra.localhost:8080", true, false},
        {"HTTP://FENRA.LOCALHOST", true, false},
        {"https://fenra.localhost", false, true},
        {"https://fenra.localhost:4443/x", false, true},
        {"HTTPS://FENRA.LOCALHOST", false, true},
        {"http://localhost", false, false},
        {"http://localhost:1430", false, false},
        {"http://other.localhost", false, false},
        {"http://ipc.localhost", false, false},
        {"https://ipc.localhost", false, false},
        {"http://fenra.localhost.example.com", false, false},
        {"http://fenra.example.com", false, false},
        {"fenra://localhost", false, false},
        {"ws://fenra.localhost", false, false},
        {"wss://fenra.localhost", false, false},
        {"https://music.orvendale.com/music/", false, false},
        {"about:blank", false, false},
    };
    for (const Case& c : cases) {
        for (const bool https : {false, true}) {
            CallOrigin origin = classify_origin(url(c.origin), OriginRules{}, https);
            const bool expected = https ? c.local_under_https : c.local_under_http;
            EXPECT_EQ(origin.local, expected) << c.origin << (https ? " (https scheme)" : " (http scheme)");
            // A remote origin must keep its page URL, because remote entries of an access table
            // are matched against it. The expected side is parsed too, so both hrefs have the same
            // normalized spelling.
            if (!origin.local) {
                ASSERT_TRUE(origin.page_url) << c.origin;
                EXPECT_EQ(origin.page_url->href(), url(c.origin).href()) << "the remote page's URL is kept";
            }
        }
    }
}

TEST(CallOriginClassification, ConfiguredAppUrlAndCustomSchemesAddLocalOrigins) {
    OriginRules rules;
    // The configured URL is matched by scheme, host and port together: port 5174 or https on the
    // same address stays remote.
    rules.app_url = url("http://127.0.0.1:5173/");
    // A custom scheme adds its own .localhost host on whatever port, like the built-in one, which
    // stays local beside it. The name must match in full, so mediax is remote.
    rules.custom_schemes = {"media"};
    struct Case {
        const char* origin;
        bool local;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5173", true},     {"http://127.0.0.1:5174", false},
        {"https://127.0.0.1:5173", false},   {"http://media.localhost", true},
        {"https://media.localhost", false},  {"http://media.localhost:9", true},
        {"http://fenra.localhost:81", true}, {"http://mediax.localhost", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_origin(url(c.origin), rules).local, c.local) << c.origin;
}

TEST_F(RoutingTest, RemotePagesAreRefusedEveryModuleCommand) {
    Router r = router(compiled_access_table());
    EXPECT_EQ(route(r, "plugin:window|title", music_page).text(),
              "error \"Command plugin:window|title not allowed by ACL\"");
    // A development server on localhost is remote as well, unless the origin rules name it as the
    // app URL.
    EXPECT_EQ(route(r, "plugin:app|version", "http://localhost:1430").text(),
              "error \"Command plugin:app|version not allowed by ACL\"");
    // The refusal comes before dispatch, so the window module never saw the call.
    EXPECT_TRUE(window_.calls.empty());
}

TEST_F(RoutingTest, TheChannelFetchCommandPassesFromAnyOriginWithoutAGrant) {
    Router r = router(compiled_access_table());
    // Parked for this page's own call: the music service's origin in web view `main`.
    std::uint32_t id = queue_.park(InvokePayload::from_json("[42]"), DataOwner{"main", url(music_page).origin(), 0});
    // Built by hand because the route helper has no parameter for headers.
    InvokeMessage message;
    message.command = "plugin:__FENRA_CHANNEL__|fetch";
    message.origin = url(music_page);
    message.invoke_key = std::string(key_.reveal_for_script());
    // The parked payload is named by its id, sent as decimal text in this header.
    message.headers = {{"Fenra-Channel-Id", std::to_string(id)}};
    Outcome outcome;
    r.route(std::move(message), "main", Responder([&](InvokeReply reply) { outcome.reply = reply; }));
    EXPECT_EQ(outcome.text(), "ok [42]");

    // Without the header it still reaches the module, which names what is missing.
    EXPECT_EQ(route(r, "plugin:__FENRA_CHANNEL__|fetch", music_page, "lone").text(),
              "error \"missing channel id header\"");
}

TEST_F(RoutingTest, LocalPagesOfWindowMainAreGrantedAndOtherWindowsAreNot) {
    Router r = router(compiled_access_table());
    EXPECT_EQ(route(r, "plugin:window|title", local_page, "main").text(), "ok \"title\"");
    // ASSERT, because the next line indexes the list and must not run on an empty one.
    ASSERT_EQ(window_.calls.size(), 1u);
    const Call& call = window_.calls[0];
    EXPECT_EQ(call.message.command, "title") << "the module sees the command name alone";
    EXPECT_EQ(call.webview_label, "main");
    EXPECT_EQ(call.window_label, "main");
    ASSERT_TRUE(call.grants);
    // The call carries the entries that granted it, so a module can look at their origin and
    // scope.
    ASSERT_EQ(call.grants->size(), 1u);
    EXPECT_EQ(call.grants->front().origin, OriginKind::Local);

    // The window mainx is refused although its name starts with main: a window pattern without a
    // star needs the whole name.
    for (const char* webview : {"mainx", "other"}) {
        EXPECT_EQ(route(r, "plugin:window|title", local_page, webview).text(),
                  "error \"Command plugin:window|title not allowed by ACL\"")
            << webview;
    }
    // The local host in the form the web view is not intercepted under is some other server's page.
    EXPECT_EQ(route(r, "plugin:window|title", "https://fenra.localhost:9443", "main").text(),
              "error \"Command plugin:window|title not allowed by ACL\"");
    // The same router gives the opposite answers from here on, so the host is asked for the scheme
    // at each call and not once at construction.
    host_.https_webviews.insert("main");
    EXPECT_EQ(route(r, "plugin:window|title", "https://fenra.localhost:9443", "main").text(), "ok \"title\"");
    EXPECT_EQ(route(r, "plugin:window|title", local_page, "main").text(),
              "error \"Command plugin:window|title not allowed by ACL\"");
    // Only the first http call and the https call after the switch got through; the refused ones
    // in between left no record.
    EXPECT_EQ(window_.calls.size(), 2u);
}

TEST_F(RoutingTest, RefusalTextsOfTheCompiledTable) {
    Router r = router(compiled_access_table());
    struct Case {
        const char* command;
        std::string_view origin;
        const char* outcome;
    };
    // The grant is checked before the module is looked up. So start_dragging is refused outright,
    // tray passes the table and then has no module, and register_listener reaches the app module,
    // which declines it. A plain name such as x needs no grant from a local page but is refused to
    // a remote one. The empty name leaves two spaces in its message.
    const Case cases[] = {
        {"plugin:window|start_dragging", local_page,
         "error \"Command plugin:window|start_dragging not allowed by ACL\""},
        {"plugin:window|internal_toggle_maximize", local_page, "ok \"internal_toggle_maximize\""},
        {"plugin:tray|new", local_page, "error \"plugin tray not found\""},
        {"plugin:app|register_listener", local_page, "error \"Command register_listener not found\""},
        {"plugin:app|version", local_page, "ok \"0.1.0\""},
        {"x", local_page, "error \"Command x not found\""},
        {"x", music_page, "error \"Command x not allowed by ACL\""},
        {"plugin:window", local_page, "error \"Command plugin:window not allowed by ACL\""},
        {"plugin:window|", local_page, "error \"Command plugin:window| not allowed by ACL\""},
        {"plugin:window|title|x", local_page, "error \"Command plugin:window|title|x not allowed by ACL\""},
        {"", local_page, "error \"Command  not found\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(route(r, c.command, c.origin).text(), c.outcome) << c.command << " from " << c.origin;
}

// A table of the kind the compiled one does not exercise: a remote grant by URL pattern, a deny entry, a
// web view pattern, several entries for one command and a command name with a second "|".
constexpr std::string_view main_window[] = {"main"};
constexpr std::string_view any_window[] = {"*"};
constexpr std::string_view side_webviews[] = {"side-*"};
constexpr std::string_view music_urls[] = {"https://*.orvendale.com/*"};
// The first pattern does not parse and the second does, to show that one bad pattern does not
// cancel its entry.
constexpr std::string_view broken_urls[] = {"https://[/", "https://music.orvendale.com/*"};
// The values stand in this order: origin kind, URL patterns, window patterns, web view patterns,
// scope id.
constexpr AccessEntry local_main[] = {{OriginKind::Local, {}, main_window, {}, std::nullopt}};
constexpr AccessEntry remote_music[] = {{OriginKind::Remote, music_urls, any_window, {}, std::nullopt}};
constexpr AccessEntry remote_broken[] = {{OriginKind::Remote, broken_urls, any_window, {}, std::nullopt}};
// Lists no window at all, so a grant can only come from the web view label.
constexpr AccessEntry local_side[] = {{OriginKind::Local, {}, {}, side_webviews, std::nullopt}};
// The scope ids 1, 2 and 3 serve as labels, so that a test can tell which entries matched and in
// what order.
constexpr AccessEntry two_entries[] = {{OriginKind::Local, {}, main_window, {}, 1},
                                       {OriginKind::Remote, music_urls, any_window, {}, 2},
                                       {OriginKind::Local, {}, any_window, {}, 3}};
// Keys are full command names with the plugin prefix. The first contains a second bar on purpose,
// since grants are looked up by the whole text.
constexpr CommandGrants test_allowed[] = {
    {"plugin:test|a|b", local_main},     {"plugin:test|broken", remote_broken},
    {"plugin:test|denied", local_main},  {"plugin:test|echo", remote_music},
    {"plugin:test|multi", two_entries},  {"plugin:test|side", local_side},
    {"plugin:test|unknown", local_main}, {"plugin:test|x", local_main},
};
// The entry for denied is the same one that allows it, so the two meet head on. The entry for x
// covers remote pages only.
constexpr CommandGrants test_denied[] = {
    {"plugin:test|denied", local_main},
    {"plugin:test|x", remote_music},
};
// The fifth argument tells whether the application has a manifest of its own. With false, local
// pages may call plain application commands without a grant.
const AccessTable test_table(test_allowed, test_denied, {}, {}, false, {});

TEST_F(RoutingTest, RemoteEntriesGrantPagesWhoseUrlMatchesTheirPattern) {
    Router r = router(test_table);
    // The web view is other, which the entry accepts because its window pattern is a star; the
    // page URL decides.
    EXPECT_EQ(route(r, "plugin:test|echo", music_page, "other").text(), "ok \"echo\"");
    // The expected domain appears only in the path here, and the pattern wants it in the host.
    EXPECT_EQ(route(r, "plugin:test|echo", "https://evil.example/orvendale.com/", "main").text(),
              "error \"Command plugin:test|echo not allowed by ACL\"");
    EXPECT_EQ(route(r, "plugin:test|echo", local_page, "main").text(),
              "error \"Command plugin:test|echo not allowed by ACL\"")
        << "a remote entry never matches a local call";
    EXPECT_EQ(route(r, "plugin:test|broken", music_page).text(), "ok \"broken\"")
        << "a pattern that does not parse matches nothing, the entry's other patterns still count";
}

TEST_F(RoutingTest, DenyEntriesWinOnlyForTheOriginsTheyMatch) {
    Router r = router(test_table);
    // With equal allow and deny entries for the same origin and window, the deny entry wins.
    EXPECT_EQ(route(r, "plugin:test|denied", local_page).text(),
              "error \"Command plugin:test|denied not allowed by ACL\"");
    // The deny entry of x is remote: local calls keep their grant.
    EXPECT_EQ(route(r, "plugin:test|x", local_page).text(), "error \"Command x not found\"");
    EXPECT_EQ(route(r, "plugin:test|x", music_page).text(),
              "error \"Command plugin:test|x not allowed by ACL\"");
}

TEST_F(RoutingTest, GrantsListTheMatchingEntriesInTableOrder) {
    Router r = router(test_table);
    // The replies are ignored; the test reads the grants that the module recorded. These three
    // calls vary the window first and then the origin.
    route(r, "plugin:test|multi", local_page, "main");
    route(r, "plugin:test|multi", local_page, "lone");
    route(r, "plugin:test|multi", music_page, "lone");
    ASSERT_EQ(test_.calls.size(), 3u);
    // An entry without a scope id would show as 0, and a call without grants as an empty list, so
    // either would fail the comparison without reading an empty optional.
    auto scopes = [](const Call& call) {
        std::vector<std::uint64_t> ids;
        for (const AccessEntry& entry : call.grants.value_or(std::vector<AccessEntry>{}))
            ids.push_back(entry.scope_id.value_or(0));
        return ids;
    };
    // Window main matches entry 1 by name and entry 3 by the star. Window lone matches only entry
    // 3, and the remote page only entry 2.
    EXPECT_EQ(scopes(test_.calls[0]), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(scopes(test_.calls[1]), (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(scopes(test_.calls[2]), (std::vector<std::uint64_t>{2}));
}

TEST_F(RoutingTest, WebviewPatternsGrantWhateverTheWindow) {
    Router r = router(test_table);
    // "Not found" counts as success here: the call passed the table and reached the test module,
    // which does not answer to side.
    EXPECT_EQ(route(r, "plugin:test|side", local_page, "side-panel").text(),
              "error \"Command side not found\"");
    // This web view is in the same window as side-panel and is still refused, so the pattern is
    // compared with the web view label, not with the window.
    EXPECT_EQ(route(r, "plugin:test|side", local_page, "main").text(),
              "error \"Command plugin:test|side not allowed by ACL\"");
}

TEST_F(RoutingTest, PiecesAfterASecondBarAreIgnored) {
    Router r = router(test_table);
    // The table is searched for the full plugin:test|a|b, while the module is handed only a, the
    // piece between the first and second bars.
    EXPECT_EQ(route(r, "plugin:test|a|b", local_page).text(), "ok \"a\"");
    ASSERT_FALSE(test_.calls.empty());
    EXPECT_EQ(test_.calls.back().message.command, "a");
}

TEST_F(RoutingTest, AnAppManifestGatesLocalApplicationCommands) {
    // The same table with the manifest flag set. It has a grant for plugin:test|x but none for the
    // plain x, so a local page now loses that command.
    const AccessTable gated(test_allowed, test_denied, {}, {}, true, {});
    Router r = router(gated);
    EXPECT_EQ(route(r, "x", local_page).text(), "error \"Command x not allowed by ACL\"");
}

TEST_F(RoutingTest, TheApplicationHandlerSeesTheFullName) {
    std::vector<std::string> seen;
    // Built directly because the fixture's helper takes no application handler, which is the last
    // argument here.
    Router r([this](std::string_view candidate) { return key_.matches(candidate); }, compiled_access_table(),
             modules_, host_, {},
             [&](Call& call) {
                 // Recorded before the name is checked, so a declined command appears in the list
                 // as well.
                 seen.push_back(call.message.command);
                 if (call.message.command != "greet")
                     return false;
                 call.reply(InvokeReply::json("\"hi\""));
                 return true;
             });
    EXPECT_EQ(route(r, "greet", local_page).text(), "ok \"hi\"");
    // A handler that returns false leads to the same "not found" text as having no handler.
    EXPECT_EQ(route(r, "other", local_page).text(), "error \"Command other not found\"");
    EXPECT_EQ(seen, (std::vector<std::string>{"greet", "other"}));
}

TEST_F(RoutingTest, AWrongInvokeKeyIsDroppedWithOneLineThatNamesNoKey) {
    std::string real(key_.reveal_for_script());
    std::string last_changed = real;
    // Changes one character and keeps the length, the closest a wrong key can come to the real
    // one. Choosing between a and b makes sure that the character really changes.
    last_changed.back() = last_changed.back() == 'a' ? 'b' : 'a';
    // Besides the changed key: an empty one, one character too many, one too few, and a text
    // unrelated to the real key.
    const std::string wrong_keys[] = {last_changed, "", real + "x", real.substr(1), std::string(20, 'A')};
    for (const std::string& wrong : wrong_keys) {
        // A router of its own for each key: a few calls, within what one router writes at once.
        Router r = router(compiled_access_table());
        // The channel fetch command is in the list because it passes without a grant; even so, it
        // needs the right key.
        for (const char* command : {"plugin:window|title", "plugin:__FENRA_CHANNEL__|fetch", "x"}) {
            ::testing::internal::CaptureStderr();
            Outcome outcome = route(r, command, local_page, "main", wrong);
            std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_FALSE(outcome.reply) << command << ": no reply of any kind";
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_TRUE(err.ends_with("\n")) << err;
            EXPECT_EQ(err.find(real), std::string::npos) << "the process key stays out of the line";
            // An empty text is found at position 0 of every string, so this check would fail for
            // the empty key whatever the line says.
            if (!wrong.empty()) {
                EXPECT_EQ(err.find(wrong), std::string::npos) << "the wrong key stays out of the line";
            }
        }
    }
    EXPECT_TRUE(window_.calls.empty());
}

TEST_F(RoutingTest, AFloodOfWrongKeyCallsWritesAFewLinesAndNothingElseGrows) {
    Router r = router(compiled_access_table());
    ::testing::internal::CaptureStderr();
    // Each call still has to end without a reply, including those for which no line is written.
    for (int i = 0; i < 10000; ++i)
        EXPECT_FALSE(route(r, "plugin:window|title", music_page, "main", "wrong").reply);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The burst at most, had the flood taken a few seconds more than it does.
    EXPECT_GE(std::count(err.begin(), err.end(), '\n'), 5);
    // The router meters by real time, so a slow run earns a few more lines. The upper bound leaves
    // room for that and is still far below 10000.
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 40) << err;
    EXPECT_TRUE(window_.calls.empty());
}

TEST(DroppedCallLines, ABurstThenAFewASecondWithTheCountOfThoseLeftOut) {
    using namespace std::chrono_literals;
    // Allows a burst of 5 lines and then 2 more per second. Times are passed in by the test, so
    // nothing here waits or depends on the speed of the machine.
    LineBudget budget(5, 2);
    const auto start = LineBudget::Clock::time_point{} + 1h;
    // Starts at a value that take has to overwrite; if it were left alone, the check for 0 on the
    // first line would fail.
    std::uint64_t left_out = 99;
    // A flood of 1,000 calls at one moment: the burst is written, the rest left out.
    std::size_t written = 0;
    for (int i = 0; i < 1000; ++i) {
        if (budget.take(start, left_out)) {
            ++written;
            // Nothing has been left out yet while the burst lasts, so each of the five lines
            // reports 0.
            EXPECT_EQ(left_out, 0u);
        }
    }
    EXPECT_EQ(written, 5u);
    // Half a second later one more line may be written, and it counts those left out.
    EXPECT_FALSE(budget.take(start + 100ms, left_out));
    // At two lines a second, 100 ms earns only 0.2 of a line, too little to write, while 600 ms
    // earns 1.2.
    ASSERT_TRUE(budget.take(start + 600ms, left_out));
    // The flood left out 1000 - 5 = 995 calls, and the refused one at 100 ms makes 996. Reporting
    // the count also starts it again from zero.
    EXPECT_EQ(left_out, 996u);
    // A flood that goes on for ten seconds writes about two lines a second.
    written = 0;
    std::uint64_t counted = 0;
    // One call per millisecond from 601 to 10600, which makes exactly 10000 calls.
    for (int ms = 601; ms <= 10600; ++ms) {
        if (budget.take(start + std::chrono::milliseconds(ms), left_out)) {
            ++written;
            counted += left_out;
        }
    }
    // Ten seconds at two a second gives 20 lines; one either way allows for the part of a line
    // already earned at the start.
    EXPECT_GE(written, 19u);
    EXPECT_LE(written, 21u);
    // Every call is written or counted by a later line, but for those since the last line.
    EXPECT_LE(counted + written, 10000u);
    // Lines come about 500 ms apart, so at one call per millisecond up to 500 calls may still wait
    // for a line to count them.
    EXPECT_GE(counted + written, 10000u - 500u);
    // A quiet spell refills the burst, not more.
    written = 0;
    // Nearly an hour has passed, enough for thousands of lines at this rate, yet ten calls at one
    // moment get only the burst of 5.
    for (int i = 0; i < 10; ++i)
        written += budget.take(start + 1h, left_out) ? 1 : 0;
    EXPECT_EQ(written, 5u);
}

} // namespace
} // namespace orv
