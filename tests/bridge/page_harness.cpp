/*
 * Runs a headless Chromium over the DevTools protocol and plays the server side of the page under
 * test. start() launches the browser and connects, and open() attaches to a new tab, installs the
 * scripts and request interception, then navigates. Paused requests and other events arrive
 * through on_event(): the page itself is served from memory, while IPC calls are recorded and
 * answered by auto_reply or later by the test. The calls share session_, which selects the browser
 * or the current tab as their target, so start() must come first and open() before any page call.
 */
#include "page_harness.h"

#include "host/webview_host.h"
#include "platform/chromium/engine_discovery.h"
#include "support/json_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace orv::testing {

namespace chromium = platform::chromium;

namespace {

// The prelude below spells this name out in its script text, so the two must change together.
constexpr std::string_view host_message_binding = "orvTestHostMessage";
// The interception patterns in open() repeat this host; a request they do not match never reaches
// on_request_paused().
constexpr std::string_view page_origin = "http://fenra.localhost/";

// What the engine layer installs before the host bridge script: the host message channel of the page.
constexpr std::string_view host_message_prelude =
    "window.chrome = window.chrome || {};"
    "window.chrome.webview = { postMessage: (text) => orvTestHostMessage(String(text)) };";

constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Fetch.fulfillRequest takes its body as base64. Each group of three bytes becomes four
// characters; the single byte 0x41 gives the group 0x410000 and so the text QQ==.
std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned group = 0;
        // Missing bytes of the last group count as zero, which keeps the bits of the present ones
        // in the same place.
        for (std::size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        // A group of n bytes fills n + 1 characters; the rest are padding.
        for (std::size_t j = 0; j < 4; ++j)
            out += j <= n ? base64_alphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
    return out;
}

// Collects six bits per character and emits a byte whenever eight are ready. For QQ== the two
// characters give 12 bits, of which the upper eight are 0x41 and the last four are dropped.
std::string base64_decode(std::string_view text) {
    std::string out;
    unsigned group = 0;
    int bits = 0;
    for (char ch : text) {
        // Padding and other characters outside the alphabet are skipped.
        const auto at = base64_alphabet.find(ch);
        if (at == std::string_view::npos)
            continue;
        // Old bits are shifted out of the unsigned value without harm, as the mask below takes
        // only the eight bits needed.
        group = (group << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The size check must come first, since std::equal reads as many characters from b as a has.
    // The casts matter because tolower is undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Reads a string by JSON pointer. A missing member and one of another type both give an empty
// string, so callers cannot tell these apart from an empty value.
std::string string_member(simdjson::dom::element element, std::string_view pointer) {
    std::string_view value;
    if (element.at_pointer(pointer).get_string().get(value))
        return {};
    // Copies the text, because the view points into the parser's buffer and dies with the next
    // parse.
    return std::string(value);
}

// Builds the list of name and value objects that the protocol expects, which keeps order and
// allows a name to occur twice.
std::string headers_json(const Headers& headers) {
    std::string out = "[";
    for (const auto& [name, value] : headers) {
        // A size above 1 means an entry already follows the opening bracket.
        if (out.size() > 1)
            out += ',';
        out += R"({"name":)" + json_string(name) + R"(,"value":)" + json_string(value) + "}";
    }
    return out + "]";
}

} // namespace

// Header names are case-insensitive in HTTP. The first match wins, and nullopt separates an absent
// header from an empty one.
std::optional<std::string> IpcRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_case(key, name))
            return value;
    }
    return std::nullopt;
}

std::string IpcRequest::command() const {
    const auto host_end = url.find('/', url.find("://") + 3);
    const std::string_view path =
        host_end == std::string::npos ? "" : std::string_view(url).substr(host_end + 1);
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Needs two characters after the percent sign; a cut-off escape at the end is copied as it
        // stands.
        if (path[i] == '%' && i + 2 < path.size()) {
            out += static_cast<char>(std::strtol(std::string(path.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

std::vector<std::string> bridge_scripts(const ShellBuilder& builder, const PageScripts& page,
                                        std::vector<std::string> preludes) {
    // The order is the contract here: open() registers the scripts in this sequence, after its own
    // message channel prelude, so a caller's preludes come before the bridge.
    std::vector<std::string> scripts = std::move(preludes);
    scripts.emplace_back(host_bridge_script);
    scripts.push_back(page.marker);
    scripts.push_back(builder.ipc_bootstrap_script);
    scripts.insert(scripts.end(), page.after_transport.begin(), page.after_transport.end());
    return scripts;
}

// The argument must already be JSON text, so a string result needs its own quotes.
IpcReply ok_json_reply(std::string json) {
    return {200, {{"Fenra-Response", "ok"}, {"Content-Type", "application/json"}}, std::move(json)};
}

PageHarness::~PageHarness() {
    // The connection works on the engine's descriptors, so it goes first. Members such as the
    // profile folder are destroyed after this body, when the engine has been terminated.
    connection_.reset();
    if (engine_)
        engine_->terminate();
}

// Reports a missing browser or profile folder as an error result, which lets the test decide how
// to fail.
Result<void> PageHarness::start() {
    const auto executable = chromium::find_engine_executable(
        std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::getenv("PATH"));
    if (!executable)
        return fail("no Chromium on this machine");
    if (profile_.path().empty())
        return fail("no temporary profile folder");
    // The debugging pipe is what the connection below talks through, and the separate data folder
    // keeps the run away from the user's own browser profile.
    auto started =
        chromium::EngineProcess::start(*executable, {
                                                        "--headless",
                                                        "--no-sandbox",
                                                        "--no-first-run",
                                                        "--no-default-browser-check",
                                                        "--disable-background-networking",
                                                        "--disable-component-update",
                                                        "--disable-sync",
                                                        "--window-size=800,600",
                                                        "--remote-debugging-pipe",
                                                        "--user-data-dir=" + profile_.path().string(),
                                                    });
    if (!started)
        return std::unexpected(std::move(started.error()));
    engine_.emplace(std::move(*started));
    connection_ = std::make_unique<chromium::DevToolsConnection>(engine_->read_fd(), engine_->write_fd());
    // Reads session_ at each event, so the handler stays valid across open() calls and drops
    // events of tabs opened earlier. It captures this, so the harness must stay at its address.
    connection_->set_event_handler(
        [this](std::string_view method, simdjson::dom::element params, std::string_view session) {
            if (session == session_)
                on_event(method, params);
        });
    return {};
}

// Sends to the current tab, or to the browser itself while session_ is empty. The parameters must
// be a complete JSON object.
Result<std::string> PageHarness::call(std::string_view method, std::string params) {
    return chromium::call_blocking(*connection_, method, std::move(params), session_, timeout);
}

// May be called again for a fresh page; the earlier tab is not closed, but its events no longer
// match the session.
Result<void> PageHarness::open(const std::vector<std::string>& scripts, std::string_view body_html) {
    // The Target calls are meant for the browser, not for a tab left from an earlier open().
    session_.clear();
    simdjson::dom::parser parser;
    auto created = call("Target.createTarget", R"({"url":"about:blank"})");
    if (!created)
        return std::unexpected(std::move(created.error()));
    simdjson::dom::element root;
    if (parser.parse(*created).get(root))
        return fail("unreadable Target.createTarget reply");
    // With flatten, messages for the tab travel on the same connection and are told apart by
    // session id. The target id is copied out of root here, before the second parse invalidates
    // it.
    auto attached = call("Target.attachToTarget", R"({"flatten":true,"targetId":)" +
                                                      json_string(string_member(root, "/targetId")) + "}");
    if (!attached)
        return std::unexpected(std::move(attached.error()));
    if (parser.parse(*attached).get(root))
        return fail("unreadable Target.attachToTarget reply");
    const std::string session = string_member(root, "/sessionId");

    page_html_ = "<!doctype html><html><head><meta charset=\"utf-8\"><title>page</title></head><body>" +
                 std::string(body_html) + "</body></html>";
    // The records are emptied before the new session is set, so they hold nothing but events of
    // the new page.
    ipc_requests.clear();
    console.clear();
    host_messages.clear();
    loaded_ = false;
    session_ = session;

    // All of this has to be in place before the navigation: the scripts apply to new documents,
    // the load event needs the Page domain enabled, and the page's own request must be intercepted
    // to be served.
    std::vector<std::pair<std::string_view, std::string>> setup = {
        {"Page.enable", "{}"},
        {"Runtime.enable", "{}"},
        {"Runtime.addBinding", R"({"name":)" + json_string(host_message_binding) + "}"},
        {"Fetch.enable",
         R"({"patterns":[{"urlPattern":"http://fenra.localhost/*"},)"
         R"({"urlPattern":"http://ipc.localhost/*"},{"urlPattern":"https://ipc.localhost/*"}]})"},
        {"Page.addScriptToEvaluateOnNewDocument", R"({"source":)" + json_string(host_message_prelude) + "}"},
    };
    for (const auto& script : scripts)
        setup.emplace_back("Page.addScriptToEvaluateOnNewDocument",
                           R"({"source":)" + json_string(script) + "}");
    for (auto& [method, params] : setup) {
        if (auto done = call(method, std::move(params)); !done)
            return fail(std::string(method) + ": " + done.error().message);
    }
    if (auto navigated = call("Page.navigate", R"({"url":)" + json_string(page_url) + "}"); !navigated)
        return std::unexpected(std::move(navigated.error()));
    // on_event() raises loaded_ when the load event arrives; if it does not, the wait ends with an
    // error.
    return pump_until([this] { return loaded_; });
}

// Returns values as JSON text, so a string comes back with its quotes, while 1 + 1 gives 2.
// Exceptions become error results, as do rejected promises when await_promise is set.
Result<std::string> PageHarness::evaluate(std::string_view expression, bool await_promise) {
    auto reply = call("Runtime.evaluate", R"({"returnByValue":true,"awaitPromise":)" +
                                              std::string(await_promise ? "true" : "false") +
                                              R"(,"expression":)" + json_string(expression) + "}");
    if (!reply)
        return std::unexpected(std::move(reply.error()));
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(*reply).get(root))
        return fail("unreadable Runtime.evaluate reply");
    simdjson::dom::element details;
    // simdjson's get returns an error code, so the negation means that the member was found.
    if (!root.at_pointer("/exceptionDetails").get(details)) {
        std::string text = string_member(details, "/exception/description");
        // Prefers the description of the thrown value and falls back to the general text when it
        // has none.
        return fail(text.empty() ? string_member(details, "/text") : text);
    }
    simdjson::dom::element value;
    if (!root.at_pointer("/result/value").get(value))
        return simdjson::to_string(value);
    // Some results have no JSON value: undefined is named by its type, others such as NaN by their
    // description.
    return std::string(string_member(root, "/result/type") == "undefined"
                           ? "undefined"
                           : string_member(root, "/result/description"));
}

Result<void> PageHarness::pump_until(const std::function<bool()>& done) {
    return chromium::pump_until(*connection_, done, timeout);
}

Result<void> PageHarness::wait_for_ipc_requests(std::size_t count) {
    // Counts from the last open(), which empties the list, and not from this call.
    return pump_until([this, count] { return ipc_requests.size() >= count; });
}

// Answers a recorded request from auto_reply or directly from a test. Each request id can be
// answered once, and the caller's reply is copied so the added headers do not leak into it.
void PageHarness::reply(const IpcRequest& request, const IpcReply& reply) {
    IpcReply full = reply;
    // As every reply of the shell's IPC scheme does, so that pages of any origin can read it.
    full.headers.emplace_back("Access-Control-Allow-Origin", "*");
    // Scripts can read only a few basic headers of a cross-origin response, so Fenra-Response has
    // to be exposed by name.
    full.headers.emplace_back("Access-Control-Expose-Headers", "Fenra-Response");
    fulfill(request.id, full);
}

// Ends the request as a network error instead of an HTTP response, so a fetch in the page rejects.
void PageHarness::fail_request(const IpcRequest& request) {
    connection_->send("Fetch.failRequest",
                      R"({"errorReason":"Failed","requestId":)" + json_string(request.id) + "}", session_);
}

// Sends without waiting for the result, since it runs inside the event handler while another call
// may be waiting on the same connection.
void PageHarness::fulfill(std::string_view request_id, const IpcReply& reply) {
    connection_->send("Fetch.fulfillRequest",
                      R"({"requestId":)" + json_string(request_id) + R"(,"responseCode":)" +
                          std::to_string(reply.status) + R"(,"responseHeaders":)" +
                          headers_json(reply.headers) + R"(,"body":)" +
                          json_string(base64_encode(reply.body)) + "}",
                      session_);
}

Result<void> PageHarness::click(double x, double y, int click_count, std::string_view button) {
    // This is the bit mask of held buttons, unlike the button name sent beside it; names other
    // than left and right count as middle. The release sends 0, as nothing is held any more.
    const int buttons = button == "left" ? 1 : button == "right" ? 2 : 4;
    for (std::string_view type : {"mousePressed", "mouseReleased"}) {
        // click_count is the position within a series, so a double click takes two calls, with 1
        // and then 2.
        auto done = call("Input.dispatchMouseEvent",
                         R"({"type":")" + std::string(type) + R"(","x":)" + std::to_string(x) + R"(,"y":)" +
                             std::to_string(y) + R"(,"button":")" + std::string(button) + R"(","buttons":)" +
                             std::to_string(type == "mousePressed" ? buttons : 0) + R"(,"clickCount":)" +
                             std::to_string(click_count) + "}");
        if (!done)
            return std::unexpected(std::move(done.error()));
    }
    return {};
}

// Turns browser events into the state that tests and pump_until() conditions look at; other events
// are ignored.
void PageHarness::on_event(std::string_view method, simdjson::dom::element params) {
    if (method == "Fetch.requestPaused") {
        on_request_paused(params);
    } else if (method == "Page.loadEventFired") {
        loaded_ = true;
    } else if (method == "Runtime.bindingCalled") {
        if (string_member(params, "/name") == host_message_binding)
            host_messages.push_back(string_member(params, "/payload"));
    } else if (method == "Runtime.consoleAPICalled") {
        ConsoleMessage message{string_member(params, "/type"), {}};
        simdjson::dom::array args;
        if (!params.at_pointer("/args").get(args)) {
            for (simdjson::dom::element arg : args) {
                std::string_view text;
                // String arguments are stored without quotes, others by their description. One
                // with no description adds an empty string, so positions stay aligned.
                if (!arg["value"].get_string().get(text))
                    message.args.emplace_back(text);
                else
                    message.args.push_back(string_member(arg, "/description"));
            }
        }
        console.push_back(std::move(message));
    }
}

// Interception holds each matching request until it is answered, so the early branches must reply
// before they return.
void PageHarness::on_request_paused(simdjson::dom::element params) {
    IpcRequest request;
    request.id = string_member(params, "/requestId");
    request.url = string_member(params, "/request/url");
    request.method = string_member(params, "/request/method");

    if (request.url.starts_with(page_origin)) {
        // The document is built by open(); other paths on the origin, such as an icon request, get
        // an empty 404.
        if (request.url == page_url)
            fulfill(request.id, {200, {{"Content-Type", "text/html; charset=utf-8"}}, page_html_});
        else
            fulfill(request.id, {404, {}, {}});
        return;
    }
    // The IPC host is another origin than the page, so the browser may ask permission first. These
    // preflights are answered but not recorded, which keeps ipc_requests to the actual calls.
    if (request.method == "OPTIONS") {
        fulfill(request.id, {200,
                             {{"Access-Control-Allow-Headers", "*"},
                              {"Access-Control-Allow-Origin", "*"},
                              {"Access-Control-Expose-Headers", "Fenra-Response"}},
                             {}});
        return;
    }

    simdjson::dom::object headers;
    if (!params.at_pointer("/request/headers").get(headers)) {
        for (auto [name, value] : headers) {
            std::string_view text;
            if (!value.get_string().get(text))
                request.headers.emplace_back(std::string(name), std::string(text));
        }
    }
    simdjson::dom::array entries;
    // The entries carry the body as base64 pieces, so binary data survives. Each piece is decoded
    // alone and appended; the plain text member serves when there is no such list.
    if (!params.at_pointer("/request/postDataEntries").get(entries)) {
        for (simdjson::dom::element entry : entries)
            request.body += base64_decode(string_member(entry, "/bytes"));
    } else {
        request.body = string_member(params, "/request/postData");
    }
    // Stores a copy before asking for a reply, so auto_reply already finds the request in the
    // list, and the local one stays valid if the vector grows.
    ipc_requests.push_back(request);
    // With no auto_reply the request stays paused until the test calls reply() or fail_request().
    if (auto_reply)
        reply(request, auto_reply(request));
}

} // namespace orv::testing
