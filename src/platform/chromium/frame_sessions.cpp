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
    if (string_member(info, "type") != "iframe") {
        // Workers and anything else a page starts just run; nothing of ours is needed there.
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
    send("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + json_string(engine_prelude_script(binding_name_)) + "}");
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

void ChromiumWebview::on_target_detached(dom::element params) {
    const std::string_view child = string_member(params, "sessionId");
    auto it = sessions_.find(child);
    if (it == sessions_.end() || it->second.page)
        return;
    environment_->unroute(it->first);
    sessions_.erase(it);
}

void ChromiumWebview::track_frames(std::string_view method, dom::element params, Session& session) {
    if (method == "Runtime.executionContextCreated") {
        dom::element context;
        std::int64_t id = 0;
        if (params["context"].get(context) || context["id"].get_int64().get(id))
            return;
        dom::element aux;
        if (!context["auxData"].get(aux)) {
            const std::string_view frame = string_member(aux, "frameId");
            if (!frame.empty())
                session.context_frames[id] = frame;
        }
    } else if (method == "Runtime.executionContextDestroyed") {
        std::int64_t id = 0;
        if (!params["executionContextId"].get_int64().get(id))
            session.context_frames.erase(id);
    } else if (method == "Runtime.executionContextsCleared") {
        session.context_frames.clear();
    } else if (method == "Page.frameNavigated") {
        dom::element frame;
        if (params["frame"].get(frame))
            return;
        const std::string_view id = string_member(frame, "id");
        if (!id.empty())
            session.frame_urls[std::string(id)] =
                std::string(string_member(frame, "url")) + std::string(string_member(frame, "urlFragment"));
    } else if (method == "Page.navigatedWithinDocument") {
        const std::string_view id = string_member(params, "frameId");
        if (!id.empty())
            session.frame_urls[std::string(id)] = string_member(params, "url");
    } else if (method == "Page.frameDetached") {
        const std::string_view id = string_member(params, "frameId");
        if (id != session.target_id)
            session.frame_urls.erase(std::string(id));
    }
}

std::optional<std::string> ChromiumWebview::context_frame(const Session& session, std::int64_t context_id) const {
    auto it = session.context_frames.find(context_id);
    if (it == session.context_frames.end())
        return std::nullopt;
    return it->second;
}

std::string ChromiumWebview::frame_url(const Session& session, std::int64_t context_id) const {
    // The engine's own record of the frame that owns the calling context; the session's own frame when
    // the context is not known (it always is once Runtime is enabled).
    const auto frame = context_frame(session, context_id).value_or(session.target_id);
    auto it = session.frame_urls.find(frame);
    return it == session.frame_urls.end() ? std::string() : it->second;
}

} // namespace orv::platform::chromium
