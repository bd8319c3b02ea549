#pragma once

#include "context/app_context.h"
#include "host/host_entry.h"
#include "support/error.h"

namespace orv {

// Builds the context; runs on the context thread.
using ContextBuilder = Result<AppContext> (*)();

inline constexpr std::string_view context_thread_name = "generated fenra context creation";
inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;

// The start-up sequence: create the shell builder, build the context on its own thread with an 8 MiB stack,
// hand both to the host. Returns the process exit status, or ends the process with a fatal report.
int run_startup(ContextBuilder build_context, HostEntry& host);

// The build's own context builder: the compiled-in assets and constants.
Result<AppContext> build_compiled_app_context();

} // namespace orv
