#include "platform/chromium/chromium_engine.h"

#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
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

// What an in-private web view on the desktop fails with when the engine opens no window for it.
constexpr std::string_view in_private_unavailable =
    "in-private web views are not available on this desktop: the engine opened no private window";

std::string unique_title() { return "orv-engine-window-" + random_hex(12); }

// How long a second start of the engine is given to hand its command line over and end, looked at this
// often; one still running after that has become a browser of its own and is stopped.
constexpr auto second_start_checks = 50;
constexpr auto second_start_interval = std::chrono::milliseconds(20);

// Reaps a second start of the engine once it has ended, a look at a time on the main loop.
void reap_second_start(WindowSystem& system, pid_t child, int checks) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != 0)
        return;
    if (checks >= second_start_checks) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0); // a killed process is reaped at once
        return;
    }
    system.post_after(second_start_interval, [&system, child, checks] { reap_second_start(system, child, checks + 1); });
}

class ChromiumEngine;

// Environments whose last web view has gone, closing while the loop runs: the browser is asked to close
// and given its grace without a wait on the main thread. Those still closing when the engine ends are
// ended then, the usual way.
struct EnvironmentCloser {
    std::map<std::string, std::shared_ptr<Environment>> closing; // by user-data folder
    // Starts waiting for a folder whose browser is still closing (two browsers cannot share a folder).
    std::map<std::string, std::vector<std::function<void()>>> after_close;

    void close(std::string key, std::shared_ptr<Environment> environment) {
        if (!environment || closing.contains(key))
            return; // not expected (one browser per folder): it ends here
        Environment& ending = *environment;
        closing.emplace(key, std::move(environment));
        ending.close_later([this, key] {
            closing.erase(key);
            auto waiting = after_close.extract(key);
            if (!waiting.empty())
                for (auto& start : waiting.mapped())
                    start();
        });
    }
};

using EnvironmentReady = std::function<void(Result<std::shared_ptr<Environment>>)>;

class ChromiumEngine final : public WebEngine {
  public:
    // The engine is looked up once, when it is made: in the environment of that moment, which the window
    // system and callers may change later.
    ChromiumEngine(WindowSystem& system, EngineMode mode, std::unique_ptr<WindowEmbedder> embedder,
                   std::unique_ptr<EarlyStart> early)
        : system_(system), mode_(mode), embedder_(std::move(embedder)), early_(std::move(early)),
          executable_(engine_executable()) {}
    ~ChromiumEngine() override {
        *alive_ = false;
        // Browsers still starting or closing end here, waiting for them as the environment's end does.
        starting_.clear();
        closer_.reset();
    }

    bool installed() override { return executable_.has_value(); }
    std::optional<std::string> running_version() override { return running_version_; }
    std::unique_ptr<WebviewCreation> create_webview(WindowId window, const EngineEnvironmentOptions& environment,
                                                    const ControllerOptions& controller, const EngineSettings& settings,
                                                    WebviewHandlers handlers, WebviewCreated done) override;

    // The environment of the options' user-data folder, started when there is none; `ready` runs on the
    // main thread, never before this returns, and not when the engine goes first.
    void environment_for(const EngineEnvironmentOptions& options, const EngineSettings& settings,
                         Clock::time_point deadline, EnvironmentReady ready);

    WindowSystem& system() { return system_; }
    EngineMode mode() const { return mode_; }
    WindowEmbedder* embedder() { return embedder_.get(); }
    const std::optional<std::string>& executable() const { return executable_; }

  private:
    struct Starting {
        std::shared_ptr<Environment> environment;
        std::vector<EnvironmentReady> waiting;
    };
    void start_environment(const std::string& key, const EngineEnvironmentOptions& options,
                           const EngineSettings& settings, Clock::time_point deadline);
    void environment_started(const std::string& key, Result<void> ready);
    // An environment handed out to web views: when the last of them lets it go, it closes without a wait.
    std::shared_ptr<Environment> shared(const std::string& key, std::shared_ptr<Environment> environment);

    WindowSystem& system_;
    EngineMode mode_;
    std::unique_ptr<WindowEmbedder> embedder_;
    // The browser started before the engine, until the first browser is needed.
    std::unique_ptr<EarlyStart> early_;
    std::optional<std::string> executable_;
    std::optional<std::string> running_version_;
    std::map<std::string, std::weak_ptr<Environment>> environments_;
    std::map<std::string, Starting> starting_;
    std::shared_ptr<EnvironmentCloser> closer_ = std::make_shared<EnvironmentCloser>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void ChromiumEngine::environment_for(const EngineEnvironmentOptions& options, const EngineSettings& settings,
                                     Clock::time_point deadline, EnvironmentReady ready) {
    // One browser per user-data folder: a second browser on the same folder would hand its work to the
    // first one and quit.
    const std::string key = options.user_data_folder.value_or(std::string());
    if (auto it = environments_.find(key); it != environments_.end()) {
        if (auto environment = it->second.lock(); environment && !environment->closed()) {
            system_.post([ready = std::move(ready), environment] { ready(environment); });
            return;
        }
    }
    auto [it, first] = starting_.try_emplace(key);
    it->second.waiting.push_back(std::move(ready));
    if (!first)
        return; // already on its way, for another web view
    if (closer_->closing.contains(key)) {
        // The folder's last browser is still closing: this one starts once it has ended.
        std::weak_ptr<bool> alive = alive_;
        closer_->after_close[key].push_back([this, alive, key, options, settings, deadline] {
            if (!alive.expired())
                start_environment(key, options, settings, deadline);
        });
        return;
    }
    start_environment(key, options, settings, deadline);
}

void ChromiumEngine::start_environment(const std::string& key, const EngineEnvironmentOptions& options,
                                       const EngineSettings& settings, Clock::time_point deadline) {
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
    std::weak_ptr<bool> alive = alive_;
    auto environment = Environment::start(
        system_, start, deadline,
        [this, alive, key](Result<void> ready) {
            if (!alive.expired())
                environment_started(key, std::move(ready));
        },
        std::move(running));
    if (!environment) {
        // Told from a task of its own, like every outcome.
        system_.post([this, alive, key, error = environment.error()] {
            if (!alive.expired())
                environment_started(key, std::unexpected(error));
        });
        return;
    }
    starting_[key].environment = std::move(*environment);
}

void ChromiumEngine::environment_started(const std::string& key, Result<void> ready) {
    auto node = starting_.extract(key);
    if (node.empty())
        return;
    Starting& starting = node.mapped();
    if (ready && starting.environment) {
        running_version_ = starting.environment->version();
        auto environment = shared(key, std::move(starting.environment));
        environments_[key] = environment;
        for (auto& waiter : starting.waiting)
            waiter(environment);
        return;
    }
    // The environment that failed goes before anyone hears of it (its browser with it).
    starting.environment.reset();
    const Error error = ready ? Error{"the engine process ended"} : ready.error();
    for (auto& waiter : starting.waiting)
        waiter(std::unexpected(error));
}

std::shared_ptr<Environment> ChromiumEngine::shared(const std::string& key, std::shared_ptr<Environment> environment) {
    // The web views get a pointer of their own to the environment, which holds the one it was started
    // with: when the last web view lets go, the closer takes the environment over; once the engine has
    // gone, it ends there, the usual way.
    Environment* raw = environment.get();
    auto holder = std::make_shared<std::shared_ptr<Environment>>(std::move(environment));
    std::weak_ptr<EnvironmentCloser> closer = closer_;
    return std::shared_ptr<Environment>(raw, [holder, closer, key](Environment*) {
        std::shared_ptr<Environment> last = std::move(*holder);
        if (auto taking = closer.lock())
            taking->close(key, std::move(last));
    });
}

// One web view on its way, step by step on the main loop: the browser, the page (the browser's start page,
// an application window a second start of the engine opens, or a page of the protocol's), its set-up and,
// on the desktop, its window found and embedded. Every step starts from a task or a reply and ends by
// asking for the next; none waits. The creation is owned by its caller's handle: once that is dropped,
// every step still to come does nothing, and what was made so far is let go (the page closed, the page
// still to come closed as it arrives).
class Creation final : public std::enable_shared_from_this<Creation> {
  public:
    Creation(ChromiumEngine& engine, WindowId window, EngineEnvironmentOptions options, ControllerOptions controller,
             EngineSettings settings, WebviewHandlers handlers, WebviewCreated done)
        : engine_(engine), system_(engine.system()), window_(window), options_(std::move(options)),
          controller_(controller), settings_(std::move(settings)), handlers_(std::move(handlers)),
          done_(std::move(done)), deadline_(Clock::now() + creation_timeout) {}

    ~Creation() {
        // A web view made closes its page (and its own context) by its own end; without a browser nothing
        // was asked for.
        if (made_webview_ || !environment_)
            return;
        if (counted_)
            environment_->end_page_creation();
        if (!target_.target_id.empty())
            environment_->abandon_page(target_.target_id);
        if (!marker_.empty())
            environment_->abandon_page({}, marker_);
        if (target_.own_context && !target_.browser_context_id.empty() && !environment_->closed())
            environment_->send("Target.disposeBrowserContext",
                               "{\"browserContextId\":" + json_string(target_.browser_context_id) + "}");
    }

    void begin() {
        step([](Creation& self) {
            std::weak_ptr<Creation> weak = self.weak_from_this();
            self.engine_.environment_for(self.options_, self.settings_, self.deadline_,
                                         [weak](Result<std::shared_ptr<Environment>> environment) {
                                             auto self = weak.lock();
                                             if (!self)
                                                 return;
                                             if (!environment)
                                                 return self->fail(std::move(environment.error()));
                                             self->environment_ = std::move(*environment);
                                             self->open_page();
                                         });
        });
    }

  private:
    // Runs `work` from a task of its own, while the creation lives.
    void step(std::function<void(Creation&)> work, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        std::weak_ptr<Creation> weak = weak_from_this();
        auto task = [weak, work = std::move(work)] {
            if (auto self = weak.lock())
                work(*self);
        };
        if (delay.count() == 0)
            system_.post(std::move(task));
        else
            system_.post_after(delay, std::move(task));
    }

    // An environment's reply to this creation, while it lives.
    ReplyHandler reply(std::function<void(Creation&, const Reply&)> work) {
        std::weak_ptr<Creation> weak = weak_from_this();
        return [weak, work = std::move(work)](const Reply& answer) {
            if (auto self = weak.lock())
                work(*self, answer);
        };
    }

    std::function<void(Result<void>)> then(std::function<void(Creation&, Result<void>)> work) {
        std::weak_ptr<Creation> weak = weak_from_this();
        return [weak, work = std::move(work)](Result<void> outcome) {
            if (auto self = weak.lock())
                work(*self, std::move(outcome));
        };
    }

    bool in_private() const { return controller_.in_private; }
    bool headed() const { return engine_.mode() == EngineMode::Headed; }

    void open_page() {
        Environment& environment = *environment_;
        // The first page is the one the browser opened at start-up: on the desktop the page of its window,
        // which may attach a little later; headless the blank page it is started with, already attached when
        // the browser answered (taking it saves making a page, and its renderer, before the first navigation).
        if (!in_private() && !environment.start_page_taken()) {
            if (headed()) {
                std::weak_ptr<Creation> weak = weak_from_this();
                environment.when(
                    [weak, &environment] {
                        return weak.expired() || environment.start_page_taken() || environment.has_pages();
                    },
                    deadline_, then([](Creation& self, Result<void> waited) {
                        if (!waited)
                            return self.fail(Error{"the engine's window did not open: " + waited.error().message});
                        if (auto page = self.environment_->take_start_page())
                            return self.take(std::move(*page), true);
                        self.new_page(); // another web view took it meanwhile
                    }));
                return;
            }
            // Only the blank page it was asked to start with: a page still on its way somewhere else could
            // arrive there after the web view's own first navigation.
            if (auto start = environment.take_start_page(); start && start->url == headless_start_url)
                return take(std::move(*start), true);
        }
        new_page();
    }

    void new_page() {
        // Pages attaching from here until this one is taken are kept for it.
        environment_->begin_page_creation();
        counted_ = true;
        // Later desktop pages open as application windows, of the browser's own profile or, in private, of
        // its off-the-record one; headless in-private pages live in a browser context of their own.
        if (headed())
            return open_app_window();
        if (in_private()) {
            environment_->send("Target.createBrowserContext", "{}", "", reply([](Creation& self, const Reply& made) {
                                   if (!made)
                                       return self.fail(engine_error(made));
                                   std::string_view id;
                                   if ((*made)["browserContextId"].get_string().get(id) || id.empty())
                                       return self.fail(Error{"the engine made no browser context"});
                                   self.target_.browser_context_id = std::string(id);
                                   self.target_.own_context = true;
                                   self.create_target();
                               }));
            return;
        }
        create_target();
    }

    void open_app_window() {
        // The DevTools protocol opens only tabbed browser windows, whose tab strip and address bar have no
        // place in ours (and, for a browser context of its own, nothing the embedder can find). A second
        // start of the engine on the same data folder hands its command line to the running browser and
        // quits; the browser then opens the application window asked for, whose page attaches to us like
        // every page: in the browser's own profile, or with --incognito in its off-the-record profile, which
        // the in-private web views of the browser share and which the browser drops, with everything it
        // held, when its last window closes. The page's URL carries a marker so that this page, and no
        // other, is taken.
        marker_ = unique_title();
        std::vector<std::string> args{*engine_.executable()};
        if (options_.user_data_folder)
            args.push_back("--user-data-dir=" + *options_.user_data_folder);
        if (geteuid() == 0) {
            args.emplace_back("--no-sandbox");
            args.emplace_back("--test-type");
        }
        if (in_private())
            args.emplace_back("--incognito");
        args.push_back("--app=data:text/html,<!--" + marker_ + "-->");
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
        if (spawned != 0) {
            marker_.clear();
            if (in_private())
                return fail(Error{std::string(in_private_unavailable)});
            return create_target();
        }
        // The second start ends as soon as it has handed over its command line; one that still runs has not
        // found the browser (and would become a browser of its own on our folder), so it is stopped. It is
        // looked after on the loop, whatever becomes of this creation.
        reap_second_start(system_, child, 0);
        Environment& environment = *environment_;
        std::weak_ptr<Creation> weak = weak_from_this();
        environment.when(
            [weak, &environment] {
                auto self = weak.lock();
                return !self || environment.has_page_with_url_part(self->marker_);
            },
            std::min(deadline_, Clock::now() + app_window_timeout), then([](Creation& self, Result<void> waited) {
                auto page = waited ? self.environment_->take_page_with_url_part(self.marker_) : std::nullopt;
                if (page) {
                    self.marker_.clear();
                    return self.take(std::move(*page), false);
                }
                if (self.environment_->closed())
                    return self.fail(Error{"the engine process ended"});
                if (self.in_private())
                    return self.fail(Error{std::string(in_private_unavailable)});
                // Its page may still come: it is closed then.
                self.create_target();
            }));
    }

    void create_target() {
        std::string params = R"({"url":"about:blank")";
        if (!target_.browser_context_id.empty()) {
            params += ",\"browserContextId\":";
            append_json_string(params, target_.browser_context_id);
        }
        // Headless too, every page gets a browser window of its own: the window's state is the page's
        // visibility (a minimised window's documents are hidden), which must be the page's alone.
        params += R"(,"newWindow":true})";
        environment_->send("Target.createTarget", std::move(params), "", reply([](Creation& self, const Reply& created) {
                               if (!created)
                                   return self.fail(engine_error(created));
                               std::string_view id;
                               if ((*created)["targetId"].get_string().get(id) || id.empty())
                                   return self.fail(Error{"the engine made no page"});
                               self.target_.target_id = std::string(id);
                               self.await_attachment();
                           }));
    }

    // A page we create is normally attached to us before the engine even answers; else it is attached here.
    void await_attachment() {
        Environment& environment = *environment_;
        std::weak_ptr<Creation> weak = weak_from_this();
        environment.when(
            [weak, &environment] {
                auto self = weak.lock();
                return !self || environment.has_page(self->target_.target_id);
            },
            std::min(deadline_, Clock::now() + attach_grace), then([](Creation& self, Result<void>) {
                if (auto page = self.environment_->take_page(self.target_.target_id))
                    return self.take(std::move(*page), false);
                if (self.environment_->closed())
                    return self.fail(Error{"the engine process ended"});
                std::string attach = "{\"targetId\":";
                append_json_string(attach, self.target_.target_id);
                attach += R"(,"flatten":true})";
                self.environment_->send("Target.attachToTarget", std::move(attach), "",
                                        self.reply([](Creation& self, const Reply& attached) {
                                            if (!attached)
                                                return self.fail(engine_error(attached));
                                            std::string_view session;
                                            if ((*attached)["sessionId"].get_string().get(session))
                                                return self.fail(Error{"the engine attached no session to the page"});
                                            AttachedPage page;
                                            page.target_id = self.target_.target_id;
                                            page.session_id = std::string(session);
                                            page.browser_context_id = self.target_.browser_context_id;
                                            self.take(std::move(page), false);
                                        }));
            }));
    }

    // The page is ours: the web view is made on it and sends its set-up at once.
    void take(AttachedPage page, bool start_page) {
        if (counted_) {
            environment_->end_page_creation();
            counted_ = false;
        }
        // The application window asked for first may still come, after the protocol's page took its place.
        if (!marker_.empty())
            environment_->abandon_page({}, std::exchange(marker_, std::string()));
        target_.target_id = page.target_id;
        target_.session_id = page.session_id;
        target_.waiting_for_debugger = page.waiting_for_debugger;
        target_.start_page = start_page;
        // An in-private window of the desktop lives in the browser's off-the-record profile.
        if (target_.browser_context_id.empty() && in_private())
            target_.browser_context_id = page.browser_context_id;
        made_webview_ = true;
        webview_ = std::make_unique<ChromiumWebview>(system_, window_, environment_, target_, settings_, controller_,
                                                     std::move(handlers_), options_.cache_folder);
        webview_->set_up();
        if (!headed())
            return succeed();
        find_window();
    }

    // The start window of a browser that has just started is its only window, known as soon as it exists
    // (usually by now); every other window is found on the desktop by a title that no other window has,
    // which takes a while to reach the window.
    std::optional<std::uint64_t> look() {
        WindowEmbedder& embedder = *engine_.embedder();
        if (target_.start_page) {
            if (auto sole = embedder.sole_held_window(environment_->pid()))
                return sole;
        }
        return titled_ ? embedder.find_window(title_) : std::nullopt;
    }

    void find_window() {
        if (auto found = look())
            return embed(*found);
        title_ = unique_title();
        give_title();
        search_window(Clock::now() + retitle_interval);
    }

    void give_title() {
        webview_->set_title(title_, then([](Creation& self, Result<void> given) {
                                if (!given)
                                    return self.fail(std::move(given.error()));
                                self.titled_ = true;
                            }));
    }

    void search_window(Clock::time_point retitle_at) {
        step(
            [retitle_at](Creation& self) {
                if (self.finished_)
                    return;
                if (auto found = self.look())
                    return self.embed(*found);
                if (self.environment_->closed())
                    return self.fail(Error{"the engine process ended"});
                if (Clock::now() >= self.deadline_)
                    return self.fail(Error{"the engine's window did not appear on the desktop"});
                // The window's first document may still be replaced by the one it was opened with, which
                // takes the title along; the title is given again until the window shows it.
                Clock::time_point next = retitle_at;
                if (Clock::now() >= retitle_at) {
                    self.give_title();
                    next = Clock::now() + retitle_interval;
                }
                self.search_window(next);
            },
            window_search_interval);
    }

    void embed(std::uint64_t found) {
        const PhysicalSize size = system_.inner_size(window_).value_or(PhysicalSize{800, 600});
        std::weak_ptr<Creation> weak = weak_from_this();
        WindowSystem& system = system_;
        engine_.embedder()->embed(
            found, system_.container(window_), size,
            [&system](std::chrono::milliseconds delay, std::function<void()> task) {
                system.post_after(delay, std::move(task));
            },
            [weak](Result<std::unique_ptr<EmbeddedWindow>> embedded) {
                auto self = weak.lock();
                if (!self || self->finished_)
                    return;
                if (!embedded)
                    return self->fail(std::move(embedded.error()));
                self->webview_->set_embedded_window(std::move(*embedded));
                self->succeed();
            });
    }

    void succeed() {
        finished_ = true;
        auto done = std::move(done_);
        done(std::unique_ptr<EngineWebview>(std::move(webview_)));
    }

    void fail(Error error) {
        if (finished_)
            return;
        finished_ = true;
        // What was made goes before the failure is told.
        webview_.reset();
        if (!environment_) {
            done_(std::unexpected(std::move(error)));
            return;
        }
        // On the desktop the engine's window is a top-level window of its own until it is moved into ours,
        // and the user may close it: the browser then quits as after its last window. That is the user
        // closing the window being created, not a failure of the engine, and the window system is told so.
        environment_->ended_by_user(engine_end_grace, [weak = weak_from_this(), error](bool by_user) {
            auto self = weak.lock();
            if (!self)
                return;
            if (by_user)
                self->system_.report_close_request(self->window_);
            auto done = std::move(self->done_);
            done(std::unexpected(error));
        });
    }

    static Error engine_error(const Reply& reply) {
        return Error{reply.error().message == connection_closed_message ? std::string("the engine process ended")
                                                                         : reply.error().message};
    }

    ChromiumEngine& engine_;
    WindowSystem& system_;
    WindowId window_;
    EngineEnvironmentOptions options_;
    ControllerOptions controller_;
    EngineSettings settings_;
    WebviewHandlers handlers_;
    WebviewCreated done_;
    Clock::time_point deadline_;
    std::shared_ptr<Environment> environment_;
    ChromiumWebview::Target target_;
    bool counted_ = false;  // counted among the environment's page creations
    std::string marker_;    // the marker of the application window asked for, until its page is taken
    std::unique_ptr<ChromiumWebview> webview_;
    std::string title_;
    bool titled_ = false;
    bool finished_ = false;
    bool made_webview_ = false; // the page went to a web view, which owns it from then on
};

class CreationHandle final : public WebviewCreation {
  public:
    explicit CreationHandle(std::shared_ptr<Creation> creation) : creation_(std::move(creation)) {}

  private:
    std::shared_ptr<Creation> creation_;
};

std::unique_ptr<WebviewCreation> ChromiumEngine::create_webview(WindowId window,
                                                                const EngineEnvironmentOptions& environment,
                                                                const ControllerOptions& controller,
                                                                const EngineSettings& settings,
                                                                WebviewHandlers handlers, WebviewCreated done) {
    auto refuse = [&](std::string text) {
        system_.post([done = std::move(done), text = std::move(text)] { done(fail(text)); });
        return std::make_unique<CreationHandle>(nullptr);
    };
    if (!system_.on_main_thread())
        return refuse("web views are created on the main thread only");
    if (!executable_)
        return refuse("no engine executable was found");
    if (mode_ == EngineMode::Headed && !embedder_)
        return refuse("the desktop engine has no way to embed its windows");
    auto creation = std::make_shared<Creation>(*this, window, environment, controller, settings, std::move(handlers),
                                               std::move(done));
    creation->begin();
    return std::make_unique<CreationHandle>(std::move(creation));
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
