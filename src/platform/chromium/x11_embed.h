#pragma once

#include <memory>

#include "platform/chromium/chromium_engine.h"

namespace orv::platform::chromium {

// The embedder of the desktop engine: plain Xlib on a display connection of its own (the one named by
// DISPLAY), so that nothing of it depends on the toolkit of our windows.
Result<std::unique_ptr<WindowEmbedder>> make_x11_embedder();

} // namespace orv::platform::chromium
