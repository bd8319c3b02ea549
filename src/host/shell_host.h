#pragma once

#include <memory>

#include "host/host_entry.h"
#include "host/loop_event.h"
#include "platform/window_system.h"

namespace orv {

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
