#include "platform/chromium/chromium_engine.h"

namespace orv::platform {

// The headless platform's engine: Chromium without any window, its pages sized by the virtual windows.
std::unique_ptr<EarlyEngine> start_engine_early(const EngineEnvironmentOptions& environment,
                                                const EngineSettings& settings) {
    return chromium::start_chromium_early(chromium::EngineMode::Headless, environment, settings, nullptr);
}

Result<std::unique_ptr<WebEngine>> make_web_engine(WindowSystem& system, std::unique_ptr<EarlyEngine> early) {
    return chromium::make_chromium_engine(system, chromium::EngineMode::Headless, nullptr, std::move(early));
}

} // namespace orv::platform
