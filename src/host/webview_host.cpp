#include "host/webview_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <condition_variable>
#include <filesystem>
#include <system_error>
#include <utility>

#include "bridge/page_scripts.h"
#include "host/asset_server.h"
#include "host/base_folders.h"
#include "host/webview_options.h"

namespace orv {
namespace {

platform::ErrorDialog missing_engine_dialog() {
    platform::ErrorDialog dialog;
    dialog.title = "Error";
    dialog.text = "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ";
    dialog.link_text = std::string(engine_download_page);
    dialog.link_url = std::string(engine_download_page);
    dialog.footer = "You may have it installed on another user account, but it is not available for this one.";
    return dialog;
}

// The window's theme as it is now: its own setting, or the desktop's light or dark preference when it has
// none (the platform layer knows both; the setting went into the window's description).
platform::Theme current_theme(platform::WindowSystem& system, platform::WindowId window) {
    return system.window_theme(window).value_or(system.desktop_theme());
}

// After an engine failure: how long the window shows its notice before the engine starts again, and how
// long a failed start waits before the next.
constexpr std::chrono::milliseconds engine_restart_delay{250};
constexpr std::chrono::milliseconds engine_retry_delay{1000};

} // namespace

std::string engine_given_up_notice(std::string_view app_name) {
    return "The web engine keeps stopping, so it is not started again. Close this window and start " +
           std::string(app_name) + " again.";
}

// The references must outlive the host. The engine may be null, which engine_missing treats as not
// installed.
WebviewHost::WebviewHost(platform::WindowSystem& system, platform::WebEngine* engine, const AppContext& context,
                         const ShellBuilder& builder)
    : system_(system), engine_(engine), context_(context), builder_(builder) {}

// The flag drops before the members go, so callbacks fired while the web views are destroyed leave
// the host alone. Threads waiting in call_on_main are then released, as their work may never run.
WebviewHost::~WebviewHost() {
    *alive_ = false;
    stop_main_calls();
}

bool WebviewHost::engine_missing() {
    if (!engine_missing_)
        engine_missing_ = engine_ == nullptr || !engine_->installed();
    return *engine_missing_;
}

void WebviewHost::attach(const WindowSettings& settings, HostWindow& window, Attached done) {
    const std::string& label = settings.label;
    if (webviews_.contains(label) || attaching_.contains(label))
        return done(fail("a webview with label `" + label + "` already exists"));

    auto start_url = resolve_start_url(settings.url, settings.use_https_scheme);
    if (!start_url)
        return done(std::unexpected(std::move(start_url.error())));
    std::string origin = orv::window_origin(start_url->value_or("about:blank"), settings.use_https_scheme);

    auto data_folder = engine_data_folder(settings.data_directory, context_.config.identifier, local_app_data_folder());
    if (data_folder) {
        std::error_code error;
        std::filesystem::create_directories(*data_folder, error);
        if (error)
            return done(fail(error.message() + " (os error " + std::to_string(error.value()) + ")"));
    }

    if (engine_missing()) {
        system_.show_error_dialog(missing_engine_dialog());
        return done(fail(std::string(missing_engine_error)));
    }

    // Only the first engine context of the process is marked open to automation.
    const bool open_to_automation = !automation_marked_ && automation_requested();
    auto made = engine_environment(settings, data_folder, open_to_automation);
    if (!made)
        return done(std::unexpected(std::move(made.error())));
    platform::EngineEnvironmentOptions environment = std::move(*made);
    environment.cache_folder = SystemPathEnvironment(context_.config.identifier).base_folder(BaseDirectory::AppCache);
    automation_marked_ = automation_marked_ || open_to_automation;

    auto making = make_engine_webview(
        label, settings, window.label, window.native, environment, *start_url,
        [this, alive = alive_, label](Result<std::unique_ptr<platform::EngineWebview>> engine,
                                      platform::PhysicalSize size) {
            if (*alive)
                attached(label, std::move(engine), size);
        });
    if (!making)
        return done(std::unexpected(std::move(making.error())));

    Webview entry{window.label, window.native, origin, 0, nullptr};
    entry.settings = settings;
    entry.environment = std::move(environment);
    entry.url = *start_url;
    attaching_.emplace(label, Attaching{std::move(entry), &window, std::move(done), std::move(*making)});
}

void WebviewHost::attached(const std::string& label, Result<std::unique_ptr<platform::EngineWebview>> engine,
                           platform::PhysicalSize size) {
    auto node = attaching_.extract(label);
    if (node.empty())
        return;
    Attaching& attaching = node.mapped();
    if (!engine)
        return attaching.done(std::unexpected(std::move(engine.error())));
    Webview& entry = webviews_.emplace(label, std::move(attaching.entry)).first->second;
    entry.engine = std::move(*engine);
    entry.document = ++last_document_;
    // The window may have changed size while the web view was made.
    entry.rect.size = content_size(entry.window).value_or(platform::PhysicalSize{});
    if (entry.rect.size != size && entry.rect.size.width > 0 && entry.rect.size.height > 0)
        entry.engine->set_bounds(entry.rect.size);
    attaching.window->webview_labels.push_back(label);
    const std::string window_label = entry.window_label;
    if (on_created_)
        on_created_(window_label, label);
    attaching.done({});
}

void WebviewHost::cancel_attach(const HostWindow& window) {
    // Dropping the making gives the engine's creation up (its page, its window).
    std::erase_if(attaching_, [&](const auto& item) { return item.second.entry.window == window.native; });
}

Result<std::shared_ptr<WebviewHost::Making>> WebviewHost::make_engine_webview(
    const std::string& label, const WindowSettings& settings, const std::string& window_label,
    platform::WindowId window, const platform::EngineEnvironmentOptions& environment,
    const std::optional<std::string>& url, Made done) {
    PageScriptValues page_values;
    page_values.use_https = settings.use_https_scheme;
    page_values.window_label = window_label;
    page_values.webview_label = label;
    page_values.lock_object_prototype = context_.config.security.lock_object_prototype;
    auto page_scripts = page_initialization_scripts(page_values);
    if (!page_scripts)
        return std::unexpected(std::move(page_scripts.error()));

    platform::WebviewHandlers handlers;
    auto alive = alive_;
    handlers.on_close_requested = [this, alive, label] {
        // The page closed its window: the web content goes, the native window stays.
        if (*alive)
            remove_webview(label);
    };
    handlers.on_engine_gone = [this, alive, label] {
        if (*alive)
            on_engine_gone(label);
    };
    handlers.on_content_loading = [this, alive, label](const std::string& url) {
        if (!*alive)
            return;
        // Calls made by the old document no longer belong to the web view's page from here on. A web view
        // whose engine is being made again has no document of the page's yet: the new engine's empty start
        // document is no address of the page's.
        if (auto it = webviews_.find(label); it != webviews_.end() && it->second.engine) {
            it->second.document = ++last_document_;
            if (!url.empty())
                it->second.url = url;
        }
        if (on_new_document_)
            on_new_document_(label);
    };
    handlers.on_fullscreen_changed = [this, alive, label](bool fullscreen) {
        if (*alive)
            on_page_fullscreen(label, fullscreen);
    };
    handlers.on_navigation_starting = [](const std::string&) { return true; };
    handlers.on_new_window_requested = [](const std::string&) {};
    handlers.on_web_message = [this, alive, label](const std::string& source, std::optional<std::string> message) {
        if (*alive && on_page_message_)
            on_page_message_(label, source, std::move(message));
    };
    bool use_https = settings.use_https_scheme;
    handlers.on_request = [this, alive, label, use_https](platform::InterceptedRequest request,
                                                          platform::RequestResponder respond) {
        if (*alive)
            on_request(label, use_https, std::move(request), std::move(respond));
    };

    auto making = std::make_shared<Making>();
    std::weak_ptr<Making> weak = making;
    // What the web view takes once it is made, in this order; the scripts are shared by the steps below.
    auto scripts = std::make_shared<PageScripts>(std::move(*page_scripts));
    const bool visible = settings.visible;
    const bool focus = settings.focus;
    const bool drops = settings.drag_drop_enabled;
    making->creation = engine_->create_webview(
        window, environment, controller_options(settings), engine_settings(settings), std::move(handlers),
        [this, alive, weak, window, use_https, scripts, url, visible, focus, drops,
         done](Result<std::unique_ptr<platform::EngineWebview>> created) {
            auto making = weak.lock();
            if (!*alive || !making)
                return;
            if (!created)
                return done(fail("failed to create webview: " + created.error().message), {});
            making->engine = std::move(*created);
            auto& webview = *making->engine;
            webview.set_preferred_color_scheme(current_theme(system_, window));
            webview.add_script_on_document_created(std::string(host_bridge_script));
            for (const char* scheme : {"fenra", "ipc"})
                webview.add_request_filter(interception_pattern(scheme, use_https));
            // The shell's own pages may send their calls by the engine's quicker route, where it has one;
            // the transport takes it, so it comes before the transport.
            std::string ipc_prefix = interception_pattern("ipc", use_https);
            ipc_prefix.pop_back();
            webview.add_direct_route(ipc_prefix, {local_origin("fenra", use_https)});
            // Every document gets, in order: the marker and internals object, the transport (rendered once
            // per process), the metadata, the main bootstrap and the module scripts.
            webview.add_script_on_document_created(scripts->marker);
            webview.add_script_on_document_created(builder_.ipc_bootstrap_script);
            for (const auto& script : scripts->after_transport)
                webview.add_script_on_document_created(script);
            for (const auto& script : extra_scripts_)
                webview.add_script_on_document_created(script);
            if (auto size = content_size(window)) {
                making->size = *size;
                webview.set_bounds(*size);
            }
            // Nothing loads before the engine has taken every script and filter: a page without the bridge
            // or without interception of the local schemes must never run. The web view goes with the error.
            webview.finish_setup([alive, weak, url, visible, focus, drops, done](Result<void> set_up) {
                auto making = weak.lock();
                if (!*alive || !making)
                    return;
                if (!set_up) {
                    making->engine.reset();
                    return done(fail("failed to create webview: " + set_up.error().message), {});
                }
                auto& webview = *making->engine;
                if (url)
                    webview.navigate(*url);
                webview.set_visible(visible);
                if (focus)
                    webview.move_focus();
                if (drops)
                    webview.take_over_file_drops();
                done(std::move(making->engine), making->size);
            });
        });
    return making;
}

void WebviewHost::on_page_fullscreen(const std::string& label, bool fullscreen) {
    auto it = webviews_.find(label);
    if (it == webviews_.end())
        return;
    Webview& webview = it->second;
    webview.page_fullscreen = fullscreen;
    const bool window_fullscreen = system_.snapshot(webview.window).value_or(platform::WindowSnapshot{}).fullscreen;
    if (fullscreen) {
        webview.window_seen_fullscreen = window_fullscreen;
        if (!window_fullscreen) {
            webview.window_made_fullscreen = true;
            (void)system_.change_window(webview.window,
                                        platform::change::SetFlag{platform::change::Flag::Fullscreen, true});
        }
        return;
    }
    // A window that was fullscreen before the page asked stays so, as the page found it.
    if (std::exchange(webview.window_made_fullscreen, false) && window_fullscreen)
        (void)system_.change_window(webview.window,
                                    platform::change::SetFlag{platform::change::Flag::Fullscreen, false});
    webview.window_seen_fullscreen = false;
}

void WebviewHost::check_page_fullscreen(Webview& webview) {
    if (!webview.page_fullscreen || !webview.engine)
        return;
    // The window reaches fullscreen a moment after it is asked to, by way of sizes that are not yet; only a
    // window seen fullscreen and then no longer so has left it.
    if (system_.snapshot(webview.window).value_or(platform::WindowSnapshot{}).fullscreen) {
        webview.window_seen_fullscreen = true;
        return;
    }
    if (!webview.window_seen_fullscreen)
        return;
    webview.page_fullscreen = false;
    webview.window_made_fullscreen = false;
    webview.window_seen_fullscreen = false;
    webview.engine->exit_fullscreen();
}

void WebviewHost::on_engine_gone(const std::string& label) {
    auto it = webviews_.find(label);
    if (it == webviews_.end() || !it->second.engine)
        return;
    // The dead web view goes at once; what its document asked is answered to no one.
    it->second.engine.reset();
    it->second.document = ++last_document_;
    if (on_new_document_)
        on_new_document_(label);
    system_.set_notice(it->second.window, std::string(engine_restarting_notice));
    if (!restart_pending_) {
        restart_pending_ = true;
        std::fputs("The web engine ended unexpectedly; starting it again.\n", stderr);
        // The delay lets the window show its notice before the engine's start holds the loop.
        system_.post_after(engine_restart_delay, [this, alive = alive_] {
            if (*alive)
                restart_lost_webviews();
        });
    }
}

void WebviewHost::restart_lost_webviews() {
    restart_pending_ = false;
    std::vector<std::string> lost;
    for (const auto& [label, webview] : webviews_)
        if (!webview.engine && !webview.remaking)
            lost.push_back(label);
    if (lost.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(restarts_, [&](auto at) { return now - at > restart_policy_.period; });
    if (restarts_.size() >= restart_policy_.limit) {
        std::fputs("The web engine keeps ending; it is not started again.\n", stderr);
        for (const std::string& label : lost) {
            auto it = webviews_.find(label);
            if (it == webviews_.end())
                continue;
            system_.set_notice(it->second.window, engine_given_up_notice(context_.package_identity.name));
            remove_webview(label);
        }
        return;
    }
    restarts_.push_back(now);
    for (const std::string& label : lost) {
        auto it = webviews_.find(label);
        if (it == webviews_.end() || it->second.engine || it->second.remaking)
            continue;
        // The entry may change while the engine is made (its old address overwritten by the new engine's
        // empty start document) or go (its window closed, which drops the making with it).
        const Webview& entry = it->second;
        auto making = make_engine_webview(
            label, entry.settings, entry.window_label, entry.window, entry.environment, entry.url,
            [this, alive = alive_, label](Result<std::unique_ptr<platform::EngineWebview>> engine,
                                          platform::PhysicalSize size) {
                if (*alive)
                    remade(label, std::move(engine), size);
            });
        if (!making) {
            std::fprintf(stderr, "%s\n", making.error().message.c_str());
            continue;
        }
        it->second.remaking = std::move(*making);
    }
}

void WebviewHost::remade(const std::string& label, Result<std::unique_ptr<platform::EngineWebview>> engine,
                         platform::PhysicalSize) {
    auto it = webviews_.find(label);
    if (it == webviews_.end())
        return;
    Webview& entry = it->second;
    entry.remaking.reset();
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message.c_str());
        // Another try, counted like a restart, once the engine has had a moment.
        if (!restart_pending_) {
            restart_pending_ = true;
            system_.post_after(engine_retry_delay, [this, alive = alive_] {
                if (*alive)
                    restart_lost_webviews();
            });
        }
        return;
    }
    entry.engine = std::move(*engine);
    entry.document = ++last_document_;
    if (on_new_document_)
        on_new_document_(label);
    // The web view takes the place it had.
    if (entry.auto_resize) {
        if (auto size = content_size(entry.window))
            entry.rect.size = *size;
    }
    entry.engine->set_bounds(entry.rect.size);
    entry.engine->set_position(entry.rect.position);
    const platform::WindowId window = entry.window;
    const bool waiting = std::ranges::any_of(
        webviews_, [&](const auto& item) { return item.second.window == window && !item.second.engine; });
    if (!waiting)
        system_.set_notice(window, {});
}

void WebviewHost::on_request(const std::string& label, bool use_https, platform::InterceptedRequest request,
                             platform::RequestResponder respond) {
    // Answers may come from any thread; the engine is only ever called from the main thread.
    auto answer = [this, alive = alive_, respond = std::move(respond)](SchemeResponse response) {
        // The task holds the alive flag and the responder but not the host. It goes through the
        // loop even when the answer is ready at once, as with the bad-request replies below. If
        // the host is gone by then, the answer is dropped.
        system_.post([alive, respond, response = std::move(response)] {
            if (!*alive)
                return;
            respond(platform::EngineResponse{response.status, std::string(reason_phrase(response.status)),
                                             header_block(response.headers), response.body});
        });
    };
    static const std::string schemes[] = {"fenra", "ipc"};
    auto scheme = match_scheme(request.url, schemes, use_https);
    if (!scheme)
        return answer(bad_request_response());
    std::vector<HttpHeader> headers;
    // Names, values and later the body are moved out, so the request's headers and body must not
    // be read after this point.
    for (auto& [name, value] : request.headers)
        headers.push_back({std::move(name), std::move(value)});
    auto converted = to_scheme_request(request.method, request.url, std::move(headers), std::move(request.body),
                                       *scheme, use_https, label);
    if (!converted)
        return answer(bad_request_response());
    if (*scheme == "fenra") {
        // The origin recorded by attach goes to the asset server. If the web view has no entry,
        // "null" is used, the text browsers give an opaque origin.
        auto it = webviews_.find(label);
        AssetServer server(context_.assets, it == webviews_.end() ? std::string("null") : it->second.origin);
        server.handle(*converted, answer);
        return;
    }
    // The handler gets its own copy of the answer function and may call it later or from another
    // thread, since answering goes through the loop.
    if (ipc_handler_) {
        ipc_handler_(std::move(*converted), answer);
        return;
    }
    // Without a handler the page gets a plain 404 rather than a request that never completes.
    SchemeResponse not_found;
    not_found.status = 404;
    not_found.headers.push_back({"Content-Type", "text/plain"});
    const std::string_view text = "no handler for the ipc scheme";
    not_found.body.assign(text.begin(), text.end());
    answer(std::move(not_found));
}

void WebviewHost::on_window_event(const HostWindow& window, const platform::WindowEvent& event) {
    for (const auto& label : window.webview_labels) {
        auto it = webviews_.find(label);
        if (it == webviews_.end() || !it->second.engine)
            continue;
        auto& engine = *it->second.engine;
        const bool follows = it->second.auto_resize;
        if (auto* resized = std::get_if<platform::event::Resized>(&event)) {
            if (follows) {
                it->second.rect.size = below_menu_bar(window.native, resized->inner_size);
                engine.set_bounds(it->second.rect.size);
            }
            check_page_fullscreen(it->second);
        } else if (auto* scaled = std::get_if<platform::event::ScaleFactorChanged>(&event); scaled && follows) {
            it->second.rect.size = below_menu_bar(window.native, scaled->inner_size);
            engine.set_bounds(it->second.rect.size);
        }
        else if (auto* focused = std::get_if<platform::event::Focused>(&event); focused && focused->focused)
            engine.move_focus();
        else if (auto* theme = std::get_if<platform::event::ThemeChanged>(&event))
            engine.set_preferred_color_scheme(theme->theme);
        else if (auto* key = std::get_if<platform::event::EngineKey>(&event))
            engine.dispatch_key(key->pressed, key->modifiers, key->key_code);
    }
}

std::optional<platform::PhysicalRect> WebviewHost::webview_rect(std::string_view label) const {
    auto it = webviews_.find(std::string(label));
    if (it == webviews_.end())
        return std::nullopt;
    // This is the rectangle last stored by the host; the engine is not asked.
    return it->second.rect;
}

void WebviewHost::set_webview_rect(std::string_view label, platform::PhysicalRect rect) {
    auto it = webviews_.find(std::string(label));
    if (it == webviews_.end())
        return;
    it->second.rect = rect;
    if (!it->second.engine)
        return; // a web view being made anew takes its rectangle then
    it->second.engine->set_bounds(rect.size);
    it->second.engine->set_position(rect.position);
}

void WebviewHost::set_webview_auto_resize(std::string_view label, bool follow) {
    auto it = webviews_.find(std::string(label));
    if (it == webviews_.end())
        return;
    it->second.auto_resize = follow;
    // Following again takes up the window's client area as it is now.
    if (follow) {
        if (auto size = content_size(it->second.window)) {
            it->second.rect.size = *size;
            if (it->second.engine)
                it->second.engine->set_bounds(*size);
        }
    }
}

void WebviewHost::refit_webviews(platform::WindowId window) {
    auto size = content_size(window);
    if (!size)
        return;
    for (auto& [label, webview] : webviews_) {
        if (webview.window != window || !webview.auto_resize)
            continue;
        webview.rect.size = *size;
        if (webview.engine)
            webview.engine->set_bounds(*size);
    }
}

// With an inner height of 600 and a bar of 30 the page gets 570. A window 20 high under the same
// bar gets 0; the comparison is needed because the unsigned subtraction would wrap to a huge
// height.
platform::PhysicalSize WebviewHost::below_menu_bar(platform::WindowId window, platform::PhysicalSize inner) const {
    const std::uint32_t bar = system_.menu_bar_height(window);
    inner.height = inner.height > bar ? inner.height - bar : 0;
    return inner;
}

std::optional<platform::PhysicalSize> WebviewHost::content_size(platform::WindowId window) const {
    auto inner = system_.inner_size(window);
    if (!inner)
        return std::nullopt;
    return below_menu_bar(window, *inner);
}

// The pointer is borrowed: the entry owns the engine object, and removing the web view ends it.
// Callers should look it up again rather than keep it.
platform::EngineWebview* WebviewHost::engine_webview(std::string_view label) {
    auto it = webviews_.find(std::string(label));
    return it == webviews_.end() ? nullptr : it->second.engine.get();
}

void WebviewHost::close_webview(std::string_view label) { remove_webview(std::string(label)); }

// Looping over the window's list works because remove_webview erases from webviews_ and leaves
// that list unchanged.
void WebviewHost::release(const HostWindow& window) {
    for (const auto& label : window.webview_labels)
        remove_webview(label);
}

// The entry and its engine object go first, so the listener no longer finds the label. Removing a
// label twice notifies once, which lets a page's own close be followed by the window's release.
void WebviewHost::remove_webview(const std::string& label) {
    if (webviews_.erase(label) != 0 && on_webview_gone_)
        on_webview_gone_(label);
}

std::vector<std::string> WebviewHost::webview_labels() const {
    std::vector<std::string> labels;
    labels.reserve(webviews_.size());
    for (const auto& [label, webview] : webviews_)
        labels.push_back(label);
    return labels;
}

// One call waiting for the main thread. The waiter gives up when calls are stopped; the task, should it
// still run, then leaves the work (which lives on the waiter's stack) alone.
struct WebviewHost::MainCall {
    // Guards both flags. done means the work has run to its end; abandoned means it must not start
    // any more.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
};

// Runs the work on the main thread and waits for it. False means that calls were stopped and the
// work did not run. The work must not lead to stop_main_calls, because the call's mutex is held
// while it runs.
bool WebviewHost::call_on_main(const std::function<void()>& work) {
    // Posting and waiting here would block the very thread that has to run the task.
    if (system_.on_main_thread()) {
        work();
        return true;
    }
    auto call = std::make_shared<MainCall>();
    {
        // The check and the entry share one lock with stop_main_calls. A call is therefore either
        // refused or on the list when the stop wakes the waiters, and none is left asleep.
        std::lock_guard lock(main_calls_mutex_);
        if (main_calls_stopped_)
            return false;
        main_calls_.push_back(call);
    }
    // The work is captured by reference to avoid a copy. That holds because the task keeps the
    // mutex while it runs, so the waiter cannot return and end the work's lifetime halfway
    // through.
    system_.post([call, &work] {
        std::lock_guard lock(call->mutex);
        if (call->abandoned)
            return;
        work();
        call->done = true;
        call->finished.notify_all();
    });
    bool done = false;
    {
        std::unique_lock lock(call->mutex);
        call->finished.wait(lock, [&] { return call->done || call->abandoned; });
        // Read separately from abandoned: a call that finished just before a stop still reports
        // true.
        done = call->done;
        call->abandoned = true; // a task that has not run yet must not touch `work` any more
    }
    std::lock_guard lock(main_calls_mutex_);
    std::erase(main_calls_, call);
    return done;
}

bool WebviewHost::post_to_main(std::function<void()> work) {
    if (system_.on_main_thread()) {
        work();
        return true;
    }
    {
        std::lock_guard lock(main_calls_mutex_);
        if (main_calls_stopped_)
            return false;
    }
    // The host may be gone by the time the loop runs the task; the loop outlives the host.
    system_.post([alive = alive_, work = std::move(work)] {
        if (*alive)
            work();
    });
    return true;
}

// Takes the list's mutex first and each call's second. call_on_main never holds both at once, so
// the two cannot block each other. Later calls from other threads return false at once, and
// stopping twice does no harm.
void WebviewHost::stop_main_calls() {
    std::lock_guard lock(main_calls_mutex_);
    main_calls_stopped_ = true;
    for (const auto& call : main_calls_) {
        std::lock_guard call_lock(call->mutex);
        call->abandoned = true;
        call->finished.notify_all();
    }
}

void WebviewHost::run_script(const std::string& webview_label, std::string script) {
    if (!system_.on_main_thread()) {
        // The host may be gone by the time the loop runs the task; the loop outlives the host.
        system_.post([this, alive = alive_, webview_label, script = std::move(script)]() mutable {
            if (*alive)
                run_script(webview_label, std::move(script));
        });
        return;
    }
    auto it = webviews_.find(webview_label);
    if (it != webviews_.end() && it->second.engine)
        it->second.engine->execute_script(script);
}

void WebviewHost::run_script_checked(const std::string& webview_label, std::string script,
                                     std::function<void(Result<void>)> done) {
    auto it = webviews_.find(webview_label);
    if (it == webviews_.end()) {
        done(fail("webview `" + webview_label + "` not found"));
        return;
    }
    if (!it->second.engine) {
        done(fail("the web engine of webview `" + webview_label + "` is starting again"));
        return;
    }
    it->second.engine->execute_script(script, [alive = alive_, done = std::move(done)](Result<void> ran) {
        if (*alive)
            done(std::move(ran));
    });
}

bool WebviewHost::uses_https_scheme(const std::string& webview_label) const {
    auto it = webviews_.find(webview_label);
    return it != webviews_.end() && it->second.settings.use_https_scheme;
}

std::optional<std::string> WebviewHost::window_label(const std::string& webview_label) const {
    auto it = webviews_.find(webview_label);
    if (it == webviews_.end())
        return std::nullopt;
    return it->second.window_label;
}

std::optional<std::string> WebviewHost::address(const std::string& webview_label) const {
    auto it = webviews_.find(webview_label);
    if (it == webviews_.end())
        return std::nullopt;
    return it->second.url.value_or(std::string());
}

// The number changes whenever a new document starts loading. Comparing it with one taken earlier
// shows whether the page that made a call is still the one in the web view.
std::optional<std::uint64_t> WebviewHost::document_id(const std::string& webview_label) const {
    auto it = webviews_.find(webview_label);
    if (it == webviews_.end())
        return std::nullopt;
    return it->second.document;
}

// This is the origin worked out from the start address in attach; the code here does not update it
// when the page navigates.
std::optional<std::string> WebviewHost::window_origin(const std::string& label) const {
    auto it = webviews_.find(label);
    if (it == webviews_.end())
        return std::nullopt;
    return it->second.origin;
}

} // namespace orv
