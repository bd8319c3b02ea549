// The engine held to a web view control, through the paths the headless shell shares with the desktop: the
// document the engine starts with is no part of the page's history, the engine's keys for its tabs, windows
// and own interface reach the page cancelled and open or close nothing, and the page's element fullscreen
// and its window's fullscreen follow each other.
//
// Keys and clicks come as real input events through the engine's automation endpoint
// (FENRA_WEBVIEW_AUTOMATION=true), which is how a user's keys reach the page.
#include "engine_harness.h"

#include <algorithm>
#include <thread>

namespace orv::testing {
namespace {

constexpr std::string_view keys_page = R"HTML(<!doctype html><title>Keys</title>
<input id=field style="position: absolute; left: 0; top: 0; width: 300px; height: 40px">
<button id=full style="position: absolute; left: 0; top: 60px; width: 300px; height: 40px"
  onclick="document.documentElement.requestFullscreen()">fullscreen</button>
<script>
  window.heard = [];
  // What the page's listener sees of each key, and whether its default was cancelled once every listener
  // had run.
  document.addEventListener('keydown', e => {
    const entry = {key: e.key, code: e.keyCode, prevented: e.defaultPrevented};
    heard.push(entry);
    setTimeout(() => entry.cancelled = e.defaultPrevented);
  }, true);
  // A listener that stops a key on its way (the engine's keys are cancelled all the same).
  document.addEventListener('keydown', e => { if (window.stopping) e.stopPropagation(); });
</script>
)HTML";

class WebviewControl : public EngineHarness {
  protected:
    void SetUp() override {
        server.serve("/keys", {.body = std::string(keys_page)});
        server.serve("/next", {.body = "<!doctype html><title>Next</title>"});
    }

    // Opens window `main` at `path` of the loopback server, watched through the automation endpoint, with a
    // session of our own on its page for input events.
    void open_watched(const std::string& path) {
        ASSERT_NO_FATAL_FAILURE(open_with_automation(server.origin() + path, automation, page_id));
        const std::string attached =
            automation->call("Target.attachToTarget", R"({"targetId":")" + page_id + R"(","flatten":true})");
        session = json_at(attached, "/sessionId");
        ASSERT_NE(session, "<missing>") << attached;
    }

    // A key pressed and released as the keyboard sends it: modifiers as DevTools counts them (1: Alt,
    // 2: Ctrl, 8: Shift), the key's Windows key code, its DOM key and code.
    void press(int modifiers, int key_code, const std::string& key, const std::string& code) {
        const std::string fields = R"(,"modifiers":)" + std::to_string(modifiers) +
                                   R"(,"windowsVirtualKeyCode":)" + std::to_string(key_code) + R"(,"key":")" +
                                   key + R"(","code":")" + code + "\"}";
        EXPECT_EQ(automation->call("Input.dispatchKeyEvent", R"({"type":"rawKeyDown")" + fields, session)
                      .rfind("error", 0),
                  std::string::npos);
        EXPECT_EQ(automation->call("Input.dispatchKeyEvent", R"({"type":"keyUp")" + fields, session).rfind("error", 0),
                  std::string::npos);
    }

    std::vector<std::string> page_ids() {
        std::vector<std::string> ids;
        for (const auto& page : automation->targets())
            ids.push_back(page.id);
        std::ranges::sort(ids);
        return ids;
    }

    std::optional<platform::WindowSnapshot> main_window() {
        return on_loop([&] {
            const HostWindow* window = windows->find("main");
            return window == nullptr ? std::nullopt : system.snapshot(window->native);
        });
    }

    LoopbackServer server;
    std::unique_ptr<EngineAutomation> automation;
    std::string page_id;
    std::string session;
};

TEST_F(WebviewControl, StartDocumentIsNotInTheHistory) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched("/keys"));
        // Pruned once the start page has loaded.
        std::string length;
        for (int i = 0; i < 40 && length != "1"; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(50ms);
            length = evaluate("document.readyState === 'complete' ? history.length : 0");
        }
        EXPECT_EQ(length, "1");
        // Back from the start page goes nowhere: the document stays, with what it holds.
        EXPECT_EQ(evaluate("window.marker = 'kept'"), "\"kept\"");
        EXPECT_EQ(evaluate("history.back()"), "null");
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(evaluate("window.marker"), "\"kept\"");
        EXPECT_EQ(evaluate("location.href"), "\"" + server.origin() + "/keys\"");

        // Later documents are history as usual, and Back returns to the start page.
        EXPECT_EQ(evaluate("location.href = '/next'"), "\"/next\"");
        ASSERT_TRUE(wait_loaded(server.origin() + "/next"));
        EXPECT_EQ(evaluate("history.length"), "2");
        EXPECT_EQ(evaluate("history.back()"), "null");
        ASSERT_TRUE(wait_loaded(server.origin() + "/keys"));
    });
}

TEST_F(WebviewControl, BrowserKeysReachThePageCancelledAndOpenOrCloseNothing) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched("/keys"));
        const auto baseline = page_ids();
        struct Key {
            int modifiers;
            int key_code;
            std::string key;
            std::string code;
            bool cancelled; // the engine's own: cancelled ahead of the page
        };
        const std::vector<Key> keys = {
            {2, 87, "w", "KeyW", true},          {2, 115, "F4", "F4", true},
            {10, 87, "W", "KeyW", true},         {10, 81, "Q", "KeyQ", true},
            {2, 78, "n", "KeyN", true},          {10, 78, "N", "KeyN", true},
            {2, 84, "t", "KeyT", true},          {10, 84, "T", "KeyT", true},
            {2, 9, "Tab", "Tab", true},          {2, 34, "PageDown", "PageDown", true},
            {2, 49, "1", "Digit1", true},        {1, 57, "9", "Digit9", true},
            {8, 27, "Escape", "Escape", true},   {2, 72, "h", "KeyH", true},
            {2, 74, "j", "KeyJ", true},          {2, 85, "u", "KeyU", true},
            {2, 79, "o", "KeyO", true},          {2, 68, "d", "KeyD", true},
            {10, 66, "B", "KeyB", true},         {10, 46, "Delete", "Delete", true},
            {1, 36, "Home", "Home", true},       {1, 70, "f", "KeyF", true},
            {0, 112, "F1", "F1", true},          {0, 117, "F6", "F6", true},
            {0, 121, "F10", "F10", true},        {0, 122, "F11", "F11", true},
            {2, 76, "l", "KeyL", true},          {2, 75, "k", "KeyK", true},
            // Kept: find, print, save, reload, back; and plain typing.
            {2, 70, "f", "KeyF", false},         {2, 80, "p", "KeyP", false},
            {2, 83, "s", "KeyS", false},         {0, 116, "F5", "F5", false},
            {1, 37, "ArrowLeft", "ArrowLeft", false}, {0, 65, "a", "KeyA", false},
        };
        EXPECT_EQ(evaluate("document.getElementById('field').focus()"), "null");
        for (const Key& key : keys) {
            // Print and reload would leave the page; only what the page heard of them is looked at.
            if (key.key_code == 80 || key.key_code == 116)
                continue;
            for (const bool stopping : {false, true}) {
                EXPECT_EQ(evaluate(std::string("window.stopping = ") + (stopping ? "true" : "false")),
                          stopping ? "true" : "false");
                EXPECT_EQ(evaluate("heard = []"), "[]");
                press(key.modifiers, key.key_code, key.key, key.code);
                const std::string heard = evaluate("new Promise(r => setTimeout(() => r(heard), 10))");
                const std::string what = key.key + (stopping ? " (stopped by the page)" : "") + ": " + heard;
                EXPECT_EQ(json_at(heard, "/0/code"), std::to_string(key.key_code)) << what;
                // The page's listeners see the key as it came; the engine's keys are cancelled after them.
                EXPECT_EQ(json_at(heard, "/0/prevented"), "false") << what;
                EXPECT_EQ(json_at(heard, "/0/cancelled"), key.cancelled ? "true" : "false") << what;
            }
            // A key after a stopped one is not cancelled for it.
            EXPECT_EQ(evaluate("window.stopping = false"), "false");
            EXPECT_EQ(evaluate("heard = []"), "[]");
            press(0, 65, "a", "KeyA");
            EXPECT_EQ(json_at(evaluate("new Promise(r => setTimeout(() => r(heard), 10))"), "/0/cancelled"), "false")
                << "a plain key after " << key.key;
        }
        // Nothing was opened and nothing closed: the same pages, the page still where it was.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(page_ids(), baseline);
        EXPECT_EQ(evaluate("location.href"), "\"" + server.origin() + "/keys\"");
        EXPECT_EQ(evaluate("document.fullscreenElement === null"), "true");
    });
}

TEST_F(WebviewControl, ElementFullscreenAndTheWindowsFullscreenFollowEachOther) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched("/keys"));
        ASSERT_TRUE(main_window());
        EXPECT_FALSE(main_window()->fullscreen);
        const auto enter = [&] {
            const std::string box = evaluate("(r => [r.x + r.width / 2, r.y + r.height / 2])("
                                             "document.getElementById('full').getBoundingClientRect())");
            ASSERT_TRUE(automation->click(page_id, std::stod(json_at(box, "/0")), std::stod(json_at(box, "/1"))));
            ASSERT_TRUE(wait_on_loop([&] {
                const HostWindow* window = windows->find("main");
                return window != nullptr && system.snapshot(window->native).value_or(platform::WindowSnapshot{}).fullscreen;
            })) << "the window did not follow the page into fullscreen";
            EXPECT_EQ(evaluate("document.fullscreenElement === document.documentElement"), "true");
        };

        // The page leaves fullscreen: so does the window.
        enter();
        EXPECT_EQ(evaluate("document.exitFullscreen().then(() => true)"), "true");
        EXPECT_TRUE(wait_on_loop([&] {
            const HostWindow* window = windows->find("main");
            return window != nullptr && !system.snapshot(window->native).value_or(platform::WindowSnapshot{}).fullscreen;
        })) << "the window stayed fullscreen after the page left it";

        // The window leaves fullscreen: so does the page.
        enter();
        on_loop([&] {
            (void)system.change_window(windows->find("main")->native,
                                       platform::change::SetFlag{platform::change::Flag::Fullscreen, false});
        });
        std::string left;
        for (int i = 0; i < 100 && left != "true"; ++i) {
            left = evaluate("document.fullscreenElement === null");
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(left, "true") << "the page stayed fullscreen in a window that is not";

        // A window made fullscreen by the app stays so when the page's fullscreen ends.
        on_loop([&] {
            (void)system.change_window(windows->find("main")->native,
                                       platform::change::SetFlag{platform::change::Flag::Fullscreen, true});
        });
        enter();
        EXPECT_EQ(evaluate("document.exitFullscreen().then(() => true)"), "true");
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(main_window()->fullscreen);
    });
}

} // namespace
} // namespace orv::testing
