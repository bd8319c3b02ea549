#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace orv {

// What the page bridge needs from the web view host. Routing and the IPC handlers call the queries on the
// main thread, where the host keeps its web views; replies may come from worker threads, so run_script must
// accept calls from any thread and carry the script to the main thread itself.
class BridgeHost {
  public:
    virtual ~BridgeHost() = default;

    virtual bool has_webview(const std::string& webview_label) const = 0;
    // The label of the window that hosts the web view; nothing when the web view is gone.
    virtual std::optional<std::string> window_label(const std::string& webview_label) const = 0;
    // Whether the web view's local schemes are intercepted in their https form (`useHttpsScheme`) rather
    // than the http one: only that form is the shell's own origin.
    virtual bool uses_https_scheme(const std::string& webview_label) const {
        (void)webview_label;
        return false;
    }
    // Queues a script to the web view's current document; its result is not awaited. Unknown labels are
    // ignored.
    virtual void run_script(const std::string& webview_label, std::string script) = 0;
    // Names the document that the web view shows now; a new document (a navigation, a reload) gets a new
    // number, never used before in the process. Nothing when the web view is gone. Main thread. A host
    // whose web views never change documents may keep the default.
    virtual std::optional<std::uint64_t> document_id(const std::string& webview_label) const {
        return has_webview(webview_label) ? std::optional<std::uint64_t>(0) : std::nullopt;
    }
    // Runs a script in the web view's current document (main thread) and reports, on the main thread,
    // whether it ran to its end or failed (the engine refused it, or it threw). A host that cannot tell
    // reports success once the script is queued.
    virtual void run_script_checked(const std::string& webview_label, std::string script,
                                    std::function<void(Result<void>)> done) {
        run_script(webview_label, std::move(script));
        done({});
    }
    // The labels of the web views that exist, in the host's order (main thread).
    virtual std::vector<std::string> webview_labels() const { return {}; }
    // Runs `work` on the main thread and waits until it has run; at once when called there. False when the
    // main loop has ended and the work did not run. A host that lives on one thread runs it at once.
    virtual bool call_on_main(const std::function<void()>& work) {
        work();
        return true;
    }
    // Queues `work` for the main thread and returns without waiting; at once when called there. False
    // when the main loop has ended and the work will not run. Tasks posted from one thread run in the
    // order they were posted. A host that lives on one thread runs it at once.
    virtual bool post_to_main(std::function<void()> work) {
        work();
        return true;
    }
};

} // namespace orv
