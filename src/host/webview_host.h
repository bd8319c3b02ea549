#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/shell_builder.h"
#include "bridge/bridge_host.h"
#include "context/app_context.h"
#include "host/local_scheme.h"
#include "host/window_host.h"
#include "platform/webview_engine.h"

namespace orv {

// The page script that defines `window.ipc` over the engine's host channel; installed before every other.
inline constexpr std::string_view host_bridge_script =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
    "window.chrome.webview.postMessage(s) }) });";

// What a window shows while its web view's engine is started again after failing, and once the shell has
// stopped starting it.
inline constexpr std::string_view engine_restarting_notice = "The web engine stopped unexpectedly. Starting it again\u2026";
std::string engine_given_up_notice(std::string_view app_name);

inline constexpr std::string_view missing_engine_error = "Could not find the webview runtime, make sure it is installed";
inline constexpr std::string_view engine_download_page = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// What a page posts to the host, with the URL of the document that posted it; nothing for a message longer
// than a call may send, thrown away on its way.
using PageMessageHandler = std::function<void(const std::string& webview_label, const std::string& source_url,
                                              std::optional<std::string> message)>;

// Creates and owns the web view of every window: options from the window's settings, the engine
// environment, the scripts in their fixed order, the local schemes, navigation and focus.
class WebviewHost final : public WindowContent, public BridgeHost {
public:
    WebviewHost(platform::WindowSystem& system, platform::WebEngine* engine, const AppContext& context,
                const ShellBuilder& builder);
    ~WebviewHost() override;

    // How often the engine is started again after failing: at most `limit` starts within any `period`;
    // the failure after that is final.
    struct EngineRestartPolicy {
        std::size_t limit = 3;
        std::chrono::seconds period{60};
    };
    void set_engine_restart_policy(EngineRestartPolicy policy) { restart_policy_ = policy; }

    // Handlers of the local schemes, in registration order (the asset scheme is added by the host itself).
    void set_ipc_handler(SchemeHandler handler) { ipc_handler_ = std::move(handler); }
    void set_page_message_handler(PageMessageHandler handler) { on_page_message_ = std::move(handler); }
    // Scripts installed after the shell's own page scripts, in order, in web views created from now on.
    void set_extra_scripts(std::vector<std::string> scripts) { extra_scripts_ = std::move(scripts); }

    // Starts the window's web view; `done` once it is made and its scripts and filters are in place, its
    // start page asked for. The label counts as taken from here on. The loop runs meanwhile.
    void attach(const WindowSettings& settings, HostWindow& window, Attached done) override;
    void cancel_attach(const HostWindow& window) override;
    void on_window_event(const HostWindow& window, const platform::WindowEvent& event) override;
    void release(const HostWindow& window) override;

    // Queues a script to the web view's main frame; its result is not awaited. Unknown labels are ignored.
    // From another thread the script is carried to the main thread first.
    void run_script(const std::string& webview_label, std::string script) override;
    // Main thread only; `done` runs there too, and not at all when the host goes first.
    void run_script_checked(const std::string& webview_label, std::string script,
                            std::function<void(Result<void>)> done) override;
    // Main thread only, like everything below.
    bool has_webview(const std::string& label) const override { return webviews_.contains(label); }
    std::optional<std::string> window_label(const std::string& webview_label) const override;
    bool uses_https_scheme(const std::string& webview_label) const override;
    std::optional<std::uint64_t> document_id(const std::string& webview_label) const override;
    // The address the web view's top document last loaded, the one a new start of the engine brings it back
    // to (for the engine's error page, the address that failed). Nothing when the web view is gone.
    std::optional<std::string> address(const std::string& webview_label) const;
    std::vector<std::string> webview_labels() const override;
    bool call_on_main(const std::function<void()>& work) override;
    bool post_to_main(std::function<void()> work) override;
    // Ends calls to the main thread for good (main thread, once the loop has stopped): callers waiting
    // for the main thread give up, and later calls return false at once.
    void stop_main_calls();
    // Told (main thread) when a window has got its web view.
    void set_created_handler(std::function<void(const std::string& window_label, const std::string& webview_label)> handler) {
        on_created_ = std::move(handler);
    }
    // Told (main thread) when a web view's document is replaced by a new one, and when a web view goes.
    void set_document_handlers(std::function<void(const std::string& webview_label)> on_new_document,
                               std::function<void(const std::string& webview_label)> on_webview_gone) {
        on_new_document_ = std::move(on_new_document);
        on_webview_gone_ = std::move(on_webview_gone);
    }
    std::optional<std::string> window_origin(const std::string& label) const;

    // The web view commands (main thread). A web view starts filling its window's client area and follows
    // its size until told otherwise.
    std::optional<platform::PhysicalRect> webview_rect(std::string_view label) const;
    void set_webview_rect(std::string_view label, platform::PhysicalRect rect);
    void set_webview_auto_resize(std::string_view label, bool follow);
    // The window's menu bar came, went or changed height: the web views that follow the window take up
    // the client area below it.
    void refit_webviews(platform::WindowId window);
    platform::EngineWebview* engine_webview(std::string_view label);
    // Ends the web view (its window stays), as when its page closes it.
    void close_webview(std::string_view label);

private:
    // The part of a window's client area that web views fill: below its menu bar, when it has one.
    platform::PhysicalSize below_menu_bar(platform::WindowId window, platform::PhysicalSize inner) const;
    std::optional<platform::PhysicalSize> content_size(platform::WindowId window) const;
    // An engine web view on its way: the engine's creation, then the web view until its set-up is answered.
    // Dropping it gives the web view up.
    struct Making {
        std::unique_ptr<platform::WebviewCreation> creation;
        std::unique_ptr<platform::EngineWebview> engine;
        platform::PhysicalSize size; // the size the web view was set up at
    };
    using Made = std::function<void(Result<std::unique_ptr<platform::EngineWebview>>, platform::PhysicalSize size)>;

    struct Webview {
        std::string window_label;
        platform::WindowId window = 0;
        std::string origin;
        std::uint64_t document = 0;
        // Null while the web view waits to be made anew after its engine failed.
        std::unique_ptr<platform::EngineWebview> engine;
        platform::PhysicalRect rect;
        bool auto_resize = true;
        // What the web view was made from, to make it again after an engine failure: its settings, the
        // engine environment, and the top document's address as last loaded (the start address before).
        WindowSettings settings;
        platform::EngineEnvironmentOptions environment;
        std::optional<std::string> url;
        // Element fullscreen of the page: whether it has one, whether the shell made the window fullscreen
        // for it (and so takes the window back out when it ends), and whether the window has been seen
        // fullscreen since (a window that then leaves fullscreen ends the page's).
        bool page_fullscreen = false;
        bool window_made_fullscreen = false;
        bool window_seen_fullscreen = false;
        // The engine being made again after a failure.
        std::shared_ptr<Making> remaking;
    };
    // A web view of a window being created: its label is taken, and it becomes a Webview once made.
    struct Attaching {
        Webview entry;
        HostWindow* window = nullptr;
        Attached done;
        std::shared_ptr<Making> making;
    };

    bool engine_missing();
    // Starts making the engine's web view for `label` with its handlers, scripts and filters; once the engine
    // has taken all of them, `url` is asked for and `done` told (main thread, never before this returns,
    // not at all once the making is dropped), with the size the web view was set up at. Fails at once only
    // when the page's scripts cannot be made.
    Result<std::shared_ptr<Making>> make_engine_webview(const std::string& label, const WindowSettings& settings,
                                                        const std::string& window_label, platform::WindowId window,
                                                        const platform::EngineEnvironmentOptions& environment,
                                                        const std::optional<std::string>& url, Made done);
    // The new web view's engine has been made (or not) for a window being created.
    void attached(const std::string& label, Result<std::unique_ptr<platform::EngineWebview>> engine,
                  platform::PhysicalSize size);
    // A lost web view's engine has been made again (or not).
    void remade(const std::string& label, Result<std::unique_ptr<platform::EngineWebview>> engine,
                platform::PhysicalSize size);
    // The engine went away under the web view: the page is gone; the web view is made anew shortly, a
    // bounded number of times, with a notice in its window meanwhile.
    void on_engine_gone(const std::string& label);
    // The page entered or left element fullscreen: the window follows.
    void on_page_fullscreen(const std::string& label, bool fullscreen);
    // The window changed size while its page is fullscreen: a window no longer fullscreen ends the page's.
    void check_page_fullscreen(Webview& webview);
    void restart_lost_webviews();
    void remove_webview(const std::string& label);
    void on_request(const std::string& label, bool use_https, platform::InterceptedRequest request,
                    platform::RequestResponder respond);

    platform::WindowSystem& system_;
    platform::WebEngine* engine_;
    const AppContext& context_;
    const ShellBuilder& builder_;
    SchemeHandler ipc_handler_;
    PageMessageHandler on_page_message_;
    std::vector<std::string> extra_scripts_;
    std::function<void(const std::string&, const std::string&)> on_created_;
    std::function<void(const std::string&)> on_new_document_;
    std::function<void(const std::string&)> on_webview_gone_;
    std::optional<bool> engine_missing_;
    bool automation_marked_ = false;
    std::map<std::string, Webview> webviews_;
    std::map<std::string, Attaching> attaching_;
    // When the engine was started again after failing, within the last restart period.
    std::vector<std::chrono::steady_clock::time_point> restarts_;
    bool restart_pending_ = false;
    EngineRestartPolicy restart_policy_;
    std::uint64_t last_document_ = 0; // numbers the documents of every web view, process-wide
    struct MainCall;
    std::mutex main_calls_mutex_;
    std::vector<std::shared_ptr<MainCall>> main_calls_;
    bool main_calls_stopped_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orv
