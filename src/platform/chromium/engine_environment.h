#pragma once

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
    bool waiting_for_debugger = false;
};

// One browser process and its DevTools connection, shared by the web views of one user-data folder.
// Traffic runs through the window system's main loop once the environment is up; while a web view is
// being created the creator drives the pipe itself (wait()), since it runs inside a main-loop task.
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
    // every page target to us. `running`, when given, is the browser already started for these options
    // (see EarlyStart), which is taken on instead of starting another.
    static Result<std::shared_ptr<Environment>> start(WindowSystem& system, const Options& options,
                                                      Clock::time_point deadline,
                                                      std::optional<EngineProcess> running = std::nullopt);
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    EngineMode mode() const { return mode_; }
    // The version the browser reported when it started ("156.0.8078.149").
    const std::string& version() const { return version_; }
    pid_t pid() const { return process_.pid(); }
    bool closed() const { return connection_->closed(); }
    // Whether the browser ends by itself with status 0, as it does once the user has closed its last window
    // (a crash or a kill ends it otherwise). Drives the pipe for up to `grace` to see it end: the page's
    // session may fail before the browser has quit.
    bool ended_by_user(std::chrono::milliseconds grace) {
        const auto deadline = Clock::now() + grace;
        while (!closed() && Clock::now() < deadline)
            (void)pump_for(std::chrono::milliseconds(50));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return closed() && process_.wait_for_exit(left) && process_.try_reap() == 0;
    }

    // Sends a command (on the browser session when `session_id` is empty). The reply handler, if any,
    // runs on the main thread, or with the closed error when the engine is gone.
    void send(std::string_view method, std::string params_json = "{}", std::string session_id = "",
              ReplyHandler on_reply = {});
    // A command whose result the caller waits for, driving the pipe itself: the result's JSON text, or
    // the engine's error text.
    Result<std::string> call(std::string_view method, std::string params_json, std::string session_id,
                             Clock::time_point deadline);
    // Drives the pipe until `done` holds. Fails when the engine goes away or the deadline passes.
    Result<void> wait(const std::function<bool()>& done, Clock::time_point deadline);
    // Drives the pipe for at most `slice`; fails only when the engine goes away.
    Result<void> pump_for(std::chrono::milliseconds slice);

    // The direct route of this browser's web views, opened when first asked for; null when it cannot be
    // (no loopback socket) or the browser is gone, and the web views' calls then go by interception alone.
    DirectRoute* direct_route();

    // Session routing: events of `session_id` go to `owner` until unrouted.
    void route(const std::string& session_id, SessionOwner* owner);
    void unroute(const std::string& session_id);

    // The page target the browser attached to us for `target_id` (one we created), once it is there.
    std::optional<AttachedPage> take_page(std::string_view target_id);
    // The first page whose URL contains `marker`, once it is there.
    std::optional<AttachedPage> take_page_with_url_part(std::string_view marker);
    // The page the browser opened at start-up (headed: of its window, once it is there); only once.
    std::optional<AttachedPage> take_start_page();
    bool start_page_taken() const { return start_page_taken_; }
    // Set while a web view's page is being created: pages that attach meanwhile are kept for it to take.
    // Once the browser runs, any other page that no one asked for is one the engine opened on a page's
    // behalf (a link opened in a new tab or window with a modifier key or the middle button carries no
    // opener) and is closed like the windows pages open.
    void set_creating_page(bool creating) { creating_page_ = creating; }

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
    Environment(WindowSystem& system, EngineMode mode, EngineProcess process);
    void on_event(std::string_view method, simdjson::dom::element params, std::string_view session_id);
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
    bool creating_page_ = false;
    bool started_ = false;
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
