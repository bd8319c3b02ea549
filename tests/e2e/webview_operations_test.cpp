// The engine operations behind the web view commands, in real headless Chromium: the page zoom as the page
// sees it (devicePixelRatio, the viewport in CSS pixels) across navigations and resizes, the background
// colour where the page paints nothing, print, and the clearing of a browser context's data.
//
// Each operation is called on the engine's web view directly (on the loop, as the host does) and observed
// from the page.
#include "engine_harness.h"

#include <cmath>

#include "platform/webview_engine.h"

namespace orv::testing {
namespace {

// A page that paints nothing of its own, except for reference patches of known colours at fixed places.
constexpr std::string_view plain_page = R"HTML(<!doctype html><title>Plain</title>
<style>html, body { margin: 0; background: transparent }
.patch { position: absolute; top: 0; width: 40px; height: 40px }</style>
<div class=patch style="left: 0; background: rgb(32, 96, 160)"></div>
<div class=patch style="left: 50px; background: rgb(255, 255, 255)"></div>
)HTML";

// Records what the page hears of printing, and replaces window.print as a page may.
constexpr std::string_view print_page = R"HTML(<!doctype html><title>Print</title>
<p>Something to print.</p>
<script>
  window.printEvents = [];
  addEventListener('beforeprint', () => printEvents.push('beforeprint'));
  addEventListener('afterprint', () => printEvents.push('afterprint'));
  window.ownPrintCalls = 0;
  window.print = () => { ownPrintCalls += 1; };
</script>
)HTML";

// Stores a value of every kind the page can keep, and reads them back.
constexpr std::string_view storage_script = R"JS(
window.storeEverything = async (value) => {
  document.cookie = 'kept=' + value + '; max-age=3600; path=/';
  localStorage.setItem('kept', value);
  sessionStorage.setItem('kept', value);
  await new Promise((resolve, reject) => {
    const open = indexedDB.open('kept-db', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('things');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction('things', 'readwrite');
      tx.objectStore('things').put(value, 'kept');
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  });
  const cache = await caches.open('kept-cache');
  await cache.put('/cached', new Response(value));
  return 'stored';
};
window.readEverything = async () => {
  const databases = (await indexedDB.databases()).map((d) => d.name);
  let entry = null;
  if (databases.includes('kept-db')) {
    entry = await new Promise((resolve) => {
      const open = indexedDB.open('kept-db');
      open.onsuccess = () => {
        const get = open.result.transaction('things').objectStore('things').get('kept');
        get.onsuccess = () => { open.result.close(); resolve(get.result ?? null); };
      };
    });
  }
  return { cookie: document.cookie, local: localStorage.getItem('kept'), databases, entry,
           caches: await caches.keys() };
};
)JS";

class WebviewOperations : public EngineHarness {
  protected:
    void SetUp() override {
        server.serve("/plain", {.body = std::string(plain_page)});
        server.serve("/second", {.body = std::string(plain_page)});
        server.serve("/strict", {.body = "<!doctype html><meta http-equiv=Content-Security-Policy "
                                         "content=\"script-src 'self'\"><title>Strict</title>"});
        server.serve("/print", {.body = std::string(print_page)});
        server.serve("/store", {.body = "<!doctype html><title>Store</title><script>" +
                                        std::string(storage_script) + "</script>"});
    }

    // Opens window `main` at `path` of the loopback server and waits for its document.
    void open_at(const std::string& path) {
        ASSERT_EQ(open_window(main_settings(server.origin() + path)), std::nullopt);
        ASSERT_TRUE(wait_loaded(server.origin() + path));
    }

    // Goes to `url` (one not loaded before) in window `main` and waits for its document.
    void go_to(const std::string& url) {
        evaluate("location.href = " + json_quoted(url));
        ASSERT_TRUE(wait_loaded(url)) << url;
    }

    static std::string json_quoted(const std::string& text) { return "'" + text + "'"; }

    // Runs one engine operation of window `main` on the loop.
    void with_engine(const std::function<void(platform::EngineWebview&)>& operation) {
        on_loop([&] {
            platform::EngineWebview* webview = engine_webview("main");
            ASSERT_NE(webview, nullptr);
            operation(*webview);
        });
    }

    // Runs an engine operation that reports back, and waits for the report: "ok", the error text, or
    // "no answer".
    std::string completed(const std::function<void(platform::EngineWebview&, std::function<void(Result<void>)>)>&
                              operation) {
        auto outcome = std::make_shared<std::promise<std::string>>();
        auto future = outcome->get_future();
        with_engine([&](platform::EngineWebview& webview) {
            operation(webview, [outcome](Result<void> result) {
                outcome->set_value(result ? std::string("ok") : result.error().message);
            });
        });
        if (future.wait_for(20s) != std::future_status::ready)
            return "no answer";
        return future.get();
    }

    // The page's metrics once its devicePixelRatio is `ratio` (the engine applies new metrics a frame or
    // so later); after 200 frames without it, the metrics as they are.
    std::string metrics_at_ratio(double ratio) {
        return evaluate("new Promise((resolve) => { let frames = 0; const look = () => {"
                        " if (devicePixelRatio === " +
                        std::to_string(ratio) +
                        " || ++frames > 200) resolve({ratio: devicePixelRatio, width: innerWidth,"
                        " height: innerHeight, dppx: matchMedia('(resolution: " +
                        std::to_string(ratio) + "dppx)').matches});"
                        " else requestAnimationFrame(look); }; look(); })");
    }

    LoopbackServer server;
};

TEST_F(WebviewOperations, ZoomScalesCssPixelsAcrossNavigationsAndResizes) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at("/plain"));
        const std::string before = metrics_at_ratio(1);
        ASSERT_EQ(json_at(before, "/ratio"), "1") << before;
        const int width = std::stoi(json_at(before, "/width"));
        const int height = std::stoi(json_at(before, "/height"));
        ASSERT_GT(width, 100);

        with_engine([](platform::EngineWebview& webview) { webview.set_zoom(2.0); });
        std::string zoomed = metrics_at_ratio(2);
        EXPECT_EQ(json_at(zoomed, "/ratio"), "2") << zoomed;
        EXPECT_EQ(json_at(zoomed, "/width"), std::to_string(width / 2)) << zoomed;
        EXPECT_EQ(json_at(zoomed, "/height"), std::to_string(height / 2)) << zoomed;
        EXPECT_EQ(json_at(zoomed, "/dppx"), "true") << zoomed;

        // A document of another site (another renderer process) starts zoomed.
        ASSERT_NO_FATAL_FAILURE(go_to(server.other_origin() + "/second"));
        EXPECT_EQ(evaluate("[devicePixelRatio, innerWidth]"), "[2," + std::to_string(width / 2) + "]");

        // A resize keeps the zoom: the new physical size holds half as many CSS pixels.
        with_engine([](platform::EngineWebview& webview) { webview.set_bounds({600, 400}); });
        EXPECT_EQ(evaluate("new Promise((resolve) => { let frames = 0; const look = () => innerWidth === 300 ||"
                           " ++frames > 200 ? resolve([devicePixelRatio, innerWidth, innerHeight])"
                           " : requestAnimationFrame(look); look(); })"),
                  "[2,300,200]");

        // A zoom that is not a whole number rounds the viewport to whole CSS pixels.
        with_engine([](platform::EngineWebview& webview) { webview.set_zoom(1.5); });
        zoomed = metrics_at_ratio(1.5);
        EXPECT_EQ(json_at(zoomed, "/ratio"), "1.5") << zoomed;
        EXPECT_EQ(json_at(zoomed, "/width"), "400") << zoomed;
        EXPECT_EQ(json_at(zoomed, "/height"), "267") << zoomed;

        with_engine([](platform::EngineWebview& webview) { webview.set_zoom(1.0); });
        const std::string back = metrics_at_ratio(1);
        EXPECT_EQ(json_at(back, "/ratio"), "1") << back;
        EXPECT_EQ(json_at(back, "/width"), "600") << back;
        EXPECT_EQ(json_at(back, "/height"), "400") << back;

        // Factors that are no zoom at all change nothing.
        with_engine([](platform::EngineWebview& webview) {
            webview.set_zoom(0.0);
            webview.set_zoom(-2.0);
            webview.set_zoom(std::nan(""));
        });
        EXPECT_EQ(evaluate("new Promise((r) => requestAnimationFrame(() => r([devicePixelRatio, innerWidth])))"),
                  "[1,600]");
    });
}

TEST_F(WebviewOperations, BackgroundColourShowsWhereThePagePaintsNothing) {
    setenv("FENRA_WEBVIEW_AUTOMATION", "true", 1);
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at("/plain"));
        unsetenv("FENRA_WEBVIEW_AUTOMATION");
        auto automation = EngineAutomation::connect(data_folder());
        ASSERT_TRUE(automation);
        std::string page_id;
        for (const auto& page : automation->targets()) {
            if (page.url == server.origin() + "/plain")
                page_id = page.id;
        }
        ASSERT_FALSE(page_id.empty());
        const std::string session = json_at(
            automation->call("Target.attachToTarget", R"({"targetId":")" + page_id + R"(","flatten":true})"),
            "/sessionId");
        // The pixels of a 10x10 square at (x, 0), as the engine's PNG encoding of them: equal squares of
        // one colour give equal bytes. The squares at 0 and 50 are the page's reference patches (blue and
        // white); the one at 200 is where the page paints nothing.
        const auto square = [&](int x) {
            // A frame in between, so that the capture shows what the last change made.
            evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
            return json_at(automation->call("Page.captureScreenshot",
                                            R"({"format":"png","clip":{"x":)" + std::to_string(x) +
                                                R"(,"y":0,"width":10,"height":10,"scale":1}})",
                                            session),
                           "/data");
        };
        const std::string blue = square(0);
        const std::string white = square(50);
        ASSERT_NE(blue, white);
        ASSERT_NE(blue, "<missing>");
        EXPECT_EQ(square(200), white) << "the engine's default is white";

        with_engine([](platform::EngineWebview& webview) { webview.set_background_color(platform::Rgba{32, 96, 160, 255}); });
        EXPECT_EQ(square(200), blue);
        // The colour stays for the next document, of another site too.
        ASSERT_NO_FATAL_FAILURE(go_to(server.other_origin() + "/second"));
        EXPECT_EQ(square(200), blue);

        with_engine([](platform::EngineWebview& webview) { webview.set_background_color(std::nullopt); });
        EXPECT_EQ(square(200), white);
    });
}

// Scripts run without awaiting their result, queued in one turn of the loop, reach the page together, each
// as if alone: in order, one that throws or does not even parse leaving the others to run, and before a
// script whose result is awaited; also in a page whose content security policy forbids eval.
TEST_F(WebviewOperations, ScriptsQueuedTogetherRunInOrderEachOnItsOwn) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at("/strict"));
        ASSERT_EQ(evaluate("(window.ran = [], 'ready')"), R"("ready")");
        ASSERT_EQ(evaluate("new Promise((r) => setTimeout(() => { try { eval('1'); r('allowed'); } catch (e) { r(e.name); } }))"),
                  R"("EvalError")")
            << "the page's own script (here a timer, run outside any evaluation) may not eval";
        struct Case {
            const char* name;
            std::vector<std::string> scripts;
            const char* ran;
        };
        const Case cases[] = {
            {"plain", {"ran.push(1)", "ran.push(2)", "ran.push(3)"}, "[1,2,3]"},
            {"one throws", {"ran.push(1)", "throw new Error('no')", "ran.push(3)"}, "[1,3]"},
            {"one does not parse", {"ran.push(1)", "ran.push(", "ran.push(3)"}, "[1,3]"},
            {"one ends in a comment", {"ran.push(1) // done", "ran.push(2)"}, "[1,2]"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto answer = std::make_shared<std::promise<std::string>>();
            auto future = answer->get_future();
            with_engine([&](platform::EngineWebview& webview) {
                webview.execute_script("ran.length = 0");
                for (const std::string& script : c.scripts)
                    webview.execute_script(script);
                // Awaited: it runs after the queued ones, which it sees done.
                webview.execute_script("window.seen = JSON.stringify(ran)",
                                       [answer](Result<void> ran) { answer->set_value(ran ? "ok" : ran.error().message); });
            });
            ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
            EXPECT_EQ(future.get(), "ok");
            EXPECT_EQ(evaluate("seen"), json_string(c.ran));
        }
    });
}

TEST_F(WebviewOperations, PrintRunsTheEnginesPrintNotThePagesReplacement) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at("/print"));
        EXPECT_EQ(completed([](platform::EngineWebview& webview, auto done) { webview.print(std::move(done)); }),
                  "ok");
        // Headless, print() prints nothing and returns at once, once the page has been told that it is about
        // to print. (Headless Chromium never tells it that printing is over: no afterprint follows.)
        EXPECT_EQ(evaluate("printEvents"), R"(["beforeprint"])");
        EXPECT_EQ(evaluate("ownPrintCalls"), "0");
    });
}

TEST_F(WebviewOperations, ClearingBrowsingDataRemovesCookiesAndStorageOfEveryOriginVisited) {
    run([&] {
        const std::string first = server.origin() + "/store";
        const std::string second = server.other_origin() + "/store";
        ASSERT_NO_FATAL_FAILURE(open_at("/store"));
        ASSERT_EQ(evaluate("storeEverything('one')"), "\"stored\"");
        ASSERT_NO_FATAL_FAILURE(go_to(second));
        ASSERT_EQ(evaluate("storeEverything('two')"), "\"stored\"");
        const std::string stored = evaluate("readEverything()");
        ASSERT_EQ(json_at(stored, "/cookie"), "kept=two") << stored;
        ASSERT_EQ(json_at(stored, "/entry"), "two") << stored;
        ASSERT_EQ(json_at(stored, "/caches"), R"(["kept-cache"])") << stored;

        EXPECT_EQ(completed([](platform::EngineWebview& webview, auto done) {
                      webview.clear_browsing_data(std::move(done));
                  }),
                  "ok");
        const std::string empty = R"({"cookie":"","local":null,"databases":[],"entry":null,"caches":[]})";
        // The open document sees its storage gone, and so does a fresh one of the same origin.
        EXPECT_EQ(evaluate("readEverything()"), empty);
        ASSERT_NO_FATAL_FAILURE(go_to(second + "?again"));
        EXPECT_EQ(evaluate("readEverything()"), empty);
        // The origin visited before is cleared too.
        ASSERT_NO_FATAL_FAILURE(go_to(first + "?again"));
        EXPECT_EQ(evaluate("readEverything()"), empty);
    });
}

// A private web view has a context of its own: clearing it leaves the profile's data alone, and clearing
// the profile leaves nothing of it.
TEST_F(WebviewOperations, ClearingAPrivateContextLeavesTheProfileAlone) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at("/store"));
        ASSERT_EQ(evaluate("storeEverything('profile')"), "\"stored\"");
        WindowSettings settings = main_settings(server.origin() + "/store?private");
        settings.label = "private";
        settings.incognito = true;
        ASSERT_EQ(open_window(settings), std::nullopt);
        ASSERT_TRUE(wait_loaded(server.origin() + "/store?private"));
        ASSERT_EQ(evaluate("storeEverything('private')", "private"), "\"stored\"");
        ASSERT_EQ(json_at(evaluate("readEverything()", "private"), "/entry"), "private");

        const auto clear = [&](const std::string& label) {
            auto outcome = std::make_shared<std::promise<std::string>>();
            auto future = outcome->get_future();
            on_loop([&] {
                engine_webview(label)->clear_browsing_data([outcome](Result<void> result) {
                    outcome->set_value(result ? std::string("ok") : result.error().message);
                });
            });
            return future.wait_for(20s) == std::future_status::ready ? future.get() : std::string("no answer");
        };
        const std::string empty = R"({"cookie":"","local":null,"databases":[],"entry":null,"caches":[]})";
        EXPECT_EQ(clear("private"), "ok");
        EXPECT_EQ(evaluate("readEverything()", "private"), empty);
        const std::string profile = evaluate("readEverything()");
        EXPECT_EQ(json_at(profile, "/cookie"), "kept=profile") << profile;
        EXPECT_EQ(json_at(profile, "/entry"), "profile") << profile;

        EXPECT_EQ(clear("main"), "ok");
        EXPECT_EQ(evaluate("readEverything()"), empty);
    });
}

} // namespace
} // namespace orv::testing
