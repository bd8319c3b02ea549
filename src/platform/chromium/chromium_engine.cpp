#include "platform/chromium/chromium_engine.h"

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

#include "platform/chromium/chromium_webview.h"
#include "platform/chromium/engine_discovery.h"
#include "platform/chromium/engine_environment.h"
#include "support/json_writer.h"
#include "support/random.h"

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

// How long the creation of a web view may wait for the engine in all: starting the browser, the page and,
// on the desktop, its window.
constexpr auto creation_timeout = std::chrono::seconds(30);
// A page we create is normally attached to us before the engine even answers; this long we wait for that
// before attaching to it ourselves.
constexpr auto attach_grace = std::chrono::seconds(5);
constexpr auto window_search_interval = std::chrono::milliseconds(20);
constexpr auto retitle_interval = std::chrono::milliseconds(250);
// How long a second start of the engine may take to hand a new application window to the running browser.
constexpr auto app_window_timeout = std::chrono::seconds(10);
// How long a browser whose pipe has closed gets to finish ending before its exit status is judged.
constexpr auto engine_end_grace = std::chrono::seconds(3);

std::string string_at(const std::string& json, std::string_view key) {
    dom::parser parser;
    dom::element root;
    std::string_view value;
    if (parser.parse(json).get(root) || root[key].get_string().get(value))
        return {};
    return std::string(value);
}

std::string unique_title() { return "orv-engine-window-" + random_hex(12); }

class ChromiumEngine final : public WebEngine {
  public:
    // The engine is looked up once, when it is made: in the environment of that moment, which the window
    // system and callers may change later.
    ChromiumEngine(WindowSystem& system, EngineMode mode, std::unique_ptr<WindowEmbedder> embedder,
                   std::unique_ptr<EarlyStart> early)
        : system_(system), mode_(mode), embedder_(std::move(embedder)), early_(std::move(early)),
          executable_(engine_executable()) {}

    bool installed() override { return executable_.has_value(); }
    std::optional<std::string> running_version() override { return running_version_; }
    Result<std::unique_ptr<EngineWebview>> create_webview(WindowId window, const EngineEnvironmentOptions& environment,
                                                          const ControllerOptions& controller,
                                                          const EngineSettings& settings,
                                                          WebviewHandlers handlers) override;

  private:
    Result<std::shared_ptr<Environment>> environment_for(const EngineEnvironmentOptions& options,
                                                         const EngineSettings& settings, Clock::time_point deadline);
    Result<ChromiumWebview::Target> open_page(Environment& environment, const EngineEnvironmentOptions& options,
                                              bool in_private, Clock::time_point deadline);
    std::optional<AttachedPage> open_app_window(Environment& environment, const EngineEnvironmentOptions& options,
                                                Clock::time_point deadline);
    Result<void> embed(ChromiumWebview& webview, Environment& environment, WindowId window,
                       Clock::time_point deadline);

    WindowSystem& system_;
    EngineMode mode_;
    std::unique_ptr<WindowEmbedder> embedder_;
    // The browser started before the engine, until the first browser is needed.
    std::unique_ptr<EarlyStart> early_;
    std::optional<std::string> executable_;
    std::optional<std::string> running_version_;
    std::map<std::string, std::weak_ptr<Environment>> environments_;
};

Result<std::shared_ptr<Environment>> ChromiumEngine::environment_for(const EngineEnvironmentOptions& options,
                                                                      const EngineSettings& settings,
                                                                      Clock::time_point deadline) {
    // One browser per user-data folder: a second browser on the same folder would hand its work to the
    // first one and quit.
    const std::string key = options.user_data_folder.value_or(std::string());
    if (auto it = environments_.find(key); it != environments_.end()) {
        if (auto environment = it->second.lock(); environment && !environment->closed())
            return environment;
    }
    const Environment::Options start = environment_options(*executable_, mode_, options, settings);
    // The first browser needed is the one started early when it was started for these options and still
    // runs. Otherwise that one is ended first: two browsers on one data folder cannot both run.
    std::optional<EngineProcess> running;
    if (auto early = std::move(early_)) {
        const bool root = geteuid() == 0;
        // The profile preferences written before it started count as much as its command line.
        if (early->running() && early->options().executable == start.executable &&
            early->options().general_autofill == start.general_autofill &&
            engine_arguments(early->options(), root) == engine_arguments(start, root))
            running = early->take_process();
    }
    auto environment = Environment::start(system_, start, deadline, std::move(running));
    if (!environment)
        return environment;
    running_version_ = (*environment)->version();
    environments_[key] = *environment;
    return environment;
}

std::optional<AttachedPage> ChromiumEngine::open_app_window(Environment& environment,
                                                            const EngineEnvironmentOptions& options,
                                                            Clock::time_point deadline) {
    // The DevTools protocol opens only tabbed browser windows, whose tab strip and address bar have no place
    // in ours. A second start of the engine on the same data folder hands its command line to the running
    // browser and quits; the browser then opens the application window asked for, whose page attaches to
    // us like every page. The page's URL carries a marker so that this page, and no other, is taken.
    const std::string marker = unique_title();
    std::vector<std::string> args{*executable_};
    if (options.user_data_folder)
        args.push_back("--user-data-dir=" + *options.user_data_folder);
    if (geteuid() == 0) {
        args.emplace_back("--no-sandbox");
        args.emplace_back("--test-type");
    }
    args.push_back("--app=data:text/html,<!--" + marker + "-->");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return std::nullopt;

    std::optional<AttachedPage> page;
    (void)environment.wait([&] { return (page = environment.take_page_with_url_part(marker)).has_value(); },
                           std::min(deadline, Clock::now() + app_window_timeout));
    // The second start ends as soon as it has handed over its command line; one that still runs has not
    // found the browser (and would become a browser of its own on our folder), so it is stopped.
    int status = 0;
    for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return page;
}

Result<ChromiumWebview::Target> ChromiumEngine::open_page(Environment& environment,
                                                          const EngineEnvironmentOptions& options, bool in_private,
                                                          Clock::time_point deadline) {
    ChromiumWebview::Target target;
    // The first page is the one the browser opened at start-up: on the desktop the page of its window,
    // which may attach a little later; headless the blank page it is started with, already attached when
    // the browser answered (taking it saves making a page, and its renderer, before the first navigation).
    if (!in_private && !environment.start_page_taken()) {
        std::optional<AttachedPage> page;
        if (environment.mode() == EngineMode::Headed) {
            auto waited =
                environment.wait([&] { return (page = environment.take_start_page()).has_value(); }, deadline);
            if (!waited)
                return fail("the engine's window did not open: " + waited.error().message);
        } else if (auto start = environment.take_start_page()) {
            // Only the blank page it was asked to start with: a page still on its way somewhere else could
            // arrive there after the web view's own first navigation.
            if (start->url == headless_start_url)
                page = std::move(start);
        }
        if (page) {
            target.target_id = page->target_id;
            target.session_id = page->session_id;
            target.waiting_for_debugger = page->waiting_for_debugger;
            target.start_page = true;
            return target;
        }
    }

    if (in_private) {
        auto context = environment.call("Target.createBrowserContext", "{}", "", deadline);
        if (!context)
            return std::unexpected(std::move(context.error()));
        target.browser_context_id = string_at(*context, "browserContextId");
    }
    // Pages attaching from here until this one is taken are kept for it (see set_creating_page).
    environment.set_creating_page(true);
    struct CreationEnd {
        Environment& environment;
        ~CreationEnd() { environment.set_creating_page(false); }
    } creation_end{environment};
    // Later desktop pages of the browser's own profile open as application windows; an in-private page
    // lives in a browser context that only the protocol can open a window for.
    if (environment.mode() == EngineMode::Headed && !in_private) {
        if (auto page = open_app_window(environment, options, deadline)) {
            target.target_id = page->target_id;
            target.session_id = page->session_id;
            target.waiting_for_debugger = page->waiting_for_debugger;
            return target;
        }
    }
    std::string params = R"({"url":"about:blank")";
    if (!target.browser_context_id.empty()) {
        params += ",\"browserContextId\":";
        append_json_string(params, target.browser_context_id);
    }
    if (environment.mode() == EngineMode::Headed)
        params += R"(,"newWindow":true)";
    params += '}';
    auto created = environment.call("Target.createTarget", std::move(params), "", deadline);
    if (!created)
        return std::unexpected(std::move(created.error()));
    target.target_id = string_at(*created, "targetId");

    std::optional<AttachedPage> page;
    const auto grace = std::min(deadline, Clock::now() + attach_grace);
    (void)environment.wait([&] { return (page = environment.take_page(target.target_id)).has_value(); }, grace);
    if (page) {
        target.session_id = page->session_id;
        target.waiting_for_debugger = page->waiting_for_debugger;
        return target;
    }
    std::string attach = "{\"targetId\":";
    append_json_string(attach, target.target_id);
    attach += R"(,"flatten":true})";
    auto attached = environment.call("Target.attachToTarget", std::move(attach), "", deadline);
    if (!attached)
        return std::unexpected(std::move(attached.error()));
    target.session_id = string_at(*attached, "sessionId");
    return target;
}

Result<void> ChromiumEngine::embed(ChromiumWebview& webview, Environment& environment, WindowId window,
                                   Clock::time_point deadline) {
    // The start window of a browser that has just started is its only window, known as soon as it exists
    // (usually by now); every other window is found on the desktop by a title that no other window has,
    // which takes a while to reach the window.
    const bool start_window = webview.target().start_page;
    const std::string title = unique_title();
    bool titled = false;
    auto look = [&]() -> std::optional<std::uint64_t> {
        if (start_window) {
            if (auto sole = embedder_->sole_held_window(environment.pid()))
                return sole;
        }
        return titled ? embedder_->find_window(title) : std::nullopt;
    };
    std::optional<std::uint64_t> found = look();
    if (!found) {
        auto given = webview.set_title(title, deadline);
        if (!given)
            return given;
        titled = true;
    }
    auto retitle_at = Clock::now() + retitle_interval;
    while (!found && !(found = look())) {
        if (Clock::now() >= deadline)
            return fail("the engine's window did not appear on the desktop");
        // The window's first document may still be replaced by the one it was opened with, which takes
        // the title along; the title is given again until the window shows it.
        if (Clock::now() >= retitle_at) {
            if (auto again = webview.set_title(title, deadline); !again)
                return again;
            retitle_at = Clock::now() + retitle_interval;
        }
        auto pumped = environment.pump_for(window_search_interval);
        if (!pumped)
            return pumped;
    }
    const PhysicalSize size = system_.inner_size(window).value_or(PhysicalSize{800, 600});
    auto embedded = embedder_->embed(*found, system_.container(window), size);
    if (!embedded)
        return std::unexpected(std::move(embedded.error()));
    webview.set_embedded_window(std::move(*embedded));
    return {};
}

Result<std::unique_ptr<EngineWebview>> ChromiumEngine::create_webview(WindowId window,
                                                                      const EngineEnvironmentOptions& environment,
                                                                      const ControllerOptions& controller,
                                                                      const EngineSettings& settings,
                                                                      WebviewHandlers handlers) {
    if (!system_.on_main_thread())
        return fail("web views are created on the main thread only");
    if (!executable_)
        return fail("no engine executable was found");
    if (mode_ == EngineMode::Headed && !embedder_)
        return fail("the desktop engine has no way to embed its windows");
    const auto deadline = Clock::now() + creation_timeout;

    auto shared = environment_for(environment, settings, deadline);
    if (!shared)
        return std::unexpected(std::move(shared.error()));
    // On the desktop the engine's window is a top-level window of its own until it is moved into ours, and
    // the user may close it: the browser then quits as after its last window. That is the user closing
    // the window being created, not a failure of the engine, and the window system is told so.
    auto failed = [&](Error error) {
        if ((*shared)->ended_by_user(engine_end_grace))
            system_.report_close_request(window);
        return std::unexpected(std::move(error));
    };
    auto target = open_page(**shared, environment, controller.in_private, deadline);
    if (!target)
        return failed(std::move(target.error()));
    auto webview = std::make_unique<ChromiumWebview>(system_, window, *shared, std::move(*target), settings, controller,
                                                     std::move(handlers), environment.cache_folder);
    webview->set_up();
    if (mode_ == EngineMode::Headed) {
        auto embedded = embed(*webview, **shared, window, deadline);
        if (!embedded)
            return failed(std::move(embedded.error()));
    }
    return webview;
}

} // namespace

std::optional<std::string> engine_executable() {
    return find_engine_executable(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::getenv("PATH"));
}

std::unique_ptr<WebEngine> make_chromium_engine(WindowSystem& system, EngineMode mode,
                                                std::unique_ptr<WindowEmbedder> embedder,
                                                std::unique_ptr<EarlyEngine> early) {
    std::unique_ptr<EarlyStart> started(dynamic_cast<EarlyStart*>(early.get()));
    if (started)
        (void)early.release();
    return std::make_unique<ChromiumEngine>(system, mode, std::move(embedder), std::move(started));
}

std::unique_ptr<EarlyEngine> start_chromium_early(EngineMode mode, const EngineEnvironmentOptions& environment,
                                                  const EngineSettings& settings,
                                                  std::unique_ptr<WindowEmbedder> embedder) {
    auto executable = engine_executable();
    if (!executable)
        return nullptr;
    return EarlyStart::start(environment_options(std::move(*executable), mode, environment, settings),
                             std::move(embedder));
}

} // namespace orv::platform::chromium
