#include "platform/chromium/engine_environment.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>

#include "platform/chromium/engine_discovery.h"
#include "platform/chromium/engine_profile.h"
#include "platform/desktop_identity.h"
#include "support/json_writer.h"

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

std::string version_text(const std::array<int, 4>& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}

std::chrono::milliseconds time_left(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

} // namespace

std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false; // a pair of empty quotes makes an (empty) word too
    char quote = 0;
    for (const char c : text) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word)
                words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    // A quote left open runs to the end of the text.
    if (in_word)
        words.push_back(std::move(word));
    return words;
}

std::vector<std::string> engine_arguments(const Environment::Options& options, bool running_as_root) {
    const EngineEnvironmentOptions& environment = options.environment;
    // The pipe speaks CBOR: binary fields (request and answer bodies) then travel as bytes, not base64.
    std::vector<std::string> args = {"--remote-debugging-pipe=cbor"};
    if (environment.user_data_folder)
        args.push_back("--user-data-dir=" + *environment.user_data_folder);
    for (const char* fixed : {"--no-first-run", "--no-default-browser-check", "--disable-sync",
                              "--disable-component-update"})
        args.emplace_back(fixed);
    if (!environment.language.empty())
        args.push_back("--lang=" + environment.language);
    // The configured arguments go to the engine as they are, split as a shell splits a command line.
    for (auto& arg : split_command_line(environment.browser_arguments))
        args.push_back(std::move(arg));
    if (options.mode == EngineMode::Headless) {
        args.emplace_back("--headless");
    } else {
        // One application window (no tabs, no toolbar) holding an empty document; this engine opens a
        // tabbed window instead when the application page is about:blank, so the page is an empty data URL.
        args.emplace_back("--app=data:text/html,");
        args.emplace_back("--ozone-platform=x11");
    }
    // As root the engine's sandbox cannot start; --test-type hides the warning bar that says so.
    if (running_as_root) {
        args.emplace_back("--no-sandbox");
        args.emplace_back("--test-type");
    }
    if (!environment.allow_extensions)
        args.emplace_back("--disable-extensions");
    // External automation attaches through a DevTools endpoint on loopback only; the engine writes the port
    // it chose to DevToolsActivePort in the data folder.
    if (environment.open_to_automation) {
        args.emplace_back("--remote-debugging-port=0");
        args.emplace_back("--remote-debugging-address=127.0.0.1");
    }
    // The engine reads only the last --disable-features it is given: the features it must go without are
    // added to a last one that repeats every feature the configured arguments turn off (their switches stay
    // where they were).
    std::string disabled;
    for (const std::string& arg : args) {
        constexpr std::string_view prefix = "--disable-features=";
        if (arg.starts_with(prefix) && arg.size() > prefix.size())
            disabled.append(arg, prefix.size()).push_back(',');
    }
    args.push_back("--disable-features=" + disabled + std::string(engine_disabled_features));
    args.insert(args.end(), options.setting_switches.begin(), options.setting_switches.end());
    // Headless, the browser starts with one page: a blank one, rather than its new-tab page, which would
    // load for nothing (and, on a busy machine, could still be on its way when the web view takes the page).
    if (options.mode == EngineMode::Headless)
        args.emplace_back(headless_start_url);
    return args;
}

void prepare_engine_profile(const Environment::Options& options) {
    if (!options.environment.user_data_folder || options.environment.user_data_folder->empty())
        return;
    (void)write_profile_preferences(*options.environment.user_data_folder,
                                    ProfilePreferences{.general_autofill = options.general_autofill});
}

std::string engine_pulse_properties(const char* inherited) {
    // The property list's text form: key=value pairs between blanks, a value with blanks in quotes (the
    // names here hold no quotes).
    std::string properties = std::string("application.name=\"") + app_display_name + "\" application.id=" +
                             app_desktop_id + " application.icon_name=" + app_desktop_id + " media.role=music";
    if (inherited != nullptr && *inherited != '\0')
        (properties += ' ') += inherited;
    return properties;
}

EngineCommand engine_command(const Environment::Options& options, bool running_as_root,
                             const char* inherited_pulse_properties) {
    std::vector<std::string> args = engine_arguments(options, running_as_root);
    if (options.executable.find('=') != std::string::npos)
        return {options.executable, std::move(args)};
    std::vector<std::string> command = {"PULSE_PROP_OVERRIDE=" + engine_pulse_properties(inherited_pulse_properties),
                                        options.executable};
    command.insert(command.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    return {std::string(env_program), std::move(command)};
}

namespace {

// How long a browser asked to close is given to answer and to end by itself.
constexpr auto close_grace = std::chrono::milliseconds(2000);

// Starts the browser for these options, its profile's preferences written first (the browser reads them
// as it starts). env(1) replaces itself with the engine, so the process started is the engine's browser
// process, with the same id.
Result<EngineProcess> start_browser(const Environment::Options& options) {
    prepare_engine_profile(options);
    const EngineCommand command = engine_command(options, geteuid() == 0, std::getenv("PULSE_PROP_OVERRIDE"));
    return EngineProcess::start(command.program, command.args);
}

} // namespace

Environment::Environment(WindowSystem& system, EngineMode mode, EngineProcess process)
    : system_(system), mode_(mode), process_(std::move(process)) {}

Environment::~Environment() {
    *alive_ = false;
    direct_route_.reset();
    // The browser is asked to close as its user would close it: it then ends its helpers and removes what
    // it keeps for the run (the profile's Singleton* links, its socket folder in the temporary folder),
    // which a browser ended by a signal leaves behind. One that does not end by itself within the grace
    // is ended below. A browser asked already (close_later) has had its grace.
    if (connection_ && !connection_->closed() && !close_given_up_) {
        (void)call("Browser.close", "{}", "", Clock::now() + close_grace);
        (void)process_.wait_for_exit(close_grace);
    }
    stop_watching();
    // Closing the pipe first lets the engine see its end of the conversation before it is asked to quit.
    connection_.reset();
    if (close_given_up_)
        process_.terminate(std::chrono::milliseconds(0));
    else
        process_.terminate();
}

Environment::Options environment_options(std::string executable, EngineMode mode,
                                         const EngineEnvironmentOptions& environment, const EngineSettings& settings) {
    Environment::Options options;
    options.executable = std::move(executable);
    options.mode = mode;
    options.environment = environment;
    options.general_autofill = settings.general_autofill;
    if (!settings.pinch_zoom)
        options.setting_switches.emplace_back("--disable-pinch");
    if (!settings.swipe_navigation)
        options.setting_switches.emplace_back("--overscroll-history-navigation=0");
    return options;
}

std::unique_ptr<EarlyStart> EarlyStart::start(Environment::Options options, std::unique_ptr<WindowEmbedder> embedder) {
    auto process = start_browser(options);
    if (!process)
        return nullptr;
    return std::unique_ptr<EarlyStart>(new EarlyStart(std::move(options), std::move(*process), std::move(embedder)));
}

Result<std::shared_ptr<Environment>> Environment::start(WindowSystem& system, const Options& options,
                                                        Clock::time_point deadline,
                                                        std::function<void(Result<void>)> ready,
                                                        std::optional<EngineProcess> running) {
    if (!running) {
        auto process = start_browser(options);
        if (!process)
            return fail("could not start the engine " + options.executable + ": " + process.error().message);
        running.emplace(std::move(*process));
    }
    std::shared_ptr<Environment> environment(new Environment(system, options.mode, std::move(*running)));
    Environment* self = environment.get();
    self->connection_ = std::make_unique<DevToolsConnection>(self->process_.read_fd(), self->process_.write_fd(),
                                                             DevToolsConnection::Format::Cbor);
    self->connection_->set_event_handler(
        [self](std::string_view method, dom::element params, std::string_view session_id) {
            self->on_event(method, params, session_id);
        });
    self->connection_->set_closed_handler([self] { self->on_closed(); });

    // The pipe is read by the main loop from the start: the browser's answers below come in as every later
    // message does, and the loop goes on meanwhile.
    std::weak_ptr<bool> alive = self->alive_;
    self->read_watch_ = system.watch_fd(self->connection_->read_fd(), WindowSystem::FdInterest::Read,
                                        [self, alive](WindowSystem::FdReady) {
                                            if (alive.expired())
                                                return;
                                            const std::shared_ptr<bool> guard = self->alive_;
                                            self->connection_->on_readable();
                                            if (*guard)
                                                self->sync_write_watch();
                                        });
    if (self->read_watch_ == 0)
        return fail("the window system cannot watch the engine's pipe");

    // The version is asked for and every page attached in one go, which saves a round trip to a browser
    // still busy starting: it answers in order, and a version too old ends the environment, and with it
    // the browser, before any page is used.
    //
    // Every page is attached to us, paused when it is new: the pages we create get their scripts before
    // anything runs in them, and windows that pages open are closed before they load. Shared workers are
    // attached here too, paused (service and dedicated workers come with the pages that start them).
    //
    // The developer tools never open in a web view. The engine has no switch for that (its profile
    // preference for it also shuts this connection out of the pages), so the engine prelude cancels their
    // shortcut keys, and a DevTools window opened any other way (the context menu's "Inspect") is closed
    // as soon as the engine reports its front-end, which it does as a target of its own.
    struct Answers {
        std::size_t pending = 0;
        std::optional<std::string> product;
        std::optional<std::string> error;
        bool told = false;
        std::function<void(Result<void>)> ready;
    };
    auto answers = std::make_shared<Answers>();
    answers->ready = std::move(ready);
    const std::string required_version = options.environment.target_compatible_version;
    // Tells the outcome once, when the last answer is in (or the deadline has passed).
    auto tell = [self, alive, answers, required_version](std::optional<std::string> timed_out) {
        if (alive.expired() || answers->told)
            return;
        answers->told = true;
        auto ready = std::move(answers->ready);
        if (timed_out) {
            ready(fail(*timed_out));
            return;
        }
        // An engine too old is said to be so even when it also refused one of the other requests.
        const auto version = answers->product ? parse_engine_version(*answers->product) : std::nullopt;
        if (const auto required = parse_engine_version(required_version);
            version && required && !version_at_least(*version, *required)) {
            ready(fail("the installed engine " + version_text(*version) + " is older than the required " +
                       required_version));
            return;
        }
        if (answers->error) {
            ready(fail(*answers->error));
            return;
        }
        if (!answers->product || answers->product->empty()) {
            ready(fail("the engine did not tell its version"));
            return;
        }
        if (!version) {
            ready(fail("the engine reported an unknown version: " + *answers->product));
            return;
        }
        self->version_ = version_text(*version);
        self->started_ = true;
        self->last_tick_ = Clock::now();
        self->system_.post_after(watchdog_interval, [self, alive] {
            if (!alive.expired())
                self->watchdog_tick();
        });
        ready({});
    };
    auto ask = [&](std::string_view method, std::string params, bool version) {
        ++answers->pending;
        self->send(method, std::move(params), "", [self, alive, answers, version, tell](const Reply& reply) {
            --answers->pending;
            std::string_view product;
            if (!reply) {
                if (!answers->error)
                    answers->error = reply.error().message == connection_closed_message ? "the engine process ended"
                                                                                         : reply.error().message;
            } else if (version) {
                answers->product = reply->get_object()["product"].get_string().get(product)
                                       ? std::string()
                                       : std::string(product);
            }
            if (answers->pending == 0 && !alive.expired())
                // Told from a task of its own: the one told may drop the environment, which must not
                // happen inside the connection's own dispatch.
                self->system_.post([tell] { tell(std::nullopt); });
        });
    };
    ask("Browser.getVersion", "{}", true);
    ask("Target.setAutoAttach",
        R"({"autoAttach":true,"waitForDebuggerOnStart":true,"flatten":true,)"
        R"("filter":[{"type":"page","exclude":false},{"type":"shared_worker","exclude":false}]})",
        false);
    if (options.mode == EngineMode::Headed)
        ask("Target.setDiscoverTargets", R"({"discover":true,"filter":[{"type":"other","exclude":false}]})", false);
    system.post_after(time_left(deadline), [tell] { tell(std::string("the engine did not get ready in time")); });
    return environment;
}

void Environment::ended_by_user(std::chrono::milliseconds grace, std::function<void(bool)> then) {
    const auto deadline = Clock::now() + grace;
    auto look = std::make_shared<std::function<void()>>();
    std::weak_ptr<bool> alive = alive_;
    *look = [this, alive, deadline, then = std::move(then), weak_look = std::weak_ptr(look)]() {
        if (alive.expired())
            return;
        const bool ended = closed() && !process_.running();
        if (!ended && Clock::now() < deadline) {
            if (auto again = weak_look.lock())
                system_.post_after(std::chrono::milliseconds(50), [again] { (*again)(); });
            return;
        }
        then(ended && process_.try_reap() == 0);
    };
    // The look holds itself while it goes on, and lets go once it has told.
    system_.post([look] { (*look)(); });
}

void Environment::when(std::function<bool()> done, Clock::time_point deadline,
                       std::function<void(Result<void>)> then) {
    const std::uint64_t id = ++next_waiter_;
    waiters_.push_back(Waiter{id, std::move(done), std::move(then)});
    std::weak_ptr<bool> alive = alive_;
    // Asked now, from a task of its own, so that `then` never runs before this returns.
    system_.post([this, alive] {
        if (!alive.expired())
            check_waiters();
    });
    system_.post_after(time_left(deadline), [this, alive, id] {
        if (alive.expired())
            return;
        auto it = std::ranges::find(waiters_, id, &Waiter::id);
        if (it == waiters_.end())
            return;
        auto then = std::move(it->then);
        waiters_.erase(it);
        then(fail(closed() ? "the engine process ended" : "the engine did not get ready in time"));
    });
}

void Environment::check_waiters() {
    // The ones whose condition holds (or whose engine has gone) are told from tasks of their own: they may
    // drop the environment or start other waits, neither of which may happen inside the engine's dispatch.
    const bool gone = closed();
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (!gone && !it->done()) {
            ++it;
            continue;
        }
        std::weak_ptr<bool> alive = alive_;
        system_.post([alive, gone, then = std::move(it->then)] {
            if (alive.expired())
                return;
            then(gone ? Result<void>(fail("the engine process ended")) : Result<void>());
        });
        it = waiters_.erase(it);
    }
}

void Environment::after(std::chrono::milliseconds delay, std::function<void()> task) {
    system_.post_after(delay, [alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
        if (!alive.expired())
            task();
    });
}

void Environment::close_later(std::function<void()> closed) {
    if (connection_->closed() || close_asked_) {
        system_.post(std::move(closed));
        return;
    }
    close_asked_ = true;
    send("Browser.close");
    const auto deadline = Clock::now() + 2 * close_grace;
    auto look = std::make_shared<std::function<void()>>();
    *look = [this, deadline, closed = std::move(closed), weak_look = std::weak_ptr(look)]() {
        // The environment lives as long as `closed` holds it, which this look does.
        if (process_.running() && Clock::now() < deadline) {
            if (auto again = weak_look.lock())
                system_.post_after(std::chrono::milliseconds(50), [again] { (*again)(); });
            return;
        }
        // A browser still running has had its grace: its end is not waited for again.
        close_given_up_ = process_.running();
        system_.post(closed);
    };
    system_.post([look] { (*look)(); });
}

void Environment::abandon_page(std::string target_id, std::string url_marker) {
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        if ((!target_id.empty() && it->target_id == target_id) ||
            (!url_marker.empty() && it->url.find(url_marker) != std::string::npos)) {
            const std::string id = it->target_id;
            pages_.erase(it);
            close_page(id);
            return;
        }
    }
    if (!target_id.empty())
        abandoned_targets_.insert(std::move(target_id));
    if (!url_marker.empty())
        abandoned_markers_.push_back(std::move(url_marker));
}

void Environment::close_page(const std::string& target_id) {
    std::string params = "{\"targetId\":";
    append_json_string(params, target_id);
    params += '}';
    send("Target.closeTarget", std::move(params));
}

void Environment::watchdog_tick() {
    if (connection_->closed())
        return;
    const auto now = Clock::now();
    // A tick far later than asked means this process was held up (a long task on the main thread, a
    // suspended machine): the browser's answer may be waiting unread, so the question is asked anew
    // instead of judged.
    const bool held_up = now - last_tick_ > watchdog_interval * 3;
    last_tick_ = now;
    if (probe_sent_ && !held_up) {
        if (now - *probe_sent_ >= hang_limit) {
            // Read what has come before judging: the answer may be in the pipe.
            (void)pump_for(std::chrono::milliseconds(0));
            if (probe_sent_ && !connection_->closed()) {
                process_.kill_now();
                return; // the pipe's end reports the engine gone
            }
        }
    } else {
        probe_sent_ = now;
        std::weak_ptr<bool> alive = alive_;
        send("Browser.getVersion", "{}", "", [this, alive](const Reply&) {
            if (!alive.expired())
                probe_sent_.reset();
        });
    }
    if (connection_->closed())
        return;
    std::weak_ptr<bool> alive = alive_;
    system_.post_after(watchdog_interval, [this, alive] {
        if (!alive.expired())
            watchdog_tick();
    });
}

void Environment::send(std::string_view method, std::string params_json, std::string session_id,
                       ReplyHandler on_reply) {
    const std::shared_ptr<bool> guard = alive_;
    connection_->send(method, std::move(params_json), std::move(session_id), std::move(on_reply));
    if (*guard)
        sync_write_watch();
}

Result<std::string> Environment::call(std::string_view method, std::string params_json, std::string session_id,
                                      Clock::time_point deadline) {
    auto result = call_blocking(*connection_, method, std::move(params_json), std::move(session_id),
                                time_left(deadline));
    sync_write_watch();
    if (!result && result.error().message == connection_closed_message)
        return fail("the engine process ended");
    return result;
}

Result<void> Environment::pump_for(std::chrono::milliseconds slice) {
    (void)pump_until(*connection_, [] { return false; }, slice);
    sync_write_watch();
    if (connection_->closed())
        return fail("the engine process ended");
    return {};
}

void Environment::route(const std::string& session_id, SessionOwner* owner) { routes_[session_id] = owner; }

void Environment::unroute(const std::string& session_id) { routes_.erase(session_id); }

std::optional<AttachedPage> Environment::take_page(std::string_view target_id) {
    auto it = std::find_if(pages_.begin(), pages_.end(),
                           [&](const AttachedPage& page) { return page.target_id == target_id; });
    if (it == pages_.end())
        return std::nullopt;
    AttachedPage page = std::move(*it);
    pages_.erase(it);
    return page;
}

std::optional<AttachedPage> Environment::take_page_with_url_part(std::string_view marker) {
    auto it = std::find_if(pages_.begin(), pages_.end(),
                           [&](const AttachedPage& page) { return page.url.find(marker) != std::string::npos; });
    if (it == pages_.end())
        return std::nullopt;
    AttachedPage page = std::move(*it);
    pages_.erase(it);
    return page;
}

std::optional<AttachedPage> Environment::take_start_page() {
    if (start_page_taken_ || pages_.empty())
        return std::nullopt;
    start_page_taken_ = true;
    AttachedPage page = std::move(pages_.front());
    pages_.erase(pages_.begin());
    return page;
}

void Environment::on_event(std::string_view method, dom::element params, std::string_view session_id) {
    if (!session_id.empty()) {
        if (auto it = routes_.find(session_id); it != routes_.end())
            it->second->on_session_event(method, params, session_id);
        return;
    }
    const std::shared_ptr<bool> guard = alive_;
    on_browser_event(method, params);
    if (*guard && !waiters_.empty())
        check_waiters();
}

void Environment::on_browser_event(std::string_view method, dom::element params) {
    if (method == "Target.attachedToTarget") {
        on_page_attached(params);
    } else if (method == "Target.targetCreated") {
        close_developer_tools(params);
    } else if (method == "Target.detachedFromTarget") {
        const std::string_view detached = string_member(params, "sessionId");
        std::erase_if(pages_, [&](const AttachedPage& page) { return page.session_id == detached; });
        if (auto it = routes_.find(detached); it != routes_.end()) {
            SessionOwner* owner = it->second;
            routes_.erase(it);
            owner->on_detached(detached);
        }
    }
}

void Environment::on_page_attached(dom::element params) {
    dom::element info;
    if (params["targetInfo"].get(info))
        return;
    if (string_member(info, "type") == "shared_worker") {
        on_shared_worker_attached(std::string(string_member(params, "sessionId")), info);
        return;
    }
    AttachedPage page;
    page.session_id = string_member(params, "sessionId");
    page.target_id = string_member(info, "targetId");
    page.url = string_member(info, "url");
    page.browser_context_id = string_member(info, "browserContextId");
    bool waiting = false;
    if (!params["waitingForDebugger"].get_bool().get(waiting))
        page.waiting_for_debugger = waiting;
    if (page.session_id.empty() || page.target_id.empty())
        return;
    // The pages present when the browser starts, the desktop engine's start page and the pages web views
    // ask for are kept; every other page is a window the engine opened for one of our pages.
    const bool asked_for =
        !started_ || creating_pages_ > 0 || (mode_ == EngineMode::Headed && !start_page_taken_);
    // A page asked for by a web view creation that has been given up since.
    bool abandoned = abandoned_targets_.erase(page.target_id) != 0;
    if (auto marker = std::ranges::find_if(abandoned_markers_,
                                           [&](const std::string& m) { return page.url.find(m) != std::string::npos; });
        marker != abandoned_markers_.end()) {
        abandoned_markers_.erase(marker);
        abandoned = true;
    }
    if (!string_member(info, "openerId").empty() || !asked_for || abandoned) {
        // A window that one of our pages opened (script, a link or form aimed at a new window, or a link
        // the user opened in a new tab or window where the page's scripts could not stop it). The opener
        // may wait until the new page runs, so it is let go, but with every request held back so that
        // nothing more loads, and closed at once.
        send("Fetch.enable", R"({"patterns":[{"urlPattern":"*"}]})", page.session_id);
        send("Runtime.runIfWaitingForDebugger", "{}", page.session_id);
        std::string close_params = "{\"targetId\":";
        append_json_string(close_params, page.target_id);
        close_params += '}';
        send("Target.closeTarget", std::move(close_params));
        return;
    }
    pages_.push_back(std::move(page));
}

void Environment::on_shared_worker_attached(const std::string& session_id, dom::element info) {
    if (session_id.empty())
        return;
    const std::string_view url = string_member(info, "url");
    const std::string_view context = string_member(info, "browserContextId");
    // Its requests to the local schemes must be answered by the web view whose page started it, never
    // reach the network. The engine does not say which page that was: a web view with a document of the
    // worker's origin takes it, else any web view of the same browser.
    std::vector<SessionOwner*> owners;
    for (const auto& [routed, owner] : routes_) {
        if (std::ranges::find(owners, owner) == owners.end())
            owners.push_back(owner);
    }
    for (const bool any_page : {false, true}) {
        for (SessionOwner* owner : owners) {
            if (owner->adopt_shared_worker(session_id, url, context, any_page))
                return;
        }
    }
    // No web view to answer for it: every request of the worker is held back, so that nothing it asks
    // for reaches the network.
    send("Fetch.enable", R"({"patterns":[{"urlPattern":"*"}]})", session_id);
    send("Runtime.runIfWaitingForDebugger", "{}", session_id);
}

void Environment::close_developer_tools(dom::element params) {
    dom::element info;
    if (params["targetInfo"].get(info) || !string_member(info, "url").starts_with("devtools://"))
        return;
    std::string close_params = "{\"targetId\":";
    append_json_string(close_params, string_member(info, "targetId"));
    close_params += '}';
    send("Target.closeTarget", std::move(close_params));
}

DirectRoute* Environment::direct_route() {
    if (!direct_route_ && !direct_route_failed_ && !closed()) {
        auto opened = DirectRoute::open(system_, process_.pid());
        if (opened)
            direct_route_ = std::move(*opened);
        else
            direct_route_failed_ = true;
    }
    return closed() ? nullptr : direct_route_.get();
}

void Environment::on_closed() {
    stop_watching();
    // No process of this browser is left to call by the route.
    if (direct_route_)
        direct_route_->close();
    std::set<SessionOwner*> owners;
    for (const auto& [session, owner] : routes_)
        owners.insert(owner);
    routes_.clear();
    const std::shared_ptr<bool> guard = alive_;
    for (SessionOwner* owner : owners) {
        owner->on_engine_gone();
        if (!*guard)
            return;
    }
    check_waiters();
}

void Environment::sync_write_watch() {
    if (!connection_)
        return;
    const bool wanted = connection_->wants_write();
    if (wanted && write_watch_ == 0) {
        std::weak_ptr<bool> alive = alive_;
        write_watch_ = system_.watch_fd(connection_->write_fd(), WindowSystem::FdInterest::ReadWrite,
                                        [this, alive](WindowSystem::FdReady) {
                                            if (alive.expired())
                                                return;
                                            const std::shared_ptr<bool> guard = alive_;
                                            connection_->on_writable();
                                            if (*guard)
                                                sync_write_watch();
                                        });
    } else if (!wanted && write_watch_ != 0) {
        system_.unwatch_fd(write_watch_);
        write_watch_ = 0;
    }
}

void Environment::stop_watching() {
    if (read_watch_ != 0)
        system_.unwatch_fd(read_watch_);
    if (write_watch_ != 0)
        system_.unwatch_fd(write_watch_);
    read_watch_ = write_watch_ = 0;
}

} // namespace orv::platform::chromium
