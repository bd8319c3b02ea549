#include "platform/chromium/chromium_webview.h"

#include "support/json_writer.h"

// The sessions of frames that run in other processes than their page (cross-site iframes), and what each
// session tells about its frames: which frame owns each script context and at which URL each frame is.
namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

std::string session_params(std::string_view session_id) {
    std::string params = "{\"sessionId\":";
    append_json_string(params, session_id);
    params += '}';
    return params;
}

} // namespace

void ChromiumWebview::on_target_attached(dom::element params, std::string_view parent_session) {
    dom::element info;
    if (params["targetInfo"].get(info))
        return;
    const std::string child(string_member(params, "sessionId"));
    if (child.empty())
        return;
    const std::string_view type = string_member(info, "type");
    if (type == "service_worker" || type == "shared_worker") {
        // Workers of the page's origins fetch like its documents do; their requests to the local schemes
        // are intercepted on their own sessions, from their very first one (the worker's own script).
        Session& session = sessions_[child];
        session.worker = true;
        session.target_id = string_member(info, "targetId");
        environment_->route(child, this);
        set_up_worker_session(child);
        return;
    }
    if (type != "iframe") {
        // Dedicated workers (whose requests the engine already hands to the page's session) and anything
        // else a page starts just run; nothing of ours is needed there.
        environment_->send("Runtime.runIfWaitingForDebugger", "{}", child);
        environment_->send("Target.detachFromTarget", session_params(child), std::string(parent_session));
        return;
    }
    Session& session = sessions_[child];
    session.target_id = string_member(info, "targetId");
    session.frame_urls[session.target_id] = string_member(info, "url");
    environment_->route(child, this);
    set_up_frame_session(child);
}

void ChromiumWebview::set_up_frame_session(const std::string& session_id) {
    // The frame stays paused until all of this is in place, so its first document already has the host
    // channel, the scripts and the request filters. Runtime.enable must come before the binding, or the
    // frame's documents do not get it.
    auto pending = std::make_shared<std::size_t>(0);
    std::weak_ptr<bool> alive = alive_;
    auto resume = [this, alive, pending, session_id](const Reply&) {
        if (alive.expired() || --*pending > 0)
            return;
        environment_->send("Runtime.runIfWaitingForDebugger", "{}", session_id);
    };
    auto send = [&](std::string_view method, std::string params) {
        ++*pending;
        environment_->send(method, std::move(params), session_id, resume);
    };
    send("Page.enable", "{}");
    send("Runtime.enable", "{}");
    send("Runtime.addBinding", "{\"name\":" + json_string(binding_name_) + "}");
    send("Page.addScriptToEvaluateOnNewDocument", prelude_params_);
    send_context_menu_setup(send);
    send_feature_setup(send);
    for (const auto& script : scripts_)
        send("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + json_string(script) + "}");
    if (!filters_.empty())
        send("Fetch.enable", fetch_enable_params());
    send("Target.setAutoAttach", R"({"autoAttach":true,"waitForDebuggerOnStart":true,"flatten":true})");
    if (!settings_.script_enabled)
        send("Emulation.setScriptExecutionDisabled", R"({"value":true})");
    if (settings_.user_agent)
        send("Emulation.setUserAgentOverride", "{\"userAgent\":" + json_string(*settings_.user_agent) + "}");
    if (color_scheme_)
        send("Emulation.setEmulatedMedia", color_scheme_params());
}

void ChromiumWebview::set_up_worker_session(const std::string& session_id) {
    // The worker stays paused until its requests are held for us.
    std::weak_ptr<bool> alive = alive_;
    auto resume = [this, alive, session_id] {
        if (!alive.expired())
            environment_->send("Runtime.runIfWaitingForDebugger", "{}", session_id);
    };
    if (filters_.empty())
        resume();
    else
        environment_->send("Fetch.enable", fetch_enable_params(), session_id, [resume](const Reply&) { resume(); });
}

bool ChromiumWebview::adopt_shared_worker(const std::string& session_id, std::string_view url,
                                          std::string_view browser_context_id, bool any_page) {
    if (page_gone_)
        return false;
    // An in-private web view's workers live in its own browser context, and only there.
    if (!target_.browser_context_id.empty() && browser_context_id != target_.browser_context_id)
        return false;
    if (!any_page) {
        // The origin is what comes before the path: scheme, "://" and the authority.
        auto origin_of = [](std::string_view text) {
            const std::size_t authority = text.find("://");
            if (authority == std::string_view::npos)
                return std::string_view();
            return text.substr(0, text.find('/', authority + 3));
        };
        const std::string_view origin = origin_of(url);
        bool has_origin = false;
        for (const auto& [id, session] : sessions_) {
            for (const auto& [frame, frame_url] : session.frame_urls)
                has_origin = has_origin || (!origin.empty() && origin_of(frame_url) == origin);
        }
        if (!has_origin)
            return false;
    }
    Session& session = sessions_[session_id];
    session.worker = true;
    environment_->route(session_id, this);
    set_up_worker_session(session_id);
    return true;
}

void ChromiumWebview::on_target_detached(dom::element params) {
    const std::string_view child = string_member(params, "sessionId");
    auto it = sessions_.find(child);
    if (it == sessions_.end() || it->second.page)
        return;
    environment_->unroute(it->first);
    sessions_.erase(it);
}

void FrameRecords::track(std::string_view method, dom::element params) {
    if (method == "Runtime.executionContextCreated") {
        dom::element context;
        std::int64_t id = 0;
        if (params["context"].get(context) || context["id"].get_int64().get(id))
            return;
        dom::element aux;
        if (!context["auxData"].get(aux)) {
            const std::string_view frame = string_member(aux, "frameId");
            if (!frame.empty())
                context_frames[id] = frame;
        }
        // The engine writes an opaque origin as "://" (and "null" in other places).
        const std::string_view origin = string_member(context, "origin");
        if (origin == "://" || origin == "null")
            opaque_contexts.insert(id);
    } else if (method == "Runtime.executionContextDestroyed") {
        std::int64_t id = 0;
        if (!params["executionContextId"].get_int64().get(id)) {
            context_frames.erase(id);
            opaque_contexts.erase(id);
        }
    } else if (method == "Runtime.executionContextsCleared") {
        context_frames.clear();
        opaque_contexts.clear();
    } else if (method == "Page.frameNavigated") {
        dom::element frame;
        if (params["frame"].get(frame))
            return;
        const std::string_view id = string_member(frame, "id");
        if (!id.empty())
            frame_urls[std::string(id)] =
                std::string(string_member(frame, "url")) + std::string(string_member(frame, "urlFragment"));
    } else if (method == "Page.navigatedWithinDocument") {
        const std::string_view id = string_member(params, "frameId");
        if (!id.empty())
            frame_urls[std::string(id)] = string_member(params, "url");
    } else if (method == "Page.frameDetached") {
        const std::string_view id = string_member(params, "frameId");
        if (id != target_id)
            frame_urls.erase(std::string(id));
    }
}

std::optional<std::string> FrameRecords::context_frame(std::int64_t context_id) const {
    auto it = context_frames.find(context_id);
    if (it == context_frames.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> FrameRecords::context_url(std::optional<std::int64_t> context_id) const {
    // Only the engine's record of the calling context names the sender. A context it has not reported
    // is never taken for the session's own frame: a message from it could come from any document of the
    // session, and its origin is what access to the shell is judged by.
    if (!context_id)
        return std::nullopt;
    const auto frame = context_frame(*context_id);
    if (!frame)
        return std::nullopt;
    // A sandboxed document keeps the URL it was loaded from but has no origin of its own: the URL would
    // pass it off as its site.
    if (opaque_contexts.contains(*context_id))
        return std::string("null");
    auto it = frame_urls.find(*frame);
    if (it == frame_urls.end())
        return std::nullopt;
    return it->second;
}

} // namespace orv::platform::chromium
