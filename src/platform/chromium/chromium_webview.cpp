#include "platform/chromium/chromium_webview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "platform/browser_keys.h"
#include "platform/window_bounds.h"
#include "support/json_writer.h"
#include "support/random.h"

namespace orv::embedded {
extern const std::string_view engine_prelude_js;
} // namespace orv::embedded

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

// How long the set-up calls of a new web view may take to be answered in all.
constexpr auto setup_timeout = std::chrono::seconds(30);
// How long after its reply a headed print starts (see print()).
constexpr auto print_delay = std::chrono::milliseconds(100);

// A binding name that pages cannot guess, so that no page script can claim it before the prelude runs.
std::string make_binding_name() { return "__orvEngine" + random_hex(8); }

} // namespace

std::string engine_prelude_script(std::string_view binding_name, const EngineSettings& settings) {
    std::string script = "(";
    script += embedded::engine_prelude_js;
    script += ")(";
    append_json_string(script, binding_name);
    script += settings.zoom_control ? ",{\"zoomControl\":true" : ",{\"zoomControl\":false";
    script += ",\"browserKeys\":[";
    for (const BrowserKey& key : browser_keys) {
        if (script.back() != '[')
            script += ',';
        script += '[' + std::to_string(key.modifiers) + ',' + std::to_string(key.key_code) + ']';
    }
    script += "]});";
    return script;
}

ChromiumWebview::ChromiumWebview(WindowSystem& system, WindowId window, std::shared_ptr<Environment> environment,
                                 Target target, EngineSettings settings, ControllerOptions controller,
                                 WebviewHandlers handlers, std::optional<std::string> cache_folder)
    : system_(system), environment_(std::move(environment)), target_(std::move(target)),
      settings_(std::move(settings)), controller_(controller), handlers_(std::move(handlers)),
      binding_name_(make_binding_name()),
      prelude_params_("{\"source\":" + json_string(engine_prelude_script(binding_name_, settings_)) + "}") {
    ContextMenu::Webview webview{
        [this] { return position_; },
        [this](std::function<void(Result<void>)> done) { print(std::move(done)); },
        [this](EditCommand command) { run_edit_command(command); },
    };
    context_menu_ = std::make_unique<ContextMenu>(system_, window, environment_, target_.session_id,
                                                  std::move(webview), settings_.default_context_menus);
    context_menu_params_ = "{\"source\":" + json_string(context_menu_->page_script()) + "}";
    const PageAccess access{system_, window, environment_, target_.session_id, target_.target_id,
                            std::move(cache_folder)};
    features_.push_back(make_media_session(access));
    features_.push_back(make_page_notifications(access));
    features_.push_back(make_page_recovery(access));
    for (const auto& feature : features_) {
        const std::string script = feature->page_script();
        feature_params_.push_back(script.empty() ? std::string() : "{\"source\":" + json_string(script) + "}");
    }
}

ChromiumWebview::~ChromiumWebview() {
    flush_scripts();
    *alive_ = false;
    if (!route_key_.empty()) {
        if (DirectRoute* route = environment_->direct_route())
            route->remove_client(route_key_);
    }
    for (const auto& [session_id, session] : sessions_)
        environment_->unroute(session_id);
    // The engine window goes with the page: closing the target closes it.
    embedded_.reset();
    if (!environment_->closed() && !page_gone_) {
        std::string params = "{\"targetId\":";
        append_json_string(params, target_.target_id);
        params += '}';
        environment_->send("Target.closeTarget", std::move(params));
    }
    if (!environment_->closed() && target_.own_context && !target_.browser_context_id.empty()) {
        std::string params = "{\"browserContextId\":";
        append_json_string(params, target_.browser_context_id);
        params += '}';
        environment_->send("Target.disposeBrowserContext", std::move(params));
    }
}

void ChromiumWebview::set_up() {
    const std::string& session_id = target_.session_id;
    Session& page = sessions_[session_id];
    page.target_id = target_.target_id;
    page.page = true;
    page.frame_urls[target_.target_id] = "about:blank";
    environment_->route(session_id, this);

    // The set-up is sent without waiting for its answers: the host's scripts and filters follow it, and
    // finish_setup() waits for all of them at once, in one round trip to the engine instead of two. The
    // engine runs a session's commands in order, so the page resumes after every one of these.
    auto send = [&](std::string_view method, std::string params) { send_setup(method, std::move(params), session_id); };

    send("Page.enable", "{}");
    send("Runtime.enable", "{}");
    send("Runtime.addBinding", "{\"name\":" + json_string(binding_name_) + "}");
    send("Page.addScriptToEvaluateOnNewDocument", prelude_params_);
    send_context_menu_setup(send);
    send_feature_setup(send);
    // Frames of other sites live in other processes: they are attached paused and set up like the page.
    send("Target.setAutoAttach", R"({"autoAttach":true,"waitForDebuggerOnStart":true,"flatten":true})");
    if (!settings_.script_enabled)
        send("Emulation.setScriptExecutionDisabled", R"({"value":true})");
    if (settings_.user_agent)
        send("Emulation.setUserAgentOverride", "{\"userAgent\":" + json_string(*settings_.user_agent) + "}");
    if (controller_.default_background) {
        const Rgba& color = *controller_.default_background;
        char alpha[32];
        std::snprintf(alpha, sizeof alpha, "%.6g", color.a / 255.0);
        send("Emulation.setDefaultBackgroundColorOverride",
             "{\"color\":{\"r\":" + std::to_string(color.r) + ",\"g\":" + std::to_string(color.g) +
                 ",\"b\":" + std::to_string(color.b) + ",\"a\":" + alpha + "}}");
    }
    // Settings without a counterpart in this engine: the status bar (Chromium shows link targets in a
    // bubble of its own that cannot be turned off) and the non-client regions that pages mark with CSS.
    // Browser accelerator keys stay on, their configured value, except the engine's keys for its tabs,
    // windows and own interface, which the engine prelude cancels (and the desktop holds back). The context
    // menu is the shell's own (context_menu.h); zoom control and the developer tools' shortcuts are the
    // engine prelude's (it cancels those keys and the zooming wheel), a DevTools window opened otherwise is
    // closed by the environment, general autofill is a profile preference written before the browser starts
    // (engine_profile.h), and pinch zoom and swipe navigation are browser switches chosen when it starts.
    if (target_.waiting_for_debugger)
        send("Runtime.runIfWaitingForDebugger", "{}");
}

void ChromiumWebview::set_title(const std::string& title, std::function<void(Result<void>)> done) {
    std::string params = "{\"expression\":";
    append_json_string(params, "document.title = " + json_string(title));
    params += '}';
    flush_scripts();
    std::weak_ptr<bool> alive = alive_;
    environment_->send("Runtime.evaluate", std::move(params), target_.session_id,
                       [alive, done = std::move(done)](const Reply& reply) {
                           if (alive.expired())
                               return;
                           if (!reply)
                               done(fail(reply.error().message == connection_closed_message
                                             ? std::string("the engine process ended")
                                             : reply.error().message));
                           else
                               done({});
                       });
}

void ChromiumWebview::send_setup(std::string_view method, std::string params, const std::string& session_id) {
    ++setup_pending_;
    std::weak_ptr<bool> alive = alive_;
    environment_->send(method, std::move(params), session_id, [this, alive](const Reply& reply) {
        if (alive.expired())
            return;
        if (!reply && !setup_error_ && !setup_finished_)
            setup_error_ = reply.error().message;
        setup_answered();
    });
}

void ChromiumWebview::finish_setup(std::function<void(Result<void>)> done) {
    setup_done_ = std::move(done);
    std::weak_ptr<bool> alive = alive_;
    if (setup_pending_ == 0) {
        // Told from a task of its own, never before this returns.
        system_.post([this, alive] {
            if (!alive.expired())
                tell_setup(setup_error_ ? Result<void>(fail(*setup_error_)) : Result<void>());
        });
        return;
    }
    system_.post_after(setup_timeout, [this, alive] {
        if (!alive.expired() && setup_done_)
            tell_setup(fail(environment_->closed() ? "the engine process ended" : "the engine did not get ready in time"));
    });
}

void ChromiumWebview::tell_setup(Result<void> outcome) {
    if (!setup_done_ || setup_finished_)
        return;
    setup_finished_ = true;
    auto done = std::move(setup_done_);
    setup_done_ = nullptr;
    done(std::move(outcome));
}

void ChromiumWebview::setup_answered() {
    if (setup_pending_ > 0)
        --setup_pending_;
    if (setup_pending_ == 0 && setup_done_ && !setup_finished_) {
        // The one told may drop this web view: not inside the engine's own dispatch.
        system_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired() && setup_pending_ == 0)
                tell_setup(setup_error_ ? Result<void>(fail(*setup_error_)) : Result<void>());
        });
    }
    if (setup_pending_ == 0 && queued_navigation_) {
        const std::string url = std::move(*queued_navigation_);
        queued_navigation_.reset();
        flush_scripts();
        // The page's first document (the empty one its window or browser started with) is no part of what
        // the page may go back to: once the web view's first document of its own has loaded, the history is
        // pruned to that document. (Replacing the empty document by script instead would make the start
        // page's request one from another site, without the cookies a site keeps for its own navigations.)
        if (!std::exchange(history_started_, true))
            prune_history_ = PruneHistory::AwaitingCommit;
        environment_->send("Page.navigate", "{\"url\":" + json_string(url) + "}", target_.session_id);
    }
}

void ChromiumWebview::send_to_all_sessions(std::string_view method, const std::string& params, bool setup) {
    // Workers have no documents: of all this, only the request filters concern them.
    const bool workers_too = method.starts_with("Fetch.");
    std::vector<std::string> ids;
    for (const auto& [session_id, session] : sessions_) {
        if (workers_too || !session.worker)
            ids.push_back(session_id);
    }
    for (const auto& session_id : ids) {
        if (setup && session_id == target_.session_id)
            send_setup(method, params, session_id);
        else
            environment_->send(method, params, session_id);
    }
}

std::string ChromiumWebview::fetch_enable_params() const {
    std::string params = "{\"patterns\":[";
    for (std::size_t i = 0; i < filters_.size(); ++i) {
        if (i > 0)
            params += ',';
        params += "{\"urlPattern\":" + json_string(filters_[i]) + ",\"requestStage\":\"Request\"}";
    }
    params += "]}";
    return params;
}

std::string ChromiumWebview::color_scheme_params() const {
    const char* value = color_scheme_ == Theme::Dark ? "dark" : "light";
    return std::string(R"({"features":[{"name":"prefers-color-scheme","value":")") + value + "\"}]}";
}

void ChromiumWebview::add_script_on_document_created(const std::string& script) {
    scripts_.push_back(script);
    send_to_all_sessions("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + json_string(script) + "}", true);
}

void ChromiumWebview::add_direct_route(const std::string& url_prefix, const std::vector<std::string>& origins) {
    DirectRoute* route = route_key_.empty() ? environment_->direct_route() : nullptr;
    if (!route || origins.empty())
        return;
    std::weak_ptr<bool> alive = alive_;
    DirectRoute::Client client{url_prefix, origins, [this, alive](InterceptedRequest request, RequestResponder respond) {
        if (!alive.expired() && handlers_.on_request) {
            handlers_.on_request(std::move(request), std::move(respond));
            return;
        }
        EngineResponse gone;
        gone.status = 500;
        respond(std::move(gone));
    }};
    route_key_ = route->add_client(client);
    // The engine keeps pages away from loopback addresses unless their origin may reach them; only these
    // origins may, in this web view's browser context. Should the engine refuse, the documents' requests by
    // the route fail and go by interception.
    for (const std::string& origin : origins) {
        std::string params = R"({"permission":{"name":"loopback-network"},"setting":"granted","origin":)";
        append_json_string(params, origin);
        if (!target_.browser_context_id.empty()) {
            params += ",\"browserContextId\":";
            append_json_string(params, target_.browser_context_id);
        }
        params += '}';
        // Awaited with the set-up, so that the first document finds it in place, but never its failure.
        ++setup_pending_;
        environment_->send("Browser.setPermission", std::move(params), "", [this, alive](const Reply&) {
            if (!alive.expired())
                setup_answered();
        });
    }
    add_script_on_document_created(direct_route_script(*route, route_key_, client));
}

void ChromiumWebview::add_request_filter(const std::string& url_pattern) {
    filters_.push_back(url_pattern);
    send_to_all_sessions("Fetch.enable", fetch_enable_params(), true);
}

void ChromiumWebview::navigate(const std::string& url) {
    queued_navigation_ = url;
    if (setup_pending_ == 0)
        setup_answered();
}

void ChromiumWebview::execute_script(const std::string& script) {
    if (batched_scripts_.empty()) {
        system_.post([alive = std::weak_ptr<bool>(alive_), this] {
            if (!alive.expired())
                flush_scripts();
        });
    }
    batched_scripts_.push_back(script);
}

void ChromiumWebview::flush_scripts() {
    if (batched_scripts_.empty())
        return;
    std::vector<std::string> scripts = std::move(batched_scripts_);
    batched_scripts_.clear();
    if (environment_->closed())
        return;
    if (scripts.size() == 1) {
        environment_->send("Runtime.evaluate", "{\"expression\":" + json_string(scripts.front()) + "}",
                           target_.session_id);
        return;
    }
    // Each script is compiled and run on its own, in the global scope, as a separate evaluation would be:
    // one that throws, or does not even parse, leaves the others running, in their order.
    std::size_t size = 0;
    for (const std::string& script : scripts)
        size += script.size() + 32;
    std::string batch;
    batch.reserve(size);
    for (const std::string& script : scripts) {
        batch += "try{(0,eval)(";
        append_json_string(batch, script);
        batch += ")}catch(_){}\n";
    }
    environment_->send("Runtime.evaluate", "{\"expression\":" + json_string(batch) + "}", target_.session_id);
}

void ChromiumWebview::execute_script(const std::string& script, std::function<void(Result<void>)> done) {
    flush_scripts();
    std::weak_ptr<bool> alive = alive_;
    environment_->send("Runtime.evaluate", "{\"expression\":" + json_string(script) + "}", target_.session_id,
                       [alive, done = std::move(done)](const Reply& reply) {
                           if (alive.expired() || !done)
                               return;
                           if (!reply) {
                               done(fail(reply.error().message));
                               return;
                           }
                           // A script that threw still gets a result, with the exception beside it.
                           dom::element details;
                           if (!(*reply)["exceptionDetails"].get(details)) {
                               dom::element exception;
                               std::string_view text = string_member(details, "text");
                               if (!details["exception"].get(exception) &&
                                   !string_member(exception, "description").empty())
                                   text = string_member(exception, "description");
                               done(fail(std::string(text)));
                               return;
                           }
                           done({});
                       });
}

void ChromiumWebview::set_preferred_color_scheme(Theme theme) {
    color_scheme_ = theme;
    send_to_all_sessions("Emulation.setEmulatedMedia", color_scheme_params(), true);
}

void ChromiumWebview::set_bounds(PhysicalSize size) {
    if (size.width == 0 || size.height == 0)
        return;
    // What the engine can draw in time (window_bounds.h); a larger container shows its background around it.
    bounds_ = bounded_webview_size(size);
    if (embedded_)
        embedded_->set_bounds(bounds_);
    // At creation this is a set-up call like the scripts; later resizes are not checked.
    apply_metrics(true);
}

void ChromiumWebview::apply_metrics(bool setup) {
    if (bounds_.width == 0 || bounds_.height == 0)
        return;
    const bool headless = environment_->mode() == EngineMode::Headless;
    // Headed, the engine's window has the container's size and the engine its own metrics, until a zoom
    // asks for more.
    if (!headless && zoom_ == 1.0) {
        if (metrics_overridden_) {
            metrics_overridden_ = false;
            environment_->send("Emulation.clearDeviceMetricsOverride", "{}", target_.session_id);
        }
        return;
    }
    // The browser's zoom, over the protocol: the same physical pixels hold fewer, larger CSS pixels. The
    // viewport (in CSS pixels) shrinks by the factor and the device scale factor grows by it, so the page
    // sees the innerWidth, devicePixelRatio and media queries that zooming gives. Headless pages follow the
    // virtual window's client area this way too; a device scale factor of 0 keeps the engine's own (1 in
    // headless mode). Headed, the engine would show the emulated view at its own scale, in a corner of
    // the window: `scale` enlarges the view back to the window's size, and the window keeps its real
    // visible size (tried under Xvfb: a 300x200 CSS viewport at factor 2 fills a 600x400 window, its
    // content twice as large). The headed engine's own scale is taken to be 1. The override is kept by the
    // engine across navigations, cross-site ones included, and is sent again with every resize.
    const auto css = [&](std::uint32_t physical) {
        return std::max<long>(1, std::lround(static_cast<double>(physical) / zoom_));
    };
    char factor[32];
    std::snprintf(factor, sizeof factor, "%.9g", zoom_);
    std::string params = "{\"width\":" + std::to_string(css(bounds_.width)) +
                         ",\"height\":" + std::to_string(css(bounds_.height)) + ",\"deviceScaleFactor\":" +
                         (zoom_ == 1.0 ? std::string("0") : std::string(factor)) + ",\"mobile\":false";
    if (!headless) {
        params += ",\"dontSetVisibleSize\":true,\"scale\":";
        params += factor;
        metrics_overridden_ = true;
    }
    params += '}';
    if (setup)
        send_setup("Emulation.setDeviceMetricsOverride", std::move(params), target_.session_id);
    else
        environment_->send("Emulation.setDeviceMetricsOverride", std::move(params), target_.session_id);
}

void ChromiumWebview::set_position(PhysicalPosition position) {
    // Headless pages have no place on any screen: the position is only kept.
    position_ = position;
    if (embedded_)
        embedded_->set_position(position);
}

void ChromiumWebview::set_zoom(double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor) || factor == zoom_)
        return;
    zoom_ = factor;
    apply_metrics(false);
}

void ChromiumWebview::set_background_color(std::optional<Rgba> color) {
    controller_.default_background = color;
    std::string params = "{}"; // no colour: the override ends, and the engine's white is back
    if (color) {
        char alpha[32];
        std::snprintf(alpha, sizeof alpha, "%.6g", color->a / 255.0);
        params = "{\"color\":{\"r\":" + std::to_string(color->r) + ",\"g\":" + std::to_string(color->g) +
                 ",\"b\":" + std::to_string(color->b) + ",\"a\":" + alpha + "}}";
    }
    environment_->send("Emulation.setDefaultBackgroundColorOverride", std::move(params), target_.session_id);
}

void ChromiumWebview::print(std::function<void(Result<void>)> done) {
    // print() runs in a script world of our own: the page's own window.print (which a page may replace)
    // is not what the host's print calls, while the page still gets its beforeprint and afterprint.
    // Headed, print() shows the engine's print dialog and holds the page's renderer until the dialog
    // closes: no script of the page runs meanwhile, not even the one that takes the reply. So it runs from
    // a task of the page a moment after the reply has gone (which does not wait for it), for the reply to
    // reach the page's script first; headless, it returns at once.
    const bool headless = environment_->mode() == EngineMode::Headless;
    std::weak_ptr<bool> alive = alive_;
    auto finish = std::make_shared<std::function<void(Result<void>)>>(std::move(done));
    std::string world = "{\"frameId\":" + json_string(target_.target_id) + ",\"worldName\":\"orv-print\"}";
    environment_->send(
        "Page.createIsolatedWorld", std::move(world), target_.session_id,
        [this, alive, finish, headless](const Reply& reply) {
            if (alive.expired())
                return;
            std::int64_t context = 0;
            if (!reply || (*reply)["executionContextId"].get_int64().get(context)) {
                if (*finish)
                    (*finish)(fail(reply ? std::string("the engine made no script world to print from")
                                         : reply.error().message));
                return;
            }
            std::string params = "{\"expression\":";
            params += headless ? "\"print()\"" : "\"setTimeout(() => print(), " + std::to_string(print_delay.count()) + ")\"";
            params += ",\"contextId\":" + std::to_string(context) + ",\"userGesture\":true}";
            environment_->send("Runtime.evaluate", std::move(params), target_.session_id,
                               [alive, finish](const Reply& evaluated) {
                                   if (alive.expired() || !*finish)
                                       return;
                                   dom::element details;
                                   if (!evaluated)
                                       (*finish)(fail(evaluated.error().message));
                                   else if (!(*evaluated)["exceptionDetails"].get(details))
                                       (*finish)(fail(std::string(string_member(details, "text"))));
                                   else
                                       (*finish)({});
                               });
        });
}

void ChromiumWebview::note_origin(dom::element frame) {
    const std::string_view origin = string_member(frame, "securityOrigin");
    // Opaque origins ("null") hold no storage of their own; about:blank documents report "://".
    if (origin.empty() || origin == "null" || origin == "://")
        return;
    environment_->note_origin(target_.browser_context_id, std::string(origin));
}

void ChromiumWebview::clear_browsing_data(std::function<void(Result<void>)> done) {
    // The engine has no call that clears a whole context's storage: it clears the cache and the cookies
    // of the page's context as a whole, and storage one origin at a time. The origins are every origin
    // whose documents ran in the context during this run (any web view of it) and every origin that the
    // context holds cookies of.
    struct Progress {
        std::size_t pending = 0;
        std::optional<std::string> error;
        std::function<void(Result<void>)> done;
    };
    auto progress = std::make_shared<Progress>();
    progress->done = std::move(done);
    std::weak_ptr<bool> alive = alive_;
    auto answered = [alive, progress](const Reply& reply) {
        if (!reply && !progress->error)
            progress->error = reply.error().message;
        if (--progress->pending > 0 || alive.expired() || !progress->done)
            return;
        if (progress->error)
            progress->done(fail(*progress->error));
        else
            progress->done({});
    };
    progress->pending = 1; // the cookie list below
    environment_->send("Storage.getCookies", "{}", target_.session_id, [this, alive, progress, answered](const Reply& reply) {
        if (alive.expired())
            return;
        std::set<std::string> origins = environment_->origins(target_.browser_context_id);
        dom::array cookies;
        if (reply && !(*reply)["cookies"].get_array().get(cookies)) {
            for (dom::element cookie : cookies) {
                std::string_view domain = string_member(cookie, "domain");
                if (domain.starts_with('.'))
                    domain.remove_prefix(1);
                if (domain.empty())
                    continue;
                origins.insert("http://" + std::string(domain));
                origins.insert("https://" + std::string(domain));
            }
        }
        progress->pending += 2 + origins.size();
        environment_->send("Network.clearBrowserCache", "{}", target_.session_id, answered);
        environment_->send("Network.clearBrowserCookies", "{}", target_.session_id, answered);
        for (const std::string& origin : origins)
            environment_->send("Storage.clearDataForOrigin",
                               "{\"origin\":" + json_string(origin) + ",\"storageTypes\":\"all\"}",
                               target_.session_id, answered);
        answered(reply);
    });
}

void ChromiumWebview::set_visible(bool visible) {
    if (embedded_) {
        embedded_->set_visible(visible);
        return;
    }
    if (environment_->mode() != EngineMode::Headless || visible == visible_)
        return;
    visible_ = visible;
    apply_window_state();
}

void ChromiumWebview::apply_window_state() {
    // A headless page has no window to show, but the browser keeps one for it, whose states it follows as
    // a desktop browser does: a minimised window's documents are hidden ones. The window is asked for once.
    std::weak_ptr<bool> alive = alive_;
    auto apply = [this, alive](std::int64_t window) {
        if (alive.expired())
            return;
        environment_->send("Browser.setWindowBounds",
                           "{\"windowId\":" + std::to_string(window) + ",\"bounds\":{\"windowState\":" +
                               (visible_ ? "\"normal\"" : "\"minimized\"") + "}}");
        // Focus emulation keeps a page shown whatever its window's state (the engine counts the page as
        // captured): it is off while the page is hidden, as a minimised window has no focus either.
        if (focus_emulated_)
            environment_->send("Emulation.setFocusEmulationEnabled",
                               visible_ ? R"({"enabled":true})" : R"({"enabled":false})", target_.session_id);
    };
    if (window_id_) {
        apply(*window_id_);
        return;
    }
    environment_->send("Browser.getWindowForTarget", "{\"targetId\":" + json_string(target_.target_id) + "}", "",
                       [this, alive, apply](const Reply& reply) {
                           std::int64_t window = 0;
                           if (alive.expired() || !reply || (*reply)["windowId"].get_int64().get(window))
                               return;
                           window_id_ = window;
                           apply(window);
                       });
}

void ChromiumWebview::run_edit_command(EditCommand command) {
    // The engine's editing commands, carried by a key press of no key: the renderer runs them on the
    // focused frame as its own shortcuts would, paste included (a script's execCommand may not paste).
    std::string_view name = "copy";
    switch (command) {
    case EditCommand::Copy:
        name = "copy";
        break;
    case EditCommand::Cut:
        name = "cut";
        break;
    case EditCommand::Paste:
        name = "paste";
        break;
    case EditCommand::SelectAll:
        name = "selectAll";
        break;
    case EditCommand::Undo:
        name = "undo";
        break;
    case EditCommand::Redo:
        name = "redo";
        break;
    }
    environment_->send("Input.dispatchKeyEvent",
                       "{\"type\":\"rawKeyDown\",\"commands\":[\"" + std::string(name) + "\"]}",
                       target_.session_id);
    environment_->send("Input.dispatchKeyEvent", R"({"type":"keyUp"})", target_.session_id);
}

void ChromiumWebview::exit_fullscreen() {
    flush_scripts();
    environment_->send("Runtime.evaluate",
                       R"json({"expression":"document.fullscreenElement !== null && document.exitFullscreen()"})json",
                       target_.session_id);
}

void ChromiumWebview::dispatch_key(bool pressed, std::uint8_t modifiers, std::uint16_t key_code) {
    const auto dom = dom_key(modifiers, key_code);
    if (!dom)
        return;
    // Keys sent this way go to the focused document, never to the engine's own accelerators or its find
    // bar; the engine prelude cancels them there as it does the keyboard's.
    std::string params = pressed ? R"({"type":"rawKeyDown")" : R"({"type":"keyUp")";
    params += ",\"modifiers\":" + std::to_string(modifiers) + ",\"windowsVirtualKeyCode\":" +
              std::to_string(key_code) + ",\"key\":";
    append_json_string(params, dom->key);
    params += ",\"code\":";
    append_json_string(params, dom->code);
    params += '}';
    flush_scripts();
    environment_->send("Input.dispatchKeyEvent", std::move(params), target_.session_id);
}

void ChromiumWebview::move_focus() {
    if (embedded_) {
        embedded_->focus();
        return;
    }
    // Headless pages have no window to focus; focus emulation makes them behave as the focused one.
    if (environment_->mode() == EngineMode::Headless && !focus_emulated_) {
        focus_emulated_ = true;
        // A hidden page takes it up when it is shown again.
        if (visible_)
            environment_->send("Emulation.setFocusEmulationEnabled", R"({"enabled":true})", target_.session_id);
    }
}

void ChromiumWebview::take_over_file_drops() {
    // Nothing to do in the engine: on the desktop the window system makes the container the drop target
    // of the shell's window (drag sources address the top-level window, not the engine's window inside it)
    // and reports drags as window events; headless pages receive no drops.
}

void ChromiumWebview::on_session_event(std::string_view method, dom::element params, std::string_view session_id) {
    auto it = sessions_.find(session_id);
    if (it == sessions_.end())
        return;
    Session& session = it->second;
    if (method == "Page.frameNavigated") {
        if (dom::element frame; !params["frame"].get(frame))
            note_origin(frame);
    }
    if (method == "Target.attachedToTarget") {
        on_target_attached(params, session_id);
    } else if (method == "Target.detachedFromTarget") {
        on_target_detached(params);
    } else if (method == "Fetch.requestPaused") {
        on_request_paused(params, it->first);
    } else if (method == "Runtime.bindingCalled") {
        std::optional<BindingPayload> payload = binding_payload(params);
        if (!payload)
            return;
        if (string_member(params, "name") == context_menu_->binding_name()) {
            if (!payload->cut)
                on_context_menu_report(params, payload->text, it->first, session);
        } else if (!on_feature_report(params, *payload, it->first, session)) {
            on_binding_called(params, std::move(*payload), session);
        }
    } else {
        session.track(method, params);
        const std::shared_ptr<bool> alive = alive_;
        on_page_event(method, params, session);
        if (*alive && session.page) {
            for (const auto& feature : features_)
                feature->on_page_event(method, params);
        }
    }
}

void ChromiumWebview::on_page_event(std::string_view method, dom::element params, Session& session) {
    if (method == "Page.windowOpen") {
        // A link or form aimed at a new window: the window itself is closed at the browser level.
        if (handlers_.on_new_window_requested)
            handlers_.on_new_window_requested(std::string(string_member(params, "url")));
        return;
    }
    if (!session.page)
        return;
    if (method == "Page.frameStartedNavigating") {
        if (string_member(params, "frameId") != target_.target_id ||
            string_member(params, "navigationType") != "differentDocument")
            return;
        const std::string url(string_member(params, "url"));
        const std::shared_ptr<bool> alive = alive_;
        const bool allowed = !handlers_.on_navigation_starting || handlers_.on_navigation_starting(url);
        if (*alive && !allowed)
            environment_->send("Page.stopLoading", "{}", target_.session_id);
    } else if (method == "Page.frameNavigated") {
        dom::element frame;
        if (params["frame"].get(frame) || string_member(frame, "id") != target_.target_id)
            return;
        // The engine's error page stands for the address that failed, which is what a reload or a new
        // start of the engine must go back to (its own address, chrome-error://chromewebdata/, loads nothing).
        unreachable_url_ = string_member(frame, "unreachableUrl");
        // The empty start document may still be committing when the web view's navigation is sent; only
        // the commit of a document of the page's own counts.
        const std::string_view committed = string_member(frame, "url");
        if (prune_history_ == PruneHistory::AwaitingCommit && committed != "about:blank" &&
            !committed.starts_with("data:text/html,"))
            prune_history_ = PruneHistory::AwaitingLoad;
        if (handlers_.on_content_loading)
            handlers_.on_content_loading(main_frame_url());
    } else if (method == "Page.domContentEventFired" || method == "Page.loadEventFired") {
        // The engine reports a commit before its history holds the new entry; by the time the document has
        // been parsed it does, and the pruning keeps it.
        if (prune_history_ == PruneHistory::AwaitingLoad) {
            prune_history_ = PruneHistory::Done;
            environment_->send("Page.resetNavigationHistory", "{}", target_.session_id);
        }
        if (method == "Page.loadEventFired" && handlers_.on_navigation_completed)
            handlers_.on_navigation_completed(main_frame_url());
    }
}

std::optional<ChromiumWebview::BindingPayload> ChromiumWebview::binding_payload(dom::element params) {
    if (TakenStrings* taken = taken_strings()) {
        // The connection took it out of the message, and left "" in its place.
        if (!taken->binding_payload)
            return std::nullopt;
        return BindingPayload{std::move(*taken->binding_payload), taken->binding_payload_cut};
    }
    const std::string_view payload = string_member(params, "payload");
    if (payload.size() > max_binding_payload)
        return BindingPayload{std::string(payload.substr(0, 1)), true};
    return BindingPayload{std::string(payload), false};
}

void ChromiumWebview::send_context_menu_setup(const std::function<void(std::string_view, std::string)>& send) {
    send("Runtime.addBinding", "{\"name\":" + json_string(context_menu_->binding_name()) + "}");
    send("Page.addScriptToEvaluateOnNewDocument", context_menu_params_);
}

void ChromiumWebview::send_feature_setup(const std::function<void(std::string_view, std::string)>& send) {
    for (std::size_t i = 0; i < features_.size(); ++i) {
        if (!features_[i]->binding_name().empty())
            send("Runtime.addBinding", "{\"name\":" + json_string(features_[i]->binding_name()) + "}");
        if (!feature_params_[i].empty())
            send("Page.addScriptToEvaluateOnNewDocument", feature_params_[i]);
    }
}

bool ChromiumWebview::on_feature_report(dom::element params, const BindingPayload& payload,
                                        const std::string& session_id, const Session& session) {
    const std::string_view name = string_member(params, "name");
    for (const auto& feature : features_) {
        if (feature->binding_name().empty() || feature->binding_name() != name)
            continue;
        if (payload.cut)
            return true; // longer than any report of a feature
        // The calling document's frame, from the engine's record of its context (else the session's own
        // frame: a cross-site frame's session is named after it).
        PageFeature::Caller caller{session_id, session.target_id, std::nullopt, false};
        bool known = false;
        if (std::int64_t id = 0; !params["executionContextId"].get_int64().get(id)) {
            caller.context_id = id;
            if (auto owner = session.context_frame(id)) {
                caller.frame_id = *owner;
                known = true;
            }
        }
        caller.top_document = session.page && known && caller.frame_id == target_.target_id;
        feature->on_report(payload.text, caller);
        return true;
    }
    return false;
}

void ChromiumWebview::on_context_menu_report(dom::element params, std::string_view payload,
                                             const std::string& session_id, const Session& session) {
    // The frame whose document asked: the engine's record of the calling context, else the session's own
    // frame (a cross-site frame's session is named after it).
    std::string frame = session.target_id;
    if (std::int64_t id = 0; !params["executionContextId"].get_int64().get(id)) {
        if (auto known = session.context_frame(id))
            frame = *known;
    }
    context_menu_->on_report(payload, session_id, frame);
}

void ChromiumWebview::on_binding_called(dom::element params, BindingPayload payload, const Session& session) {
    if (string_member(params, "name") != binding_name_ || payload.text.empty())
        return;
    std::optional<std::int64_t> context_id;
    if (std::int64_t id = 0; !params["executionContextId"].get_int64().get(id))
        context_id = id;
    const char kind = payload.text.front();
    if (payload.cut && kind != 'm')
        return; // no address, or flag, is that long
    const std::string_view text = std::string_view(payload.text).substr(1);
    switch (kind) {
    case 'm': {
        auto source = session.context_url(context_id);
        if (!source) {
            // Without the engine's record of the sender there is no origin to judge the message by.
            std::fputs("Page message dropped: the engine does not know which document sent it\n", stderr);
            break;
        }
        if (!handlers_.on_web_message)
            break;
        if (payload.cut) {
            handlers_.on_web_message(*source, std::nullopt);
            break;
        }
        // The kind letter goes; the text is handed on without a copy.
        payload.text.erase(0, 1);
        handlers_.on_web_message(*source, std::move(payload.text));
        break;
    }
    case 'o':
        if (handlers_.on_new_window_requested)
            handlers_.on_new_window_requested(std::string(text));
        break;
    case 'f':
        // Only the top-level document's fullscreen is the window's.
        if (session.page && context_id && session.context_frame(*context_id) == target_.target_id &&
            handlers_.on_fullscreen_changed)
            handlers_.on_fullscreen_changed(text == "1");
        break;
    case 'c':
        // Only the top-level document may close its window, as in a browser.
        if (session.page && context_id && session.context_frame(*context_id) == target_.target_id)
            request_close();
        break;
    default:
        break;
    }
}

std::string ChromiumWebview::main_frame_url() const {
    if (!unreachable_url_.empty())
        return unreachable_url_;
    auto session = sessions_.find(target_.session_id);
    if (session == sessions_.end())
        return {};
    auto url = session->second.frame_urls.find(target_.target_id);
    return url == session->second.frame_urls.end() ? std::string() : url->second;
}

void ChromiumWebview::request_close() {
    if (close_requested_)
        return;
    close_requested_ = true;
    // The host destroys this web view in answer; it must not happen inside the engine's own dispatch.
    system_.post([alive = std::weak_ptr<bool>(alive_), handler = handlers_.on_close_requested] {
        if (!alive.expired() && handler)
            handler();
    });
}

void ChromiumWebview::on_detached(std::string_view session_id) {
    if (session_id != target_.session_id) {
        // A shared worker it adopted has ended.
        if (auto it = sessions_.find(session_id); it != sessions_.end() && it->second.worker)
            sessions_.erase(it);
        return;
    }
    // The page is gone (it closed itself): its sessions went with it.
    page_gone_ = true;
    for (const auto& [id, session] : sessions_)
        environment_->unroute(id);
    sessions_.clear();
    request_close();
}

void ChromiumWebview::on_engine_gone() {
    page_gone_ = true;
    sessions_.clear();
    if (!handlers_.on_engine_gone) {
        request_close();
        return;
    }
    if (close_requested_)
        return;
    close_requested_ = true;
    // The host replaces this web view in answer; not inside the engine's own dispatch.
    system_.post([alive = std::weak_ptr<bool>(alive_), handler = handlers_.on_engine_gone] {
        if (!alive.expired())
            handler();
    });
}

} // namespace orv::platform::chromium
