/*
 * Drives event registration, emission, close vetoes and page channels against two fake hosts.
 * RecordingHost acts at once, so an outcome is known when the call returns; QueuedHost holds
 * posted work until the test runs it, which opens the gap between sending and delivery. A test
 * gives a host to an EventHub, or to a PageChannel together with a ChannelDataQueue, acts, and
 * compares the recorded script text. Hosts and queues are declared before the hubs and channels
 * that use them, so they are destroyed after them; a channel still runs a script when its last
 * copy goes.
 */
#include "bridge/args.h"
#include "bridge/events.h"
#include "bridge/page_channel.h"
#include "support/worker_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

namespace orv {
namespace {

// Web views "main" and "side", both in window "main"; records every script in order. Web views can be
// removed to make scripts fail to run.
class RecordingHost final : public BridgeHost {
  public:
    // A web view named in `refusing` is reported as missing here although webview_labels still
    // lists it. That reproduces a web view that vanishes between being listed and being used.
    bool has_webview(const std::string& label) const override {
        std::lock_guard lock(mutex);
        return label != refusing && std::find(labels.begin(), labels.end(), label) != labels.end();
    }
    std::optional<std::string> window_label(const std::string&) const override { return "main"; }
    std::optional<std::uint64_t> document_id(const std::string& label) const override {
        if (!has_webview(label))
            return std::nullopt;
        // Locked only after has_webview has returned, because that method takes the same
        // non-recursive mutex.
        std::lock_guard lock(mutex);
        return document;
    }
    // Records without looking at the label, so a script wrongly sent to a missing web view would
    // show up in the record.
    void run_script(const std::string& label, std::string script) override {
        std::lock_guard lock(mutex);
        scripts.emplace_back(label, std::move(script));
    }
    void run_script_checked(const std::string& label, std::string script,
                            std::function<void(Result<void>)> done) override {
        // Called without the lock, since run_script takes it. The script is recorded even when it
        // is then reported as having thrown, so tests can still inspect its text.
        run_script(label, std::move(script));
        std::unique_lock lock(mutex);
        const std::string failure = throwing;
        // Released before the callback runs, because the callback may call back into this host and
        // would then lock the mutex a second time. The failure text was copied for the same
        // reason.
        lock.unlock();
        done(failure.empty() ? Result<void>{} : fail(failure));
    }
    std::vector<std::string> webview_labels() const override {
        std::lock_guard lock(mutex);
        return labels;
    }
    // Returns the scripts in the order they ran and leaves the record empty, so a second call
    // shows only what came after the first. Tests call it to drop listen scripts before they look
    // at an emission.
    std::vector<std::pair<std::string, std::string>> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(scripts, {});
    }

    // Mutable so that the const queries can lock it. Tests take it too when they change the labels
    // after a channel is in use, and the event commands reach this host from worker threads.
    mutable std::mutex mutex;
    std::vector<std::string> labels{"main", "side"};
    std::string refusing;
    std::uint64_t document = 0; // the document every web view shows
    std::string throwing;       // what checked scripts throw; nothing when empty
    std::vector<std::pair<std::string, std::string>> scripts;
};

EventTarget target(EventTarget::Kind kind, std::string label = {}) { return EventTarget{kind, std::move(label)}; }

// Listens and returns the outcome; the recording host runs scripts at once, so it is known on return.
Result<EventId> listen_now(EventHub& hub, const std::string& webview, std::uint64_t document,
                           const std::string& event, const EventTarget& listener, CallbackId handler) {
    // Stays empty if the callback never runs, which the helper turns into an error of its own
    // instead of dereferencing nothing.
    std::optional<Result<EventId>> outcome;
    hub.listen(webview, document, event, listener, handler, [&](Result<EventId> id) { outcome = std::move(id); });
    if (!outcome)
        return fail("the listen did not answer");
    return std::move(*outcome);
}

TEST(EventNames, LettersAndDigitsOfAnyScriptAndFourMarks) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The empty name is valid, and letters need not be ASCII. The byte \xff is not valid UTF-8 and
    // is refused. Names end up inside single-quoted JavaScript strings, so the quote and backslash
    // rows matter: either character would change the script around it.
    const Case cases[] = {
        {"", true},           {"fenra://resize", true}, {"café", true},     {"歌曲-列表", true},
        {"a_b/c:d-9", true},  {"with space", false},    {"dot.ted", false}, {"hash#", false},
        {"quote'", false},    {"back\\slash", false},   {"\xff", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

TEST(EventTargetJson, KindFirstLabelSecondAndOnlyForLabelledKinds) {
    EXPECT_EQ(target(EventTarget::Kind::Any).to_json(), R"({"kind":"Any"})");
    EXPECT_EQ(target(EventTarget::Kind::App).to_json(), R"({"kind":"App"})");
    EXPECT_EQ(target(EventTarget::Kind::Window, "main").to_json(), R"({"kind":"Window","label":"main"})");
    // The quote in the label must come out escaped, since this JSON is pasted into scripts as it
    // stands.
    EXPECT_EQ(target(EventTarget::Kind::WebviewWindow, "a\"b").to_json(),
              R"({"kind":"WebviewWindow","label":"a\"b"})");
}

TEST(EventArguments, BindNamesTargetsAndChannelsWithTheirTexts) {
    struct Case {
        const char* payload;
        const char* expected_error; // empty: binds
    };
    const Case names[] = {
        {R"({"event":"café"})", ""},
        {R"({"event":""})", ""},
        {R"({"event":"a b"})",
         "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, "
         "`-`, `/`, `:` and `_`."},
        {R"({"event":5})", "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : names) {
        ArgumentBinder args("listen", InvokePayload::from_json(c.payload));
        auto bound = args.required<EventName>("event");
        // A successful binding is turned into the empty string, so one comparison covers both
        // outcomes.
        EXPECT_EQ(bound ? std::string() : bound.error().message, c.expected_error) << c.payload;
    }
    // The label is required for a labelled kind such as Window but not for App. Unlike the
    // failures of the plain types, these name the field or variant inside the target as well as
    // the argument's key.
    const Case targets[] = {
        {R"({"target":{"kind":"Window","label":"main"}})", ""},
        {R"({"target":{"kind":"App"}})", ""},
        {R"({"target":{"kind":"Window"}})", "invalid args `target` for command `listen`: missing field `label`"},
        {R"({"target":{"kind":"Tray"}})",
         "invalid args `target` for command `listen`: unknown variant `Tray`, expected one of `Any`, `AnyLabel`, "
         "`App`, `Window`, `Webview`, `WebviewWindow`"},
        {R"({"target":{}})", "invalid args `target` for command `listen`: missing field `kind`"},
    };
    for (const Case& c : targets) {
        ArgumentBinder args("listen", InvokePayload::from_json(c.payload));
        auto bound = args.required<EventTarget>("target");
        EXPECT_EQ(bound ? std::string() : bound.error().message, c.expected_error) << c.payload;
    }
    // The id after the prefix may carry a plus sign but no minus sign, and it must fit 32 bits:
    // 4294967296 is one too many. Without the prefix, the bare number is refused as well.
    const Case channels[] = {
        {R"({"onEvent":"__CHANNEL__:5"})", ""},
        {R"({"onEvent":"__CHANNEL__:+5"})", ""},
        {R"({"onEvent":"__CHANNEL__:-5"})",
         "invalid args `onEvent` for command `popup`: invalid channel value `__CHANNEL__:-5`, expected a string "
         "in the `__CHANNEL__:ID` format"},
        {R"({"onEvent":"5"})",
         "invalid args `onEvent` for command `popup`: invalid channel value `5`, expected a string in the "
         "`__CHANNEL__:ID` format"},
        {R"({"onEvent":"__CHANNEL__:4294967296"})",
         "invalid args `onEvent` for command `popup`: invalid channel value `__CHANNEL__:4294967296`, expected a "
         "string in the `__CHANNEL__:ID` format"},
    };
    for (const Case& c : channels) {
        ArgumentBinder args("popup", InvokePayload::from_json(c.payload));
        auto bound = args.required<ChannelReference>("onEvent");
        EXPECT_EQ(bound ? std::string() : bound.error().message, c.expected_error) << c.payload;
    }
    ArgumentBinder plus("popup", InvokePayload::from_json(R"({"onEvent":"__CHANNEL__:+7"})"));
    // The sign is accepted and dropped: +7 yields callback 7.
    EXPECT_EQ(plus.required<ChannelReference>("onEvent")->callback, 7u);
}

TEST(EventHub, ListenRunsTheListenScriptThenRecordsConsecutiveIds) {
    RecordingHost host;
    EventHub hub(host);
    auto first = listen_now(hub, "main", 0, "song", target(EventTarget::Kind::Any), 11);
    auto second = listen_now(hub, "main", 0, "song", target(EventTarget::Kind::Window, "main"), 12);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*second, *first + 1);
    auto scripts = host.taken();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].first, "main");
    // The listen script stores the registration under its id, with the target as JSON and the
    // handler number. The id is computed from the first result because only the step between ids
    // is fixed, not where they start.
    EXPECT_NE(scripts[0].second.find("'" + std::to_string(*first) + "', { value: { target: {\"kind\":\"Any\"}, "
                                     "handlerId: 11 }, configurable: true }"),
              std::string::npos)
        << scripts[0].second;

    // One emission: one script for the web view, with both ids in registration order.
    ASSERT_TRUE(hub.emit("song", R"({"title":"x"})"));
    scripts = host.taken();
    ASSERT_EQ(scripts.size(), 1u);
    // Both listeners share one call: the payload is pasted in as JSON and the ids follow as a
    // list, here the first id and then the second.
    EXPECT_NE(scripts[0].second.find("fn({ event: 'song', payload: {\"title\":\"x\"} }, [" + std::to_string(*first) +
                                     "," + std::to_string(*second) + "])"),
              std::string::npos)
        << scripts[0].second;
}

TEST(EventHub, AListenInAWebviewThatIsGoneFailsAndRecordsNothing) {
    RecordingHost host;
    EventHub hub(host);
    auto id = listen_now(hub, "gone", 0, "song", target(EventTarget::Kind::Any), 1);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, "webview `gone` not found");
    EXPECT_EQ(hub.registration_count(), 0u);
    EXPECT_TRUE(host.taken().empty());
}

TEST(EventHub, AListenFromADocumentThatHasBeenReplacedRunsNothingAndRecordsNothing) {
    // The call was routed while document 4 was shown; by the time its work reaches the main thread the web
    // view shows document 5, whose arrival made the host forget the registrations of document 4.
    RecordingHost host;
    // Set before the listen, so the request for document 4 is already out of date when the hub
    // looks.
    host.document = 5;
    EventHub hub(host);
    auto id = listen_now(hub, "main", 4, std::string(close_requested_event),
                         target(EventTarget::Kind::Window, "main"), 1);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, "the document of webview `main` that asked to listen has been replaced");
    EXPECT_EQ(hub.registration_count(), 0u);
    EXPECT_FALSE(hub.vetoes_close("main")) << "a listener of a document that is gone would hold the window open";
    EXPECT_TRUE(host.taken().empty()) << "the new document must not get the old one's listener";

    // The same request made for document 5 succeeds, which shows that the document number alone
    // caused the refusal above.
    auto current = listen_now(hub, "main", 5, std::string(close_requested_event),
                              target(EventTarget::Kind::Window, "main"), 1);
    ASSERT_TRUE(current);
    EXPECT_TRUE(hub.vetoes_close("main"));
}

TEST(EventHub, AListenWhoseScriptThrowsInTheShownDocumentRecordsNothing) {
    // The document shown has no such callback: it is not the one that asked, whatever the counters say.
    RecordingHost host;
    // Both sides say document 0 here, so the number check passes and only the script's own failure
    // can stop the registration.
    host.throwing = "Error: this document did not ask for the listener";
    EventHub hub(host);
    auto id = listen_now(hub, "main", 0, "song", target(EventTarget::Kind::Window, "main"), 9);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, "Error: this document did not ask for the listener");
    EXPECT_EQ(hub.registration_count(), 0u);
    auto scripts = host.taken();
    ASSERT_EQ(scripts.size(), 1u);
    // The script asks the page whether it knows callback 9, the handler given above. The record
    // holds the script because the host stores it before reporting the failure.
    EXPECT_NE(scripts[0].second.find("internals.callbacks.has(9)"), std::string::npos) << scripts[0].second;
}

// Which listener targets an emission selects, with one registration of every kind in web view "main".
TEST(EventHub, EmissionsSelectListenersByTheTargetTable) {
    using Kind = EventTarget::Kind;
    RecordingHost host;
    EventHub hub(host);
    // Ids are handed out in this order, so the expected lists below follow it too. The label
    // "main" names both a window and a web view, which means that only the kind separates those
    // listeners.
    const std::pair<const char*, EventTarget> listeners[] = {
        {"Any", target(Kind::Any)},
        {"AnyLabel", target(Kind::AnyLabel, "main")},
        {"App", target(Kind::App)},
        {"Window", target(Kind::Window, "main")},
        {"Webview", target(Kind::Webview, "main")},
        {"WebviewWindow", target(Kind::WebviewWindow, "main")},
        {"Window(other)", target(Kind::Window, "other")},
    };
    std::map<EventId, std::string> names;
    for (const auto& [name, listener] : listeners)
        names[*listen_now(hub, "main", 0, "e", listener, 1)] = name;
    host.taken();

    // Runs one emission and translates the ids in its script back into the names above. All
    // listeners live in one web view, so exactly one script is expected; with another count the
    // helper returns that count as text, which makes the mismatch readable.
    auto selected = [&](const std::function<Result<void>()>& emit) {
        EXPECT_TRUE(emit());
        auto scripts = host.taken();
        std::vector<std::string> out;
        if (scripts.size() != 1)
            return std::vector<std::string>{"scripts: " + std::to_string(scripts.size())};
        const std::string& script = scripts[0].second;
        // The id list is the last bracket pair in the script, and the payload null adds no
        // brackets. An empty list gives an empty string, so the loop does not run and the result
        // is empty.
        const auto open = script.rfind('[');
        std::string ids = script.substr(open + 1, script.find(']', open) - open - 1);
        for (std::size_t start = 0; start < ids.size();) {
            // The last id has no comma after it, and min turns "not found" into the end of the
            // text. For "3,12" the first pass reads 3 and moves to 2, the second reads 12 and
            // moves to 5, which ends the loop.
            auto end = std::min(ids.find(',', start), ids.size());
            out.push_back(names[static_cast<EventId>(std::stoul(ids.substr(start, end - start)))]);
            start = end + 1;
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(selected([&] { return hub.emit("e", "null"); }),
              (V{"Any", "AnyLabel", "App", "Window", "Webview", "WebviewWindow", "Window(other)"}));
    EXPECT_EQ(selected([&] { return hub.emit_to(target(Kind::Any), "e", "null"); }),
              (V{"Any", "AnyLabel", "App", "Window", "Webview", "WebviewWindow", "Window(other)"}));
    // AnyLabel reaches each labelled kind with that label, but neither App nor the listener on
    // window "other".
    EXPECT_EQ(selected([&] { return hub.emit_to(target(Kind::AnyLabel, "main"), "e", "null"); }),
              (V{"Any", "AnyLabel", "Window", "Webview", "WebviewWindow"}));
    EXPECT_EQ(selected([&] { return hub.emit_to(target(Kind::App), "e", "null"); }), (V{"Any", "App"}));
    EXPECT_EQ(selected([&] { return hub.emit_to(target(Kind::Window, "main"), "e", "null"); }),
              (V{"Any", "AnyLabel", "Window"}));
    EXPECT_EQ(selected([&] { return hub.emit_to(target(Kind::Webview, "main"), "e", "null"); }),
              (V{"Any", "AnyLabel", "Webview"}));
    EXPECT_EQ(selected([&] { return hub.emit_to(target(Kind::WebviewWindow, "main"), "e", "null"); }),
              (V{"Any", "AnyLabel", "WebviewWindow"}));
    // Not the same as emit_to with a Window target: a WebviewWindow listener is reached and an
    // AnyLabel one is not. The web view form below differs from its emit_to counterpart in the
    // same way.
    EXPECT_EQ(selected([&] { return hub.emit_from_window("main", "e", "null"); }),
              (V{"Any", "Window", "WebviewWindow"}));
    EXPECT_EQ(selected([&] { return hub.emit_from_webview("main", "e", "null"); }),
              (V{"Any", "Webview", "WebviewWindow"}));
    // A web view whose registrations all miss still gets the script, with no id.
    hub.forget_webview("main");
    auto only = *listen_now(hub, "main", 0, "e", target(Kind::App), 1);
    (void)only;
    host.taken();
    // The empty list means that one script ran and carried no ids. Had no script run, the helper
    // would have returned "scripts: 0".
    EXPECT_EQ(selected([&] { return hub.emit_from_window("main", "e", "null"); }), V{});
}

TEST(EventHub, NoRegistrationsMeansNoScriptAndOtherWebviewsAreNotVisited) {
    RecordingHost host;
    EventHub hub(host);
    // An emission nobody listens to is a success, not an error.
    ASSERT_TRUE(hub.emit("nobody", "1"));
    EXPECT_TRUE(host.taken().empty());
    ASSERT_TRUE(listen_now(hub, "side", 0, "only-side", target(EventTarget::Kind::Any), 3));
    host.taken();
    ASSERT_TRUE(hub.emit("only-side", "1"));
    auto scripts = host.taken();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, "side");
    // emit checks the name itself, since native callers do not pass through argument binding. Its
    // wording differs from the binder's message for the same rule.
    auto refused = hub.emit("bad name", "1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name");
}

TEST(EventHub, UnlistenRemovesTheIdEverywhereAndIgnoresUnknownOnes) {
    RecordingHost host;
    EventHub hub(host);
    auto kept = *listen_now(hub, "main", 0, "e", target(EventTarget::Kind::Any), 1);
    auto dropped = *listen_now(hub, "side", 0, "e", target(EventTarget::Kind::Any), 2);
    hub.unlisten("e", dropped);
    hub.unlisten("e", 4000000000u);
    // The id is real but registered under another event, so nothing is removed. Both the event
    // name and the id have to match.
    hub.unlisten("never", kept);
    EXPECT_EQ(hub.registration_count(), 1u);
    host.taken();
    ASSERT_TRUE(hub.emit("e", "null"));
    auto scripts = host.taken();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, "main");
}

TEST(EventHub, CloseIsVetoedOnlyByListenersOnTheWindowItself) {
    using Kind = EventTarget::Kind;
    struct Case {
        EventTarget listener;
        std::string event;
        bool vetoes;
    };
    // Only the two kinds that name the window itself can hold it open. A listener for Any sees the
    // request without blocking it, and the last row shows that the event name must match exactly.
    const Case cases[] = {
        {target(Kind::Window, "main"), "fenra://close-requested", true},
        {target(Kind::WebviewWindow, "main"), "fenra://close-requested", true},
        {target(Kind::Any), "fenra://close-requested", false},
        {target(Kind::AnyLabel, "main"), "fenra://close-requested", false},
        {target(Kind::Webview, "main"), "fenra://close-requested", false},
        {target(Kind::Window, "other"), "fenra://close-requested", false},
        {target(Kind::Window, "main"), "fenra://close-request", false},
    };
    // A fresh host and hub for each row, so that a veto from an earlier row cannot leak into the
    // next.
    for (const Case& c : cases) {
        RecordingHost host;
        EventHub hub(host);
        // Registered from web view "side" although the question is about window "main": what
        // counts is the label in the listener's target, not the web view that listens.
        ASSERT_TRUE(listen_now(hub, "side", 0, c.event, c.listener, 1));
        EXPECT_EQ(hub.vetoes_close("main"), c.vetoes) << c.listener.to_json() << " " << c.event;
    }
}

TEST(EventHub, AWebviewThatCannotRunScriptsEndsTheEmissionWithAnError) {
    RecordingHost host;
    EventHub hub(host);
    ASSERT_TRUE(listen_now(hub, "main", 0, "e", target(EventTarget::Kind::Any), 1));
    ASSERT_TRUE(listen_now(hub, "side", 0, "e", target(EventTarget::Kind::Any), 1));
    host.taken();
    host.refusing = "main"; // still listed, but its scripts cannot run
    // "main" is listed before "side", so the emission meets the failing web view first.
    auto emitted = hub.emit("e", "null");
    ASSERT_FALSE(emitted);
    EXPECT_EQ(emitted.error().message, "webview `main` not found");
    EXPECT_TRUE(host.taken().empty()) << "web views after the failing one are not visited";
}

TEST(PageChannel, SmallMessagesInlineLargeOnesParkedAndTheEndCountsThem) {
    RecordingHost host;
    ChannelDataQueue queue;
    // The two quotes count towards the size: 8189 letters make 8191 bytes, 8190 make 8192. The
    // first still travels inside the script, the second is parked, so the limit for JSON lies
    // between them. For raw bytes the sends below find it between 1023 and 1024.
    const std::string json_8191 = "\"" + std::string(8189, 'j') + "\"";
    const std::string json_8192 = "\"" + std::string(8190, 'j') + "\"";
    {
        PageChannel channel(host, queue, DataOwner{"main"}, 42);
        // Copies share one message counter. The sends alternate between the two objects, yet the
        // indexes run 0, 1, 2, 3.
        PageChannel copy = channel;
        ASSERT_TRUE(channel.send(InvokePayload::from_json(json_8191)));
        ASSERT_TRUE(copy.send(InvokePayload::from_json(json_8192)));
        ASSERT_TRUE(channel.send(InvokePayload::from_raw(std::vector<std::uint8_t>(1023, 1))));
        ASSERT_TRUE(copy.send(InvokePayload::from_raw(std::vector<std::uint8_t>(1024, 2))));
        EXPECT_EQ(queue.size(), 2u);
    }
    auto scripts = host.taken();
    // Four messages and the end. The end is sent when the last copy goes out of scope, not when
    // the first one does.
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_TRUE(scripts[0].second.starts_with("window.__FENRA_INTERNALS__.runCallback(42, { message: \"jjj"));
    EXPECT_TRUE(scripts[0].second.ends_with(", index: 0 })"));
    // For a parked message the page gets a script that fetches the data and then hands the
    // response over under the message's index.
    EXPECT_NE(scripts[1].second.find("plugin:__FENRA_CHANNEL__|fetch"), std::string::npos);
    EXPECT_NE(scripts[1].second.find("{ message: response, index: 1 }"), std::string::npos);
    EXPECT_TRUE(scripts[2].second.starts_with("window.__FENRA_INTERNALS__.runCallback(42, { message: new Uint8Array([1,1,"));
    EXPECT_TRUE(scripts[2].second.ends_with(").buffer, index: 2 })"));
    EXPECT_NE(scripts[3].second.find("{ message: response, index: 3 }"), std::string::npos);
    // The end carries the next free index, 4, which equals the number of messages sent. The page
    // can tell from it whether messages are still outstanding.
    EXPECT_EQ(scripts[4].second, "window.__FENRA_INTERNALS__.runCallback(42, { end: true, index: 4 })");
}

// A host whose main thread is a queue of tasks that the test runs when it chooses: a sender that posts does
// not wait for them.
class QueuedHost final : public BridgeHost {
  public:
    bool has_webview(const std::string& label) const override { return label == "main" && present; }
    std::optional<std::string> window_label(const std::string&) const override { return "main"; }
    std::optional<std::uint64_t> document_id(const std::string& label) const override {
        return has_webview(label) ? std::optional<std::uint64_t>(document) : std::nullopt;
    }
    void run_script(const std::string&, std::string script) override { scripts.push_back(std::move(script)); }
    // A false return means the work was not taken and will never run, so the sender has to clean
    // up after itself.
    bool post_to_main(std::function<void()> work) override {
        if (stopped)
            return false;
        tasks.push_back(std::move(work));
        return true;
    }
    void run_tasks() {
        // The list is moved out before it is walked. A task that posts more work adds to a new
        // list, which neither disturbs the loop nor runs before the next call.
        for (auto& task : std::exchange(tasks, {}))
            task();
    }

    bool present = true;
    bool stopped = false;
    // Matches the 5 in the DataOwner that the channel tests pass; changing it stands for a page
    // load after the channel was opened.
    std::uint64_t document = 5;
    std::vector<std::function<void()>> tasks;
    std::vector<std::string> scripts;
};

TEST(PageChannel, SendsThatDoNotWaitStillEndAfterTheirMessages) {
    QueuedHost host;
    ChannelDataQueue queue;
    {
        PageChannel channel(host, queue, DataOwner{"main", "http://fenra.localhost", 5}, 7);
        // Success here means only that the message was accepted; whether it reaches the page is
        // decided when the tasks run.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(channel.send(InvokePayload::from_json(std::to_string(i))));
        ASSERT_TRUE(channel.send(InvokePayload::from_json("\"" + std::string(9000, 'p') + "\"")));
        EXPECT_EQ(queue.size(), 1u) << "a large message is parked by its sender";
        EXPECT_TRUE(host.scripts.empty()) << "nothing runs before the main thread gets to it";
    }
    // The last copy went while its messages were still on their way: the end waits for them.
    EXPECT_TRUE(host.scripts.empty());
    // One round is enough to run all five scripts, and the checks below fix their order: the
    // inline messages, the parked one, then the end.
    host.run_tasks();
    ASSERT_EQ(host.scripts.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(host.scripts[i], "window.__FENRA_INTERNALS__.runCallback(7, { message: " + std::to_string(i) +
                                       ", index: " + std::to_string(i) + " })");
    EXPECT_NE(host.scripts[3].find("{ message: response, index: 3 }"), std::string::npos);
    EXPECT_EQ(host.scripts[4], "window.__FENRA_INTERNALS__.runCallback(7, { end: true, index: 4 })");
}

TEST(PageChannel, AReplacedDocumentFoundLaterFailsTheNextSendAndDropsWhatWasParked) {
    struct Case {
        const char* name;
        void (*change)(QueuedHost&);
        const char* failure;
    };
    const Case cases[] = {
        {"document replaced", [](QueuedHost& h) { h.document = 6; },
         "the document of webview `main` that opened the channel has been replaced"},
        {"web view gone", [](QueuedHost& h) { h.present = false; }, "webview `main` not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedHost host;
        ChannelDataQueue queue;
        PageChannel channel(host, queue, DataOwner{"main", "http://fenra.localhost", 5}, 7);
        // Both sends succeed because the change has not happened yet. They leave one inline
        // message and one parked message of 9002 bytes on their way.
        ASSERT_TRUE(channel.send(InvokePayload::from_json("1")));
        ASSERT_TRUE(channel.send(InvokePayload::from_json("\"" + std::string(9000, 'p') + "\"")));
        c.change(host);
        host.run_tasks();
        EXPECT_TRUE(host.scripts.empty()) << "nothing runs in another document";
        EXPECT_EQ(queue.size(), 0u) << "nobody could fetch the parked message";
        // Tried twice because the failure must last: reporting it once does not clear it, and the
        // second send gives the same text.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto failed = channel.send(InvokePayload::from_json("2"));
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().message, c.failure);
        }
        EXPECT_TRUE(host.tasks.empty()) << "a channel known to be undeliverable posts nothing";
    }
}

TEST(PageChannel, AMainLoopThatHasEndedTakesNoMessageAndKeepsNothingParked) {
    QueuedHost host;
    ChannelDataQueue queue;
    host.stopped = true;
    PageChannel channel(host, queue, DataOwner{"main", "http://fenra.localhost", 5}, 7);
    // Large enough to be parked, so the size check below would notice an entry left behind after
    // the host refused the work.
    auto failed = channel.send(InvokePayload::from_json("\"" + std::string(9000, 'p') + "\""));
    ASSERT_FALSE(failed);
    // An ended loop is reported with the same text as a missing web view; callers cannot tell the
    // two apart.
    EXPECT_EQ(failed.error().message, "webview `main` not found");
    EXPECT_EQ(queue.size(), 0u);
}

TEST(PageChannel, ASendToAWebviewThatIsGoneFailsButUsesItsIndex) {
    RecordingHost host;
    ChannelDataQueue queue;
    {
        PageChannel channel(host, queue, DataOwner{"main"}, 1);
        {
            // Held only for the change itself. The send that follows makes the channel ask this
            // host about the web view, which locks the same mutex.
            std::lock_guard lock(host.mutex);
            host.labels = {};
        }
        // The host is asked at once here, so the failure comes back from this very send and not
        // from a later one.
        auto failed = channel.send(InvokePayload::from_json("1"));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, "webview `main` not found");
        {
            std::lock_guard lock(host.mutex);
            host.labels = {"main"};
        }
        ASSERT_TRUE(channel.send(InvokePayload::from_json("2")));
    }
    auto scripts = host.taken();
    ASSERT_EQ(scripts.size(), 2u);
    // The failed message used up index 0 and this one gets 1; the end then has 2. The page can
    // therefore see that a message is missing.
    EXPECT_TRUE(scripts[0].second.ends_with("{ message: 2, index: 1 })"));
    EXPECT_TRUE(scripts[1].second.ends_with("{ end: true, index: 2 })"));
}

TEST(ChannelDataQueue, EntriesOfAWebviewAreDiscardedWithIt) {
    ChannelDataQueue queue;
    auto mine = queue.park(InvokePayload::from_json("1"), DataOwner{"main"});
    auto theirs = queue.park(InvokePayload::from_json("2"), DataOwner{"side"});
    // Discarding goes by the web view's label and leaves the entries of others alone, so the
    // second entry can still be taken below.
    queue.discard("main");
    EXPECT_FALSE(queue.take(mine));
    EXPECT_TRUE(queue.take(theirs, DataOwner{"side"}));
}

// The event commands reply from the worker pool.
TEST(EventModule, CommandsRunOnWorkersAndReplyOnce) {
    RecordingHost host;
    EventHub hub(host);
    WorkerPool workers(2);
    CommandModule module = event_module(hub, workers);
    // Sends a command the way a page would and waits for its reply. The handler's return value
    // only says whether the module knows the command; the outcome arrives through the responder,
    // possibly from another thread.
    auto call = [&](std::string command, std::string payload) {
        auto reply = std::make_shared<std::promise<InvokeReply>>();
        auto answer = reply->get_future();
        Call c;
        c.message.command = std::move(command);
        c.message.payload = InvokePayload::from_json(std::move(payload));
        c.webview_label = "main";
        c.window_label = "main";
        // A promise can be set only once, so a second reply would throw instead of passing
        // unnoticed.
        c.reply = Responder([reply](InvokeReply r) { reply->set_value(std::move(r)); });
        const bool handled = module.handler(c);
        EXPECT_TRUE(handled);
        // Blocks until the reply arrives, so the commands below run strictly one after another and
        // the recorded scripts have a fixed order.
        return answer.get();
    };
    InvokeReply listened = call("listen", R"({"event":"e","target":{"kind":"Any"},"handler":9})");
    ASSERT_TRUE(listened.ok);
    // The reply to listen is the new id as a JSON number, which the check of the emission script
    // needs.
    const EventId id = static_cast<EventId>(std::stoul(listened.body.json));
    InvokeReply emitted = call("emit", R"({"event":"e"})");
    EXPECT_TRUE(emitted.ok);
    EXPECT_EQ(emitted.body.json, "null");
    auto scripts = host.taken();
    ASSERT_EQ(scripts.size(), 2u);
    // Script 0 is the one from listen. The emit call gave no payload, and the page receives null
    // in its place.
    EXPECT_NE(scripts[1].second.find("payload: null }, [" + std::to_string(id) + "]"), std::string::npos);
    InvokeReply bad = call("emit_to", R"({"target":{"kind":"Window","label":"main"},"event":"a.b"})");
    EXPECT_FALSE(bad.ok);
    // A failure reply is itself JSON, so the message stands inside a pair of quotes.
    EXPECT_EQ(bad.error_json, "\"invalid args `event` for command `emit_to`: Event name must include only "
                              "alphanumeric characters, `-`, `/`, `:` and `_`.\"");
    // Removing an id that was never given out still replies null, as it does on the hub itself.
    EXPECT_EQ(call("unlisten", R"({"event":"e","eventId":123456})").body.json, "null");
    Call unknown;
    // Shares a prefix with a real command but is not one. The handler returns false, which leaves
    // the call unhandled.
    unknown.message.command = "listen_all";
    EXPECT_FALSE(module.handler(unknown));
}

} // namespace
} // namespace orv
