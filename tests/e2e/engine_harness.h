#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <simdjson.h>
#include <string>
#include <vector>

#include "bridge/shell_builder.h"
#include "app/startup.h"
#include "context/app_context.h"
#include "host/shell_bridge.h"
#include "host/webview_host.h"
#include "host/window_host.h"
#include "loopback_server.h"
#include "platform/headless/headless_window_system.h"

namespace orv::testing {

using namespace std::chrono_literals;

struct PageMessage {
    std::string label;
    std::string source;
    std::string text;
};

// The browser process (a child of this process; not one of its helpers) that runs on `data_folder`: its pid
// and command line.
struct BrowserProcess {
    int pid = 0;
    std::vector<std::string> args;
};
std::optional<BrowserProcess> browser_process(const std::filesystem::path& data_folder);

class EngineAutomation;

// The shell's whole web view path on the headless platform, with real headless Chromium: the headless
// window system, the window host and the web view host with the compiled-in context, and the build's
// engine. The loop runs on the test's thread (HeadlessWindowSystem::run) while a scenario runs on a
// second thread, acting on the loop through posted tasks and reading what pages post through window.ipc.
//
// Every document gets a probe script after the shell's own scripts: once its DOM is there it posts
// {"probe":"loaded", href, top, bridge, frozen, transport} through window.ipc. Page messages with a
// "probe" member are kept for the test; every other page message goes to the shell's bridge, as in the
// shell.
class EngineHarness : public ::testing::Test {
  protected:
    EngineHarness();
    // With the engine made from what `start_early` starts, once the data folder is set (the shell starts
    // its first browser so, before its window system).
    explicit EngineHarness(const std::function<std::unique_ptr<platform::EarlyEngine>(const AppContext&)>& start_early);
    ~EngineHarness() override;

    // Runs the loop until `scenario` returns (on another thread), then stops it.
    void run(const std::function<void()>& scenario);

    // From the scenario: runs `task` on the loop and waits for its result.
    template <typename Task> auto on_loop(Task task) -> decltype(task()) {
        using Value = decltype(task());
        auto promise = std::make_shared<std::promise<Value>>();
        auto future = promise->get_future();
        system.post([promise, task]() mutable {
            if constexpr (std::is_void_v<Value>) {
                task();
                promise->set_value();
            } else {
                promise->set_value(task());
            }
        });
        return future.get();
    }

    // Adds a script after the probe for the documents of windows opened from now on.
    void add_initialization_script(std::string script);

    // From the scenario: creates a window with `settings`; the error text when that fails.
    std::optional<std::string> open_window(const WindowSettings& settings);
    // From the scenario: opens window `main` at `url` with the engine's automation endpoint open
    // (FENRA_WEBVIEW_AUTOMATION=true), waits for the page to load, connects `automation` to the endpoint and
    // sets `page_id` to the web view's page target. A step that fails fails the test.
    void open_with_automation(const std::string& url, std::unique_ptr<EngineAutomation>& automation,
                              std::string& page_id);
    // The configured window `main`, with `url` as an external start URL when given.
    WindowSettings main_settings(std::optional<std::string> url = std::nullopt) const;

    // Waits for a page message that `accept` takes, among all messages so far and to come.
    std::optional<PageMessage> wait_message(const std::function<bool(const PageMessage&)>& accept,
                                            std::chrono::milliseconds timeout = 20s);
    // Waits until the document at `href` (as location.href says) has posted its probe message.
    std::optional<PageMessage> wait_loaded(const std::string& href, std::chrono::milliseconds timeout = 20s);
    // Evaluates the expression (it may be a promise) in the top document of web view `label`; the result as
    // compact JSON text, or "error: <text>" when it threw, or "timeout".
    std::string evaluate(const std::string& expression, const std::string& label = "main");
    std::vector<PageMessage> messages() const;
    // On the loop: the engine's web view in window `window_label` (the one the host drives), for calling
    // engine operations directly; null when the window has none. Valid while that web view lives.
    platform::EngineWebview* engine_webview(const std::string& window_label);
    // From the scenario: asks `condition` on the loop until it holds; false when it still does not after
    // `timeout`.
    bool wait_on_loop(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);

    // The data folder of the engine (the application identifier's folder under XDG_DATA_HOME).
    std::filesystem::path data_folder() const;

    std::filesystem::path data_home;
    // Set from the scenario before a window opens: that web view's first request filter reaches the engine
    // as a Fetch.enable that the engine refuses (an unknown request stage), a real refusal of one set-up
    // call. Cleared once used.
    std::atomic<bool> refuse_next_filter{false};
    platform::HeadlessWindowSystem system;
    AppContext context;
    ShellBuilder builder;
    std::unique_ptr<platform::WebEngine> engine;
    std::unique_ptr<WebviewHost> webviews;
    // The shell's page bridge over `webviews`: both transports, routing, the channel and app modules.
    // Tests may add modules of their own (before the pages call them).
    std::unique_ptr<ShellBridge> bridge;
    std::unique_ptr<WindowHost> windows;

  private:
    std::map<platform::WindowId, platform::EngineWebview*> engine_webviews_;
    std::vector<std::string> scripts_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<PageMessage> messages_;
    int next_evaluation_ = 1;
};

// A DevTools client on the engine's automation endpoint (the one FENRA_WEBVIEW_AUTOMATION=true opens):
// what an external automation client sees of the engine. Tests use it to look at the engine's targets
// (pages, frames, the windows pages try to open) and to act as a user would, with real input events.
// Blocking, for the scenario's thread only.
class EngineAutomation {
  public:
    struct Event {
        std::string method;
        std::string params; // JSON text
        std::string session;
    };
    struct Target {
        std::string id;
        std::string type;
        std::string url;
        std::string title;
        std::string opener;
    };

    // Waits for DevToolsActivePort in the engine's data folder and connects to the browser endpoint it
    // names; nothing when either does not happen within the timeout.
    static std::unique_ptr<EngineAutomation> connect(const std::filesystem::path& data_folder,
                                                     std::chrono::milliseconds timeout = 20s);
    std::uint16_t port() const { return port_; }

    // Sends a command and waits for its answer: the result as JSON text, or "error: <text>".
    std::string call(const std::string& method, const std::string& params = "{}", const std::string& session = "");
    // Waits for an event that `accept` takes, among the events from number `since` on (all events so far
    // and to come by default).
    std::optional<Event> wait_event(const std::function<bool(const Event&)>& accept,
                                    std::chrono::milliseconds timeout = 20s, std::size_t since = 0);
    std::vector<Event> events() const { return events_; }
    // The engine's targets of `type` ("page", "iframe", ...; empty: all), as Target.getTargets reports them.
    std::vector<Target> targets(std::string_view type = "page");
    // A click (press and release, with the user activation a real click gives) at the CSS pixel position in
    // the viewport of page target `target_id`; `modifiers` as DevTools counts them (2: Ctrl, 8: Shift),
    // `button` "left", "middle" or "right". False when the engine refused an input event.
    bool click(const std::string& target_id, double x, double y, int modifiers = 0,
               const std::string& button = "left");

  private:
    EngineAutomation(std::unique_ptr<LoopbackWebSocket> socket, std::uint16_t port)
        : socket_(std::move(socket)), port_(port) {}
    std::string session_for(const std::string& target_id);
    void keep_event(simdjson::dom::element message);

    std::unique_ptr<LoopbackWebSocket> socket_;
    std::uint16_t port_ = 0;
    int next_id_ = 1;
    std::vector<Event> events_;
    std::map<std::string, std::string> sessions_; // target id -> our session on it
};

// The local origin's only page sends its document on to the music service with a refresh once it has
// loaded; as an initialization script this keeps pages of the asset scheme where they are.
inline constexpr std::string_view stay_on_asset_pages = R"JS(
if (location.hostname.startsWith('fenra.')) addEventListener('DOMContentLoaded', () => window.stop());
)JS";

// The value at `pointer` ("/a/0/b") of a JSON text: strings without their quotes, anything else as compact
// JSON; "<missing>" when there is no such value.
std::string json_at(const std::string& json, const std::string& pointer);

// Whether a page message is one of the test's probes (an object with a "probe" member). Its other members
// are passed over unread, and a call of the page's transport is known by its start, so that a large call
// posted by a page costs the harness next to nothing.
bool is_probe_message(std::string_view text);

} // namespace orv::testing
