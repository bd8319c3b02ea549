#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/chromium/context_menu.h"
#include "platform/chromium/engine_environment.h"
#include "platform/chromium/frame_records.h"
#include "platform/chromium/page_feature.h"

namespace orv::platform::chromium {

// One web view: a page target of an environment's browser, its session, and the sessions of the
// cross-site frames inside it (which live in other processes and are set up like the page).
class ChromiumWebview final : public EngineWebview, public SessionOwner {
  public:
    struct Target {
        std::string target_id;
        std::string session_id;
        std::string browser_context_id; // in-private: the page's own browser context
        bool own_context = false;       // the context was made for this web view alone, and goes with it
        bool waiting_for_debugger = false;
        bool start_page = false; // the page of the window the browser opened when it started
    };

    // `window` is the window the web view fills, over which its context menu opens. `cache_folder` is the
    // application's cache folder, where copies of the page's artwork and icons go for the desktop.
    ChromiumWebview(WindowSystem& system, WindowId window, std::shared_ptr<Environment> environment, Target target,
                    EngineSettings settings, ControllerOptions controller, WebviewHandlers handlers,
                    std::optional<std::string> cache_folder = std::nullopt);
    const Target& target() const { return target_; }
    ~ChromiumWebview() override;
    ChromiumWebview(const ChromiumWebview&) = delete;
    ChromiumWebview& operator=(const ChromiumWebview&) = delete;

    // Sends the page session's set-up (domains, host channel, prelude, frame attachment, settings) and lets
    // a paused page run after it. The answers are awaited by finish_setup(): any refusal fails the
    // creation with the engine's text.
    void set_up();
    // Headed: gives the page's window a title no other window has, so that it can be found on the desktop.
    // `done` runs on the main thread with the engine's answer; not at all when the web view goes first.
    void set_title(const std::string& title, std::function<void(Result<void>)> done);
    void set_embedded_window(std::unique_ptr<EmbeddedWindow> window) { embedded_ = std::move(window); }

    void add_script_on_document_created(const std::string& script) override;
    void add_request_filter(const std::string& url_pattern) override;
    void add_direct_route(const std::string& url_prefix, const std::vector<std::string>& origins) override;
    // The route this web view's requests may come by; null when it has none.
    DirectRoute* direct_route() const { return route_key_.empty() ? nullptr : environment_->direct_route(); }
    void finish_setup(std::function<void(Result<void>)> done) override;
    // A set-up command of the caller's own on the page's session, checked by finish_setup() like the web
    // view's own. Tests use it to make the engine refuse one set-up call.
    void add_setup_command(std::string_view method, std::string params) {
        send_setup(method, std::move(params), target_.session_id);
    }
    void navigate(const std::string& url) override;
    void execute_script(const std::string& script) override;
    void execute_script(const std::string& script, std::function<void(Result<void>)> done) override;
    void set_preferred_color_scheme(Theme theme) override;
    void set_bounds(PhysicalSize size) override;
    void set_visible(bool visible) override;
    void move_focus() override;
    void take_over_file_drops() override;
    void set_position(PhysicalPosition position) override;
    void set_zoom(double factor) override;
    void set_background_color(std::optional<Rgba> color) override;
    void print(std::function<void(Result<void>)> done) override;
    void clear_browsing_data(std::function<void(Result<void>)> done) override;
    void run_edit_command(EditCommand command) override;
    void exit_fullscreen() override;
    void dispatch_key(bool pressed, std::uint8_t modifiers, std::uint16_t key_code) override;

    void on_session_event(std::string_view method, simdjson::dom::element params,
                          std::string_view session_id) override;
    void on_detached(std::string_view session_id) override;
    bool adopt_shared_worker(const std::string& session_id, std::string_view url,
                             std::string_view browser_context_id, bool any_page) override;
    void on_engine_gone() override;

  private:
    // What is known of one session: the frames it hosts and which frame owns each script context.
    struct Session : FrameRecords {
        bool page = false;
        // A service or shared worker: only its requests matter here (no documents, no scripts of ours).
        bool worker = false;
    };

    // Page set-up commands still unanswered; navigation waits for them so that the scripts and filters
    // are in place before the first document of the page loads.
    void send_setup(std::string_view method, std::string params, const std::string& session_id);
    void setup_answered();
    void tell_setup(Result<void> outcome);
    // Headless: minimises the page's browser window while it is hidden (visible_), else makes it normal.
    void apply_window_state();
    void send_to_all_sessions(std::string_view method, const std::string& params, bool setup);

    // Frame sessions (frame_sessions.cpp).
    void on_target_attached(simdjson::dom::element params, std::string_view parent_session);
    void on_target_detached(simdjson::dom::element params);
    void set_up_frame_session(const std::string& session_id);
    void set_up_worker_session(const std::string& session_id);

    // Page events.
    void on_page_event(std::string_view method, simdjson::dom::element params, Session& session);
    // A binding call's payload, as the connection took it out of the message (CBOR pipe) or from the message
    // itself; `cut`: longer than max_binding_payload, only its first byte (the kind) is there. Nothing for a
    // payload that is no text.
    struct BindingPayload {
        std::string text;
        bool cut = false;
    };
    static std::optional<BindingPayload> binding_payload(simdjson::dom::element params);
    void on_binding_called(simdjson::dom::element params, BindingPayload payload, const Session& session);
    // The context menu's binding and page script on a session of the page or of one of its frames, and
    // what that script reports.
    void send_context_menu_setup(const std::function<void(std::string_view, std::string)>& send);
    // The bindings and page scripts of the page features, on a session of the page or of one of its frames.
    void send_feature_setup(const std::function<void(std::string_view, std::string)>& send);
    // Hands a binding call to the page feature it belongs to; false when it is none of theirs.
    bool on_feature_report(simdjson::dom::element params, const BindingPayload& payload,
                           const std::string& session_id, const Session& session);
    void on_context_menu_report(simdjson::dom::element params, std::string_view payload,
                                const std::string& session_id, const Session& session);
    void on_request_paused(simdjson::dom::element params, const std::string& session_id);
    void request_close();

    // The page's device metrics: the viewport in CSS pixels and the device scale factor that the bounds
    // and the zoom make together. `setup`: a set-up call, checked by finish_setup().
    void apply_metrics(bool setup);
    void note_origin(simdjson::dom::element frame);
    void clear_storage(std::function<void(Result<void>)> done);

    // Scripts run without awaiting their result go to the engine together: the ones queued while the
    // loop handles its current tasks make one evaluation, sent when those tasks are done or before any
    // other command of this web view, so that the order the engine sees stays the order of the calls.
    void flush_scripts();

    std::string fetch_enable_params() const;
    std::string color_scheme_params() const;
    // The address of the top document: for the engine's error page, the address that failed to load.
    std::string main_frame_url() const;

    WindowSystem& system_;
    std::shared_ptr<Environment> environment_;
    Target target_;
    EngineSettings settings_;
    ControllerOptions controller_;
    WebviewHandlers handlers_;
    std::string binding_name_;
    // The set-up parameters of the engine's page scripts, rendered once: every frame session gets them.
    std::string prelude_params_;
    std::string context_menu_params_;
    std::map<std::string, Session, std::less<>> sessions_;
    std::vector<std::string> scripts_;
    std::vector<std::string> filters_;
    std::optional<Theme> color_scheme_;
    std::unique_ptr<EmbeddedWindow> embedded_;
    PhysicalSize bounds_;
    PhysicalPosition position_;
    double zoom_ = 1.0;
    bool metrics_overridden_ = false; // headed: the zoom has overridden the engine's own metrics
    std::size_t setup_pending_ = 0;
    std::optional<std::string> setup_error_; // the engine's first refusal of a set-up command
    bool setup_finished_ = false;
    std::function<void(Result<void>)> setup_done_; // told by finish_setup() once every answer is in
    // Headless: the browser window the page is shown in, once asked for (hiding minimises it).
    std::optional<std::int64_t> window_id_;
    bool visible_ = true;
    std::optional<std::string> queued_navigation_;
    bool history_started_ = false; // the web view's first navigation has been sent
    // Pruning the history to the web view's first document: it waits for that document's commit, then for
    // its parsing to end.
    enum class PruneHistory { Done, AwaitingCommit, AwaitingLoad };
    PruneHistory prune_history_ = PruneHistory::Done;
    bool focus_emulated_ = false;
    bool close_requested_ = false;
    bool page_gone_ = false; // the page closed, or the engine went away: there is nothing left to close
    std::vector<std::string> batched_scripts_; // queued by execute_script, not yet sent
    std::string unreachable_url_;              // the address the top document's error page stands for
    std::string route_key_; // this web view's key on the environment's direct route
    std::unique_ptr<ContextMenu> context_menu_;
    // The media session, the page's notifications and the recovery of a failed page, with the set-up
    // parameters of each one's page script (empty: none).
    std::vector<std::unique_ptr<PageFeature>> features_;
    std::vector<std::string> feature_params_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The page script that the engine installs before any other in every document: it defines
// window.chrome.webview.postMessage over the binding `binding_name`, makes window.open yield no window,
// turns window.close of the top-level document into a close request to the host and, unless the settings
// allow zoom control, keeps Ctrl with the wheel, plus, minus or zero from zooming the page.
std::string engine_prelude_script(std::string_view binding_name, const EngineSettings& settings);

} // namespace orv::platform::chromium
