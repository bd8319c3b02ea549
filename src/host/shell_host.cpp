#include "host/shell_host.h"

#include "host/window_host.h"

namespace orv {

Result<void> ShellHost::run(ShellBuilder builder, AppContext context) {
    // The host owns both for the rest of the process.
    const ShellBuilder shell = std::move(builder);
    const AppContext app = std::move(context);

    auto system = make_system_();
    if (!system)
        return std::unexpected(std::move(system.error()));

    // The application itself vetoes nothing: closing the last window ends the process.
    auto on_event = [](const LoopEvent&) {};
    WindowHost host(**system, app.default_window_icon, on_event);
    host.run(app.config.windows);
    (void)shell;
    return {};
}

} // namespace orv
