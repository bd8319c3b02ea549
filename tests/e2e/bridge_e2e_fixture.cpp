/*
 * Drives real web views for the bridge's end-to-end tests and records what passes between page and
 * host. Helper scripts added to each document post probe messages; on_page_message keeps those in
 * messages_ for the waiting methods and hands other messages to a message route. Scheme requests
 * pass through on_scheme_request, which logs them, answers them with a deliberate failure or
 * forwards them. Both paths lead to the shell's own bridge until use_test_routing puts a second
 * one, with its own access table and test commands, in its place. mutex_ guards the messages,
 * exchanges and failure counts that handlers write and the test reads.
 */
#include "bridge_e2e_fixture.h"

#include "bridge/args.h"
#include "bridge/commands/app_module.h"
#include "support/json_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <simdjson.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orv::testing {

namespace {

// Installed in every document after the shell's scripts and the harness's probe: forwards console warnings
// and errors and unhandled rejections to the test, and publishes helpers for the scenarios. Frames whose
// name begins with "bridge-test:" run the calls listed after it ([[command, payload, options], ...]) once their
// DOM is there and post the outcomes, so that a scenario can act inside frames of any origin.
constexpr std::string_view page_helpers = R"JS(
(() => {
  const post = (entry) => window.ipc.postMessage(JSON.stringify(Object.assign({ href: location.href }, entry)));
  const text = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return String(value);
    try { return JSON.stringify(value); } catch { return String(value); }
  };
  for (const level of ['warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...args) => {
      try { post({ probe: 'console', level, args: args.map(text) }); } catch {}
      original(...args);
    };
  }
  addEventListener('unhandledrejection', (event) => {
    post({ probe: 'console', level: 'unhandledrejection', args: [text(event.reason)] });
  });

  const show = (value) => {
    if (value instanceof ArrayBuffer) {
      const bytes = new Uint8Array(value);
      if (bytes.length <= 64) return { bytes: Array.from(bytes) };
      let sum = 0;
      for (const b of bytes) sum = (sum + b) % 65536;
      return { byteLength: bytes.length, sum };
    }
    return value === undefined ? null : value;
  };
  const outcome = (promise) => promise.then((v) => ({ ok: show(v) }), (e) => ({ error: show(e) }));
  const calls = {};
  const helpers = {
    show,
    outcome,
    // Starts a call whose outcome is kept under `name`.
    start(name, promise) {
      calls[name] = { pending: true };
      outcome(promise).then((result) => { calls[name] = result; });
    },
    // Registers the two callbacks of a call made by hand; their outcome is kept under `name`.
    expect(name) {
      const internals = window.__FENRA_INTERNALS__;
      calls[name] = { pending: true };
      const callback = internals.transformCallback((v) => {
        calls[name] = { ok: show(v) };
        internals.unregisterCallback(error);
      }, true);
      const error = internals.transformCallback((e) => {
        calls[name] = { error: show(e) };
        internals.unregisterCallback(callback);
      }, true);
      return { callback, error };
    },
    state(name) { return calls[name] || null; },
    // The outcome under `name` once it is settled, or the pending state after `ms` milliseconds.
    settled(name, ms = 15000) {
      const end = Date.now() + ms;
      return new Promise((resolve) => {
        const check = () => {
          const state = calls[name];
          if ((state && !state.pending) || Date.now() > end) return resolve(state || null);
          setTimeout(check, 10);
        };
        check();
      });
    },
    // Posts a message to the host as it is (text) or as JSON.
    post(message) { window.ipc.postMessage(typeof message === 'string' ? message : JSON.stringify(message)); },
    // A fetch of the page's own; what came back, or why it failed.
    async raw(url, init) {
      try {
        const r = await fetch(url, init);
        const body = await r.text();
        return { status: r.status, type: r.headers.get('content-type'), response: r.headers.get('fenra-response'), body };
      } catch (e) {
        return { failed: String(e) };
      }
    },
  };
  Object.defineProperty(window, '__bridgeTest', { value: Object.freeze(helpers) });

  if (window !== window.top && window.name.startsWith('bridge-test:')) {
    const list = JSON.parse(window.name.slice('bridge-test:'.length));
    // After every other listener of the event: pages of the asset scheme stop loading then, which would
    // cancel requests already under way.
    addEventListener('DOMContentLoaded', () => setTimeout(async () => {
      const results = [];
      for (const [command, payload, options] of list) {
        results.push(await outcome(window.__FENRA_INTERNALS__.invoke(command, payload, options)));
      }
      post({ probe: 'frame', results });
    }));
  }
})();
)JS";

constexpr std::string_view main_window[] = {"main"};
constexpr std::string_view loopback_pages[] = {"http://127.0.0.1:*/*"};
// Grants only to local pages in the window labelled "main"; a remote page in that same window does
// not match this entry.
constexpr AccessEntry local_main[] = {{OriginKind::Local, {}, main_window, {}, std::nullopt}};
// The entries are alternatives: a call passes if its origin fits either. The remote one leaves
// port and path as wildcards, so it holds whatever port the test's server listens on.
constexpr AccessEntry local_main_or_loopback[] = {
    {OriginKind::Local, {}, main_window, {}, std::nullopt},
    {OriginKind::Remote, loopback_pages, main_window, {}, std::nullopt},
};
// What the test router grants. call_info is the one command open to remote pages, so a remote
// scenario can show that calls work at all and then see echo refused. A new TestModule command
// needs an entry here too, or the router refuses it before the module sees it.
constexpr CommandGrants test_allowed[] = {
    {"plugin:app|version", local_main},
    {"plugin:test|blob", local_main},
    {"plugin:test|call_info", local_main_or_loopback},
    {"plugin:test|echo", local_main},
    {"plugin:test|greet", local_main},
    {"plugin:test|hold", local_main},
};
const AccessTable test_table(test_allowed, {}, {}, {}, false, {});

// The answer of a failing IPC scheme: a body that does not parse as the JSON it is declared to be, or an
// answer without the CORS headers that a page of another origin needs to read it.
SchemeResponse failing_response(std::string_view method, bool cors) {
    SchemeResponse response;
    response.status = 200;
    if (cors) {
        response.headers.push_back({"Access-Control-Allow-Origin", "*"});
        response.headers.push_back({"Access-Control-Allow-Headers", "*"});
        // Without being exposed, this header would be hidden from a page of another origin, even
        // though the body could be read.
        response.headers.push_back({"Access-Control-Expose-Headers", "Fenra-Response"});
    }
    // A preflight is answered with headers alone. When they include the CORS ones, the browser
    // goes on to send the real request, so the failure arises with that request's answer and not
    // before it.
    if (method == "OPTIONS")
        return response;
    response.headers.push_back({"Fenra-Response", "ok"});
    response.headers.push_back({"Content-Type", "application/json"});
    // Each variant has a single fault. With CORS headers the body is broken JSON; without them the
    // body is valid JSON, so the missing headers alone make the call fail.
    const std::string_view body = cors ? "{not json" : "null";
    response.body.assign(body.begin(), body.end());
    return response;
}

// Reads a JSON array as strings. A value that is not an array gives an empty list, and an item
// that is not a string is kept as its JSON text: ["a", 5] becomes "a" and "5". simdjson's get
// returns an error code, so a true condition here means failure.
std::vector<std::string> string_array(simdjson::dom::element value) {
    std::vector<std::string> out;
    simdjson::dom::array array;
    if (value.get_array().get(array))
        return out;
    for (simdjson::dom::element item : array) {
        std::string_view text;
        out.emplace_back(item.get_string().get(text) ? simdjson::to_string(item) : std::string(text));
    }
    return out;
}

} // namespace

// Records the script before passing it on, so a test that sees the script's effect in the page
// also finds it in scripts(). The lock ends before the real host is called, which keeps mutex_
// from being held during work of unknown length.
void RecordingBridgeHost::run_script(const std::string& label, std::string script) {
    {
        std::lock_guard lock(mutex_);
        scripts_.push_back({label, script});
    }
    host_.run_script(label, std::move(script));
}

std::vector<BridgeScript> RecordingBridgeHost::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

// Builds the "test" module. Its handler returns true once it has taken a command, even if the
// reply comes later, and false for a name it does not know. The handler captures this, so the
// TestModule must outlive the registry that holds the module.
CommandModule TestModule::module() {
    return CommandModule{
        "test", [this](Call& call) {
            const std::string& command = call.message.command;
            if (command == "echo") {
                call.reply(InvokeReply::success(call.message.payload));
            } else if (command == "call_info") {
                call.reply(InvokeReply::json("{\"callback\":" + std::to_string(call.message.callback) +
                                             ",\"error\":" + std::to_string(call.message.error) +
                                             ",\"origin\":" + json_string(call.message.origin.href()) +
                                             ",\"window\":" + json_string(call.window_label) +
                                             ",\"webview\":" + json_string(call.webview_label) + "}"));
            } else if (command == "greet") {
                ArgumentBinder args(command, call.message.payload);
                auto name = args.required<std::string>("name");
                if (!name)
                    call.reply(InvokeReply::reject(name.error().message));
                else
                    call.reply(InvokeReply::json(json_string("Hello, " + *name)));
            } else if (command == "blob") {
                ArgumentBinder args(command, call.message.payload);
                auto size = args.required<std::uint32_t>("size");
                // size is the length of the whole JSON text: 14 gives {"fill":"xxx"} and 11 gives
                // an empty filling. Anything less must be rejected here, because the unsigned
                // subtraction below would wrap round to a huge length.
                if (!size || *size < 11) {
                    call.reply(InvokeReply::reject(size ? "too small" : size.error().message));
                } else {
                    // {"fill":"xxx"}: 11 characters around the filling.
                    call.reply(InvokeReply::json("{\"fill\":\"" + std::string(*size - 11, 'x') + "\"}"));
                }
            } else if (command == "hold") {
                // No reply is sent, so the page's promise stays pending until release_held() uses
                // the stored responder. The callback id is noted separately so that a test can
                // still name the call's callbacks itself.
                std::lock_guard lock(mutex_);
                held_.push_back(call.reply);
                held_callbacks_.push_back(call.message.callback);
            } else {
                return false;
            }
            return true;
        }};
}

// Answers the calls held so far with the same value, which must be JSON text since it is sent as
// it stands. Returns how many were answered; a second call returns 0 unless more calls were held
// in between.
std::size_t TestModule::release_held(const std::string& value) {
    std::vector<Responder> held;
    {
        std::lock_guard lock(mutex_);
        // The list is taken out under the lock and answered after it, so a reply that leads to
        // another "hold" call can take mutex_, and that new call waits for the next release.
        held.swap(held_);
    }
    for (const Responder& reply : held)
        reply(InvokeReply::json(value));
    return held.size();
}

std::size_t TestModule::held() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

// These ids stay listed after release_held(), which empties only the responders, so the list can
// be longer than held().
std::vector<CallbackId> TestModule::held_callbacks() const {
    std::lock_guard lock(mutex_);
    return held_callbacks_;
}

const AccessTable& test_access_table() {
    return test_table;
}

// Redirects descriptor 2 itself to a temporary file, so output written straight to the descriptor
// is caught as well as that of stdio. If the file cannot be created, stderr stays as it was and
// path_ stays empty.
StderrCapture::StderrCapture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-stderr-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return;
    path_ = pattern;
    // Text buffered before the capture must go to the old target, or it would turn up in the
    // captured file.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    // Descriptor 2 now keeps the file open, so the first descriptor is no longer needed.
    close(fd);
}

StderrCapture::~StderrCapture() {
    // Flushed before the old descriptor returns, so that text still buffered lands in the file and
    // not on the restored stderr.
    std::fflush(stderr);
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    if (!path_.empty())
        unlink(path_.c_str());
}

// Reads the file from its start through a separate stream, so it can be called repeatedly while
// the capture goes on, each time returning everything written so far.
std::string StderrCapture::text() const {
    std::fflush(stderr);
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> StderrCapture::lines() const {
    std::vector<std::string> lines;
    std::string all = text();
    std::size_t start = 0;
    // Only text ended by a newline counts as a line: "a\nb\nc" gives "a" and "b". An unfinished
    // last line appears once its newline has been written.
    for (std::size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Polls every 10 ms on the calling thread. The condition is tested before the clock, so it runs at
// least once even with a zero timeout, and a slow condition can overrun the deadline.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

BridgeEngineTest::BridgeEngineTest() {
    add_initialization_script(std::string(page_helpers));
    add_initialization_script(std::string(stay_on_asset_pages));
    webviews->set_page_message_handler(
        [this](const std::string& label, const std::string& source, std::optional<std::string> text) {
            on_page_message(label, source, std::move(text));
        });
}

BridgeEngineTest::~BridgeEngineTest() {
    // The handlers refer to this fixture, whose parts go before the harness's web views.
    webviews->set_ipc_handler({});
    webviews->set_page_message_handler({});
}

// Changes the table of the shell's own context. The router made by use_test_routing() is given
// test_access_table() instead, so this does not widen what that router grants.
void BridgeEngineTest::grant_every_command() {
    // Routing reads the context's table at each call, so this holds for every call made after it.
    catalogue_grant_ = std::make_shared<CatalogueGrant>(context.access_table);
    context.access_table = *catalogue_grant_->table;
}

// Builds a complete second bridge beside the shell's. The order matters: the router takes the
// filled module registry and the host, and both routes take the router. Setting scheme_ and
// message_route_ is also what makes the two handlers below stop forwarding to the shell's bridge.
// The handler is set directly and not through on_loop, which suits SetUp, before a window is open.
void BridgeEngineTest::use_test_routing() {
    host_ = std::make_unique<RecordingBridgeHost>(*webviews);
    queue_ = std::make_unique<ChannelDataQueue>();
    modules_ = std::make_unique<ModuleRegistry>();
    modules_->add(channel_module(*queue_));
    modules_->add(app_module(context));
    modules_->add(test_module_.module());
    // The key check uses the builder's own key, the same one key_literal() gives to scripts, so
    // calls made by the page's normal scripts are accepted by this router too.
    router_ = std::make_unique<Router>(
        [this](std::string_view candidate) { return builder.invoke_key.matches(candidate); },
        test_access_table(), *modules_, *host_);
    scheme_ = std::make_unique<IpcSchemeHandler>(*host_, *router_);
    message_route_ = std::make_unique<IpcMessageHandler>(*host_, *router_, *queue_);
    webviews->set_ipc_handler([this](SchemeRequest request, SchemeResponder respond) {
        on_scheme_request(std::move(request), respond);
    });
}

void BridgeEngineTest::fail_scheme_requests(SchemeFailure failure) {
    {
        std::lock_guard lock(mutex_);
        failure_ = failure;
    }
    // Without test routing the shell's bridge answers the scheme; the failing handler takes its place for
    // the rest of the test, and hands the requests to the bridge again when they are not to fail.
    if (!scheme_) {
        // Before this has run in a test without test routing, requests bypass on_scheme_request,
        // so scheme_exchanges() does not list them.
        on_loop([this] {
            webviews->set_ipc_handler([this](SchemeRequest request, SchemeResponder respond) {
                on_scheme_request(std::move(request), respond);
            });
        });
    }
}

// Any method other than "OPTIONS" gives the count of all failed requests that were not preflights.
// The counts run on through the whole test and are not reset when the failure mode changes.
int BridgeEngineTest::failed_scheme_requests(std::string_view method) const {
    std::lock_guard lock(mutex_);
    return method == "OPTIONS" ? failed_options_ : failed_posts_;
}

void BridgeEngineTest::on_scheme_request(SchemeRequest request, SchemeResponder respond) {
    std::size_t index = 0;
    SchemeFailure failure;
    {
        std::lock_guard lock(mutex_);
        // The mode is copied once under the lock, so a change made by the test while a request is
        // under way cannot have it counted as failed and then forwarded, or the reverse.
        failure = failure_;
        if (failure != SchemeFailure::None) {
            ++(request.method == "OPTIONS" ? failed_options_ : failed_posts_);
        } else {
            // Logged on arrival with no response yet, so a call still under way is visible.
            // Requests failed on purpose are only counted, not logged.
            exchanges_.push_back({request.method, request.url, request.headers, std::nullopt});
            index = exchanges_.size() - 1;
        }
    }
    if (failure != SchemeFailure::None) {
        respond(failing_response(request.method, failure != SchemeFailure::NoCorsHeaders));
        return;
    }
    if (!scheme_) {
        // The shell's bridge answers the page directly here, so the logged exchange keeps its
        // empty response.
        bridge->scheme_route().handle(std::move(request), std::move(respond));
        return;
    }
    // The callback carries the index and not a reference, since later requests can make the vector
    // reallocate. Exchanges are only appended, so the index stays right. The response is stored
    // before it is sent on: once the page has its answer, the test finds it in the log too.
    scheme_->handle(std::move(request), [this, index, respond](SchemeResponse response) {
        {
            std::lock_guard lock(mutex_);
            exchanges_[index].response = response;
        }
        respond(std::move(response));
    });
}

void BridgeEngineTest::on_page_message(const std::string& label, const std::string& source,
                                       std::optional<std::string> text) {
    // A message without text cannot be a probe and goes to the route, which decides what to do
    // with it. The order of the two tests matters, as the second reads the text.
    if (!text || !is_probe_message(*text)) {
        if (message_route_)
            message_route_->handle(label, source, std::move(text));
        else
            bridge->message_route().handle(label, source, std::move(text));
        return;
    }
    std::lock_guard lock(mutex_);
    // Messages are only ever appended, which is what lets callers use an earlier size as the
    // starting point of a later search.
    messages_.push_back({label, source, std::move(*text)});
    arrived_.notify_all();
}

WindowSettings BridgeEngineTest::local_settings(const std::string& label, bool https) const {
    WindowSettings settings = main_settings();
    settings.label = label;
    settings.url = WindowUrl{WindowUrl::Kind::App, "index.html"};
    settings.use_https_scheme = https;
    return settings;
}

// href must equal the page's location.href exactly, including a trailing slash. A failed ASSERT
// leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void BridgeEngineTest::open_at(const WindowSettings& settings, const std::string& href) {
    ASSERT_EQ(open_window(settings), std::nullopt);
    ASSERT_TRUE(wait_loaded(href, settings.label)) << href << " did not load";
}

void BridgeEngineTest::navigate(const std::string& url, const std::string& label) {
    // Taken before the script runs, so that only later messages count. With 12 messages so far the
    // search starts at index 12, and an earlier load of the same address cannot pass for the new
    // one.
    const std::size_t before = page_messages().size();
    on_loop([&] { webviews->run_script(label, "location.href = " + json_string(url)); });
    ASSERT_TRUE(wait_loaded(url, label, 20s, before)) << url << " did not load";
}

void BridgeEngineTest::reload(const std::string& label) {
    const std::size_t before = page_messages().size();
    // evaluate() returns JSON text, so the address arrives in quotes. Wrapped as a one-element
    // array it is a document from which json_at can read the plain string.
    const std::string href = json_at("[" + evaluate("location.href", label) + "]", "/0");
    on_loop([&] { webviews->run_script(label, "location.reload()"); });
    ASSERT_TRUE(wait_loaded(href, label, 20s, before)) << href << " did not load again";
}

// Runs one JavaScript expression in the page and returns its value as JSON text, so a string comes
// back with its quotes. A failure gives "error: ..." and no answer in time gives "timeout". The id
// ties the answer to this evaluation, so late answers to earlier ones are passed over.
std::string BridgeEngineTest::evaluate(const std::string& expression, const std::string& label) {
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        id = next_evaluation_++;
    }
    // Left open on purpose: the success and error branches each add their own field and then close
    // the object and both calls.
    const std::string post =
        "window.ipc.postMessage(JSON.stringify({probe: 'eval', id: " + std::to_string(id);
    // The async wrapper allows await in the expression and turns a synchronous throw into a
    // rejection, so that too is reported. undefined is sent as null because JSON.stringify would
    // drop the field, and the answer would then read as "<missing>".
    const std::string script = "(async () => (" + expression + "))().then(value => " + post +
                               ", value: value === undefined ? null : value})), error => " + post +
                               ", error: String(error)})));";
    on_loop([&] { webviews->run_script(label, script); });
    auto answer = wait_message([&](const PageMessage& message) {
        return message.label == label && json_at(message.text, "/probe") == "eval" &&
               json_at(message.text, "/id") == std::to_string(id);
    });
    if (!answer)
        return "timeout";
    if (const std::string error = json_at(answer->text, "/error"); error != "<missing>")
        return "error: " + error;
    // The elements point into the parser's memory, so the parser has to live until the value has
    // been turned into text.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::element value;
    if (parser.parse(answer->text).get(root) || root["value"].get(value))
        return "<missing>";
    return simdjson::to_string(value);
}

// payload and options are pasted in as JavaScript source, so they may be expressions; only the
// command is quoted. A refused call is a normal result here, {"error":...}, while an "error: "
// prefix means that the script itself failed.
std::string BridgeEngineTest::invoke(std::string_view command, std::string_view payload,
                                     std::string_view options, const std::string& label) {
    return evaluate("__bridgeTest.outcome(window.__FENRA_INTERNALS__.invoke(" + json_string(command) + ", " +
                        std::string(payload) + ", " + std::string(options) + "))",
                    label);
}

std::optional<PageMessage>
BridgeEngineTest::wait_message(const std::function<bool(const PageMessage&)>& accept,
                               std::chrono::milliseconds timeout, std::size_t from) {
    std::unique_lock lock(mutex_);
    std::optional<PageMessage> found;
    // Each wake-up searches again from `from`, so a message that came before the call is found as
    // well, and the earliest match wins. accept runs with mutex_ held and must not call fixture
    // methods that lock it, such as page_messages().
    arrived_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < messages_.size(); ++i) {
            const PageMessage& message = messages_[i];
            if (accept(message)) {
                found = message;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<PageMessage> BridgeEngineTest::wait_loaded(const std::string& href, const std::string& label,
                                                         std::chrono::milliseconds timeout,
                                                         std::size_t from) {
    return wait_message(
        [&](const PageMessage& message) {
            // The "/top" test keeps a frame that loads the same address from being taken for the
            // window's own document.
            return message.label == label && json_at(message.text, "/probe") == "loaded" &&
                   json_at(message.text, "/top") == "true" && json_at(message.text, "/href") == href;
        },
        timeout, from);
}

std::vector<PageMessage> BridgeEngineTest::page_messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<ConsoleLine> BridgeEngineTest::console_lines() const {
    std::vector<ConsoleLine> lines;
    // Works on a copy of the messages, so the JSON is parsed without holding up the handlers that
    // add new ones. Lines from every window and frame are included, unhandled rejections among
    // them.
    for (const PageMessage& message : page_messages()) {
        if (json_at(message.text, "/probe") != "console")
            continue;
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(message.text).get(root))
            continue;
        simdjson::dom::element args;
        ConsoleLine line{json_at(message.text, "/level"), json_at(message.text, "/href"), {}};
        if (!root["args"].get(args))
            line.args = string_array(args);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Searches all lines since the start of the test at each poll, so one logged before the call also
// matches. accept runs without mutex_ held, unlike in wait_message().
std::optional<ConsoleLine>
BridgeEngineTest::wait_console(const std::function<bool(const ConsoleLine&)>& accept,
                               std::chrono::milliseconds timeout) {
    std::optional<ConsoleLine> found;
    wait_until(
        [&] {
            for (const ConsoleLine& line : console_lines()) {
                if (accept(line)) {
                    found = line;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

std::vector<SchemeExchange> BridgeEngineTest::scheme_exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

std::vector<BridgeScript> BridgeEngineTest::bridge_scripts() const {
    // The recording host exists only after use_test_routing(); without it the list is empty even
    // if the shell's bridge has run scripts.
    return host_ ? host_->scripts() : std::vector<BridgeScript>{};
}

// Returns the key already quoted and escaped, ready to be pasted into a script that builds a call
// by hand.
std::string BridgeEngineTest::key_literal() const {
    return json_string(builder.invoke_key.reveal_for_script());
}

} // namespace orv::testing
