// The menu commands as a real local page of window `main` meets them in headless Chromium (the compiled table
// grants the whole menu module there): menus installed as the application or window menu become the window's
// menu bar, the user's clicks and accelerators reach the page's channel, context menus, check items and the
// predefined items' own actions.

#include "bridge_e2e_fixture.h"
#include "support/json_writer.h"

#include <thread>

namespace orv::testing {
namespace {

// Host of the local origin that the compiled menu grants apply to. The text is kept as a view and
// copied into a std::string where the page is opened.
constexpr std::string_view local_page = "http://fenra.localhost/";

// Builds the JSON text that a refused call evaluates to, matching the {error: String(e)} object of
// the page's helper. json_string does the quoting and escaping, so a message that itself holds
// quotes, such as the accelerator one, still compares equal as text.
std::string error(std::string_view text) { return "{\"error\":" + json_string(text) + "}"; }

// What the page sets up before each test: `window.__menus.handler`, a channel reference whose messages are
// collected in `window.__menus.seen`, and `window.__menus.call(command, args)`, which resolves to the reply
// or to {error}.
constexpr std::string_view page_helpers = R"((() => {
  const i = window.__FENRA_INTERNALS__;
  const seen = [];
  window.__menus = {
    seen,
    handler: "__CHANNEL__:" + i.transformCallback((m) => seen.push(m)),
    call: (command, args) => i.invoke("plugin:menu|" + command, args).catch((e) => ({error: String(e)})),
  };
  return true;
})())";

// Tests drive two sides: the page through evaluate, whose results are compared as JSON text, and
// the window system through state() and the user_ calls. Menu handles link the two: a test finds
// an entry by its text in the native state and activates it by handle, then looks in the page for
// the message. The two sides do not change in step, so helpers poll instead of reading once.
class MenuCommands : public BridgeEngineTest {
  protected:
    // The helpers live on the page's `window`, so they are installed after the page is open and
    // would be lost by a navigation. The script ends with `return true`, which makes the
    // comparison fail if it throws halfway. An ASSERT here leaves just this function, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    void open_main() {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        ASSERT_EQ(evaluate(std::string(page_helpers)), "true");
    }

    // Looks the window up by its label on each call, within on_loop. Without a window `main` the
    // result is WindowId{0} instead of a null dereference.
    platform::WindowId native_main() {
        return on_loop([&] {
            const HostWindow* window = windows->find("main");
            return window != nullptr ? window->native : platform::WindowId{0};
        });
    }

    // Returns a snapshot by value: later changes do not show in it, so code waiting for a change
    // must call this again. A missing window and a window without native state both give a
    // default-constructed state, which lets polling go on.
    platform::HeadlessWindowSystem::WindowState state() {
        return on_loop([&] {
            const HostWindow* window = windows->find("main");
            auto native = window != nullptr ? system.window_state(window->native) : std::nullopt;
            return native.value_or(platform::HeadlessWindowSystem::WindowState{});
        });
    }

    // The page's call, awaited: the reply's JSON, or {"error": text}.
    std::string call(std::string_view command, std::string_view args = "{}") {
        return evaluate("window.__menus.call(" + json_string(command) + ", " + std::string(args) + ")");
    }

    // Waits until the window's menu bar has an entry with this text anywhere in it; its handle.
    std::uint64_t bar_entry(std::string_view text) {
        // Stays 0 until a poll finds the text, so 0 is also what a caller gets when the wait ends
        // without a match. Tests check for it before using the handle, since a wait that ran out
        // is not reported here.
        std::uint64_t found = 0;
        wait_until([&] {
            found = find(state().menu_bar, text);
            return found != 0;
        });
        return found;
    }

    // Searches depth first, testing an entry's own text before its children. "Play" inside "Music"
    // is found by failing on "Music" and descending into its children. The first match wins, so
    // texts looked up this way need to be unique in the menu. 0 stands for not found.
    static std::uint64_t find(const std::vector<platform::MenuEntry>& entries, std::string_view text) {
        for (const auto& entry : entries) {
            if (entry.text == text)
                return entry.handle;
            // A 0 from the subtree is false here, so the search moves on to the next sibling
            // instead of ending early.
            if (std::uint64_t below = find(entry.children, text))
                return below;
        }
        return 0;
    }

    // `count` is the total since the page was prepared, not the number of new messages: a test
    // that has read one message asks for 2 to get the next. The array is returned whether or not
    // the wait succeeded, so a failed comparison shows what did arrive.
    std::string seen(std::size_t count) {
        wait_until([&] { return evaluate("window.__menus.seen.length") == std::to_string(count); });
        return evaluate("window.__menus.seen");
    }
};

TEST_F(MenuCommands, AnAppMenuItemActivatedThreeTimesDeliversItsIdWithIndexes0To2) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // The creation reply is a pair of resource id and menu id; later calls name the menu by
        // the resource id. All steps run in one async function, so the menu is complete before it
        // is installed and evaluate gives back one value.
        const std::string made = evaluate(R"((async () => {
          const [rid, id] = await window.__menus.call("new", {kind: "Menu", options: {id: "top", items: [
            {id: "music", text: "Music", items: [{id: "play", text: "Play", handler: window.__menus.handler}]}]}});
          const previous = await window.__menus.call("set_as_app_menu", {rid});
          return [id, previous];
        })())");
        // "top" is the id the page chose, and null says that no application menu was set before.
        EXPECT_EQ(made, R"(["top",null])");
        const std::uint64_t play = bar_entry("Play");
        ASSERT_NE(play, 0u);
        // One read is enough here, because bar_entry has already waited for "Play", which sits
        // below "Music".
        EXPECT_NE(find(state().menu_bar, "Music"), 0u) << "the submenu is on the bar";
        for (int i = 0; i < 3; ++i)
            system.user_activate_menu_entry(native_main(), play);
        // Indexes count up from 0 on the channel. Comparing the whole array checks order and
        // content as well as the number of messages.
        EXPECT_EQ(seen(3), R"([{"message":"play","index":0},{"message":"play","index":1},)"
                           R"({"message":"play","index":2}])");
    });
}

// Two menus whose items carry the same id (a page's "N" and the generated "N" of an item made after it):
// each activation reaches the handler of the item activated, with its own index count.
TEST_F(MenuCommands, ItemsOfTwoMenusWithCollidingIdsEachReachTheirOwnHandler) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // The probe reveals where the id counter stands. If it gets "5", `next` is "6": the page
        // gives "6" to "Chosen", and the bar and both submenus have ids of their own and use up
        // none, so "Generated" is given "6" too. Creating another object without an id in between
        // would break the collision.
        const std::string made = evaluate(R"((async () => {
          const i = window.__FENRA_INTERNALS__;
          window.__own = [];
          window.__generated = [];
          const own = "__CHANNEL__:" + i.transformCallback((m) => window.__own.push(m));
          const generated = "__CHANNEL__:" + i.transformCallback((m) => window.__generated.push(m));
          const [, probe] = await window.__menus.call("new", {kind: "MenuItem", options: {text: "probe"}});
          const next = String(Number(probe) + 1);
          // Every object made before the generated item has an id of its own, so that the next generated
          // id is the one the page chose.
          const [bar] = await window.__menus.call("new", {kind: "Menu", options: {id: "bar", items: [
            {id: "first", text: "First", items: [{id: next, text: "Chosen", handler: own}]},
            {id: "second", text: "Second", items: []}]}});
          const [item, id] = await window.__menus.call("new", {kind: "MenuItem", options: {text: "Generated"},
                                                               handler: generated});
          const [second] = await window.__menus.call("get", {rid: bar, kind: "Menu", id: "second"});
          await window.__menus.call("append", {rid: second, kind: "Submenu", items: [[item, "MenuItem"]]});
          await window.__menus.call("set_as_window_menu", {rid: bar});
          return id === next;
        })())");
        // Checks the precondition of the test: with different ids the activations below would pass
        // without proving anything about collisions.
        EXPECT_EQ(made, "true") << "the ids collide";
        const std::uint64_t chosen = bar_entry("Chosen");
        const std::uint64_t generated = bar_entry("Generated");
        ASSERT_NE(chosen, 0u);
        ASSERT_NE(generated, 0u);
        // The activations are interleaved to tell separate counters from a shared one. Separate
        // counters give [0,1] and [0]; a shared counter would give [0,2] and [1].
        for (std::uint64_t entry : {chosen, generated, chosen})
            system.user_activate_menu_entry(native_main(), entry);
        // Waits on the sum of both arrays, so a message delivered to the wrong handler still ends
        // the wait and is then exposed by the index checks.
        wait_until([&] { return evaluate("window.__own.length + window.__generated.length") == "3"; });
        EXPECT_EQ(evaluate("window.__own.map((m) => m.index)"), "[0,1]");
        EXPECT_EQ(evaluate("window.__generated.map((m) => m.index)"), "[0]");
        // Both messages carry the same id text, so the id alone could not show which item was
        // meant.
        EXPECT_EQ(evaluate("window.__own[0].message === window.__generated[0].message"), "true");
    });
}

TEST_F(MenuCommands, TheBarsAcceleratorFiresWhileTheWindowHasTheKeyboard) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        EXPECT_EQ(evaluate(R"((async () => {
          const [rid] = await window.__menus.call("new", {kind: "Menu", options: {items: [
            {id: "file", text: "File", items: [
              {id: "open", text: "Open", accelerator: "CmdOrCtrl+O", handler: window.__menus.handler},
              {id: "off", text: "Off", enabled: false, accelerator: "Ctrl+Shift+O", handler: window.__menus.handler}]}]}});
          window.__bar = rid;
          return await window.__menus.call("set_as_window_menu", {rid});
        })())"),
                  "null");
        // The accelerators belong to the installed bar, so the keys are pressed after it has
        // appeared.
        ASSERT_NE(bar_entry("Open"), 0u);
        system.user_focus(native_main());
        // The disabled item's keys go first. Both items share one channel, so a message from it
        // would take index 0 ahead of "open"; no fixed delay is needed to show that nothing came.
        system.user_press_accelerator(native_main(), Accelerator{.shift = true, .control = true, .key = "KeyO"});
        system.user_press_accelerator(native_main(), Accelerator{.control = true, .key = "KeyO"});
        EXPECT_EQ(seen(1), R"([{"message":"open","index":0}])") << "a disabled item's accelerator does nothing";
        // set_accelerator changes what fires; a text the menu engine cannot read is refused.
        EXPECT_EQ(evaluate(R"((async () => {
          const [file] = await window.__menus.call("get", {rid: window.__bar, kind: "Menu", id: "file"});
          const [open] = await window.__menus.call("get", {rid: file, kind: "Submenu", id: "open"});
          return [await window.__menus.call("set_accelerator", {rid: open, kind: "MenuItem", accelerator: "Alt+F5"}),
                  await window.__menus.call("set_accelerator", {rid: open, kind: "MenuItem", accelerator: "Ctrl+K+L"})];
        })())"),
                  "[null," + error("menu error: Invalid accelerator format: \"Ctrl+K+L\", an accelerator should have the "
                                   "modifiers first and only one main key, for example: \"Shift + Alt + K\"") +
                      "]");
        // The replaced combination is pressed before the new one, and one further message is
        // expected for the two presses. That Alt+F5 fires also shows that the refused "Ctrl+K+L"
        // left the accepted accelerator in place.
        system.user_press_accelerator(native_main(), Accelerator{.control = true, .key = "KeyO"});
        system.user_press_accelerator(native_main(), Accelerator{.alt = true, .key = "F5"});
        EXPECT_EQ(seen(2), R"([{"message":"open","index":0},{"message":"open","index":1}])");
    });
}

TEST_F(MenuCommands, TheWebViewGivesUpTheBarsHeightAndTakesItBackWhenTheBarGoes) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        EXPECT_EQ(evaluate("innerHeight"), "820");
        // Both menus are made up front, and the empty one's resource id is kept on `window`
        // because a later evaluate needs it after this function has returned.
        EXPECT_EQ(evaluate(R"((async () => {
          const [bar] = await window.__menus.call("new", {kind: "Menu", options: {items: [{text: "Music", items: []}]}});
          const [empty] = await window.__menus.call("new", {kind: "Menu"});
          window.__empty = empty;
          return await window.__menus.call("set_as_window_menu", {rid: bar});
        })())"),
                  "null");
        const platform::WindowId main = native_main();
        const std::uint32_t bar = on_loop([&] { return system.menu_bar_height(main); });
        EXPECT_EQ(bar, 24u);
        // With a bar of 24 the page should see 820 - 24 = 796. The page learns of its new size
        // some time after the reply, hence the wait.
        EXPECT_TRUE(wait_until([&] { return evaluate("innerHeight") == std::to_string(820 - bar); }))
            << evaluate("innerHeight");
        // An empty menu shows no bar.
        EXPECT_TRUE(evaluate("window.__menus.call('set_as_window_menu', {rid: window.__empty})").starts_with("["));
        // The full 820 must return although a menu is still set, since that menu has no entries.
        EXPECT_TRUE(wait_until([&] { return evaluate("innerHeight") == "820"; })) << evaluate("innerHeight");
    });
}

TEST_F(MenuCommands, ContextMenusPopUpAtAPositionAndRefuseItemsThatAreNoMenus) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // The two refused calls come before the accepted one, so the popup found afterwards is the
        // one at 40, 60. The first fails on the kind of item, the second on the window label.
        const std::string made = evaluate(R"((async () => {
          const [menu] = await window.__menus.call("new", {kind: "Menu", options: {items: [
            {id: "shuffle", text: "Shuffle", handler: window.__menus.handler}]}});
          const [item] = await window.__menus.call("new", {kind: "MenuItem", options: {text: "Alone"}});
          return [
            await window.__menus.call("popup", {rid: item, kind: "MenuItem"}),
            await window.__menus.call("popup", {rid: menu, kind: "Menu", window: "nope"}),
            await window.__menus.call("popup", {rid: menu, kind: "Menu", at: {Physical: {x: 40, y: 60}}}),
          ];
        })())");
        EXPECT_EQ(made, R"([{"error":"unexpected menu item kind"},{"error":"window not found"},null])");
        // Keeps a copy of the popup, so its entries stay readable after the click has closed the
        // real one.
        const auto popup = state().popup;
        ASSERT_TRUE(popup.has_value());
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(popup->at, (platform::PhysicalPosition{40, 60}));
        ASSERT_EQ(popup->entries.size(), 1u);
        system.user_activate_menu_entry(native_main(), popup->entries[0].handle);
        EXPECT_EQ(seen(1), R"([{"message":"shuffle","index":0}])");
        EXPECT_FALSE(state().popup.has_value()) << "the context menu closes with the click";
    });
}

TEST_F(MenuCommands, CheckItemsToggleWhenTheUserChoosesThem) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // The check item is created on its own and placed in the submenu as a [resource id, kind]
        // pair, so the page holds an id with which to ask for its state later.
        const std::string made = evaluate(R"((async () => {
          const [check] = await window.__menus.call("new", {kind: "Check", options: {id: "repeat", text: "Repeat",
            checked: false}, handler: window.__menus.handler});
          window.__check = check;
          const [menu] = await window.__menus.call("new", {kind: "Menu", options: {items: [
            {text: "Playback", items: [[check, "Check"]]}]}});
          await window.__menus.call("set_as_window_menu", {rid: menu});
          return await window.__menus.call("is_checked", {rid: check});
        })())");
        EXPECT_EQ(made, "false");
        const std::uint64_t repeat = bar_entry("Repeat");
        system.user_activate_menu_entry(native_main(), repeat);
        EXPECT_EQ(seen(1), R"([{"message":"repeat","index":0}])");
        // Asked after the message has arrived, so the click has been handled by then.
        EXPECT_EQ(evaluate("window.__menus.call('is_checked', {rid: window.__check})"), "true");
        EXPECT_TRUE(wait_until([&] {
            for (const auto& entry : state().menu_bar[0].children)
                if (entry.text == "Repeat")
                    return entry.checked;
            return false;
        })) << "the bar shows the new state";
    });
}

TEST_F(MenuCommands, PredefinedItemsActOnTheirWindowAndPage) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // The selection starts collapsed at 0, so a range of [0,9], the nine letters of
        // "Orvendale", has to come from the menu item. The input is focused because the result is
        // read from the page's active element.
        const std::string made = evaluate(R"((async () => {
          const input = document.createElement("input");
          input.value = "Orvendale";
          document.body.appendChild(input);
          input.focus();
          input.setSelectionRange(0, 0);
          const [menu] = await window.__menus.call("new", {kind: "Menu", options: {items: [{text: "Edit", items: [
            {item: "SelectAll"}, {item: "Separator"}, {item: "Maximize", text: "Bigger"}, {item: "Services"},
            {item: {About: {name: "Orvendale Music", version: "2.0", authors: ["A. Writer"]}}}]}]}});
          return await window.__menus.call("set_as_window_menu", {rid: menu});
        })())");
        EXPECT_EQ(made, "null");
        // The page gave no text for this item, so "Select All" is the label supplied for the
        // predefined item; "Bigger" below replaces such a label.
        const std::uint64_t select_all = bar_entry("Select All");
        ASSERT_NE(select_all, 0u);
        // Copies the children, because the snapshot they come from ends with this statement while
        // their handles are used below.
        const auto edit = state().menu_bar.at(0).children;
        // Five items give four entries, so About moves up to index 3. This is an ASSERT because
        // the fixed indexes below depend on the size.
        ASSERT_EQ(edit.size(), 4u) << "Services does nothing on this platform and is not shown";
        EXPECT_EQ(edit[1].kind, platform::MenuEntry::Kind::Separator);
        EXPECT_EQ(edit[2].text, "Bigger");

        system.user_activate_menu_entry(native_main(), select_all);
        EXPECT_TRUE(wait_until([&] {
            return evaluate("[document.activeElement.selectionStart, document.activeElement.selectionEnd]") == "[0,9]";
        })) << evaluate("[document.activeElement.selectionStart, document.activeElement.selectionEnd]");

        system.user_activate_menu_entry(native_main(), edit[2].handle);
        EXPECT_TRUE(wait_until([&] { return state().maximized; }));

        system.user_activate_menu_entry(native_main(), edit[3].handle);
        EXPECT_TRUE(wait_until([&] { return state().about.has_value(); }));
        // Falls back to an empty dialog when none was shown, so the comparisons fail with readable
        // values instead of reading an empty optional.
        const auto about = state().about.value_or(platform::AboutDialog{});
        EXPECT_EQ(about.name, "Orvendale Music");
        EXPECT_EQ(about.version, "2.0");
        EXPECT_EQ(about.authors, std::vector<std::string>{"A. Writer"});
    });
}

TEST_F(MenuCommands, WindowMenusReplyThePreviousMenuAndNameOnlyExistingWindows) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // Setting a window menu replies null when there was none before, otherwise a pair for the
        // menu replaced. Here the first call gives null and the second gives "first" with a
        // resource id that differs from the one the page already holds.
        const std::string made = evaluate(R"((async () => {
          const [first, firstId] = await window.__menus.call("new", {kind: "Menu", options: {id: "first"}});
          const [second] = await window.__menus.call("new", {kind: "Menu", options: {id: "second"}});
          const none = await window.__menus.call("set_as_window_menu", {rid: first});
          const previous = await window.__menus.call("set_as_window_menu", {rid: second, window: "main"});
          const missing = await window.__menus.call("set_as_window_menu", {rid: first, window: "nope"});
          // The previous menu came back under a new id of the caller's table: it is the same object.
          const text = await window.__menus.call("text", {rid: previous[0], kind: "Menu"});
          return [none, previous[1], previous[0] !== first, missing, firstId];
        })())");
        EXPECT_EQ(made, R"([null,"first",true,{"error":"window not found"},"first"])");
    });
}

TEST_F(MenuCommands, ItemsTwiceGiveNewIdsForTheSameObjects) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // Entries of `items` are triples of resource id, menu id and kind. Closing the first
        // list's id for "a" must leave the second list's id usable: the text is changed and read
        // through the second, while the closed one gives an error.
        const std::string made = evaluate(R"((async () => {
          const [menu] = await window.__menus.call("new", {kind: "Menu", options: {items: [
            {id: "a", text: "A"}, {id: "b", text: "B"}]}});
          const first = await window.__menus.call("items", {rid: menu, kind: "Menu"});
          const second = await window.__menus.call("items", {rid: menu, kind: "Menu"});
          await window.__FENRA_INTERNALS__.invoke("plugin:resources|close", {rid: first[0][0]});
          await window.__menus.call("set_text", {rid: second[0][0], kind: "MenuItem", text: "A again"});
          return [first.map((r) => r[1]), second.map((r) => r[2]), first[0][0] !== second[0][0],
                  await window.__menus.call("text", {rid: second[0][0], kind: "MenuItem"}),
                  await window.__menus.call("text", {rid: first[0][0], kind: "MenuItem"})];
        })())");
        // Compares a prefix, as the error text goes on after "The resource id " with a part the
        // test leaves open. The whole reply is printed on a mismatch.
        EXPECT_TRUE(made.starts_with(R"([["a","b"],["MenuItem","MenuItem"],true,"A again",{"error":"The resource id )"))
            << made;
    });
}

} // namespace
} // namespace orv::testing
