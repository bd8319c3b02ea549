#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "platform/window_system.h"
#include "support/json_writer.h"

// A piece of the engine layer that lives partly in the web view's documents: a page script with a binding
// of its own over which the script reports, and the native side that answers (the media session, the
// page's notifications, the recovery of a page that failed). Each piece keeps its own state; the web view
// only installs its script and hands it its reports and the page's events.
namespace orv::platform::chromium {

class Environment;

// What a piece may use of its web view.
struct PageAccess {
    WindowSystem& system;
    WindowId window = 0;                       // the window the web view fills
    std::shared_ptr<Environment> environment;  // the browser, to send commands with
    std::string page_session;                  // the page's own session
    std::string main_frame;                    // the top document's frame (the page target's id)
    std::optional<std::string> cache_folder;   // the application's cache folder, when the desktop has one
};

class PageFeature {
  public:
    virtual ~PageFeature() = default;
    // The binding the page script reports over, and the script itself; either may be empty (nothing to
    // install). The script is installed in every document of the page and of its frames, after the
    // binding is added on their session.
    virtual const std::string& binding_name() const = 0;
    virtual std::string page_script() const = 0;
    // Where a call of the binding came from, as the engine records it (never what the page says): the
    // session and frame of the calling document, its script context on that session when the engine
    // named one, and whether it is the page's top-level document.
    struct Caller {
        std::string session_id;
        std::string frame_id;
        std::optional<std::int64_t> context_id;
        bool top_document = false;
    };
    virtual void on_report(std::string_view payload, const Caller& caller) {
        (void)payload;
        (void)caller;
    }
    // An event of the page's own session (Page.*, Runtime.*, Inspector.*, Network.* ...), after the web
    // view has handled it.
    virtual void on_page_event(std::string_view method, simdjson::dom::element params) {
        (void)method;
        (void)params;
    }
};

// A page script as the engine installs it: the function that `source` holds, called at once with `texts`
// as its arguments (JSON strings: binding names and the like).
inline std::string page_script_call(std::string_view source, std::initializer_list<std::string_view> texts) {
    std::string script = "(";
    script += source;
    script += ")(";
    for (std::string_view text : texts) {
        if (script.back() != '(')
            script += ',';
        append_json_string(script, text);
    }
    script += ");";
    return script;
}

// The pieces, each made once per web view (media_session.cpp, page_notifications.cpp, page_recovery.cpp).
std::unique_ptr<PageFeature> make_media_session(const PageAccess& access);
std::unique_ptr<PageFeature> make_page_notifications(const PageAccess& access);
std::unique_ptr<PageFeature> make_page_recovery(const PageAccess& access);

} // namespace orv::platform::chromium
