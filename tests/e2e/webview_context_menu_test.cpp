// The web view's context menu in real headless Chromium: a right click (a real input event through the
// automation endpoint) opens the shell's own menu with the entries for what is under the pointer, never the
// engine's; a page that cancels the event gets none; the entries do what they say (clipboard, history,
// editing, saving).
#include "engine_harness.h"

#include "platform/chromium/context_menu.h"
#include "support/base64.h"
#include "support/json_writer.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace orv::testing {
namespace {

using platform::MenuEntry;

// A 1×1 PNG.
constexpr std::string_view pixel_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// The served picture and the value expected on the clipboard and in the saved file both come from
// here, so those checks compare byte for byte.
std::string pixel() {
    auto bytes = base64_decode(pixel_base64);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Every row is 26 CSS pixels high, 30 apart, so that clicks need no layout knowledge. The page's own
// listeners record what they see of each event: the target, and defaultPrevented as the page reads it; a
// task after the dispatch records whether the engine saw the event cancelled (which is when it shows no
// menu of its own).
std::string menu_page(const std::string& other_origin) {
    // The listeners depend on their order. The first capture listener on the window has to be
    // registered before the one that calls stopImmediatePropagation, or the event on
    // stopped-at-window would never reach engineSaw. It reads the getter taken from
    // Event.prototype, because e.defaultPrevented may tell the page something else than the engine
    // sees: for the row "stops" the tests expect false from the one and true from the other.
    return R"HTML(<!doctype html><title>Menus</title>
<style>body { margin: 0; font: 16px sans-serif } .at { position: absolute; left: 0; width: 300px; height: 26px;
  margin: 0; padding: 0; border: 0; display: block; overflow: hidden; white-space: nowrap }</style>
<a class=at style="top: 0" id=link href="/second?from=link">link</a>
<img class=at style="top: 30px" id=image src="/pixel.png">
<a class=at style="top: 60px" id=image-link href="/second?from=image"><img src="/pixel.png" style="width: 300px; height: 26px; display: block"></a>
<p class=at style="top: 90px" id=text>Some selectable text</p>
<input class=at style="top: 120px" id=field value="typed text typed text typed text typed text typed text">
<textarea class=at style="top: 150px" id=area>area text</textarea>
<div class=at style="top: 180px" id=editable contenteditable>editable text</div>
<div class=at style="top: 210px" id=plain>plain</div>
<div class=at style="top: 240px" id=cancels>cancels</div>
<div class=at style="top: 270px" id=stops>stops</div>
<div class=at style="top: 300px" id=returns-false oncontextmenu="return false">returns false</div>
<div class=at style="top: 330px" id=stops-and-cancels>stops and cancels</div>
<div class=at style="top: 360px" id=stopped-at-window>stopped at window</div>
<input class=at style="top: 390px" id=read-only readonly value="read only">
<iframe class=at style="top: 420px; height: 60px" id=frame src=")HTML" +
           other_origin + R"HTML(/framed"></iframe>
<script>
  window.seen = [];
  window.engineSaw = [];
  const realDefaultPrevented = Object.getOwnPropertyDescriptor(Event.prototype, 'defaultPrevented').get;
  addEventListener('contextmenu', (e) => {
    setTimeout(() => engineSaw.push({id: e.target.id, cancelled: realDefaultPrevented.call(e)}));
  }, true);
  addEventListener('contextmenu', (e) => {
    if (e.target.id === 'stopped-at-window') e.stopImmediatePropagation();
  }, true);
  const on = (id, listener) => document.getElementById(id).addEventListener('contextmenu', listener);
  on('cancels', (e) => e.preventDefault());
  on('stops', (e) => e.stopPropagation());
  // After the stop, on the same element: what the page reads of the event.
  on('stops', (e) => seen.push({id: 'stops', defaultPrevented: e.defaultPrevented}));
  on('stops-and-cancels', (e) => { e.stopPropagation(); e.preventDefault(); });
  addEventListener('contextmenu', (e) => seen.push({id: e.target.id, defaultPrevented: e.defaultPrevented}));
</script>
)HTML";
}

// Asks `condition` until it holds; false when it still does not after `timeout`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    // The condition is asked before the clock is read, so it runs at least once even with a
    // timeout of zero, and one that came true during the last sleep still counts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The entries as one line: texts joined by "|", a separator as "-", a disabled entry in brackets.
std::string describe(const std::vector<MenuEntry>& entries) {
    // An empty list gives an empty string. A disabled Cut, a separator and an enabled Copy give
    // "[Cut]|-|Copy".
    std::string text;
    for (const MenuEntry& entry : entries) {
        if (!text.empty())
            text += '|';
        if (entry.kind == MenuEntry::Kind::Separator)
            text += '-';
        else
            text += entry.enabled ? entry.text : "[" + entry.text + "]";
    }
    return text;
}

// Back and Forward are in brackets, so this fits a page with no history in either direction. After
// a navigation the tests spell out the line they expect.
constexpr std::string_view page_entries = "[Back]|[Forward]|Reload|Save as…|Print…";

// A test calls open_page first: it fills automation and page_id, which the click helpers use
// without checking them. Window and system state is read and changed through on_loop, and the
// helpers wait by polling copies of it.
class ContextMenus : public EngineHarness {
  protected:
    void SetUp() override {
        server.serve("/page", {.body = menu_page(server.other_origin())});
        server.serve("/second", {.body = "<!doctype html><title>Second</title><div id=plain>second</div>"});
        server.serve("/pixel.png", {.content_type = "image/png", .body = pixel()});
        // The link is as high as the 60 pixel iframe that holds it, so a click at the frame's
        // centre lands on the link.
        server.serve("/framed", {.body = "<!doctype html><style>body { margin: 0 }</style>"
                                         "<a id=framed-link href=\"/elsewhere\" style=\"display: block; height: 60px\">framed</a>"
});
        // The folder starts empty, which the check after a cancelled save chooser relies on.
        folder = data_home / "saved";
        std::filesystem::create_directories(folder);
    }

    void open_page(const std::string& url) { open_with_automation(url, automation, page_id); }

    // The result is the zero id when no window has the label "main".
    platform::WindowId native_main() {
        return on_loop([&] {
            const HostWindow* window = windows->find("main");
            return window != nullptr ? window->native : platform::WindowId{0};
        });
    }

    // Each call takes a new copy on the loop, so two calls in a row may differ; code that needs
    // several fields of one moment should keep a single copy. An unknown window gives a default
    // state, which polls like a window without a menu.
    platform::HeadlessWindowSystem::WindowState state() {
        const platform::WindowId id = native_main();
        return on_loop([&] { return system.window_state(id).value_or(platform::HeadlessWindowSystem::WindowState{}); });
    }

    // The result is in CSS pixels of the viewport: #link, 300 by 26 at the top left, gives (150,
    // 13), and #image-link, 60 lower, gives (150, 73). The selector is pasted into a single-quoted
    // script string, so it must not contain a single quote.
    std::pair<double, double> centre_of(const std::string& selector) {
        const std::string box = evaluate("(r => ({x: r.x + r.width / 2, y: r.y + r.height / 2}))("
                                         "document.querySelector('" +
                                         selector + "').getBoundingClientRect())");
        // A fatal assertion cannot be used in a function that returns a value, so a missing
        // element marks the test as failed and yields (0, 0). The check comes before std::stod,
        // which throws on text that is not a number.
        EXPECT_NE(json_at(box, "/x"), "<missing>") << selector << ": " << box;
        if (json_at(box, "/x") == "<missing>")
            return {0, 0};
        return {std::stod(json_at(box, "/x")), std::stod(json_at(box, "/y"))};
    }

    // Closes any open menu, right-clicks the element's centre and waits for the menu it opens; its entries
    // (nothing when none opened in time).
    std::optional<platform::HeadlessWindowSystem::WindowState::Popup> right_click(const std::string& selector) {
        const platform::WindowId id = native_main();
        on_loop([&] { system.user_dismiss_popup(id); });
        eventually([&] { return !state().popup.has_value(); });
        // The count is taken before the click, since a menu that opened quickly would otherwise be
        // counted already and the wait below would run out. With 3 menus shown so far, the wait
        // ends when the count reaches 4, even if the new menu has the same entries as the last.
        const std::size_t shown = state().popups_shown;
        const auto [x, y] = centre_of(selector);
        if (!automation->click(page_id, x, y, 0, "right"))
            return std::nullopt;
        if (!eventually([&] { return state().popups_shown > shown; }))
            return std::nullopt;
        return state().popup;
    }

    // The same inside the cross-site frame, at its centre: the input goes to the frame's own target (the
    // headless engine routes the page's input to the top document only).
    std::optional<platform::HeadlessWindowSystem::WindowState::Popup> right_click_in_frame() {
        const platform::WindowId id = native_main();
        on_loop([&] { system.user_dismiss_popup(id); });
        eventually([&] { return !state().popup.has_value(); });
        if (!wait_loaded(server.other_origin() + "/framed"))
            return std::nullopt;
        // The condition assigns the list as it asks for it, so the one that finally held exactly
        // one frame is still there for the attach below.
        std::vector<EngineAutomation::Target> frames;
        if (!eventually([&] { return (frames = automation->targets("iframe")).size() == 1; }))
            return std::nullopt;
        // With flatten set, the frame's session shares the existing connection, and commands reach
        // the frame by carrying the session id.
        const std::string attached =
            automation->call("Target.attachToTarget", "{\"targetId\":" + json_string(frames.front().id) + ",\"flatten\":true}");
        const std::string session = json_at(attached, "/sessionId");
        const std::size_t shown = state().popups_shown;
        // The pointer moves first without a button, then the right button goes down and up as one
        // click. The point (150, 30) is the centre of the 300 by 60 frame in the frame's own
        // coordinates, not those of the page around it.
        for (const std::string type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
            std::string params = "{\"type\":\"" + type + "\",\"x\":150,\"y\":30";
            if (type != "mouseMoved")
                params += ",\"button\":\"right\",\"clickCount\":1";
            if (const std::string sent = automation->call("Input.dispatchMouseEvent", params + "}", session);
                sent.starts_with("error")) {
                // The reply to the attach is printed too, because a failed attach leaves no usable
                // session and shows up here as a failing input command.
                ADD_FAILURE() << sent << " " << attached;
                return std::nullopt;
            }
        }
        if (!eventually([&] { return state().popups_shown > shown; }))
            return std::nullopt;
        return state().popup;
    }

    // Chooses the open menu's entry with this text.
    void choose(std::string_view text) {
        // The fatal assertions here leave only this method, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well. The text must match exactly, including
        // the single "…" character, and the first match is taken whether it is enabled or not.
        const auto popup = state().popup;
        ASSERT_TRUE(popup.has_value());
        for (const MenuEntry& entry : popup->entries) {
            if (entry.text == text) {
                const platform::WindowId id = native_main();
                on_loop([&] { system.user_activate_menu_entry(id, entry.handle); });
                return;
            }
        }
        FAIL() << "no entry " << text << " in " << describe(popup->entries);
    }

    // Polls up to 200 times with 50 ms between, so it gives up after 10 seconds plus the time the
    // evaluations take. The expected value is JSON text: a string result needs its quotes, as in
    // "\"/page\"", while true is written bare.
    bool wait_evaluates(const std::string& expression, const std::string& expected) {
        for (int i = 0; i < 200; ++i) {
            if (evaluate(expression) == expected)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // A file that does not exist reads as an empty string, so a caller can poll until the expected
    // bytes are there.
    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    LoopbackServer server;
    std::unique_ptr<EngineAutomation> automation;
    std::string page_id;
    std::filesystem::path folder;
};

TEST_F(ContextMenus, EntriesFollowWhatIsUnderThePointer) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page(server.origin() + "/page"));
        struct Case {
            std::string name;
            std::string selector;
            std::string prepare; // a script run before the click
            std::string entries;
        };
        // The cases share one page and run in order, so selection and focus carry over from one to
        // the next. That is why "field without a selection" first removes the ranges that
        // "selection" left, and "stopped propagation" clears the selection before it expects the
        // plain page's entries; "stopped at the window" relies on that clearing too.
        const std::vector<Case> cases = {
            {"plain page", "#plain", "", std::string(page_entries)},
            {"link", "#link", "", "Copy link address"},
            {"image", "#image", "", "Copy image|Save image as…"},
            {"image in a link", "#image-link", "", "Copy link address|-|Copy image|Save image as…"},
            {"selection", "#text", "getSelection().selectAllChildren(document.querySelector('#text'))", "Copy"},
            {"field without a selection", "#field",
             "getSelection().removeAllRanges(), document.querySelector('#field').focus(), "
             "document.querySelector('#field').setSelectionRange(0, 0)",
             "[Cut]|[Copy]|Paste|Select all"},
            {"field with a selection", "#field", "document.querySelector('#field').select()", "Cut|Copy|Paste|Select all"},
            {"text area", "#area", "document.querySelector('#area').setSelectionRange(0, 0)", "[Cut]|[Copy]|Paste|Select all"},
            {"editable content", "#editable", "getSelection().selectAllChildren(document.querySelector('#editable'))",
             "Cut|Copy|Paste|Select all"},
            {"read-only field with a selection", "#read-only", "document.querySelector('#read-only').select()", "Copy"},
            {"stopped propagation", "#stops", "getSelection().removeAllRanges()", std::string(page_entries)},
            {"stopped at the window", "#stopped-at-window", "", std::string(page_entries)},
        };
        for (const Case& c : cases) {
            // An empty script has to be skipped, since "(, true)" is a syntax error. Otherwise the
            // comma expression makes the result true whatever the script itself returns, so the
            // assertion fails only when the script does not run through.
            if (!c.prepare.empty()) {
                ASSERT_EQ(evaluate("(" + c.prepare + ", true)"), "true") << c.name;
            }
            const auto popup = right_click(c.selector);
            ASSERT_TRUE(popup.has_value()) << c.name << ": no menu";
            EXPECT_EQ(describe(popup->entries), c.entries) << c.name;
        }
        // The frame is a document of its own, so this event does not reach the listeners of the
        // outer page and adds nothing to engineSaw or seen.
        const auto framed = right_click_in_frame();
        ASSERT_TRUE(framed.has_value()) << "no menu in the cross-site frame";
        EXPECT_EQ(describe(framed->entries), "Copy link address");
        // In a frame of another origin the position in the window is not known there: at the pointer.
        EXPECT_EQ(framed->at, std::nullopt);

        // The engine saw every one of these events cancelled, so it showed no menu of its own; the page that
        // only stopped the propagation still read the event as not cancelled.
        EXPECT_EQ(evaluate("engineSaw.every((e) => e.cancelled)"), "true");
        // The entry for "stops" comes from the listener on the element itself; the window's
        // bubbling listener does not get an event whose propagation was stopped below it.
        EXPECT_EQ(evaluate("seen.find((e) => e.id === 'stops').defaultPrevented"), "false");
    });
}

TEST_F(ContextMenus, APageThatCancelsTheEventGetsNoMenu) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page(server.origin() + "/page"));
        // Each is followed by a click on the plain page, whose menu comes by the same path: it is the only
        // menu shown if the cancelled one opened none.
        for (const std::string cancelled : {"#cancels", "#returns-false", "#stops-and-cancels"}) {
            // The menu of the previous round may still be open here, so the count tells whether a
            // new one opened, not the presence of a popup.
            const std::size_t before = state().popups_shown;
            const auto [x, y] = centre_of(cancelled);
            // This clicks directly instead of through right_click, which would wait its full 20
            // seconds for a menu that must not come.
            ASSERT_TRUE(automation->click(page_id, x, y, 0, "right"));
            const auto after = right_click("#plain");
            ASSERT_TRUE(after.has_value()) << cancelled;
            EXPECT_EQ(describe(after->entries), page_entries) << cancelled;
            // With 4 menus before, the plain click makes 5; a menu from the cancelled click would
            // make it 6.
            EXPECT_EQ(state().popups_shown, before + 1) << cancelled << " opened a menu";
        }
        // The page's own cancelling is what it reads back.
        EXPECT_EQ(evaluate("seen.filter((e) => e.id === 'cancels' || e.id === 'returns-false')"
                           ".every((e) => e.defaultPrevented)"),
                  "true");
        // This covers stops-and-cancels as well, which is absent from seen because its event never
        // bubbles up to the window.
        EXPECT_EQ(evaluate("engineSaw.every((e) => e.cancelled)"), "true");
    });
}

TEST_F(ContextMenus, EntriesDoWhatTheySay) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page(server.origin() + "/page"));
        const platform::WindowId id = native_main();

        // The menu opens where the click was, in physical pixels of the client area.
        auto popup = right_click("#link");
        ASSERT_TRUE(popup.has_value());
        const auto [link_x, link_y] = centre_of("#link");
        // For #link both sides are (150, 13). CSS pixels are compared with physical ones without a
        // scale factor, so the test needs a device pixel ratio of 1.
        EXPECT_EQ(popup->at, (platform::PhysicalPosition{static_cast<std::int32_t>(std::lround(link_x)),
                                                           static_cast<std::int32_t>(std::lround(link_y))}));
        ASSERT_NO_FATAL_FAILURE(choose("Copy link address"));
        EXPECT_TRUE(eventually([&] {
            return on_loop([&] { return system.clipboard().text; }) == server.origin() + "/second?from=link";
        }));

        ASSERT_TRUE(right_click("#image"));
        ASSERT_NO_FATAL_FAILURE(choose("Copy image"));
        EXPECT_TRUE(eventually([&] {
            // The clipboard has to hold the PNG file as it was served, not a re-encoded picture
            // with the same pixels.
            auto image = on_loop([&] { return system.clipboard().image; });
            return image && std::string(image->begin(), image->end()) == pixel();
        }));

        // Save image as: the chooser offers the image's own name; cancelled, nothing is written; a path, the
        // image's bytes there.
        ASSERT_TRUE(right_click("#image"));
        ASSERT_NO_FATAL_FAILURE(choose("Save image as…"));
        ASSERT_TRUE(eventually([&] { return state().save_chooser.has_value(); }));
        EXPECT_EQ(state().save_chooser->suggested_name, "pixel.png");
        on_loop([&] { system.user_answer_save_chooser(id, std::nullopt); });
        EXPECT_FALSE(state().save_chooser.has_value());
        // Nothing has been saved yet in this test, so an empty folder shows that the cancelled
        // chooser wrote no file.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        ASSERT_TRUE(right_click("#image"));
        ASSERT_NO_FATAL_FAILURE(choose("Save image as…"));
        ASSERT_TRUE(eventually([&] { return state().save_chooser.has_value(); }));
        on_loop([&] { system.user_answer_save_chooser(id, (folder / "saved.png").string()); });
        EXPECT_TRUE(eventually([&] { return read_file(folder / "saved.png") == pixel(); }));

        // Save as: the page as MHTML, named after its title; a path that cannot be written is reported.
        ASSERT_TRUE(right_click("#plain"));
        ASSERT_NO_FATAL_FAILURE(choose("Save as…"));
        ASSERT_TRUE(eventually([&] { return state().save_chooser.has_value(); }));
        EXPECT_EQ(state().save_chooser->suggested_name, "Menus.mhtml");
        on_loop([&] { system.user_answer_save_chooser(id, (folder / "page.mhtml").string()); });
        // The header shows that the file is MHTML, and "selectable", a word from the #text
        // paragraph, that the page's content is in it. A file still being written just fails this
        // round and is read again.
        EXPECT_TRUE(eventually([&] {
            const std::string saved = read_file(folder / "page.mhtml");
            return saved.find("MIME-Version") != std::string::npos && saved.find("selectable") != std::string::npos;
        }));
        ASSERT_TRUE(right_click("#plain"));
        ASSERT_NO_FATAL_FAILURE(choose("Save as…"));
        ASSERT_TRUE(eventually([&] { return state().save_chooser.has_value(); }));
        // The folder "missing" is never created, so the file cannot be opened for writing there.
        const std::string unwritable = (folder / "missing" / "page.mhtml").string();
        on_loop([&] { system.user_answer_save_chooser(id, unwritable); });
        ASSERT_TRUE(eventually([&] { return !state().failures_shown.empty(); }));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the message may go on with a reason.
        EXPECT_EQ(state().failures_shown.back().rfind("Could not save the page to " + unwritable, 0), 0u)
            << state().failures_shown.back();

        // Select all in a field: the engine's own editing command on the focused field.
        ASSERT_EQ(evaluate("document.querySelector('#field').focus(), document.querySelector('#field').setSelectionRange(0, 0), true"), "true");
        ASSERT_TRUE(right_click("#field"));
        ASSERT_NO_FATAL_FAILURE(choose("Select all"));
        EXPECT_TRUE(wait_evaluates("(f => f.selectionEnd - f.selectionStart === f.value.length)"
                                   "(document.querySelector('#field'))",
                                   "true"));

        // Back and Forward through the engine's history, enabled as it allows.
        ASSERT_EQ(evaluate("setTimeout(() => location.href = '/second'), true"), "true");
        // The path is awaited before readyState, because the old document is "complete" too and
        // would satisfy that check at once.
        ASSERT_TRUE(wait_evaluates("location.pathname", "\"/second\""));
        ASSERT_TRUE(wait_evaluates("document.readyState", "\"complete\""));
        popup = right_click("#plain");
        ASSERT_TRUE(popup.has_value());
        EXPECT_EQ(describe(popup->entries), "Back|[Forward]|Reload|Save as…|Print…");
        ASSERT_NO_FATAL_FAILURE(choose("Back"));
        ASSERT_TRUE(wait_evaluates("location.pathname", "\"/page\""));
        ASSERT_TRUE(wait_evaluates("document.readyState", "\"complete\""));
        popup = right_click("#plain");
        ASSERT_TRUE(popup.has_value());
        EXPECT_EQ(describe(popup->entries), "[Back]|Forward|Reload|Save as…|Print…");
        ASSERT_NO_FATAL_FAILURE(choose("Forward"));
        EXPECT_TRUE(wait_evaluates("location.pathname", "\"/second\""));

        // Reload: a new document at the same address.
        ASSERT_TRUE(wait_evaluates("document.readyState", "\"complete\""));
        // The mark lives on the window object of this document and is gone once a new one is
        // loaded, which tells a reload from a page that merely stayed.
        evaluate("window.beforeReload = true");
        popup = right_click("#plain");
        ASSERT_TRUE(popup.has_value());
        ASSERT_NO_FATAL_FAILURE(choose("Reload"));
        // While the mark is there the expression gives false. Only a fresh document gives the
        // path, so one comparison checks both the reload and the address.
        EXPECT_TRUE(wait_evaluates("window.beforeReload === undefined && location.pathname", "\"/second\""));
    });
}

TEST_F(ContextMenus, TheLocalPageGetsTheSameMenu) {
    // The script is registered before the run, so that it is in place when the first page loads.
    add_initialization_script(std::string(stay_on_asset_pages));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page("http://fenra.localhost/"));
        // The comma expression returns the address after replacing the body, so the next check
        // confirms that the page is still the local one. The ids match those of the served page,
        // and the relative link has to be copied as an absolute address on this host.
        const std::string set = evaluate("document.body.innerHTML = '<a id=link href=\"/somewhere\" style=\"display: block; height: 40px\">link</a>"
                 "<div id=plain style=\"height: 40px\">plain</div>', location.href");
        ASSERT_EQ(set, "\"http://fenra.localhost/\"");
        auto popup = right_click("#link");
        ASSERT_TRUE(popup.has_value());
        EXPECT_EQ(describe(popup->entries), "Copy link address");
        ASSERT_NO_FATAL_FAILURE(choose("Copy link address"));
        EXPECT_TRUE(eventually([&] {
            return on_loop([&] { return system.clipboard().text; }) == std::optional<std::string>("http://fenra.localhost/somewhere");
        }));
        popup = right_click("#plain");
        ASSERT_TRUE(popup.has_value());
        EXPECT_EQ(describe(popup->entries), page_entries);
    });
}

// The pieces the menu is made of, without an engine.
TEST(ContextMenuPieces, SuggestedNamesAndDataAddresses) {
    using namespace platform::chromium;
    struct Name {
        std::string url;
        std::string mime;
        std::string expected;
    };
    // The cases show the rules in turn: query and fragment are dropped and escapes decoded; a name
    // without an extension gets one from the type; an address without a name becomes "image".
    // Escaped slashes must not lead out of the folder: "..%2F..%2Fetc" decodes to "../../etc", and
    // with slashes turned into "_" and the leading dots removed it is "_.._etc".
    for (const Name& c : std::vector<Name>{
             {"http://a.test/img/cover%20art.jpg?size=2#x", "image/jpeg", "cover art.jpg"},
             {"http://a.test/img/cover", "image/png", "cover.png"},
             {"http://a.test/", "image/webp", "image.webp"},
             {"http://a.test/..%2F..%2Fetc", "", "_.._etc"},
             {"data:image/gif;base64,R0lGODlhAQABAAAAACw=", "image/gif", "image.gif"},
         })
        EXPECT_EQ(suggested_image_name(c.url, c.mime), c.expected) << c.url;
    // A slash in the title becomes "_". A blank title falls back to the host, and an address
    // without a host to "page".
    EXPECT_EQ(suggested_page_name("Album / Live", "http://a.test/x"), "Album _ Live.mhtml");
    EXPECT_EQ(suggested_page_name("  ", "http://music.test/x"), "music.test.mhtml");
    EXPECT_EQ(suggested_page_name("", "about:blank"), "page.mhtml");

    // The space inside the data is skipped: the 12 characters left carry 6 bits each, 72 bits or 9
    // bytes.
    auto png = decode_data_url("data:image/png;base64,iVBORw0K GgoA");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->mime, "image/png");
    EXPECT_EQ(png->bytes.size(), 9u);
    // The scheme is matched in any case, a missing type means text/plain, and data without the
    // base64 mark is percent-decoded.
    auto text = decode_data_url("DATA:,a%20b");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->mime, "text/plain");
    EXPECT_EQ(std::string(text->bytes.begin(), text->bytes.end()), "a b");
    EXPECT_FALSE(decode_data_url("data:image/png;base64,!!!"));
    EXPECT_FALSE(decode_data_url("http://a.test/x.png"));

    EXPECT_FALSE(parse_menu_context("not json"));
    // An empty image address adds no image entries and a null coordinate is read as absent. The
    // link and the selection each bring a group of their own, with a separator between them.
    auto context = parse_menu_context(R"({"link":"http://a.test/","image":"","editable":false,"selection":true,)"
                                      R"("x":null,"y":null,"ratio":1.5})");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->link_url, "http://a.test/");
    EXPECT_FALSE(context->x.has_value());
    EXPECT_EQ(context->device_pixel_ratio, 1.5);
    EXPECT_EQ(describe(context_menu_entries(*context, {})), "Copy link address|-|Copy");
}

} // namespace
} // namespace orv::testing
