// What a page can do to its window: opening windows yields none (from script, after a real click, through
// links and forms aimed at a new window), the document title never becomes the window title, and
// window.close() of the top document removes the web view while the native window stays.
//
// The engine's targets are watched through its automation endpoint (FENRA_WEBVIEW_AUTOMATION=true), which
// is also how real clicks, with the user activation they carry, reach the page.
#include "engine_harness.h"

#include <algorithm>

namespace orv::testing {
namespace {

// Fixed places for everything a test clicks, so that the clicks need no layout knowledge.
constexpr std::string_view opener_page = R"HTML(<!doctype html><title>Opener</title>
<style>body { margin: 0 } .at { position: absolute; left: 0; width: 300px; height: 40px; display: block }</style>
<button class=at style="top: 0" id=open onclick="window.opened = window.open('/popup?gesture');
  window.openCalls = (window.openCalls || 0) + 1">open</button>
<a class=at style="top: 50px" id=blank target=_blank href="/popup?blank">blank</a>
<a class=at style="top: 100px" id=opener target=_blank rel=opener href="/popup?opener">opener</a>
<a class=at style="top: 150px" id=plain href="/popup?modified">plain</a>
<form class=at style="top: 200px" id=blank-form target=_blank action="/popup"><input type=hidden name=form value=1>
  <button style="width: 300px; height: 40px" id=submit>submit</button></form>
<form class=at style="top: 250px" action="/popup"><input type=hidden name=modified-form value=1>
  <button style="width: 300px; height: 40px" id=plain-submit>submit</button>
  <button style="width: 300px; height: 40px" id=blank-submit formtarget=_blank>submit</button></form>
<a class=at style="top: 350px" id=named target=elsewhere href="/elsewhere?named">named</a>
<form id=script-form target=_blank action="/elsewhere"><input type=hidden name=script value=1></form>
<button class=at style="top: 400px" id=submit-by-script
  onclick="document.querySelector('#script-form').submit()">submit by script</button>
<script>
  // What became of the last event of each kind, as the page's own listeners see it.
  window.last = {};
  for (const type of ['click', 'auxclick', 'submit'])
    addEventListener(type, e => window.last[type] = {id: e.target.id, defaultPrevented: e.defaultPrevented});
</script>
)HTML";

class WindowBehaviour : public EngineHarness {
  protected:
    void SetUp() override {
        server.serve("/opener", {.body = std::string(opener_page)});
        server.serve("/popup", {.body = "<!doctype html><title>Popup</title>"});
        server.serve("/based", {.body = "<!doctype html><base target=_blank><a href=\"/popup?base\">base</a>"});
    }

    // Opens window `main` at `path` of the loopback server with the automation endpoint open, and connects
    // to it.
    void open_watched(const std::string& path) {
        ASSERT_NO_FATAL_FAILURE(open_with_automation(server.origin() + path, automation, page_id));
        ASSERT_EQ(automation->call("Target.setDiscoverTargets", R"({"discover":true})").rfind("error", 0),
                  std::string::npos);
        baseline = page_ids();
    }

    std::vector<std::string> page_ids() {
        std::vector<std::string> ids;
        for (const auto& page : automation->targets())
            ids.push_back(page.id);
        std::ranges::sort(ids);
        return ids;
    }

    // The page targets created since event number `since`.
    std::vector<std::string> pages_created_since(std::size_t since) {
        std::vector<std::string> created;
        const auto events = automation->events();
        for (std::size_t i = since; i < events.size(); ++i) {
            if (events[i].method == "Target.targetCreated" &&
                json_at(events[i].params, "/targetInfo/type") == "page")
                created.push_back(json_at(events[i].params, "/targetInfo/targetId"));
        }
        return created;
    }

    bool destroyed(const std::string& target_id) {
        return automation
            ->wait_event([&](const EngineAutomation::Event& event) {
                return event.method == "Target.targetDestroyed" &&
                       json_at(event.params, "/targetId") == target_id;
            })
            .has_value();
    }

    // The centre of the element `selector` in the top document, in CSS pixels.
    std::pair<double, double> centre_of(const std::string& selector) {
        const std::string box = evaluate("(r => ({x: r.x + r.width / 2, y: r.y + r.height / 2}))("
                                         "document.querySelector('" +
                                         selector + "').getBoundingClientRect())");
        return {std::stod(json_at(box, "/x")), std::stod(json_at(box, "/y"))};
    }

    bool popup_requested() const {
        return std::ranges::any_of(server.requested_paths(),
                                   [](const std::string& path) { return path.starts_with("/popup"); });
    }

    LoopbackServer server;
    std::unique_ptr<EngineAutomation> automation;
    std::string page_id;
    std::vector<std::string> baseline;
};

TEST_F(WindowBehaviour, ScriptWindowOpeningYieldsNoWindowWithOrWithoutAGesture) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched("/opener"));
        const std::size_t mark = automation->events().size();
        for (const std::string call : {"window.open('/popup?script')", "window.open('/popup?named', 'named')",
                                       "window.open('/popup?features', '_blank', 'noopener,width=200')",
                                       "window.open()", "window.open('http://fenra.localhost/')"})
            EXPECT_EQ(evaluate(call), "null") << call;
        EXPECT_EQ(evaluate("navigator.userActivation.hasBeenActive"), "false");

        // A real click: the page has the user activation a popup needs, and still gets no window.
        const auto [x, y] = centre_of("#open");
        ASSERT_TRUE(automation->click(page_id, x, y));
        EXPECT_EQ(evaluate("navigator.userActivation.hasBeenActive"), "true");
        EXPECT_EQ(evaluate("window.openCalls"), "1");
        EXPECT_EQ(evaluate("window.opened"), "null");

        EXPECT_TRUE(pages_created_since(mark).empty());
        EXPECT_EQ(page_ids(), baseline);
        EXPECT_FALSE(popup_requested());
    });
}

TEST_F(WindowBehaviour, LinksAndFormsAimedAtANewWindowOpenNothing) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched("/opener"));
        struct Case {
            std::string what;
            std::string selector;
            std::string refused; // the event whose default action is cancelled, as the page sees it
            int modifiers = 0;   // 2: Ctrl, 8: Shift
            std::string button = "left";
        };
        // The engine is not even asked for a window: the default action is cancelled ahead of every page
        // listener, for real clicks (with their user activation) as for clicks by script.
        const std::vector<Case> cases = {
            {"target=_blank link", "#blank", "click"},
            {"target=_blank link with rel=opener", "#opener", "click"},
            {"form aimed at _blank", "#submit", "submit"},
            {"submit button aimed at _blank", "#blank-submit", "submit"},
            {"plain link clicked with Ctrl", "#plain", "click", 2},
            {"plain link clicked with Shift", "#plain", "click", 8},
            {"plain link clicked with the middle button", "#plain", "auxclick", 0, "middle"},
            {"target=_blank link clicked with Ctrl", "#blank", "click", 2},
            {"form submitted with Ctrl held", "#plain-submit", "click", 2},
        };
        const auto check = [&](const Case& c, std::size_t mark, const std::string& how) {
            const std::string last = evaluate("window.last." + c.refused);
            EXPECT_EQ(json_at(last, "/defaultPrevented"), "true") << c.what << how << ": " << last;
            EXPECT_TRUE(pages_created_since(mark).empty()) << c.what << how;
            EXPECT_EQ(evaluate("location.href"), "\"" + server.origin() + "/opener\"") << c.what << how;
            on_loop([&] { webviews->run_script("main", "window.last = {}"); });
        };
        for (const Case& c : cases) {
            const std::size_t mark = automation->events().size();
            const auto [x, y] = centre_of(c.selector);
            ASSERT_TRUE(automation->click(page_id, x, y, c.modifiers, c.button)) << c.what;
            check(c, mark, " (clicked)");
            if (c.modifiers == 0 && c.button == "left") {
                const std::size_t again = automation->events().size();
                EXPECT_EQ(evaluate("document.querySelector('" + c.selector + "').click()"), "null") << c.what;
                check(c, again, " (clicked by script)");
            }
        }
        EXPECT_EQ(page_ids(), baseline);
        EXPECT_FALSE(popup_requested());

        // What the page's scripts cannot see: a target naming a window that does not exist, a form submitted
        // by script (in a real click's handler, as popups need a user activation). The engine makes the
        // window; the shell closes it at once (its first request may already have gone out by then).
        for (const std::string selector : {"#named", "#submit-by-script"}) {
            const std::size_t mark = automation->events().size();
            const auto [x, y] = centre_of(selector);
            ASSERT_TRUE(automation->click(page_id, x, y)) << selector;
            ASSERT_TRUE(automation->wait_event(
                [&](const EngineAutomation::Event& event) {
                    return event.method == "Target.targetCreated" &&
                           json_at(event.params, "/targetInfo/type") == "page";
                },
                20s, mark))
                << selector << ": no window was asked for";
            for (const std::string& created : pages_created_since(mark))
                EXPECT_TRUE(destroyed(created)) << selector << ": the new window stayed";
            EXPECT_EQ(page_ids(), baseline) << selector;
        }
        EXPECT_EQ(evaluate("location.href"), "\"" + server.origin() + "/opener\"");

        // A link without a target of its own in a document whose base target is _blank.
        on_loop([&] { webviews->run_script("main", "location.href = '/based'"); });
        ASSERT_TRUE(wait_loaded(server.origin() + "/based"));
        EXPECT_EQ(evaluate("(() => { const a = document.querySelector('a'); let prevented;"
                           " addEventListener('click', e => prevented = e.defaultPrevented); a.click();"
                           " return prevented; })()"),
                  "true");
        EXPECT_EQ(page_ids(), baseline);
        EXPECT_EQ(evaluate("location.href"), "\"" + server.origin() + "/based\"");
        EXPECT_FALSE(popup_requested());
    });
}

TEST_F(WindowBehaviour, WithScriptsOffWindowsTheUserOpensAreStillClosed) {
    run([&] {
        // No page script runs, the shell's included: the engine itself opens what the user asks for.
        setenv("FENRA_WEBVIEW_AUTOMATION", "true", 1);
        WindowSettings settings = main_settings(server.origin() + "/opener");
        settings.javascript_disabled = true;
        ASSERT_EQ(open_window(settings), std::nullopt);
        unsetenv("FENRA_WEBVIEW_AUTOMATION");
        automation = EngineAutomation::connect(data_folder());
        ASSERT_TRUE(automation);
        ASSERT_EQ(automation->call("Target.setDiscoverTargets", R"({"discover":true})").rfind("error", 0),
                  std::string::npos);
        for (int i = 0; i < 500 && page_id.empty(); ++i) {
            for (const auto& page : automation->targets()) {
                if (page.url == server.origin() + "/opener" && page.title == "Opener")
                    page_id = page.id;
            }
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_FALSE(page_id.empty()) << "the page did not load";
        baseline = page_ids();

        struct Case {
            std::string what;
            int y = 0; // where the link is: fixed by the page's style, as no script can measure it
            int modifiers = 0;
            std::string button = "left";
        };
        const std::vector<Case> cases = {
            {"target=_blank link", 70},
            {"plain link clicked with Ctrl", 170, 2},
            {"plain link clicked with the middle button", 170, 0, "middle"},
        };
        for (const Case& c : cases) {
            const std::size_t mark = automation->events().size();
            ASSERT_TRUE(automation->click(page_id, 150, c.y, c.modifiers, c.button)) << c.what;
            ASSERT_TRUE(automation->wait_event(
                [&](const EngineAutomation::Event& event) {
                    return event.method == "Target.targetCreated" &&
                           json_at(event.params, "/targetInfo/type") == "page";
                },
                20s, mark))
                << c.what << ": no window was asked for";
            for (const std::string& created : pages_created_since(mark))
                EXPECT_TRUE(destroyed(created)) << c.what << ": the new window stayed";
            EXPECT_EQ(page_ids(), baseline) << c.what;
        }
    });
}

TEST_F(WindowBehaviour, WindowTitleNeverFollowsTheDocumentTitle) {
    server.serve("/titled", {.body = "<!doctype html><title>Document Title</title>"});
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched("/titled"));
        const auto window_title = [&] {
            return on_loop([&] { return system.title(windows->find("main")->native).value_or("<none>"); });
        };
        // The engine knows the document's title (it shows it for the target) while the window keeps its own.
        const auto engine_title_is = [&](const std::string& title) {
            for (int i = 0; i < 500; ++i) {
                for (const auto& page : automation->targets()) {
                    if (page.id == page_id && page.title == title)
                        return true;
                }
                std::this_thread::sleep_for(20ms);
            }
            return false;
        };
        ASSERT_TRUE(engine_title_is("Document Title"));
        EXPECT_EQ(window_title(), "Orvendale Music");

        on_loop([&] { webviews->run_script("main", "document.title = 'Changed by the page'"); });
        ASSERT_TRUE(engine_title_is("Changed by the page"));
        EXPECT_EQ(window_title(), "Orvendale Music");

        on_loop([&] { webviews->run_script("main", "location.href = '/opener'"); });
        ASSERT_TRUE(wait_loaded(server.origin() + "/opener"));
        ASSERT_TRUE(engine_title_is("Opener"));
        EXPECT_EQ(window_title(), "Orvendale Music");
    });
}

TEST_F(WindowBehaviour, TopDocumentCloseRemovesTheWebviewAndKeepsTheWindow) {
    // Frames ask to close first, by themselves; only the top document's request counts.
    const std::string closer =
        "<!doctype html><script>window.close();"
        "window.ipc.postMessage(JSON.stringify({probe: 'frame-closed', href: location.href}));"
        "</script>";
    server.serve("/closer", {.body = closer});
    server.serve("/closable",
                 {.body = "<!doctype html><title>Closable</title><iframe src=\"/closer\"></iframe>"
                          "<iframe src=\"" +
                          server.other_origin() + "/closer\"></iframe>"});
    server.serve("/second", {.body = "<!doctype html><title>Second</title>"});
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched("/closable"));
        // A second window on the same engine keeps the browser running once the first web view is gone.
        WindowSettings second = main_settings(server.origin() + "/second");
        second.label = "second";
        ASSERT_EQ(open_window(second), std::nullopt);
        ASSERT_TRUE(wait_loaded(server.origin() + "/second"));

        for (const std::string& origin : {server.origin(), server.other_origin()}) {
            ASSERT_TRUE(wait_message([&](const PageMessage& message) {
                return json_at(message.text, "/probe") == "frame-closed" &&
                       json_at(message.text, "/href") == origin + "/closer";
            })) << origin;
        }
        // A close request would have been queued on the loop before the frames' messages arrived.
        EXPECT_TRUE(on_loop([&] { return webviews->has_webview("main"); }));

        on_loop([&] { webviews->run_script("main", "window.close()"); });
        ASSERT_TRUE(wait_on_loop([&] { return !webviews->has_webview("main"); })) << "the web view stayed";
        EXPECT_TRUE(destroyed(page_id)) << "the engine's page stayed";
        EXPECT_TRUE(on_loop([&] { return webviews->has_webview("second"); }));
        EXPECT_EQ(evaluate("document.title", "second"), "\"Second\"");

        const auto window =
            on_loop([&] { return windows->find("main") ? windows->find("main")->native : 0; });
        ASSERT_NE(window, 0u) << "the window went with its web view";
        const auto state = on_loop([&] { return system.window_state(window); });
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->visible);
        EXPECT_EQ(on_loop([&] { return system.window_ids().size(); }), 2u);
        EXPECT_EQ(on_loop([&] { return system.title(window); }), "Orvendale Music");

        // The window without its web view still takes what the user does to it.
        on_loop([&] {
            system.user_resize(window, {500, 700});
            system.user_focus(window);
        });
        EXPECT_TRUE(wait_on_loop([&] {
            return system.inner_size(window) == platform::PhysicalSize{500, 700};
        }));
        EXPECT_TRUE(on_loop([&] { return windows->find("main") != nullptr; }));
    });
}

} // namespace
} // namespace orv::testing
