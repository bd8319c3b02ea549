#include "platform/chromium/page_notifications.h"

#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/chromium/engine_environment.h"
#include "platform/chromium/page_feature.h"
#include "platform/chromium/page_resources.h"
#include "support/json_writer.h"
#include "support/random.h"

namespace orv::embedded {
extern const std::string_view engine_notifications_js;
} // namespace orv::embedded

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

std::string cut_to_code_points(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lead byte (not a continuation byte) starts the next code point.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
            if (count == limit)
                return std::string(text.substr(0, i));
            ++count;
        }
    }
    return std::string(text);
}

std::optional<NotificationReport> parse_notification_report(std::string_view json) {
    dom::parser parser;
    dom::element root;
    if (parser.parse(json.data(), json.size()).get(root) || !root.is_object())
        return std::nullopt;
    NotificationReport report;
    const std::string_view kind = string_member(root, "kind");
    if (kind == "show")
        report.kind = NotificationReport::Kind::Show;
    else if (kind == "close")
        report.kind = NotificationReport::Kind::Close;
    else
        return std::nullopt;
    report.document = string_member(root, "doc");
    if (report.document.empty() || root["id"].get_int64().get(report.id) || report.id <= 0)
        return std::nullopt;
    if (report.kind == NotificationReport::Kind::Close)
        return report;
    report.title = cut_to_code_points(string_member(root, "title"), notification_text_limit);
    report.body = cut_to_code_points(string_member(root, "body"), notification_text_limit);
    report.tag = cut_to_code_points(string_member(root, "tag"), notification_text_limit);
    if (const std::string_view icon = string_member(root, "icon"); icon.size() <= notification_icon_url_limit)
        report.icon = icon;
    bool flag = false;
    if (!root["silent"].get_bool().get(flag))
        report.silent = flag;
    if (!root["requireInteraction"].get_bool().get(flag))
        report.require_interaction = flag;
    return report;
}

namespace {

class PageNotifications final : public PageFeature {
  public:
    explicit PageNotifications(const PageAccess& access)
        : system_(access.system), window_(access.window), environment_(access.environment),
          page_session_(access.page_session), main_frame_(access.main_frame), cache_folder_(access.cache_folder),
          binding_name_("__orvNotify" + random_hex(8)), dispatcher_name_("__orvNotified" + random_hex(8)) {}

    ~PageNotifications() override {
        *alive_ = false;
        // Nothing of a web view that is gone can answer its notifications any more.
        for (const auto& [key, shown] : notifications_) {
            if (shown->desktop_id != 0)
                system_.close_notification(shown->desktop_id);
        }
    }

    const std::string& binding_name() const override { return binding_name_; }

    std::string page_script() const override {
        return page_script_call(embedded::engine_notifications_js, {binding_name_, dispatcher_name_});
    }

    void on_report(std::string_view payload, const Caller& caller) override {
        auto report = parse_notification_report(payload);
        if (!report)
            return;
        if (report->kind == NotificationReport::Kind::Close)
            withdraw(caller.session_id, caller.frame_id, *report);
        else
            show(caller.session_id, caller.frame_id, caller.context_id, std::move(*report));
    }

    void on_page_event(std::string_view method, dom::element params) override {
        // The page session's documents, by frame: the context their calls come from and their origin. A
        // frame of another site has a session of its own, whose top document is the one it runs in.
        if (method == "Runtime.executionContextCreated") {
            dom::element context;
            if (params["context"].get(context))
                return;
            bool is_default = false;
            std::int64_t id = 0;
            dom::element aux;
            if (context["id"].get_int64().get(id) || context["auxData"].get(aux) ||
                aux["isDefault"].get_bool().get(is_default) || !is_default)
                return;
            const std::string frame(string_member(aux, "frameId"));
            if (!frame.empty())
                contexts_[frame] = Context{id, std::string(string_member(context, "origin"))};
        } else if (method == "Runtime.executionContextDestroyed") {
            std::int64_t id = 0;
            if (params["executionContextId"].get_int64().get(id))
                return;
            for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
                if (it->second.id == id) {
                    contexts_.erase(it);
                    break;
                }
            }
        } else if (method == "Runtime.executionContextsCleared") {
            contexts_.clear();
        }
    }

  private:
    struct Context {
        std::int64_t id = 0;
        std::string origin;
    };

    // A notification of one document, from its report until it has closed.
    struct Shown {
        std::string session_id;
        std::string frame_id;
        std::string document;
        std::int64_t id = 0;
        std::optional<std::int64_t> context; // the calling document's context
        std::string tag_scope;              // the origin, as the engine records it, or the frame's document
        std::string tag;
        std::uint32_t desktop_id = 0;       // once the desktop has shown it
        bool withdrawn = false;             // closed by the page before the desktop had shown it
    };

    using Key = std::uint64_t;

    std::shared_ptr<Shown>* find(const std::string& session_id, const std::string& frame_id,
                                 const std::string& document, std::int64_t id) {
        for (auto& [key, shown] : notifications_) {
            if (shown->id == id && shown->document == document && shown->frame_id == frame_id &&
                shown->session_id == session_id)
                return &shown;
        }
        return nullptr;
    }

    void show(const std::string& session_id, const std::string& frame_id, std::optional<std::int64_t> context,
              NotificationReport report) {
        auto shown = std::make_shared<Shown>();
        shown->session_id = session_id;
        shown->frame_id = frame_id;
        shown->document = report.document;
        shown->id = report.id;
        shown->tag = report.tag;
        // The calling context is the document's own, on whichever session (a same-site frame inside a
        // frame of another site shares that frame's session).
        shown->context = context;
        if (session_id == page_session_) {
            if (auto known = contexts_.find(frame_id); known != contexts_.end()) {
                if (!shown->context)
                    shown->context = known->second.id;
                shown->tag_scope = known->second.origin;
            }
        }
        if (shown->tag_scope.empty())
            shown->tag_scope = session_id + ' ' + frame_id + ' ' + report.document;
        // A document reports each id once; another report of it is not believed.
        if (find(session_id, frame_id, report.document, report.id) != nullptr)
            return;
        if (notifications_.size() >= notification_open_limit) {
            dispatch(*shown, "error");
            return;
        }

        DesktopNotification desktop;
        desktop.title = std::move(report.title);
        desktop.body = std::move(report.body);
        desktop.silent = report.silent;
        desktop.require_interaction = report.require_interaction;
        // The same tag of the same origin replaces the notification shown before, which goes without a
        // close event; one still on its way is not shown at all.
        if (!shown->tag.empty()) {
            for (auto it = notifications_.begin(); it != notifications_.end(); ++it) {
                const Shown& earlier = *it->second;
                if (earlier.tag != shown->tag || earlier.tag_scope != shown->tag_scope)
                    continue;
                desktop.replaces = earlier.desktop_id;
                notifications_.erase(it);
                break;
            }
        }
        const Key key = next_key_++;
        notifications_[key] = shown;

        if (report.icon.empty() || !cache_folder_) {
            present(key, std::move(desktop));
            return;
        }
        std::weak_ptr<bool> alive = alive_;
        PageResource icon{session_id, frame_id, report.icon, notification_icon_limit};
        load_page_resource(environment_, std::move(icon),
                           [this, alive, key, desktop = std::move(desktop)](Result<DataUrl> image) mutable {
                               if (alive.expired())
                                   return;
                               if (image) {
                                   if (auto kept = keep_image_file(*cache_folder_ + "/icons", *image))
                                       desktop.image_path = std::move(*kept);
                               }
                               present(key, std::move(desktop));
                           });
    }

    void present(Key key, DesktopNotification desktop) {
        auto it = notifications_.find(key);
        if (it == notifications_.end())
            return; // replaced by one of the same tag meanwhile
        std::shared_ptr<Shown> shown = it->second;
        if (shown->withdrawn) {
            notifications_.erase(it);
            dispatch(*shown, "close");
            return;
        }
        std::weak_ptr<bool> alive = alive_;
        NotificationHandlers handlers;
        handlers.on_activated = [this, alive, key] {
            if (alive.expired())
                return;
            if (auto found = notifications_.find(key); found != notifications_.end())
                dispatch(*found->second, "click");
        };
        handlers.on_closed = [this, alive, key] {
            if (alive.expired())
                return;
            if (auto found = notifications_.find(key); found != notifications_.end()) {
                const std::shared_ptr<Shown> closed = found->second;
                notifications_.erase(found);
                dispatch(*closed, "close");
            }
        };
        system_.show_notification(window_, desktop, std::move(handlers),
                                  [this, alive, key](Result<std::uint32_t> desktop_id) {
                                      if (alive.expired())
                                          return;
                                      auto found = notifications_.find(key);
                                      if (found == notifications_.end()) {
                                          // Replaced while the desktop was showing it.
                                          return;
                                      }
                                      const std::shared_ptr<Shown> shown = found->second;
                                      if (!desktop_id) {
                                          std::fprintf(stderr, "A page's notification could not be shown: %s\n",
                                                       desktop_id.error().message.c_str());
                                          notifications_.erase(found);
                                          dispatch(*shown, "error");
                                          return;
                                      }
                                      shown->desktop_id = *desktop_id;
                                      dispatch(*shown, "show");
                                      if (shown->withdrawn)
                                          system_.close_notification(shown->desktop_id);
                                  });
    }

    void withdraw(const std::string& session_id, const std::string& frame_id, const NotificationReport& report) {
        std::shared_ptr<Shown>* found = find(session_id, frame_id, report.document, report.id);
        if (found == nullptr)
            return;
        Shown& shown = **found;
        if (shown.withdrawn)
            return;
        shown.withdrawn = true;
        // Shown: the desktop reports it closed, which is when the page hears of it; else it goes once the
        // desktop has shown it or its icon has come.
        if (shown.desktop_id != 0)
            system_.close_notification(shown.desktop_id);
    }

    // Runs the document's dispatcher in the document that made the notification: its own context in the
    // page's session, else the top document of the frame's session. The document's token makes it ignore
    // calls meant for another document (one that has since taken the frame's place).
    void dispatch(const Shown& shown, std::string_view type) {
        std::string expression = "window[";
        append_json_string(expression, dispatcher_name_);
        expression += "](";
        append_json_string(expression, shown.document);
        expression += ',' + std::to_string(shown.id) + ',';
        append_json_string(expression, type);
        expression += ')';
        std::string params = "{\"expression\":";
        append_json_string(params, expression);
        if (shown.context)
            params += ",\"contextId\":" + std::to_string(*shown.context);
        else if (shown.session_id == page_session_ && shown.frame_id != main_frame_)
            return; // a frame's document whose context is gone
        // An activation is the user's, as the engine's click on a notification is.
        if (type == "click")
            params += ",\"userGesture\":true";
        params += ",\"silent\":true,\"returnByValue\":true}";
        environment_->send("Runtime.evaluate", std::move(params), shown.session_id);
    }

    WindowSystem& system_;
    WindowId window_;
    std::shared_ptr<Environment> environment_;
    std::string page_session_;
    std::string main_frame_;
    std::optional<std::string> cache_folder_;
    std::string binding_name_;
    std::string dispatcher_name_;
    std::map<std::string, Context> contexts_;
    std::map<Key, std::shared_ptr<Shown>> notifications_;
    Key next_key_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<PageFeature> make_page_notifications(const PageAccess& access) {
    return std::make_unique<PageNotifications>(access);
}

} // namespace orv::platform::chromium
