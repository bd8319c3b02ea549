#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_system.h"
#include "support/error.h"

// The web view side of the platform layer: what the shell needs of a web engine, in the engine's own terms
// (environment, controller, settings, scripts at document creation, request interception, host messages,
// script execution). The Chromium implementation drives the engine over its DevTools pipe.
namespace orv::platform {

struct EngineEnvironmentOptions {
    std::optional<std::string> user_data_folder;
    std::string browser_arguments; // split like a shell command line (quotes group)
    std::string language;          // e.g. "zh-CN"
    std::string target_compatible_version;
    bool allow_extensions = false;
    bool open_to_automation = false; // opens a loopback DevTools endpoint for external automation
    // The application's cache folder: copies of the pages' artwork and icons go there for the desktop.
    // Not an option of the browser: web views of one browser may differ in it.
    std::optional<std::string> cache_folder;
};

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};

struct EngineSettings {
    bool status_bar = false;
    bool default_context_menus = true;
    bool zoom_control = false;
    bool pinch_zoom = false;
    bool dev_tools = false;
    bool script_enabled = true;
    std::optional<std::string> user_agent;
    bool browser_accelerator_keys = true;
    bool general_autofill = true;
    bool swipe_navigation = false;
    bool non_client_region_support = true;
};

struct ControllerOptions {
    bool in_private = false;
    std::optional<Rgba> default_background;
};

struct InterceptedRequest {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

struct EngineResponse {
    std::uint16_t status = 200;
    std::string reason;
    std::string header_block; // "Name: value\n" lines
    std::vector<std::uint8_t> body;
};

// Answers one intercepted request exactly once. Must be called on the main thread.
using RequestResponder = std::function<void(EngineResponse)>;

struct DragEvent {
    enum class Kind { Enter, Over, Drop, Leave };
    Kind kind = Kind::Enter;
    std::vector<std::string> paths; // Enter and Drop
    PhysicalPosition position;      // physical client pixels
};

struct WebviewHandlers {
    std::function<void()> on_close_requested;                     // the page asked to close its window
    // The engine's process ended under the web view (killed, crashed, or ended by the watchdog for hanging):
    // its page is gone and the web view is dead; only destroying it is left. Without a handler the web view
    // reports a close request instead.
    std::function<void()> on_engine_gone;
    std::function<void(const std::string& url)> on_content_loading;
    std::function<void(const std::string& url)> on_navigation_completed;
    std::function<bool(const std::string& url)> on_navigation_starting; // true: allow
    std::function<void(const std::string& url)> on_new_window_requested; // always handled, no window
    // A message a document posted through window.ipc: its text, or nothing when it was longer than a call
    // may send (support/call_limits.h) and was thrown away on its way.
    std::function<void(const std::string& source_url, std::optional<std::string> message)> on_web_message;
    std::function<void(InterceptedRequest, RequestResponder)> on_request; // matches of the request filters
    std::function<void(const DragEvent&)> on_drag;                        // only when drops are taken over
    // The top document entered or left element fullscreen (requestFullscreen, exitFullscreen, Escape): the
    // window is to follow, so that the page is never fullscreen inside a window that is not.
    std::function<void(bool fullscreen)> on_fullscreen_changed;
};

class EngineWebview {
public:
    virtual ~EngineWebview() = default;
    // Set-up calls: sent to the engine at once, answered later. Their outcome is reported by finish_setup().
    virtual void add_script_on_document_created(const std::string& script) = 0;
    virtual void add_request_filter(const std::string& url_pattern) = 0;
    // Lets documents of `origins` send their requests for `url_prefix` (under one of the request filters)
    // by a quicker route than interception, where the engine has one. Such requests reach on_request as
    // intercepted ones do; documents of other origins, and every request when the route fails, still go by
    // interception. To be called before the scripts that take the route (the IPC transport).
    virtual void add_direct_route(const std::string& url_prefix, const std::vector<std::string>& origins) {
        (void)url_prefix;
        (void)origins;
    }
    // Tells `done`, on the main thread and never before this returns, once the engine has answered every
    // set-up call made so far: the scripts, the request filters and the colour scheme. The loop runs
    // meanwhile. The engine's first refusal is the error, with the engine's own text; a web view that fails
    // here is not to be used. When the web view goes first, `done` is dropped without a call. Later
    // colour-scheme changes are not checked: their failures are ignored.
    virtual void finish_setup(std::function<void(Result<void>)> done) = 0;
    virtual void navigate(const std::string& url) = 0;
    virtual void execute_script(const std::string& script) = 0;
    // Runs a script in the main frame's current document and tells `done`, on the main thread, whether it
    // ran to its end: the engine's error text, or what the script threw. When the web view goes first,
    // `done` is dropped without a call.
    virtual void execute_script(const std::string& script, std::function<void(Result<void>)> done) = 0;
    virtual void set_preferred_color_scheme(Theme theme) = 0;
    virtual void set_bounds(PhysicalSize size) = 0;
    // Shows or hides the web view. A hidden web view's documents are hidden as a minimised browser window's
    // are: document.visibilityState is "hidden" (visibilitychange fires), with the engine's hidden-page
    // behaviour (throttled timers, no painting); shown again, "visible".
    virtual void set_visible(bool visible) = 0;
    virtual void move_focus() = 0;
    virtual void take_over_file_drops() = 0;
    // Where the web view sits inside its window's client area (physical pixels, from the client's top-left);
    // its size stays what set_bounds gave.
    virtual void set_position(PhysicalPosition position) = 0;
    // The page zoom: 1.0 is 100 %. The page lays out as with the browser's own zoom (CSS pixels grow,
    // devicePixelRatio follows, the viewport narrows in CSS pixels), for this and every later document.
    virtual void set_zoom(double factor) = 0;
    // The colour shown where the page paints nothing; nullopt: the engine's default (white).
    virtual void set_background_color(std::optional<Rgba> color) = 0;
    // Opens the engine's print dialog for the current document (headed); headless engines print nothing
    // and report success once the page's print() has run. `done` runs on the main thread as soon as the
    // print has been started in the page, not when its dialog closes; nothing waits for the dialog.
    virtual void print(std::function<void(Result<void>)> done) = 0;
    // Removes the cache, cookies and every kind of storage of the web view's browser context (its profile
    // or, in private mode, its own context). `done` runs on the main thread when the engine has done it.
    virtual void clear_browsing_data(std::function<void(Result<void>)> done) = 0;
    // Runs an editing command on the page's focused element or selection, as its keyboard shortcut would
    // (paste takes the clipboard's text).
    enum class EditCommand { Copy, Cut, Paste, SelectAll, Undo, Redo };
    virtual void run_edit_command(EditCommand command) = 0;
    // Ends the page's element fullscreen, if it has one (its window left fullscreen).
    virtual void exit_fullscreen() {}
    // Hands a key of the engine's own, which the window system held back from the engine, to the focused
    // document as an ordinary key event: `modifiers` as KeyModifier bits, `key_code` a Windows virtual-key
    // code of browser_keys.h.
    virtual void dispatch_key(bool pressed, std::uint8_t modifiers, std::uint16_t key_code) {
        (void)pressed;
        (void)modifiers;
        (void)key_code;
    }
};

// A web view on its way: its engine may still be starting, its page opening, its window being found.
// Dropping it abandons the creation: the engine drops what it made for it so far (the page, its window),
// and the creation's `done` is not called.
class WebviewCreation {
public:
    virtual ~WebviewCreation() = default;
};

using WebviewCreated = std::function<void(Result<std::unique_ptr<EngineWebview>>)>;

class WebEngine {
public:
    virtual ~WebEngine() = default;

    // Whether an engine is installed, decided once per run from where engines are looked for, without
    // starting one: starting it only to ask would delay the first window by the engine's own start-up.
    virtual bool installed() = 0;
    // The version the engine reported when its browser started ("156.0.8078.149"); nothing before that.
    virtual std::optional<std::string> running_version() = 0;

    // Starts making a web view in `window` (a window of the window system; main thread only). `done` runs once,
    // on the main thread and never before this returns, with the web view or the error; the loop runs
    // meanwhile, and nothing of the creation waits inside a task of it. Handlers and settings apply before
    // the first navigation. The window may go while the web view is made: the caller then drops the
    // creation.
    virtual std::unique_ptr<WebviewCreation> create_webview(WindowId window, const EngineEnvironmentOptions& environment,
                                                            const ControllerOptions& controller,
                                                            const EngineSettings& settings, WebviewHandlers handlers,
                                                            WebviewCreated done) = 0;
};

// A browser started ahead of the window system for the first web view (see start_engine_early).
class EarlyEngine {
public:
    virtual ~EarlyEngine() = default;
};

// Starts the build's engine before the window system is made, for a first web view with these options:
// the engine's start-up then overlaps the window system's. Nothing when the engine cannot be started so
// early; the web view starts it as usual then.
std::unique_ptr<EarlyEngine> start_engine_early(const EngineEnvironmentOptions& environment,
                                                const EngineSettings& settings);

// The build's engine, bound to the build's window system. `early`, when given, is what start_engine_early
// started: the first web view takes that browser on when its options are the ones it was started with.
Result<std::unique_ptr<WebEngine>> make_web_engine(WindowSystem& system, std::unique_ptr<EarlyEngine> early = nullptr);

} // namespace orv::platform
