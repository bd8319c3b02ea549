// Every document of a web view gets the host bridge and the bootstrap scripts, frames of the same site and
// of other sites (which run in other engine processes) alike, nested ones too; what a frame posts reaches
// the host with that frame's own URL.
#include "engine_harness.h"

#include <algorithm>

namespace orv::testing {
namespace {

// Posted by every document once its DOM is there, after the shell's scripts ran: what of them it sees.
constexpr std::string_view scripts_probe = R"JS(
if (location.hostname.startsWith('fenra.')) addEventListener('DOMContentLoaded', () => window.stop());
addEventListener('DOMContentLoaded', () => {
  const internals = window.__FENRA_INTERNALS__;
  window.ipc.postMessage(JSON.stringify({
    probe: 'scripts',
    href: location.href,
    marker: window.isFenra === true,
    internals: typeof internals,
    invoke: typeof (internals && internals.invoke),
    transport: typeof (internals && internals.postMessage),
    metadata: internals && internals.metadata,
    events: typeof window.__FENRA_EVENT_PLUGIN_INTERNALS__,
    host: typeof window.chrome.webview.postMessage,
  }));
});
)JS";

class Frames : public EngineHarness {
  protected:
    void SetUp() override {
        add_initialization_script(std::string(scripts_probe));
        const std::string other = server.other_origin();
        server.serve("/top", {.body = "<!doctype html><title>Top</title>"
                                      "<iframe src=\"/same\"></iframe>"
                                      "<iframe src=\"" +
                                      other + "/cross\"></iframe>"});
        server.serve("/same", {.body = "<!doctype html><title>Same site</title>"});
        // A frame of a third site inside the cross-site frame: the local origin, two levels down.
        server.serve("/cross", {.body = "<!doctype html><title>Cross site</title>"
                                        "<iframe src=\"http://fenra.localhost/nested\"></iframe>"});
    }

    // Checks what the document at `href` reported: both probes, in a frame or at the top.
    void expect_scripts(const std::string& href, bool top) {
        auto loaded = wait_loaded(href);
        ASSERT_TRUE(loaded) << href << " did not report";
        EXPECT_EQ(json_at(loaded->text, "/top"), top ? "true" : "false") << href;
        EXPECT_EQ(json_at(loaded->text, "/bridge"), "function") << href;
        EXPECT_EQ(json_at(loaded->text, "/frozen"), "true") << href;
        // The host learns the sender from the engine: the frame's own URL, whatever page holds it.
        EXPECT_EQ(loaded->source, href);
        EXPECT_EQ(loaded->label, "main");

        auto scripts = wait_message([&](const PageMessage& message) {
            return json_at(message.text, "/probe") == "scripts" && json_at(message.text, "/href") == href;
        });
        ASSERT_TRUE(scripts) << href;
        const std::string& text = scripts->text;
        EXPECT_EQ(json_at(text, "/marker"), "true") << href;
        EXPECT_EQ(json_at(text, "/internals"), "object") << href;
        EXPECT_EQ(json_at(text, "/invoke"), "function") << href;
        EXPECT_EQ(json_at(text, "/transport"), "function") << href;
        EXPECT_EQ(json_at(text, "/metadata"),
                  R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})")
            << href;
        EXPECT_EQ(json_at(text, "/events"), "object") << href;
        EXPECT_EQ(json_at(text, "/host"), "function") << href;
        EXPECT_EQ(scripts->source, href);
    }

    LoopbackServer server;
};

TEST_F(Frames, SameSiteCrossSiteAndNestedFramesOfAnotherOriginGetTheScripts) {
    run([&] {
        ASSERT_EQ(open_window(main_settings(server.origin() + "/top")), std::nullopt);
        ASSERT_NO_FATAL_FAILURE(expect_scripts(server.origin() + "/top", true));
        ASSERT_NO_FATAL_FAILURE(expect_scripts(server.origin() + "/same", false));
        ASSERT_NO_FATAL_FAILURE(expect_scripts(server.other_origin() + "/cross", false));
        ASSERT_NO_FATAL_FAILURE(expect_scripts("http://fenra.localhost/nested", false));
    });
}

TEST_F(Frames, FramesAddedToALocalOriginPageGetTheScripts) {
    run([&] {
        setenv("FENRA_WEBVIEW_AUTOMATION", "true", 1);
        ASSERT_EQ(open_window(main_settings("http://fenra.localhost/")), std::nullopt);
        unsetenv("FENRA_WEBVIEW_AUTOMATION");
        ASSERT_NO_FATAL_FAILURE(expect_scripts("http://fenra.localhost/", true));
        // Frames made by script after the page loaded: one of the same origin and one of another site under
        // the asset scheme. (The engine keeps documents it did not get from the network, like these, from
        // framing loopback servers, so the other site is one the shell serves too.)
        on_loop([&] {
            webviews->run_script("main", "for (const src of ['/same-origin', 'http://fenra.other/cross']) {"
                                         " const f = document.createElement('iframe'); f.src = src;"
                                         " document.body.append(f); }");
        });
        ASSERT_NO_FATAL_FAILURE(expect_scripts("http://fenra.localhost/same-origin", false));
        ASSERT_NO_FATAL_FAILURE(expect_scripts("http://fenra.other/cross", false));

        // The other site's frame is out of process: it got the scripts through a frame session of its own.
        auto automation = EngineAutomation::connect(data_folder());
        ASSERT_TRUE(automation);
        const auto frames = automation->targets("iframe");
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames.front().url, "http://fenra.other/cross");
    });
}

TEST_F(Frames, CrossSiteFramesRunInFrameTargetsOfTheirOwn) {
    // The cross-site frames of the first case are out of process, so the scripts reached them through
    // frame sessions of their own, not through the page's.
    run([&] {
        setenv("FENRA_WEBVIEW_AUTOMATION", "true", 1);
        ASSERT_EQ(open_window(main_settings(server.origin() + "/top")), std::nullopt);
        unsetenv("FENRA_WEBVIEW_AUTOMATION");
        ASSERT_NO_FATAL_FAILURE(expect_scripts("http://fenra.localhost/nested", false));
        auto automation = EngineAutomation::connect(data_folder());
        ASSERT_TRUE(automation);
        std::vector<std::string> frame_urls;
        for (const auto& frame : automation->targets("iframe"))
            frame_urls.push_back(frame.url);
        std::ranges::sort(frame_urls);
        EXPECT_EQ(frame_urls, (std::vector<std::string>{"http://fenra.localhost/nested",
                                                        server.other_origin() + "/cross"}));
    });
}

} // namespace
} // namespace orv::testing
