/*
 * Builds the shell's hosts and page bridge around a wrapped browser engine, and lets a test
 * scenario drive them and read back what pages post. A message handler splits page traffic: probe
 * messages go into a mutex-guarded list that the wait functions scan, and the rest go to the
 * bridge. The engine wrapper records each created web view by window and can swap one request
 * filter for a command the browser refuses. A separate DevTools client matches answers to commands
 * by id on one socket and keeps the events that arrive in between. Environment variables are set
 * before the engine starts, and teardown reverses construction.
 */
#include "engine_harness.h"

#include "bridge/json_layout.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <simdjson.h>
#include <thread>

#include "platform/chromium/chromium_webview.h"
#include "support/json_writer.h"

namespace orv::testing {

namespace {

// The `|| {}` keeps the probe alive on a page without the internals object: `transport` is then
// reported as "undefined" instead of the listener throwing and the load never being announced.
constexpr std::string_view probe_script = R"JS(
addEventListener('DOMContentLoaded', () => {
  const internals = window.__FENRA_INTERNALS__ || {};
  window.ipc.postMessage(JSON.stringify({
    probe: 'loaded',
    href: location.href,
    top: window === window.top,
    bridge: typeof window.ipc.postMessage,
    frozen: Object.isFrozen(window.ipc),
    transport: typeof internals.postMessage,
  }));
});
)JS";

// The build's engine, with one test hook: when `refuse` is set, the next web view's first request filter is
// sent as a Fetch.enable the engine refuses instead of the real one.
class RefusalHook final : public platform::WebEngine {
  public:
    // Both references point at members of the harness, so this hook must end before they do; the
    // harness destructor resets the engine explicitly while its members still exist.
    RefusalHook(std::unique_ptr<platform::WebEngine> engine, std::atomic<bool>& refuse,
                std::map<platform::WindowId, platform::EngineWebview*>& created)
        : engine_(std::move(engine)), refuse_(refuse), created_(created) {}

    bool installed() override { return engine_->installed(); }
    std::optional<std::string> running_version() override { return engine_->running_version(); }

    std::unique_ptr<platform::WebviewCreation> create_webview(platform::WindowId window,
                                                              const platform::EngineEnvironmentOptions& environment,
                                                              const platform::ControllerOptions& controller,
                                                              const platform::EngineSettings& settings,
                                                              platform::WebviewHandlers handlers,
                                                              platform::WebviewCreated done) override {
        // The completion callback is wrapped rather than the returned creation object, because the
        // web view exists only once that callback runs.
        return engine_->create_webview(
            window, environment, controller, settings, std::move(handlers),
            [this, window, done = std::move(done)](Result<std::unique_ptr<platform::EngineWebview>> created) {
                // The order of the two tests matters: a failed creation does not use up the
                // request, so it stays set for the next web view. The exchange reads and clears
                // the flag in one step, so one request wraps one web view.
                if (created && refuse_.exchange(false))
                    created = std::unique_ptr<platform::EngineWebview>(std::make_unique<Refusing>(std::move(*created)));
                // Recorded after the wrapping, so that the map holds the same object the host is
                // given, and before `done`, which takes the ownership away. The map itself owns
                // nothing.
                if (created)
                    created_[window] = created->get();
                done(std::move(created));
            });
    }

  private:
    // Forwards every operation to the real web view except the first request filter, which becomes
    // a command with an invalid stage.
    class Refusing final : public platform::EngineWebview {
      public:
        explicit Refusing(std::unique_ptr<platform::EngineWebview> inner) : inner_(std::move(inner)) {}
        void add_script_on_document_created(const std::string& script) override {
            inner_->add_script_on_document_created(script);
        }
        void add_request_filter(const std::string& url_pattern) override {
            auto* chromium = dynamic_cast<platform::chromium::ChromiumWebview*>(inner_.get());
            // Later filters, and those of an engine that is not Chromium, take the normal path.
            // `refused_` is set only when the bad command is really queued.
            if (refused_ || chromium == nullptr)
                return inner_->add_request_filter(url_pattern);
            refused_ = true;
            // For the pattern * the parameters read
            // {"patterns":[{"urlPattern":"*","requestStage":"Refused"}]}. The protocol knows only
            // the stages Request and Response, so the browser itself rejects the command.
            chromium->add_setup_command(
                "Fetch.enable",
                R"({"patterns":[{"urlPattern":)" + json_string(url_pattern) + R"(,"requestStage":"Refused"}]})");
        }
        void finish_setup(std::function<void(Result<void>)> done) override { inner_->finish_setup(std::move(done)); }
        void navigate(const std::string& url) override { inner_->navigate(url); }
        void execute_script(const std::string& script) override { inner_->execute_script(script); }
        void execute_script(const std::string& script, std::function<void(Result<void>)> done) override {
            inner_->execute_script(script, std::move(done));
        }
        void set_preferred_color_scheme(platform::Theme theme) override { inner_->set_preferred_color_scheme(theme); }
        void set_bounds(platform::PhysicalSize size) override { inner_->set_bounds(size); }
        void set_visible(bool visible) override { inner_->set_visible(visible); }
        void move_focus() override { inner_->move_focus(); }
        void take_over_file_drops() override { inner_->take_over_file_drops(); }
        void set_position(platform::PhysicalPosition position) override { inner_->set_position(position); }
        void set_zoom(double factor) override { inner_->set_zoom(factor); }
        void run_edit_command(EditCommand command) override { inner_->run_edit_command(command); }
        void set_background_color(std::optional<platform::Rgba> color) override {
            inner_->set_background_color(color);
        }
        void print(std::function<void(Result<void>)> done) override { inner_->print(std::move(done)); }
        void clear_browsing_data(std::function<void(Result<void>)> done) override {
            inner_->clear_browsing_data(std::move(done));
        }

      private:
        std::unique_ptr<platform::EngineWebview> inner_;
        bool refused_ = false;
    };

    std::unique_ptr<platform::WebEngine> engine_;
    std::atomic<bool>& refuse_;
    std::map<platform::WindowId, platform::EngineWebview*>& created_;
};

std::filesystem::path make_temp_folder() {
    // mkdtemp replaces the six X characters in place, hence a writable string and not a literal.
    // An empty path stands for failure, and the harness destructor tests for it before it removes
    // anything.
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

} // namespace

bool is_probe_message(std::string_view text) {
    // The page transport's calls begin so, and no probe does: a large call is not walked here, on the
    // loop whose stalls the tests measure.
    if (text.starts_with("{\"cmd\":"))
        return false;
    constexpr std::string_view names[] = {"probe"};
    auto located = locate_json_values(text, names);
    // Only a top-level object counts, so an array or a plain string that mentions probe goes to
    // the bridge.
    return located && located->kind == JsonTopValues::Kind::Object && located->values[0];
}

// With {"id":3,"probe":"eval"}, the pointer /probe gives eval and /id gives 3. The number 3 and
// the string "3" therefore read alike. Text that is not JSON at all, such as an "error: ..."
// result, also gives "<missing>".
std::string json_at(const std::string& json, const std::string& pointer) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::element value;
    if (parser.parse(json).get(root) || root.at_pointer(pointer).get(value))
        return "<missing>";
    std::string_view text;
    // simdjson's get returns an error code that is zero on success, so the negated call is the
    // string case. The text is copied because the view points into memory of the local parser.
    if (!value.get_string().get(text))
        return std::string(text);
    return simdjson::to_string(value);
}

EngineHarness::EngineHarness() : EngineHarness([](const AppContext&) { return nullptr; }) {}

// `data_home` is declared before the other members and so is ready first; the context and the
// builder must both build, since their results are dereferenced unchecked.
EngineHarness::EngineHarness(
    const std::function<std::unique_ptr<platform::EarlyEngine>(const AppContext&)>& start_early)
    : data_home(make_temp_folder()), context(*build_compiled_app_context()), builder(*ShellBuilder::create()) {
    // This must come before start_early, which may already launch a browser that looks up its data
    // folder through this variable.
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    // Drops a value inherited from the caller's environment; open_with_automation sets the
    // variable for just the window it opens.
    unsetenv("FENRA_WEBVIEW_AUTOMATION");
    auto made = platform::make_web_engine(system, start_early(context));
    // On failure `engine` stays null and construction goes on; run() then reports it as a test
    // failure, which a constructor cannot do with ASSERT.
    if (made)
        engine = std::make_unique<RefusalHook>(std::move(*made), refuse_next_filter, engine_webviews_);
    webviews = std::make_unique<WebviewHost>(system, engine.get(), context, builder);
    // The probe is first in the list, so scripts added later come after it. The list is kept
    // because set_extra_scripts is handed the full set each time.
    scripts_.emplace_back(probe_script);
    webviews->set_extra_scripts(scripts_);
    bridge = std::make_unique<ShellBridge>(system, *webviews, builder, context);
    webviews->set_page_message_handler(
        [this](const std::string& label, const std::string& source, std::optional<std::string> message) {
            // A post without a message is passed to the bridge as well, so that its own handling
            // of that case stays under test.
            if (!message || !is_probe_message(*message)) {
                bridge->message_route().handle(label, source, std::move(message));
                return;
            }
            const std::string& text = *message;
            // Waiting threads read the list under the same mutex, and the message is stored before
            // they are woken, so a woken waiter finds it.
            std::lock_guard lock(mutex_);
            messages_.push_back({label, source, text});
            arrived_.notify_all();
        });
    // Window happenings reach the pages, and close requests their veto, as in the shell.
    windows = std::make_unique<WindowHost>(system, context.default_window_icon, [this](const LoopEvent& event) {
        // `windows` is still null while the host is being constructed and already null while
        // reset() destroys it, so events raised in either phase are dropped here.
        if (windows && bridge)
            bridge->on_loop_event(event, *windows);
    });
    // The hosts refer to each other, so these links can be made only after both exist.
    windows->set_content(webviews.get());
    bridge->set_windows(windows.get());
}

EngineHarness::~EngineHarness() {
    // The web views (and with the last of them the engine) end before the window system.
    bridge->set_windows(nullptr);
    // Each object goes before the ones it points to: the window host uses the web view host as its
    // content, the bridge refers to the web view host, and that one holds a plain pointer to the
    // engine.
    windows.reset();
    bridge.reset();
    webviews.reset();
    engine.reset();
    // The overload with an error code does not throw on a file system error, which would end the
    // process if it left the destructor.
    std::error_code ignored;
    if (!data_home.empty())
        std::filesystem::remove_all(data_home, ignored);
}

void EngineHarness::add_initialization_script(std::string script) {
    scripts_.push_back(std::move(script));
    webviews->set_extra_scripts(scripts_);
}

void EngineHarness::run(const std::function<void()>& scenario) {
    // ASSERT returns from this function, so without an engine neither the loop nor the scenario
    // starts.
    ASSERT_TRUE(engine) << "no engine for this platform";
    std::thread driver;
    // The driver thread is started from the loop's own callback. A failed ASSERT in the scenario
    // only returns from the scenario's function, so quit() still follows and the loop ends.
    system.run([&] {
        driver = std::thread([&] {
            scenario();
            system.quit();
        });
    });
    // The thread uses `scenario` and other objects by reference, so it must finish before this
    // function returns.
    driver.join();
}

void EngineHarness::open_with_automation(const std::string& url, std::unique_ptr<EngineAutomation>& automation,
                                         std::string& page_id) {
    // open_window returns only after the creation has finished, so the variable covers that whole
    // step. It is unset before the first ASSERT, so a failed opening does not leave it set for
    // later windows.
    setenv("FENRA_WEBVIEW_AUTOMATION", "true", 1);
    const auto opened = open_window(main_settings(url));
    unsetenv("FENRA_WEBVIEW_AUTOMATION");
    ASSERT_EQ(opened, std::nullopt);
    ASSERT_TRUE(wait_loaded(url));
    automation = EngineAutomation::connect(data_folder());
    ASSERT_TRUE(automation);
    // The URL must match exactly as the browser reports it; if several pages match, the last one
    // wins.
    for (const auto& page : automation->targets()) {
        if (page.url == url)
            page_id = page.id;
    }
    ASSERT_FALSE(page_id.empty()) << "the web view's page is not among the engine's targets";
}

std::optional<std::string> EngineHarness::open_window(const WindowSettings& settings) {
    // The promise is shared because both callbacks are copyable function objects and a promise is
    // not copyable. The call blocks until the loop has run the task, so calling it on the loop's
    // thread would wait forever.
    auto outcome = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = outcome->get_future();
    system.post([this, settings, outcome] {
        windows->create_window(settings, [outcome](Result<const HostWindow*> created) {
            // An empty optional means success, so a failure is recognised even if its message is
            // an empty string.
            outcome->set_value(created ? std::nullopt : std::optional<std::string>(created.error().message));
        });
    });
    return future.get();
}

WindowSettings EngineHarness::main_settings(std::optional<std::string> url) const {
    // Works on a copy, so the context's configuration keeps its own URL. At least one window must
    // be configured, as front() on an empty list is undefined.
    WindowSettings settings = context.config.windows.front();
    if (url)
        settings.url = WindowUrl{WindowUrl::Kind::External, *url};
    return settings;
}

std::optional<PageMessage> EngineHarness::wait_message(const std::function<bool(const PageMessage&)>& accept,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<PageMessage> found;
    // The condition is tested before the first sleep, so a message already stored is found at
    // once. `accept` runs with the mutex held and must not call messages() or another wait.
    // Messages are not consumed: the oldest match is returned again by the next call.
    arrived_.wait_for(lock, timeout, [&] {
        for (const auto& message : messages_) {
            if (accept(message)) {
                found = message;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<PageMessage> EngineHarness::wait_loaded(const std::string& href, std::chrono::milliseconds timeout) {
    // Neither the label nor `top` is compared, so a frame at the same address counts too, and a
    // second load of one address is satisfied by the first load's message.
    return wait_message(
        [&](const PageMessage& message) {
            return json_at(message.text, "/probe") == "loaded" && json_at(message.text, "/href") == href;
        },
        timeout);
}

std::string EngineHarness::evaluate(const std::string& expression, const std::string& label) {
    const int id = next_evaluation_++;
    // The async wrapper turns a direct throw and a rejected promise into the same error answer. As
    // first evaluation, 1 + 1 posts {"probe":"eval","id":1,"value":2} and the result is 2.
    // Undefined is sent as null because JSON.stringify would drop the member. An expression that
    // does not parse posts nothing and ends as "timeout".
    const std::string script = "(async () => (" + expression + "))().then(" +
                               "value => window.ipc.postMessage(JSON.stringify({probe: 'eval', id: " +
                               std::to_string(id) + ", value: value === undefined ? null : value})), " +
                               "error => window.ipc.postMessage(JSON.stringify({probe: 'eval', id: " +
                               std::to_string(id) + ", error: String(error)})));";
    // This waits only until the script has been handed over; the answer arrives later as a page
    // message, told apart from earlier evaluations by its id.
    on_loop([&] { webviews->run_script(label, script); });
    auto answer = wait_message([&](const PageMessage& message) {
        return message.label == label && json_at(message.text, "/probe") == "eval" &&
               json_at(message.text, "/id") == std::to_string(id);
    });
    if (!answer)
        return "timeout";
    if (const std::string error = json_at(answer->text, "/error"); error != "<missing>")
        return "error: " + error;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::element value;
    // A function as value, for example, is left out by JSON.stringify, which gives "<missing>".
    // String results keep their quotes here, unlike those of json_at.
    if (parser.parse(answer->text).get(root) || root["value"].get(value))
        return "<missing>";
    return simdjson::to_string(value);
}

platform::EngineWebview* EngineHarness::engine_webview(const std::string& window_label) {
    const HostWindow* window = windows->find(window_label);
    if (window == nullptr)
        return nullptr;
    // The map has no lock of its own, which is why the lookup belongs on the loop.
    auto found = engine_webviews_.find(window->native);
    return found == engine_webviews_.end() ? nullptr : found->second;
}

std::vector<PageMessage> EngineHarness::messages() const {
    // Returns a snapshot, so the caller can go through it while new messages arrive.
    std::lock_guard lock(mutex_);
    return messages_;
}

std::optional<BrowserProcess> browser_process(const std::filesystem::path& data_folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // With the error code overload an unreadable /proc gives an empty loop, and so no process,
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the entries named by digits alone are processes; this also makes the later stoi
        // valid.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The launcher script on its way to becoming the browser (and its subshells) carries the same
        // command line: only the engine's own executable counts.
        std::error_code link_error;
        const std::string executable = fs::read_symlink(entry.path() / "exe", link_error).filename().string();
        if (link_error || (executable != "chromium" && executable != "chrome"))
            continue;
        // A copy that the browser has just forked on its way to a helper has the browser's command line
        // too, but the browser's parent is this process.
        std::ifstream stat(entry.path() / "stat");
        std::string stat_text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The process name stands in parentheses and may itself contain blanks or a closing one,
        // so the search starts from the end. For 412 (a) b) S 400 the rest is S 400: the state is
        // skipped and 400 is the parent. The skipped field is not counted, hence the comparison
        // with 1.
        const auto after_name = stat_text.rfind(')');
        int parent = 0;
        if (after_name == std::string::npos ||
            std::sscanf(stat_text.c_str() + after_name + 1, " %*c %d", &parent) != 1 || parent != getpid())
            continue;
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        if (!file)
            continue;
        BrowserProcess process{std::stoi(name), {}};
        // With a session bus the browser rewrites its command line as one blank-separated process title.
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The kernel ends each argument with a zero byte. Trailing ones must go first, or a
        // rewritten title that ends in zeros would look zero-separated. After that, a zero left
        // inside the text means separate arguments; otherwise blanks divide them.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        const char separator = text.find('\0') == std::string::npos ? ' ' : '\0';
        std::istringstream args(text);
        for (std::string arg; std::getline(args, arg, separator);)
            process.args.push_back(arg);
        bool ours = false;
        bool helper = false;
        for (const std::string& arg : process.args) {
            std::error_code same_error;
            if (arg.starts_with("--user-data-dir=") &&
                fs::equivalent(arg.substr(std::string_view("--user-data-dir=").size()), data_folder, same_error))
                ours = true;
            if (arg.starts_with("--type="))
                helper = true;
        }
        // Helper processes can carry the same data folder argument, but they also have a --type=
        // argument, which the main browser process lacks.
        if (ours && !helper)
            return process;
    }
    return std::nullopt;
}

std::filesystem::path EngineHarness::data_folder() const { return data_home / context.config.identifier; }

bool EngineHarness::wait_on_loop(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The condition is asked at least once, even with a zero timeout. Each round waits for the
        // loop to run the task, so a stalled loop can hold this call beyond the deadline.
        if (on_loop([&] { return condition(); }))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::unique_ptr<EngineAutomation> EngineAutomation::connect(const std::filesystem::path& data_folder,
                                                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The engine writes the file once its endpoint listens: the port, then the browser's endpoint path.
    int port = 0;
    std::string path;
    while (true) {
        std::ifstream file(data_folder / "DevToolsActivePort");
        std::string first;
        // The file may be missing or only partly written, so it is opened afresh each round until
        // both lines are there. atoi gives 0 for text that is no number, which the range test
        // rejects; the later cast to 16 bits then loses nothing.
        if (std::getline(file, first) && std::getline(file, path) && !path.empty()) {
            port = std::atoi(first.c_str());
            if (port > 0 && port <= 65535)
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(20ms);
    }
    const auto endpoint_port = static_cast<std::uint16_t>(port);
    auto socket = LoopbackWebSocket::connect(endpoint_port, path);
    if (!socket)
        return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<EngineAutomation>(new EngineAutomation(std::move(socket), endpoint_port));
}

std::string EngineAutomation::call(const std::string& method, const std::string& params, const std::string& session) {
    const int id = next_id_++;
    // `params` is inserted as it is and must be valid JSON. A first call of Target.getTargets
    // sends {"id":1,"method":"Target.getTargets","params":{}}.
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + json_string(method) +
                          ",\"params\":" + params;
    if (!session.empty())
        message += ",\"sessionId\":" + json_string(session);
    message += '}';
    if (!socket_->send_text(message))
        return "error: the endpoint closed";
    // One deadline covers the whole call, so a steady stream of events cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto text = socket_->receive_text(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!text)
            break;
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(*text).get(root))
            continue;
        std::int64_t answered = 0;
        if (!root["id"].get_int64().get(answered)) {
            // An answer with another id belongs to a command whose caller has stopped waiting, and
            // is dropped.
            if (answered != id)
                continue;
            simdjson::dom::element part;
            if (!root["error"].get(part))
                return "error: " + json_at(*text, "/error/message");
            if (!root["result"].get(part))
                return simdjson::to_string(part);
            return "{}";
        }
        // A message without an id is an event. Keeping it lets a later wait_event find what
        // happened during this call.
        keep_event(root);
    }
    return "error: no answer";
}

std::optional<EngineAutomation::Event> EngineAutomation::wait_event(const std::function<bool(const Event&)>& accept,
                                                                    std::chrono::milliseconds timeout,
                                                                    std::size_t since) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The position carries over between rounds, so `accept` sees each event once per call. Events
    // stay in the list; passing events().size() taken before an action skips the older ones.
    std::size_t seen = since;
    while (true) {
        for (; seen < events_.size(); ++seen) {
            if (accept(events_[seen]))
                return events_[seen];
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        auto text = socket_->receive_text(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        if (!text) {
            // No text can mean that the time ran out or that the connection ended. Only the second
            // ends the wait here; the first goes back to the deadline test above.
            if (socket_->closed())
                return std::nullopt;
            continue;
        }
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (!parser.parse(*text).get(root))
            keep_event(root);
    }
}

void EngineAutomation::keep_event(simdjson::dom::element message) {
    std::string_view method;
    if (message["method"].get_string().get(method))
        return; // an answer to a command that no one waits for any more
    Event event;
    event.method = method;
    simdjson::dom::element params;
    // Missing parameters become an empty object, so that json_at can be used on every event. All
    // parts are turned into strings of their own, as `message` refers to the caller's parser.
    event.params = message["params"].get(params) ? "{}" : simdjson::to_string(params);
    std::string_view session;
    if (!message["sessionId"].get_string().get(session))
        event.session = session;
    events_.push_back(std::move(event));
}

std::vector<EngineAutomation::Target> EngineAutomation::targets(std::string_view type) {
    const std::string result = call("Target.getTargets");
    std::vector<Target> found;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::array infos;
    // A failed call returns "error: ..." text, which is not JSON, so the list is then empty, just
    // as when there are no targets.
    if (parser.parse(result).get(root) || root["targetInfos"].get_array().get(infos))
        return found;
    for (simdjson::dom::element info : infos) {
        const auto text = [&](std::string_view key) {
            std::string_view value;
            // A member that is absent, such as openerId on a page nothing opened, becomes an empty
            // string.
            return info[key].get_string().get(value) ? std::string() : std::string(value);
        };
        Target target{text("targetId"), text("type"), text("url"), text("title"), text("openerId")};
        if (type.empty() || target.type == type)
            found.push_back(std::move(target));
    }
    return found;
}

std::string EngineAutomation::session_for(const std::string& target_id) {
    // One session per target is kept and reused, so repeated clicks do not attach again.
    if (auto it = sessions_.find(target_id); it != sessions_.end())
        return it->second;
    // With flatten, commands for the target travel on the same socket with a sessionId beside the
    // id, which is the form call() writes.
    const std::string attached =
        call("Target.attachToTarget", "{\"targetId\":" + json_string(target_id) + ",\"flatten\":true}");
    const std::string session = json_at(attached, "/sessionId");
    // A failed attach is not stored, so the next use tries again.
    if (session == "<missing>")
        return {};
    sessions_[target_id] = session;
    return session;
}

bool EngineAutomation::click(const std::string& target_id, double x, double y, int modifiers,
                             const std::string& button) {
    const std::string session = session_for(target_id);
    if (session.empty())
        return false;
    const std::string where = "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                              ",\"modifiers\":" + std::to_string(modifiers);
    // The browser needs the events in this order, and each call waits for its answer before the
    // next is sent. The move carries no button or click count.
    for (const std::string type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
        std::string params = "{\"type\":\"" + type + "\"," + where;
        if (type != "mouseMoved")
            params += ",\"button\":" + json_string(button) + ",\"clickCount\":1";
        params += '}';
        // Successful results are JSON objects and start with a brace, so the prefix marks a
        // refusal, a closed endpoint or a missing answer. The remaining events are then not sent.
        if (call("Input.dispatchMouseEvent", params, session).starts_with("error: "))
            return false;
    }
    return true;
}

} // namespace orv::testing
