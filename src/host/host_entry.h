#pragma once

#include "bridge/shell_builder.h"
#include "context/app_context.h"
#include "support/error.h"

namespace orv {

// The window host as start-up sees it: takes the builder and the context by value, builds the shell, runs
// the event loop and returns once the loop has decided how the process ends.
class HostEntry {
public:
    virtual ~HostEntry() = default;
    virtual Result<void> run(ShellBuilder builder, AppContext context) = 0;
};

} // namespace orv
