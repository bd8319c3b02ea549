#include "host/shell_host.h"

#include "host/shell_bridge.h"
#include "host/webview_host.h"
#include "host/window_host.h"
#include "platform/webview_engine.h"

namespace orv {

Result<void> ShellHost::run(ShellBuilder builder, AppContext context) {
    // The host owns both for the rest of the process.
    const ShellBuilder shell = std::move(builder);
    const AppContext app = std::move(context);

    auto system = make_system_();
    if (!system)
        return std::unexpected(std::move(system.error()));

    // An engine that cannot even be set up counts as a missing one: the web view host then shows the
    // missing-engine dialog when the first web view is made.
    std::unique_ptr<platform::WebEngine> engine;
    if (auto made = platform::make_web_engine(**system))
        engine = std::move(*made);
    WebviewHost webviews(**system, engine.get(), app, shell);

    ShellBridge bridge(**system, webviews, shell, app);

    // The application itself vetoes nothing; pages veto a close by listening for it on their window.
    // Closing the last window ends the process.
    WindowHost* windows = nullptr;
    auto on_event = [&bridge, &windows](const LoopEvent& event) {
        if (windows != nullptr)
            bridge.on_loop_event(event, *windows);
    };
    WindowHost host(**system, app.default_window_icon, on_event);
    windows = &host;
    bridge.set_windows(&host);
    host.set_content(&webviews);
    host.run(app.config.windows);
    return {};
}

} // namespace orv
