#pragma once

#include "host/window_host.h"

#include <optional>

namespace orv::testing {

// Creates a window whose content is in place at once (or fails at once), and gives what the host told.
inline Result<const HostWindow*> create_now(WindowHost& host, const WindowSettings& settings) {
    std::optional<Result<const HostWindow*>> told;
    host.create_window(settings, [&](Result<const HostWindow*> created) { told = std::move(created); });
    if (!told)
        return fail("the creation did not finish at once");
    return *told;
}

} // namespace orv::testing
