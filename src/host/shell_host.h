#pragma once

#include <memory>

#include "host/host_entry.h"
#include "host/loop_event.h"
#include "platform/webview_engine.h"
#include "platform/window_system.h"

namespace orv {

// Starts the engine for the first window that start-up creates, before the window system is made: the
// engine's own start-up is the longest part of the shell's, and the two then overlap. Nothing when there
// is no such window or its web view could not be made as configured; the web view host then starts the
// engine itself and reports what fails.
std::unique_ptr<platform::EarlyEngine> start_first_engine(const AppContext& app);

// The window host as start-up sees it: owns the builder and the context, creates the loop on the main thread
// and runs it until the exit is decided.
class ShellHost final : public HostEntry {
public:
    using SystemFactory = Result<std::unique_ptr<platform::WindowSystem>> (*)();

    explicit ShellHost(SystemFactory make_system) : make_system_(make_system) {}

    Result<void> run(ShellBuilder builder, AppContext context) override;

private:
    SystemFactory make_system_;
};

} // namespace orv
