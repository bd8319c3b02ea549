#pragma once

#include "bridge/channel_queue.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/module_registry.h"
#include "bridge/routing.h"
#include "engine_harness.h"
#include "common/catalogue_grant.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::testing {

// What a page wrote with console.warn or console.error, or the reason of a promise rejection nobody handled
// (level "unhandledrejection"); each argument as text.
struct ConsoleLine {
    std::string level;
    std::string href;
    std::vector<std::string> args;
};

// A script the bridge asked the host to run in a page.
struct BridgeScript {
    std::string label;
    std::string script;
};

// One request to the IPC scheme as the handler got it, and the answer once it was given.
struct SchemeExchange {
    std::string method;
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<SchemeResponse> response;

    const std::string* header(std::string_view name) const { return find_header(headers, name); }
    const std::string* response_header(std::string_view name) const {
        return response ? find_header(response->headers, name) : nullptr;
    }
};

// The host as the bridge sees it, passing everything on to the web view host and keeping a copy of every
// script the bridge runs in a page (replies of the message route, channel fetches, console errors).
class RecordingBridgeHost final : public BridgeHost {
  public:
    explicit RecordingBridgeHost(BridgeHost& host) : host_(host) {}

    bool has_webview(const std::string& label) const override { return host_.has_webview(label); }
    std::optional<std::string> window_label(const std::string& label) const override {
        return host_.window_label(label);
    }
    void run_script(const std::string& label, std::string script) override;

    std::vector<BridgeScript> scripts() const;

  private:
    BridgeHost& host_;
    mutable std::mutex mutex_;
    std::vector<BridgeScript> scripts_;
};

// The module "test", for routing that the compiled access table cannot show:
//   echo       replies with the payload as it came (JSON text or raw bytes)
//   call_info  replies {"callback", "error", "origin" (the URL routing classified), "window", "webview"}
//   greet      takes the required string `name`; replies "Hello, <name>"
//   blob       takes the required number `size`; replies a JSON object whose text is exactly that long
//   hold       keeps the call unanswered until the test releases it (from the test's thread)
class TestModule {
  public:
    CommandModule module();

    // Answers every held call with the JSON text `value`; returns how many there were.
    std::size_t release_held(const std::string& value);
    std::size_t held() const;
    // The success callback ids of the calls held so far, in arrival order.
    std::vector<CallbackId> held_callbacks() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Responder> held_;
    std::vector<CallbackId> held_callbacks_;
};

// The access table of the test routing: everything of the module "test" for local pages of window "main";
// call_info also for remote pages of 127.0.0.1 on any port; the app module's version for local pages of
// window "main".
const AccessTable& test_access_table();

// Collects what the process writes to standard error while it lives (the descriptor is redirected to a
// file); restores standard error when it goes.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const;
    // The complete lines written so far.
    std::vector<std::string> lines() const;

  private:
    std::string path_;
    int saved_ = -1;
};

// The engine harness with the page bridge under test. Page messages with a "probe" member are kept by this
// fixture (it installs its own page message handler, so the harness's own message list stays empty and
// the message helpers below take the place of the harness's); every other page message goes to the
// message route in use. Every document also gets a console capture and the helpers of `window.__bridgeTest`
// (see the script in the source).
//
// By default the shell's bridge (the compiled access table, the channel and app modules) answers both
// routes. use_test_routing() puts routing over test_access_table() with the channel, app and test modules
// in its place, with recording of scheme exchanges and bridge scripts.
class BridgeEngineTest : public EngineHarness {
  protected:
    BridgeEngineTest();
    ~BridgeEngineTest() override;

    // Before the first window: routes both transports over the test table.
    void use_test_routing();
    // Before the first call: the shell's bridge grants every command of the compiled catalogue to local
    // pages of any window, for the commands that the compiled table keeps from pages.
    void grant_every_command();

    // How the IPC scheme fails every request from now on, when it is made to fail: with a body the page
    // cannot read as the JSON it is declared to be, or without the CORS headers (the page's fetch then fails
    // as a network error). Either way the page's transport switches the document to the message route.
    enum class SchemeFailure { None, UnreadableBody, NoCorsHeaders };
    void fail_scheme_requests(SchemeFailure failure);
    // The requests the failing scheme refused so far, by method.
    int failed_scheme_requests(std::string_view method) const;

    // Settings of a window at the local origin's page, http or (with `https`) https.
    WindowSettings local_settings(const std::string& label = "main", bool https = false) const;
    // Opens a window and waits until the top document at `href` has loaded.
    void open_at(const WindowSettings& settings, const std::string& href);
    // Takes the web view to `url` and waits until the document has loaded.
    void navigate(const std::string& url, const std::string& label = "main");
    // Reloads the top document and waits until the new one has loaded.
    void reload(const std::string& label = "main");

    // Evaluates the expression (it may be a promise) in the top document of web view `label`; the result as
    // compact JSON text, "error: <text>" when it threw, or "timeout". The expression is never echoed: it may
    // hold the invoke key.
    std::string evaluate(const std::string& expression, const std::string& label = "main");
    // Calls the page's published invoke and waits for the outcome: {"ok":value} or {"error":value}, with an
    // ArrayBuffer shown as {"bytes":[...]} (at most 64 bytes) or {"byteLength":n,"sum":s}.
    std::string invoke(std::string_view command, std::string_view payload = "undefined",
                       std::string_view options = "undefined", const std::string& label = "main");

    // Waits for a page message that `accept` takes, among the messages from index `from` on.
    std::optional<PageMessage> wait_message(const std::function<bool(const PageMessage&)>& accept,
                                            std::chrono::milliseconds timeout = 20s, std::size_t from = 0);
    // Waits until the top document at `href` has posted its probe message (from index `from` on).
    std::optional<PageMessage> wait_loaded(const std::string& href, const std::string& label = "main",
                                           std::chrono::milliseconds timeout = 20s, std::size_t from = 0);
    std::vector<PageMessage> page_messages() const;
    std::vector<ConsoleLine> console_lines() const;
    std::optional<ConsoleLine> wait_console(const std::function<bool(const ConsoleLine&)>& accept,
                                            std::chrono::milliseconds timeout = 20s);

    // With use_test_routing() only.
    std::vector<SchemeExchange> scheme_exchanges() const;
    std::vector<BridgeScript> bridge_scripts() const;
    ChannelDataQueue& test_channel_data() { return *queue_; }
    TestModule& test_module() { return test_module_; }

    // The process's invoke key as a JavaScript string literal, for scripts that make calls by hand. It must
    // never be printed: keep it out of failure messages.
    std::string key_literal() const;

  private:
    void on_page_message(const std::string& label, const std::string& source, std::optional<std::string> text);
    void on_scheme_request(SchemeRequest request, SchemeResponder respond);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<PageMessage> messages_;
    std::vector<SchemeExchange> exchanges_;
    SchemeFailure failure_ = SchemeFailure::None;
    int failed_options_ = 0;
    int failed_posts_ = 0;
    int next_evaluation_ = 1;

    TestModule test_module_;
    std::shared_ptr<CatalogueGrant> catalogue_grant_;
    std::unique_ptr<RecordingBridgeHost> host_;
    std::unique_ptr<ChannelDataQueue> queue_;
    std::unique_ptr<ModuleRegistry> modules_;
    std::unique_ptr<Router> router_;
    std::unique_ptr<IpcSchemeHandler> scheme_;
    std::unique_ptr<IpcMessageHandler> message_route_;
};

// Polls `condition` until it holds or `timeout` passes; true when it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);

} // namespace orv::testing
