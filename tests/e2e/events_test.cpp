/*
 * Drives the event commands and page channels end to end: scripts in the page register listeners
 * and emit, and the tests compare what those listeners pushed into the page's `seen` array with
 * what is expected. A test body runs inside `run`, brings window `main` to a page of the local
 * origin, then alternates `evaluate` for the page's side with `on_loop` for the native objects.
 * Native happenings such as a resize, a file drop or a close request are injected through
 * `system`. `seen` belongs to one document, so it starts empty after a navigation, and a test with
 * several emissions in one page has to count or clear the deliveries itself.
 */
#include "bridge/page_channel.h"
#include "engine_harness.h"

namespace orv::testing {
namespace {

// What the tests do in the page: listen with a tag, emit, and collect what the listeners and a channel
// callback receive.
constexpr std::string_view page_helpers = R"JS(
window.__events = {
  seen: [],
  listen(event, target, tag) {
    const internals = window.__FENRA_INTERNALS__;
    const handler = internals.transformCallback((e) =>
      window.__events.seen.push({ tag, event: e.event, id: e.id, payload: e.payload }));
    return internals.invoke('plugin:event|listen', { event, target, handler });
  },
  emit(event, payload) {
    return window.__FENRA_INTERNALS__.invoke('plugin:event|emit', { event, payload });
  },
  emitTo(target, event, payload) {
    return window.__FENRA_INTERNALS__.invoke('plugin:event|emit_to', { target, event, payload });
  },
  // Resolves with what was seen once `count` deliveries arrived (or after five seconds).
  waitFor(count) {
    return new Promise((resolve) => {
      const start = Date.now();
      (function poll() {
        if (window.__events.seen.length >= count || Date.now() - start > 5000) resolve(window.__events.seen);
        else setTimeout(poll, 20);
      })();
    });
  },
  tags() { return window.__events.seen.map((e) => e.tag); },
};
)JS";

class Events : public EngineHarness {
  protected:
    // Registered before any window exists, as each test opens its own. The helpers have to be
    // there in later documents too, because the navigation test calls `window.__events` again
    // after leaving the page.
    void SetUp() override {
        add_initialization_script(std::string(stay_on_asset_pages));
        add_initialization_script(std::string(page_helpers));
    }

    // Opens window `main` and takes it to the local origin, where the event commands are granted.
    void open_local_page() {
        // A failed ASSERT leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop their own body as well.
        ASSERT_EQ(open_window(main_settings()), std::nullopt);
        bool loaded = false;
        // The start page's navigation may still be under way and replace ours, so the step is
        // repeated: up to six attempts of five seconds each, ending at the first that loads.
        for (int attempt = 0; attempt < 6 && !loaded; ++attempt) {
            on_loop([&] { webviews->run_script("main", "location.href = 'http://fenra.localhost/'"); });
            loaded = wait_loaded("http://fenra.localhost/", 5s).has_value();
        }
        ASSERT_TRUE(loaded) << "the local page did not load";
    }

    // Gives 0 when no window is labelled `main`. The native id is what `system` takes, while
    // scripts and the window registry go by the label.
    platform::WindowId main_window() {
        return on_loop([&] { return windows->find("main") ? windows->find("main")->native : 0; });
    }
};

TEST_F(Events, NamesOfAnyScriptAreAcceptedAndMarksOutsideTheRuleRefused) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_local_page());
        // `evaluate` hands back the result as JSON text, hence the quotes inside the string. The
        // whole message is compared, so a change of its wording fails the test too.
        const std::string refused = "\"error: invalid args `event` for command `listen`: Event name must include "
                                    "only alphanumeric characters, `-`, `/`, `:` and `_`.\"";
        struct Case {
            const char* name;
            bool accepted;
        };
        // Letters outside ASCII count as alphanumeric; a space, a dot and `#` do not.
        const Case cases[] = {{"café", true}, {"播放列表", true}, {"", true},
                              {"two words", false}, {"a.b", false}, {"a#b", false}};
        for (const Case& c : cases) {
            // The rejection is turned into a string inside the page, so both outcomes come back as
            // an ordinary result.
            const std::string answer =
                evaluate("window.__events.listen(" + json_string(c.name) + ", {kind: 'Any'}, 'x').catch(e => "
                         "'error: ' + e)");
            // An accepted listen resolves with its numeric id, so the answer begins with a digit,
            // while a refusal begins with a quote. The cast keeps `isdigit` defined for bytes
            // above 0x7f where `char` is signed.
            if (c.accepted)
                EXPECT_TRUE(!answer.empty() && std::isdigit(static_cast<unsigned char>(answer[0])))
                    << c.name << ": " << answer;
            else
                EXPECT_EQ(answer, refused) << c.name;
        }
    });
}

TEST_F(Events, TwoListenersGetConsecutiveIdsAndOneEmissionRunsBothInOrder) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_local_page());
        // Ids stay text because they are spliced into the expected JSON below. No fixed first id
        // is assumed, only that the second is one higher.
        const std::string first = evaluate("window.__events.listen('song', {kind: 'Any'}, 'first')");
        const std::string second = evaluate("window.__events.listen('song', {kind: 'Any'}, 'second')");
        ASSERT_EQ(std::stoul(second), std::stoul(first) + 1) << first << " " << second;
        EXPECT_EQ(evaluate("window.__events.emit('song', {title: 'Tide'})"), "null");
        const std::string seen = evaluate("window.__events.waitFor(2)");
        // Comparing the whole array pins the order of the listeners as well as the event name, id
        // and payload of both deliveries.
        EXPECT_EQ(seen, "[{\"tag\":\"first\",\"event\":\"song\",\"id\":" + first +
                            ",\"payload\":{\"title\":\"Tide\"}},{\"tag\":\"second\",\"event\":\"song\",\"id\":" +
                            second + ",\"payload\":{\"title\":\"Tide\"}}]");
        // Absent payload arrives as null.
        evaluate("window.__events.emit('song')");
        // The second emission runs both listeners again, so `seen` grows from two entries to four,
        // and index 3 is the last of the new ones.
        EXPECT_EQ(json_at(evaluate("window.__events.waitFor(4)"), "/3/payload"), "null");
    });
}

TEST_F(Events, EmitToSelectsListenersByTheirTargets) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_local_page());
        for (const char* target : {"{kind: 'Any'}", "{kind: 'AnyLabel', label: 'main'}", "{kind: 'App'}",
                                   "{kind: 'Window', label: 'main'}", "{kind: 'Webview', label: 'main'}",
                                   "{kind: 'WebviewWindow', label: 'main'}"}) {
            // The tag is the text of the listener's own target, so the collected tags say directly
            // which targets were reached.
            const std::string tag = json_string(target);
            // A rejected promise comes back from `evaluate` as text starting with `error`; `rfind`
            // with position 0 matches only at the very start.
            ASSERT_NE(evaluate("window.__events.listen('t', " + std::string(target) + ", " + tag + ")").rfind("error", 0), 0u);
        }
        struct Case {
            const char* emitted;
            std::vector<std::string> reached;
        };
        // `Any` hears all of these emissions, `AnyLabel` those that carry its label whatever their
        // kind, and the others need both kind and label to match. `App` carries no label, so
        // `AnyLabel` misses it, and label `other` leaves just `Any`. The lists follow the order of
        // registration, since the exact sequence is compared.
        const Case cases[] = {
            {"{kind: 'Window', label: 'main'}",
             {"{kind: 'Any'}", "{kind: 'AnyLabel', label: 'main'}", "{kind: 'Window', label: 'main'}"}},
            {"{kind: 'App'}", {"{kind: 'Any'}", "{kind: 'App'}"}},
            {"{kind: 'Webview', label: 'main'}",
             {"{kind: 'Any'}", "{kind: 'AnyLabel', label: 'main'}", "{kind: 'Webview', label: 'main'}"}},
            {"{kind: 'WebviewWindow', label: 'main'}",
             {"{kind: 'Any'}", "{kind: 'AnyLabel', label: 'main'}", "{kind: 'WebviewWindow', label: 'main'}"}},
            {"{kind: 'Window', label: 'other'}", {"{kind: 'Any'}"}},
        };
        for (const Case& c : cases) {
            // Empties the array in place, so that `waitFor` counts this case's deliveries from
            // zero.
            evaluate("window.__events.seen.length = 0");
            EXPECT_EQ(evaluate("window.__events.emitTo(" + std::string(c.emitted) + ", 't', 1)"), "null");
            evaluate("window.__events.waitFor(" + std::to_string(c.reached.size()) + ")");
            // Builds compact JSON as `evaluate` returns it: two tags give `["a","b"]`, with no
            // space after the comma.
            std::string expected = "[";
            for (std::size_t i = 0; i < c.reached.size(); ++i)
                expected += (i ? "," : "") + json_string(c.reached[i]);
            expected += "]";
            // A later emission to everyone marks the end: nothing else of the first one is still coming.
            evaluate("window.__events.emit('barrier')");
            // Nobody listens for `barrier`, so it adds no tag, and a delivery to a wrong target
            // would show as an extra entry.
            EXPECT_EQ(evaluate("window.__events.tags()"), expected) << c.emitted;
        }
    });
}

TEST_F(Events, WindowHappeningsReachListenersOnTheWindowAndDropsTheLabel) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_local_page());
        evaluate("window.__events.listen('fenra://resize', {kind: 'Window', label: 'main'}, 'window')");
        evaluate("window.__events.listen('fenra://resize', {kind: 'WebviewWindow', label: 'main'}, 'webviewWindow')");
        // This listener is expected to stay silent: a resize reaches the `Window` and
        // `WebviewWindow` targets, but not `AnyLabel`, even with the right label. The drop below
        // does reach the same kind of target.
        evaluate("window.__events.listen('fenra://resize', {kind: 'AnyLabel', label: 'main'}, 'anyLabel')");
        evaluate("window.__events.listen('fenra://drag-drop', {kind: 'AnyLabel', label: 'main'}, 'drop')");
        const platform::WindowId window = main_window();
        ASSERT_NE(window, 0u);
        system.user_resize(window, {500, 900});
        const std::string seen = evaluate("window.__events.waitFor(2).then(() => window.__events.seen)");
        EXPECT_EQ(json_at(seen, "/0/tag"), "window");
        EXPECT_EQ(json_at(seen, "/1/tag"), "webviewWindow");
        EXPECT_EQ(json_at(seen, "/0/payload"), R"({"width":500,"height":900})");

        system.user_drag(window, platform::event::FileDrag{platform::event::FileDrag::Kind::Drop,
                                                           {"/music/a.flac", "/music/b c.mp3"}, 10.5, 20});
        const std::string after = evaluate("window.__events.waitFor(3).then(() => window.__events.tags())");
        // Had the `AnyLabel` listener heard the resize, its tag `anyLabel` would stand in this
        // list and `drop` would not be the third entry.
        EXPECT_EQ(after, R"(["window","webviewWindow","drop"])");
        // The paths arrive unescaped, the space in `b c.mp3` included, and the position keeps its
        // fraction.
        EXPECT_EQ(json_at(evaluate("window.__events.seen[2].payload"), ""),
                  R"({"paths":["/music/a.flac","/music/b c.mp3"],"position":{"x":10.5,"y":20}})");
    });
}

TEST_F(Events, ANewWindowAndItsWebviewAreAnnouncedToEveryone) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_local_page());
        evaluate("window.__events.listen('fenra://window-created', {kind: 'Any'}, 'window')");
        evaluate("window.__events.listen('fenra://webview-created', {kind: 'App'}, 'webview')");
        // The settings are made by the same helper as those of `main`, so the label must be
        // changed for this to be a window of its own.
        WindowSettings second = main_settings("about:blank");
        second.label = "queue";
        ASSERT_EQ(open_window(second), std::nullopt);
        const std::string seen = evaluate("window.__events.waitFor(2)");
        // The window is announced before its webview, and both payloads name the new window, not
        // the one whose page is listening.
        EXPECT_EQ(json_at(seen, "/0/tag"), "window");
        EXPECT_EQ(json_at(seen, "/0/payload"), R"({"label":"queue"})");
        EXPECT_EQ(json_at(seen, "/1/tag"), "webview");
        EXPECT_EQ(json_at(seen, "/1/payload"), R"({"label":"queue"})");
    });
}

TEST_F(Events, AListenerOnTheWindowVetoesItsCloseAndOneOnAnyDoesNot) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_local_page());
        const platform::WindowId window = main_window();
        // Serves as the contrast: it hears the request too, but a listener of this kind alone does
        // not hold the window, as the test on closing without a window listener shows.
        evaluate("window.__events.listen('fenra://close-requested', {kind: 'Any'}, 'any')");
        evaluate("window.__events.listen('fenra://close-requested', {kind: 'Window', label: 'main'}, 'window')");
        system.request_close(window);
        // The event is emitted whether or not the close was vetoed.
        EXPECT_EQ(evaluate("window.__events.waitFor(2).then(() => window.__events.tags())"), R"(["any","window"])");
        // Looked up only after both deliveries, since straight after the request the window could
        // still be there merely because nothing had been handled yet.
        EXPECT_TRUE(on_loop([&] { return windows->find("main") != nullptr; })) << "the veto did not hold";
    });
}

// A page asks to listen for its window's close and goes away before the shell has handled the call: the
// listener must go with the document, or nothing could close the window any more. Each round sends a burst
// of listens and navigates a few milliseconds later, while they are being handled, and sends more while
// the page is being left, so that some of them reach the shell only after the new document has arrived.
TEST_F(Events, AListenRacingANavigationLeavesNoListenerBehind) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_local_page());
        constexpr int rounds = 12;
        for (int round = 1; round <= rounds; ++round) {
            // A query of its own for each round keeps the wait below from being met by the page of
            // an earlier round.
            const std::string next = "http://fenra.localhost/?round=" + std::to_string(round);
            // Each round sends 200 listens at once and 40 more on `pagehide`. The delay is `round
            // % 6 * 3`: round 1 waits 3 ms, round 5 waits 15 and round 6 none, so twelve rounds go
            // through the six delays twice. The timer lets the script return 0 to `evaluate`
            // before the page is left.
            evaluate("(() => { const burst = (n) => { for (let i = 0; i < n; ++i) "
                     "window.__events.listen('fenra://close-requested', {kind: 'Window', label: 'main'}, 'old')"
                     ".catch(() => {}); }; burst(200); addEventListener('pagehide', () => burst(40)); "
                     "setTimeout(() => location.href = '" + next + "', " + std::to_string(round % 6 * 3) +
                     "); return 0; })()");
            ASSERT_TRUE(wait_loaded(next, 10s)) << "round " << round;
            // The event commands are handled in the order they came: by this reply, the old document's
            // listens have all been handled.
            const std::string probe = evaluate("window.__events.listen('probe', {kind: 'Any'}, 'new')");
            ASSERT_EQ(probe.find("error"), std::string::npos) << probe;
            // The registry is asked directly, because a real close request would take the window
            // away in just the case that should pass.
            EXPECT_FALSE(on_loop([&] { return bridge->events().vetoes_close("main"); }))
                << "a listener of a replaced document survived in round " << round;
        }
        // The `probe` listeners of earlier rounds must go with their documents too, so twelve
        // rounds leave one registration and not twelve.
        EXPECT_EQ(on_loop([&] { return bridge->events().registration_count(); }), 1u)
            << "only the last document's own listener is left";
    });
}

// The first document of a window whose start page is the local page: one listen is one listener.
TEST_F(Events, AListenFromTheFirstDocumentRegistersOnce) {
    run([&] {
        ASSERT_EQ(open_window(main_settings("http://fenra.localhost/")), std::nullopt);
        ASSERT_TRUE(wait_loaded("http://fenra.localhost/", 20s));
        const std::string id = evaluate("window.__events.listen('song', {kind: 'Any'}, 'first')");
        ASSERT_EQ(id.find("error"), std::string::npos) << id;
        EXPECT_EQ(on_loop([&] { return bridge->events().registration_count(); }), 1u);
        evaluate("window.__events.emit('song', 1)");
        // Waits for two deliveries though one is expected, so that a duplicate has time to show. A
        // passing run therefore spends the full five seconds of `waitFor` here.
        EXPECT_EQ(evaluate("window.__events.waitFor(2).then(() => window.__events.tags())"), R"(["first"])");
    });
}

TEST_F(Events, WithoutAWindowListenerTheCloseGoesThrough) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_local_page());
        // A second window keeps the loop running once `main` is gone.
        WindowSettings keeper = main_settings("about:blank");
        keeper.label = "keeper";
        ASSERT_EQ(open_window(keeper), std::nullopt);
        const platform::WindowId window = main_window();
        evaluate("window.__events.listen('fenra://close-requested', {kind: 'Any'}, 'any')");
        // Even the matching label does not make this a listener on the window, so neither of the
        // two holds the close.
        evaluate("window.__events.listen('fenra://close-requested', {kind: 'AnyLabel', label: 'main'}, 'label')");
        system.request_close(window);
        bool closed = false;
        // The close is carried out after the request returns, so it is polled for, about five
        // seconds at most. The sleep stays outside `on_loop` to leave the loop free to do the
        // closing.
        for (int i = 0; i < 100 && !closed; ++i) {
            closed = on_loop([&] { return windows->find("main") == nullptr; });
            if (!closed)
                std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(closed);
    });
}

TEST_F(Events, ChannelMessagesArriveInlineOrFetchedWithTheirIndexesThenTheEnd) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_local_page());
        // Records sizes instead of contents: the byte length of a raw message, or the length of
        // the JSON text of any other. `first` shows that the raw bytes themselves arrived.
        const std::string callback = evaluate(
            "window.__FENRA_INTERNALS__.transformCallback((m) => window.__events.seen.push(m.end ? "
            "{end: true, index: m.index} : {index: m.index, size: m.message instanceof ArrayBuffer ? "
            "m.message.byteLength : JSON.stringify(m.message).length, first: m.message instanceof ArrayBuffer ? "
            "new Uint8Array(m.message)[0] : null}))");
        const CallbackId id = static_cast<CallbackId>(std::stoul(callback));
        // The names count the JSON text with its quotes: 8189 letters plus two make 8191.
        const std::string json_8191 = "\"" + std::string(8189, 'j') + "\"";
        const std::string json_8192 = "\"" + std::string(8190, 'j') + "\"";
        {
            // No end is sent explicitly: the channel is destroyed with this block, and the page is
            // then expected to see `end` with index 4, one past the last message.
            const std::uint64_t document = on_loop([&] { return webviews->document_id("main").value_or(0); });
            PageChannel channel(*webviews, bridge->channel_data(),
                                DataOwner{"main", "http://fenra.localhost", document}, id);
            // The page may fetch a parked message as soon as it is parked, so the queue's size says nothing
            // here; the ids the queue hands out around the sends count what was parked. Nobody fetches the
            // probes' entries.
            ChannelDataQueue& queue = bridge->channel_data();
            const std::uint32_t before = queue.park(InvokePayload::from_json("0"), DataOwner{"probe"});
            // The sizes sit on both sides of two limits: JSON text goes inline at 8191 bytes and
            // is parked at 8192, raw bytes go inline at 1023 and are parked at 1024.
            ASSERT_TRUE(channel.send(InvokePayload::from_json(json_8191)));
            ASSERT_TRUE(channel.send(InvokePayload::from_json(json_8192)));
            ASSERT_TRUE(channel.send(InvokePayload::from_raw(std::vector<std::uint8_t>(1023, 7))));
            ASSERT_TRUE(channel.send(InvokePayload::from_raw(std::vector<std::uint8_t>(1024, 9))));
            // If the first probe got id 7, the two parked messages take 8 and 9 and this probe
            // gets 10, which is `before + 3`. A third parked message would make it 11.
            EXPECT_EQ(queue.park(InvokePayload::from_json("0"), DataOwner{"probe"}), before + 3)
                << "the two larger messages, and only they, are parked to be fetched";
            // Removes both probes, which would otherwise be counted in the size check at the end.
            queue.discard("probe");
        }
        // Sorted by index, so a fetched message that arrives after a later inline one does not
        // fail the comparison. `slice` copies first, as `sort` works in place.
        const std::string seen = evaluate(
            "window.__events.waitFor(5).then((s) => s.slice().sort((a, b) => a.index - b.index || (a.end ? 1 : -1)))");
        EXPECT_EQ(seen, R"([{"index":0,"size":8191,"first":null},{"index":1,"size":8192,"first":null},)"
                        R"({"index":2,"size":1023,"first":7},{"index":3,"size":1024,"first":9},)"
                        R"({"end":true,"index":4}])");
        // With the probes discarded, zero means that the two parked messages left the queue when
        // the page fetched them.
        EXPECT_EQ(bridge->channel_data().size(), 0u);
    });
}

} // namespace
} // namespace orv::testing
