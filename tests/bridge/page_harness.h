#pragma once

#include "../chromium/temp_dir.h"
#include "bridge/shell_builder.h"
#include "bridge/page_scripts.h"
#include "platform/chromium/devtools_connection.h"
#include "platform/chromium/engine_process.h"
#include "support/error.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request to the IPC scheme, held by the engine until the test answers it.
struct IpcRequest {
    std::string id;
    std::string url;
    std::string method;
    Headers headers;
    std::string body;

    // The value of the first header named `name`, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The command: the URL path without its leading "/", percent-decoded.
    std::string command() const;
};

struct IpcReply {
    int status = 200;
    Headers headers;
    std::string body;
};

// A successful JSON reply as the native side sends it.
IpcReply ok_json_reply(std::string json);

struct ConsoleMessage {
    std::string type; // "log", "warning", "error", ...
    // Each argument as text: a string's value, otherwise the engine's description of the object.
    std::vector<std::string> args;
};

// The scripts of one web view in the order the host installs them: `preludes` (test set-up standing in for
// what a page may meet), the host bridge script, the marker, the transport, then the rest.
std::vector<std::string> bridge_scripts(const ShellBuilder& builder, const PageScripts& page,
                                        std::vector<std::string> preludes = {});

// One headless Chromium and one page in it, driven over the DevTools pipe. The page is served by the test
// at http://fenra.localhost/ through request interception, as the shell serves its local pages; requests
// to http(s)://ipc.localhost/ are held for the test (preflights are answered at once, as the shell's IPC
// scheme answers them); what the page posts through window.chrome.webview.postMessage is recorded.
class PageHarness {
  public:
    static constexpr std::string_view page_url = "http://fenra.localhost/index.html";
    static constexpr std::chrono::seconds timeout{30};

    PageHarness() = default;
    PageHarness(const PageHarness&) = delete;
    PageHarness& operator=(const PageHarness&) = delete;
    ~PageHarness();

    Result<void> start();

    // Opens a new page whose documents run, in this order, the host message prelude (the engine's
    // window.chrome.webview.postMessage) and then `scripts`, and loads page_url with `body_html` as its body.
    Result<void> open(const std::vector<std::string>& scripts, std::string_view body_html = "");

    // Evaluates in the page; the JSON text of the value ("undefined" for no value), or the exception's text.
    Result<std::string> evaluate(std::string_view expression, bool await_promise = false);

    // Drives the engine until `done` holds.
    Result<void> pump_until(const std::function<bool()>& done);
    Result<void> wait_for_ipc_requests(std::size_t count);

    void reply(const IpcRequest& request, const IpcReply& reply);
    // Fails the request as a network failure would.
    void fail_request(const IpcRequest& request);

    Result<void> click(double x, double y, int click_count, std::string_view button = "left");

    // When set, every IPC request is answered at once with what this returns.
    std::function<IpcReply(const IpcRequest&)> auto_reply;

    std::vector<IpcRequest> ipc_requests;
    std::vector<ConsoleMessage> console;
    std::vector<std::string> host_messages;

  private:
    Result<std::string> call(std::string_view method, std::string params = "{}");
    void on_event(std::string_view method, simdjson::dom::element params);
    void on_request_paused(simdjson::dom::element params);
    void fulfill(std::string_view request_id, const IpcReply& reply);

    TempDir profile_;
    std::optional<platform::chromium::EngineProcess> engine_;
    std::unique_ptr<platform::chromium::DevToolsConnection> connection_;
    std::string session_;
    std::string page_html_;
    bool loaded_ = false;
};

} // namespace orv::testing
