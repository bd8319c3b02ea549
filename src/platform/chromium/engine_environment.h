#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/chromium/chromium_engine.h"
#include "platform/chromium/devtools_connection.h"
#include "platform/chromium/direct_route.h"
#include "platform/chromium/engine_process.h"
#include "platform/window_system.h"

namespace orv::platform::chromium {

using Clock = std::chrono::steady_clock;

// The page a headless browser is started with.
inline constexpr std::string_view headless_start_url = "about:blank";

// What a web view hears of the sessions it owns.
class SessionOwner {
  public:
    virtual ~SessionOwner() = default;
    // An event of one of the owner's sessions.
    virtual void on_session_event(std::string_view method, simdjson::dom::element params,
                                  std::string_view session_id) = 0;
    // One of the owner's browser-level sessions ended: its page closed, or a shared worker it adopted ended.
    virtual void on_detached(std::string_view session_id) = 0;
    // A shared worker (its browser-level session, its script URL and its browser context) that one of the
    // pages may have started. An owner that has a document of the worker's origin, or any owner when
    // `any_page` is set, takes it: routes the session to itself and lets the worker run. True when taken.
    virtual bool adopt_shared_worker(const std::string& session_id, std::string_view url,
                                     std::string_view browser_context_id, bool any_page) = 0;
    // The browser process went away.
    virtual void on_engine_gone() = 0;
};

// A page target that the browser attached to us on its own (we ask it to attach every page, paused when new).
struct AttachedPage {
    std::string target_id;
    std::string session_id;
    std::string url;
    std::string browser_context_id;
    bool waiting_for_debugger = false;
};

// One browser process and its DevTools connection, shared by the web views of one user-data folder.
// Traffic runs through the window system's main loop from the start: nothing here waits on the main thread
// for the engine, except the close of the browser when the environment ends (see ~Environment).
class Environment {
  public:
    struct Options {
        std::string executable;
        EngineMode mode = EngineMode::Headless;
        EngineEnvironmentOptions environment;
        // Switches the engine settings of the first web view ask for (pinch zoom, swipe navigation).
        std::vector<std::string> setting_switches;
        // Whether the engine fills addresses and cards (the first web view's general autofill setting), a
        // preference of the profile written before the browser starts (engine_profile.h).
        bool general_autofill = true;
    };

    // Starts the browser, checks its version against the target compatible one and asks it to attach
    // every page target to us. The environment is there at once; `ready` is told on the main thread (never
    // before this returns) once the browser has answered, with the reason when it cannot be used (the
    // environment is then to be dropped), and not at all when the environment goes first. `running`, when
    // given, is the browser already started for these options (see EarlyStart), which is taken on instead
    // of starting another. Fails at once only when the browser cannot be started.
    static Result<std::shared_ptr<Environment>> start(WindowSystem& system, const Options& options,
                                                      Clock::time_point deadline,
                                                      std::function<void(Result<void>)> ready,
                                                      std::optional<EngineProcess> running = std::nullopt);
    // Asks the browser to close as its user would and waits for it to end (at most a few seconds): the
    // only wait of the environment on the main thread, and only when it is not closed yet. The engine
    // closes environments that go while the loop runs without waiting (see close_later).
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    EngineMode mode() const { return mode_; }
    // The version the browser reported when it started ("156.0.8078.149").
    const std::string& version() const { return version_; }
    pid_t pid() const { return process_.pid(); }
    bool closed() const { return connection_->closed(); }
    // Tells `then` whether the browser ends by itself with status 0, as it does once the user has closed its
    // last window (a crash or a kill ends it otherwise), looking for up to `grace`: the page's session may
    // fail before the browser has quit. Not called when the environment goes first.
    void ended_by_user(std::chrono::milliseconds grace, std::function<void(bool)> then);

    // Sends a command (on the browser session when `session_id` is empty). The reply handler, if any,
    // runs on the main thread, or with the closed error when the engine is gone.
    void send(std::string_view method, std::string params_json = "{}", std::string session_id = "",
              ReplyHandler on_reply = {});
    // Tells `then` (on the main thread, never before this returns) once `done` holds: it is asked now and
    // after every message of the engine. Fails when the engine goes away or the deadline passes. Not called
    // when the environment goes first.
    void when(std::function<bool()> done, Clock::time_point deadline, std::function<void(Result<void>)> then);
    // Runs `task` on the main thread after `delay`, unless the environment has gone by then.
    void after(std::chrono::milliseconds delay, std::function<void()> task);
    // Asks the browser to close without waiting for it, then lets `closed` go (on the main thread) once the
    // browser has ended or after a grace of a few seconds: the environment's end without a wait on the
    // main thread. `closed` holds what must outlive the close (the environment itself).
    void close_later(std::function<void()> closed);

    // The direct route of this browser's web views, opened when first asked for; null when it cannot be
    // (no loopback socket) or the browser is gone, and the web views' calls then go by interception alone.
    DirectRoute* direct_route();

    // Session routing: events of `session_id` go to `owner` until unrouted.
    void route(const std::string& session_id, SessionOwner* owner);
    void unroute(const std::string& session_id);

    bool has_pages() const { return !pages_.empty(); }
    bool has_page(std::string_view target_id) const {
        return std::ranges::any_of(pages_, [&](const AttachedPage& page) { return page.target_id == target_id; });
    }
    bool has_page_with_url_part(std::string_view marker) const {
        return std::ranges::any_of(pages_,
                                   [&](const AttachedPage& page) { return page.url.find(marker) != std::string::npos; });
    }
    // The page target the browser attached to us for `target_id` (one we created), once it is there.
    std::optional<AttachedPage> take_page(std::string_view target_id);
    // The first page whose URL contains `marker`, once it is there.
    std::optional<AttachedPage> take_page_with_url_part(std::string_view marker);
    // The page the browser opened at start-up (headed: of its window, once it is there); only once.
    std::optional<AttachedPage> take_start_page();
    bool start_page_taken() const { return start_page_taken_; }
    // Counted while web views' pages are being created: pages that attach meanwhile are kept for them to
    // take. Once the browser runs, any other page that no one asked for is one the engine opened on a page's
    // behalf (a link opened in a new tab or window with a modifier key or the middle button carries no
    // opener) and is closed like the windows pages open.
    void begin_page_creation() { ++creating_pages_; }
    void end_page_creation() {
        if (creating_pages_ > 0)
            --creating_pages_;
    }
    // A page asked for that is no longer wanted (its web view's creation was abandoned): the page with that
    // target id, or the first whose URL contains the marker, is closed now or as soon as it attaches.
    void abandon_page(std::string target_id, std::string url_marker = {});

    // The origins whose documents ran in a browser context ("" is the browser's own profile) during this
    // run, whichever web view showed them: clearing a context's data needs them, since the engine clears
    // storage one origin at a time.
    void note_origin(const std::string& browser_context_id, std::string origin) {
        context_origins_[browser_context_id].insert(std::move(origin));
    }
    std::set<std::string> origins(const std::string& browser_context_id) const {
        auto found = context_origins_.find(browser_context_id);
        return found == context_origins_.end() ? std::set<std::string>() : found->second;
    }

  private:
    // A command whose result the destructor waits for, driving the pipe itself.
    Result<std::string> call(std::string_view method, std::string params_json, std::string session_id,
                             Clock::time_point deadline);
    // Drives the pipe for at most `slice`; fails only when the engine goes away.
    Result<void> pump_for(std::chrono::milliseconds slice);

    Environment(WindowSystem& system, EngineMode mode, EngineProcess process);
    void check_waiters();
    void close_page(const std::string& target_id);
    void on_event(std::string_view method, simdjson::dom::element params, std::string_view session_id);
    void on_browser_event(std::string_view method, simdjson::dom::element params);
    void on_page_attached(simdjson::dom::element params);
    void on_shared_worker_attached(const std::string& session_id, simdjson::dom::element info);
    void close_developer_tools(simdjson::dom::element params);
    void on_closed();
    // The watchdog: every `watchdog_interval` the browser is asked a cheap question; a browser that has
    // left one unanswered for `hang_limit` is stuck (stopped, deadlocked, swapped out for good) and is
    // killed, which reports it gone to every web view as a crash would.
    void watchdog_tick();
    void sync_write_watch();
    void stop_watching();

    WindowSystem& system_;
    EngineMode mode_;
    std::string version_;
    EngineProcess process_;
    std::unique_ptr<DevToolsConnection> connection_;
    std::unique_ptr<DirectRoute> direct_route_;
    bool direct_route_failed_ = false;
    std::uint64_t read_watch_ = 0;
    std::uint64_t write_watch_ = 0;
    std::map<std::string, SessionOwner*, std::less<>> routes_;
    // Pages attached at the browser level that no web view has taken yet, in the order they came.
    std::vector<AttachedPage> pages_;
    bool start_page_taken_ = false;
    std::size_t creating_pages_ = 0;
    bool started_ = false;
    bool close_asked_ = false;     // Browser.close has been sent (close_later)
    bool close_given_up_ = false;  // the browser did not end within close_later's grace
    // Conditions someone waits for (when()), asked after every message of the engine.
    struct Waiter {
        std::uint64_t id = 0;
        std::function<bool()> done;
        std::function<void(Result<void>)> then;
    };
    std::vector<Waiter> waiters_;
    std::uint64_t next_waiter_ = 0;
    // Pages no longer wanted, closed as they attach: by target id, and by a marker in their URL.
    std::set<std::string, std::less<>> abandoned_targets_;
    std::vector<std::string> abandoned_markers_;
    std::map<std::string, std::set<std::string>> context_origins_;
    std::optional<Clock::time_point> probe_sent_; // the unanswered watchdog question, when it was asked
    Clock::time_point last_tick_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// How often the watchdog asks, and how long an unanswered question may stay so before the browser is
// taken for hung. The limit is well above what a busy browser takes to answer.
inline constexpr std::chrono::milliseconds watchdog_interval{1000};
inline constexpr std::chrono::milliseconds hang_limit{6000};

// Splits configured browser arguments as a shell splits a command line: blanks, tabs and line breaks
// separate words, double or single quotes group what they enclose (blanks included) into the word and are
// removed, and the other kind of quote inside a quoted part is an ordinary character. Backslashes are
// ordinary characters too, so that Windows-style paths pass unchanged.
std::vector<std::string> split_command_line(std::string_view text);

// The browser's command line for these options (without the executable).
std::vector<std::string> engine_arguments(const Environment::Options& options, bool running_as_root);

// The engine's features the shell turns off, whatever the configured arguments say: the engine's own media
// player on the session bus (MPRIS2, `org.mpris.MediaPlayer2.chromium.instance<pid>`, which it registers
// once media has played for a few seconds) and its handling of the hardware media keys, both of which hang
// on HardwareMediaKeyHandling. The shell's own player stands for the application there. The pages'
// `navigator.mediaSession` and the engine's media session service behind it (MediaSessionService) stay on.
inline constexpr std::string_view engine_disabled_features = "HardwareMediaKeyHandling";

// The engine's audio streams as the sound server lists them: the application's name, icon and the media
// role "music" rather than the engine's name. PulseAudio clients (PipeWire's pulse server reads the same)
// take PULSE_PROP_OVERRIDE from their environment when they connect, and its properties replace the
// application name the engine gives its connection; the engine's audio service, a utility process,
// inherits the browser's environment. The icon stays the engine's: it sets `application.icon_name`
// ("chromium-browser") on every stream it opens, and a stream's own properties win over its connection's
// in the sound server. Only the PULSE_PROP_OVERRIDE form reaches the engine: the per-key
// variables (PULSE_PROP_application.name) have dots in their names, which Debian's `chromium` launcher, a
// dash script, drops, and the per-key form without OVERRIDE never replaces a property the client set.
//
// The value for the engine: the application's properties, then those of the shell's own environment
// (`inherited`, may be null), which win where both name a key: a user who set them keeps them.
std::string engine_pulse_properties(const char* inherited);

// The program the engine is started by, and its arguments (EngineProcess::start's two).
struct EngineCommand {
    std::string program;
    std::vector<std::string> args;
};

// Where env(1) is: the engine is started through it so that the variables above are set for the engine
// alone. The shell's own environment is left as it was: programs the shell starts for the user (the
// browser a link opens in) must not name their sounds after the application.
inline constexpr std::string_view env_program = "/usr/bin/env";

// The engine's command for these options: env(1) with the engine's variables, the executable and its
// arguments; the executable itself, with its arguments only, when its path has a '=' in it (env would take
// it for one more variable), and then the streams keep the engine's own name.
EngineCommand engine_command(const Environment::Options& options, bool running_as_root,
                             const char* inherited_pulse_properties);

// Writes the profile preferences the shell owns into the data folder of these options (nothing without
// one), just before the browser starts; what fails is left as it was and does not stop the start. They
// are the only guard against the engine's translate, password and autofill bubbles: this engine has no
// switch or feature that turns them off (--disable-features=Translate leaves the translate offer).
void prepare_engine_profile(const Environment::Options& options);

// How a browser is started for web views with these options and engine settings.
Environment::Options environment_options(std::string executable, EngineMode mode,
                                         const EngineEnvironmentOptions& environment, const EngineSettings& settings);

// A browser started before the window system exists, for the first web view: its own start-up, the
// longest part of the shell's, then runs while the window system and the first window are made. It holds
// the options it was started with; a first web view with other options ends it and starts its own.
class EarlyStart final : public EarlyEngine {
  public:
    // Starts the browser now; nothing when it cannot be started (the web view then starts it as usual and
    // reports what fails). A headed browser needs its embedder running first, to hold its first window.
    static std::unique_ptr<EarlyStart> start(Environment::Options options, std::unique_ptr<WindowEmbedder> embedder);

    const Environment::Options& options() const { return options_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    // Whether the browser still runs (it may have ended on its own since it was started).
    bool running() { return process_ && process_->running(); }
    // The browser, for the environment that takes it on; once only.
    std::optional<EngineProcess> take_process() { return std::exchange(process_, std::nullopt); }
    std::unique_ptr<WindowEmbedder> take_embedder() { return std::move(embedder_); }

  private:
    EarlyStart(Environment::Options options, EngineProcess process, std::unique_ptr<WindowEmbedder> embedder)
        : options_(std::move(options)), process_(std::move(process)), embedder_(std::move(embedder)) {}

    Environment::Options options_;
    std::optional<EngineProcess> process_;
    std::unique_ptr<WindowEmbedder> embedder_;
};

} // namespace orv::platform::chromium
