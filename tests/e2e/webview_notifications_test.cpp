// A page's notifications in real headless Chromium: the page's Notification is the shell's, of the engine's
// shape, and what it shows reaches the desktop (the headless window system's notification service) with the
// page's title, body and icon alone; show, click, close and error come back to the document that made it,
// and to no other.
#include "engine_harness.h"

#include "platform/chromium/page_notifications.h"
#include "support/base64.h"
#include "support/json_writer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace orv::testing {
namespace {

using platform::HeadlessWindowSystem;

// A 1×1 PNG.
constexpr std::string_view pixel_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

std::string pixel() {
    auto bytes = base64_decode(pixel_base64);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Every document records what its notifications hear, as "key:type" (listeners) and "key:ontype" (the
// handler properties); a frame also posts its records to the top document.
constexpr std::string_view recorder = R"HTML(<script>
  window.events = [];
  window.made = {};
  window.make = (key, title, options) => {
    const n = new Notification(title, options);
    made[key] = n;
    const note = (text) => {
      events.push(text);
      if (window !== top) parent.postMessage({frameEvent: text}, '*');
    };
    for (const type of ['show', 'error', 'click', 'close']) {
      n.addEventListener(type, () => note(key + ':' + type));
      n['on' + type] = () => note(key + ':on' + type);
    }
    return true;
  };
  window.frameEvents = [];
  addEventListener('message', (e) => {
    if (e.data && e.data.frameEvent) {
      frameEvents.push(e.data.frameEvent);
      // A frame inside a frame: its records go on up to the top document.
      if (window !== top) parent.postMessage(e.data, '*');
    }
    if (e.data === 'make') make('x', 'From the other site');
    if (e.data === 'make-inner') document.getElementById('inner').contentWindow.postMessage('make-nested', '*');
    if (e.data === 'make-nested') make('y', 'From the frame inside it');
  });
</script>)HTML";

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Notifications : public EngineHarness {
  protected:
    void SetUp() override {
        cache_home = data_home / "cache";
        setenv("XDG_CACHE_HOME", cache_home.c_str(), 1);
        // The frame of the other site holds a frame of its own site: a same-site frame inside a cross-site
        // one, which lives in the cross-site frame's session.
        const std::string frames = "<iframe id=same src=\"/frame\"></iframe><iframe id=other src=\"" +
                                   server.other_origin() + "/nesting-frame\"></iframe>";
        server.serve("/page", {.body = "<!doctype html><title>Notifications</title>" + std::string(recorder)});
        server.serve("/framed-page",
                     {.body = "<!doctype html><title>Frames</title>" + std::string(recorder) + frames});
        server.serve("/frame", {.body = "<!doctype html><title>Frame</title>" + std::string(recorder)});
        server.serve("/nesting-frame", {.body = "<!doctype html><title>Nesting</title>" + std::string(recorder) +
                                                "<iframe id=inner src=\"/frame\"></iframe>"});
        server.serve("/icon.png", {.content_type = "image/png", .body = pixel()});
    }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }

    void open_page(const std::string& path) { open_with_automation(server.origin() + path, automation, page_id); }

    // The engine's own permission for notifications of `origin`: "granted", "denied" or "prompt".
    void set_permission(const std::string& origin, const std::string& setting) {
        std::string context;
        const std::string targets = automation->call("Target.getTargets");
        for (int i = 0; json_at(targets, "/targetInfos/" + std::to_string(i) + "/targetId") != "<missing>"; ++i) {
            const std::string at = "/targetInfos/" + std::to_string(i);
            if (json_at(targets, at + "/targetId") == page_id)
                context = json_at(targets, at + "/browserContextId");
        }
        ASSERT_FALSE(context.empty()) << targets;
        const std::string answer = automation->call(
            "Browser.setPermission", "{\"permission\":{\"name\":\"notifications\"},\"setting\":" + json_string(setting) +
                                         ",\"origin\":" + json_string(origin) +
                                         ",\"browserContextId\":" + json_string(context) + "}");
        ASSERT_FALSE(answer.starts_with("error")) << answer;
    }

    platform::WindowId native_main() {
        return on_loop([&] {
            const HostWindow* window = windows->find("main");
            return window != nullptr ? window->native : platform::WindowId{0};
        });
    }

    std::vector<HeadlessWindowSystem::ShownNotification> shown() {
        return on_loop([&] { return system.notifications(); });
    }

    // Waits for the page's records (of the document `where` evaluates) to hold `text`.
    bool heard(const std::string& text, const std::string& where = "events") {
        return eventually([&] { return evaluate(where + ".includes(" + json_string(text) + ")") == "true"; });
    }

    std::string make(const std::string& key, const std::string& title, const std::string& options = "{}",
                     const std::string& in = "window") {
        return evaluate(in + ".make(" + json_string(key) + ", " + title + ", " + options + ")");
    }

    std::filesystem::path cache_home;
    LoopbackServer server;
    std::unique_ptr<EngineAutomation> automation;
    std::string page_id;
};

TEST_F(Notifications, TheClassHasTheEngineShapeAndItsPermission) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page("/page"));
        struct Case {
            std::string expression;
            std::string expected;
        };
        const std::vector<Case> cases = {
            {"Notification.name", "\"Notification\""},
            {"Notification.length", "1"},
            {"String(Notification)", "\"function Notification() { [native code] }\""},
            {"Function.prototype.toString.call(Notification.requestPermission)",
             "\"function requestPermission() { [native code] }\""},
            {"String(Object.getOwnPropertyDescriptor(Notification.prototype, 'title').get)",
             "\"function get title() { [native code] }\""},
            {"String(Function.prototype.toString)", "\"function toString() { [native code] }\""},
            {"Object.getPrototypeOf(Notification.prototype) === EventTarget.prototype", "true"},
            {"Object.prototype.toString.call(Notification.prototype)", "\"[object Notification]\""},
            {"Object.getOwnPropertyDescriptor(window, 'Notification').enumerable", "false"},
            {"typeof Notification.maxActions", "\"number\""},
            {"Notification.requestPermission() instanceof Promise", "true"},
            {"(() => { try { new Notification(); } catch (e) { return e instanceof TypeError && e.message; } })()",
             "\"Failed to construct 'Notification': 1 argument required, but only 0 present.\""},
            {"(() => { try { Notification('x'); } catch (e) { return e instanceof TypeError; } })()", "true"},
            {"(() => { try { new Notification('x', {renotify: true}); } catch (e) { return e.name; } })()", "\"TypeError\""},
            {"(() => { try { new Notification('x', {actions: [{action: 'a', title: 'A'}]}); } catch (e) { return e.name; } })()",
             "\"TypeError\""},
            {"(() => { try { new Notification('x', {data: () => 1}); } catch (e) { return e.name; } })()",
             "\"DataCloneError\""},
            // Nothing of the binding or the engine's class is left to the page.
            {"Object.getOwnPropertyNames(window).some((n) => n.startsWith('__orvNotify'))", "false"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;

        // Without the permission (denied, or never asked for) a notification fires error and nothing shows.
        const std::string origin = server.origin();
        struct Permission {
            std::string setting;
            std::string seen;
        };
        int made = 0;
        for (const Permission& p : {Permission{"denied", "\"denied\""}, Permission{"prompt", "\"default\""}}) {
            ASSERT_NO_FATAL_FAILURE(set_permission(origin, p.setting));
            EXPECT_EQ(evaluate("Notification.permission"), p.seen);
            const std::string key = "refused" + std::to_string(++made);
            ASSERT_EQ(make(key, "'Refused'", "{body: 'not shown'}"), "true");
            EXPECT_TRUE(heard(key + ":error")) << p.setting << ": " << evaluate("events");
            EXPECT_TRUE(heard(key + ":onerror")) << p.setting;
        }
        ASSERT_NO_FATAL_FAILURE(set_permission(origin, "granted"));
        EXPECT_EQ(evaluate("Notification.permission"), "\"granted\"");
        ASSERT_EQ(make("granted", "'Granted'"), "true");
        ASSERT_TRUE(heard("granted:show")) << evaluate("events");
        const auto notifications = shown();
        ASSERT_EQ(notifications.size(), 1u);
        EXPECT_EQ(notifications[0].notification.title, "Granted");
        EXPECT_EQ(evaluate("made.granted.title + '|' + made.granted.body + '|' + made.granted.dir + '|' + "
                           "made.granted.tag + '|' + made.granted.requireInteraction"),
                  "\"Granted||auto||false\"");

        // The page calling the host's way into its document, with any token but its own, is ignored.
        EXPECT_EQ(evaluate("Object.getOwnPropertyNames(window).filter((n) => n.startsWith('__orvNotified'))"
                           ".map((n) => (window[n]('0123456789abcdef0123456789abcdef', 1, 'click'), n)).length"),
                  "1");
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(evaluate("events.filter((e) => e.startsWith('granted:'))"), R"(["granted:show","granted:onshow"])");
    });
}

TEST_F(Notifications, ShownUnderTheAppAndHeardFromByThePage) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page("/page"));
        ASSERT_NO_FATAL_FAILURE(set_permission(server.origin(), "granted"));
        const platform::WindowId main = native_main();

        // Title, body (as the page gave it, no origin before it) and the icon as a kept file of its bytes.
        ASSERT_EQ(make("a", "'Now playing'", "{body: 'Song <b>one</b> & two', icon: '/icon.png', silent: true}"),
                  "true");
        ASSERT_TRUE(heard("a:show")) << evaluate("events");
        auto notifications = shown();
        ASSERT_EQ(notifications.size(), 1u);
        const auto first = notifications[0];
        EXPECT_EQ(first.window, main);
        EXPECT_EQ(first.notification.title, "Now playing");
        EXPECT_EQ(first.notification.body, "Song <b>one</b> & two");
        EXPECT_TRUE(first.notification.silent);
        EXPECT_FALSE(first.notification.require_interaction);
        EXPECT_EQ(first.notification.replaces, 0u);
        ASSERT_FALSE(first.notification.image_path.empty());
        EXPECT_TRUE(first.notification.image_path.starts_with((cache_home / "com.orvendale.music" / "icons").string()))
            << first.notification.image_path;
        EXPECT_EQ(read_file(first.notification.image_path), pixel());
        EXPECT_EQ(evaluate("made.a.icon"), json_string(server.origin() + "/icon.png"));

        // Activated with window main minimised: the window comes to the front, the page hears click, then close.
        ASSERT_TRUE(on_loop([&] { return system.change_window(main, platform::change::Do{platform::change::Action::Minimize}).has_value(); }));
        ASSERT_TRUE(eventually([&] { return on_loop([&] { return system.window_state(main)->minimized; }); }));
        on_loop([&] { system.user_activate_notification(first.id); });
        ASSERT_TRUE(heard("a:close")) << evaluate("events");
        EXPECT_EQ(evaluate("events"), R"(["a:show","a:onshow","a:click","a:onclick","a:close","a:onclose"])");
        EXPECT_FALSE(on_loop([&] { return system.window_state(main)->minimized; }));
        EXPECT_EQ(on_loop([&] { return system.focused_window(); }), std::optional<platform::WindowId>(main));

        // Dismissed by the user: close.
        ASSERT_EQ(make("b", "'Dismissed'", "{requireInteraction: true}"), "true");
        ASSERT_TRUE(heard("b:show"));
        notifications = shown();
        ASSERT_EQ(notifications.size(), 2u);
        EXPECT_TRUE(notifications[1].notification.require_interaction);
        EXPECT_TRUE(notifications[1].notification.image_path.empty());
        on_loop([&] { system.user_dismiss_notification(notifications[1].id); });
        EXPECT_TRUE(heard("b:close"));

        // The page's close() withdraws it (and it hears close); a close() before it has shown withdraws it once
        // it has.
        ASSERT_EQ(make("c", "'Withdrawn'"), "true");
        ASSERT_TRUE(heard("c:show"));
        EXPECT_EQ(evaluate("(made.c.close(), made.c.close(), true)"), "true");
        ASSERT_TRUE(heard("c:close"));
        notifications = shown();
        ASSERT_EQ(notifications.size(), 3u);
        EXPECT_FALSE(notifications[2].open);
        ASSERT_EQ(evaluate("(make('d', 'At once', {icon: '/icon.png'}), made.d.close(), true)"), "true");
        ASSERT_TRUE(heard("d:close")) << evaluate("events");
        EXPECT_TRUE(on_loop([&] {
            for (const auto& n : system.notifications())
                if (n.open)
                    return false;
            return true;
        }));

        // The same tag replaces the one before, which goes without a close; the new one's events are its own.
        ASSERT_EQ(make("t1", "'First'", "{tag: 'track'}"), "true");
        ASSERT_TRUE(heard("t1:show"));
        const std::uint32_t replaced = shown().back().id;
        ASSERT_EQ(make("t2", "'Second'", "{tag: 'track'}"), "true");
        ASSERT_TRUE(heard("t2:show"));
        notifications = shown();
        EXPECT_EQ(notifications.back().notification.title, "Second");
        EXPECT_EQ(notifications.back().notification.replaces, replaced);
        EXPECT_FALSE(notifications[notifications.size() - 2].open);
        on_loop([&] { system.user_activate_notification(notifications.back().id); });
        ASSERT_TRUE(heard("t2:close"));
        EXPECT_EQ(evaluate("events.filter((e) => e.startsWith('t1:'))"), R"(["t1:show","t1:onshow"])");
        // Another tag replaces nothing.
        ASSERT_EQ(make("u", "'Other tag'", "{tag: 'other'}"), "true");
        ASSERT_TRUE(heard("u:show"));
        EXPECT_EQ(shown().back().notification.replaces, 0u);

        // Bounds: title and body cut to their number of characters at a code point, an icon address over
        // its limit or an icon that fails to load leaves no image.
        struct Bound {
            std::string key;
            std::string title;
            std::string options;
            std::string title_shown;
            std::string body_shown;
            bool image = false;
        };
        const std::string limit = std::to_string(platform::chromium::notification_text_limit);
        std::string title_cut(platform::chromium::notification_text_limit - 1, 'x');
        title_cut += "\xF0\x9F\x8E\xB5"; // U+1F3B5, one character of two UTF-16 units
        const std::vector<Bound> bounds = {
            {"long", "'x'.repeat(" + limit + " - 1) + '\\u{1F3B5}\\u{1F3B5}tail'",
             "{body: 'é'.repeat(" + limit + " + 5)}", title_cut,
             [&] {
                 std::string body;
                 for (std::size_t i = 0; i < platform::chromium::notification_text_limit; ++i)
                     body += "\xC3\xA9";
                 return body;
             }(),
             false},
            {"long-icon", "'Long icon'",
             "{icon: '/icon.png?' + 'a'.repeat(" + std::to_string(platform::chromium::notification_icon_url_limit) + ")}",
             "Long icon", "", false},
            {"missing-icon", "'Missing icon'", "{icon: '/no-such-icon.png'}", "Missing icon", "", false},
            {"data-icon", "'Data icon'", "{icon: 'data:image/png;base64," + std::string(pixel_base64) + "'}",
             "Data icon", "", true},
        };
        for (const Bound& b : bounds) {
            ASSERT_EQ(make(b.key, b.title, b.options), "true") << b.key;
            ASSERT_TRUE(heard(b.key + ":show")) << b.key << ": " << evaluate("events");
            const auto last = shown().back();
            EXPECT_EQ(last.notification.title, b.title_shown) << b.key;
            EXPECT_EQ(last.notification.body, b.body_shown) << b.key;
            EXPECT_EQ(!last.notification.image_path.empty(), b.image) << b.key << ": " << last.notification.image_path;
        }
        // The page's own object keeps what it was given.
        EXPECT_EQ(evaluate("made.long.title.length"), std::to_string(platform::chromium::notification_text_limit - 1 + 2 * 2 + 4));

        // No notification service on the desktop: error.
        on_loop([&] { system.set_notification_service(false); });
        const std::size_t before = shown().size();
        ASSERT_EQ(make("none", "'No service'"), "true");
        EXPECT_TRUE(heard("none:error")) << evaluate("events");
        EXPECT_TRUE(heard("none:onerror"));
        EXPECT_EQ(shown().size(), before);
        EXPECT_EQ(evaluate("events.filter((e) => e.startsWith('none:')).length"), "2");
    });
}

TEST_F(Notifications, AFramesNotificationsAreHeardInThatFrameAlone) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page("/framed-page"));
        ASSERT_NO_FATAL_FAILURE(set_permission(server.origin(), "granted"));
        ASSERT_TRUE(wait_loaded(server.origin() + "/frame"));
        ASSERT_TRUE(wait_loaded(server.other_origin() + "/frame"));

        // A frame of the page's origin, and the top document with the same key: each hears its own.
        const std::string same = "document.getElementById('same').contentWindow";
        ASSERT_EQ(make("k", "'From the frame'", "{}", same), "true");
        ASSERT_TRUE(heard("k:show", same + ".events")) << evaluate(same + ".events");
        ASSERT_EQ(make("k", "'From the top'"), "true");
        ASSERT_TRUE(heard("k:show"));
        auto notifications = shown();
        ASSERT_EQ(notifications.size(), 2u);
        ASSERT_EQ(notifications[0].notification.title, "From the frame");
        on_loop([&] { system.user_activate_notification(notifications[0].id); });
        ASSERT_TRUE(heard("k:close", same + ".events"));
        EXPECT_EQ(evaluate(same + ".events"), R"(["k:show","k:onshow","k:click","k:onclick","k:close","k:onclose"])");
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(evaluate("events"), R"(["k:show","k:onshow"])");

        // A frame of another site (a session of its own) once the engine grants its origin: its events reach it alone.
        const std::string other = server.other_origin();
        ASSERT_NO_FATAL_FAILURE(set_permission(other, "granted"));
        const std::size_t before = shown().size();
        // Made from inside the frame (its document is not the top one's to script).
        ASSERT_EQ(evaluate("(document.getElementById('other').contentWindow.postMessage('make', '*'), true)"), "true");
        ASSERT_TRUE(heard("x:show", "frameEvents")) << evaluate("frameEvents");
        notifications = shown();
        ASSERT_EQ(notifications.size(), before + 1);
        EXPECT_EQ(notifications.back().notification.title, "From the other site");
        on_loop([&] { system.user_activate_notification(notifications.back().id); });
        ASSERT_TRUE(heard("x:close", "frameEvents"));
        EXPECT_EQ(evaluate("frameEvents.filter((e) => e.startsWith('x:'))"),
                  R"(["x:show","x:onshow","x:click","x:onclick","x:close","x:onclose"])");
        EXPECT_EQ(evaluate("events"), R"(["k:show","k:onshow"])");

        // A frame of that site inside it: its document's own context on the outer frame's session is where
        // its events go.
        ASSERT_EQ(evaluate("(document.getElementById('other').contentWindow.postMessage('make-inner', '*'), true)"),
                  "true");
        ASSERT_TRUE(heard("y:show", "frameEvents")) << evaluate("frameEvents");
        notifications = shown();
        EXPECT_EQ(notifications.back().notification.title, "From the frame inside it");
        on_loop([&] { system.user_activate_notification(notifications.back().id); });
        ASSERT_TRUE(heard("y:close", "frameEvents")) << evaluate("frameEvents");
        EXPECT_EQ(evaluate("frameEvents.filter((e) => e.startsWith('y:'))"),
                  R"(["y:show","y:onshow","y:click","y:onclick","y:close","y:onclose"])");
    });
}

} // namespace
} // namespace orv::testing
