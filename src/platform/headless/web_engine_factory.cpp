#include "platform/chromium/chromium_engine.h"

namespace orv::platform {

// The headless platform's engine: Chromium without any window, its pages sized by the virtual windows.
Result<std::unique_ptr<WebEngine>> make_web_engine(WindowSystem& system) {
    return chromium::make_chromium_engine(system, chromium::EngineMode::Headless, nullptr);
}

} // namespace orv::platform
