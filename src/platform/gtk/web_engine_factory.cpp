#include "platform/chromium/chromium_engine.h"
#include "platform/chromium/engine_environment.h"
#include "platform/chromium/x11_embed.h"

namespace orv::platform {

// The desktop's engine: Chromium in windows of its own, each embedded into its web view's container.
// Started early, the browser's first window is held by an embedder that runs before the browser does.
std::unique_ptr<EarlyEngine> start_engine_early(const EngineEnvironmentOptions& environment,
                                                const EngineSettings& settings) {
    auto embedder = chromium::make_x11_embedder();
    if (!embedder)
        return nullptr;
    return chromium::start_chromium_early(chromium::EngineMode::Headed, environment, settings, std::move(*embedder));
}

Result<std::unique_ptr<WebEngine>> make_web_engine(WindowSystem& system, std::unique_ptr<EarlyEngine> early) {
    std::unique_ptr<chromium::WindowEmbedder> embedder;
    if (auto* started = dynamic_cast<chromium::EarlyStart*>(early.get()))
        embedder = started->take_embedder();
    if (!embedder) {
        auto made = chromium::make_x11_embedder();
        if (!made)
            return std::unexpected(std::move(made.error()));
        embedder = std::move(*made);
    }
    return chromium::make_chromium_engine(system, chromium::EngineMode::Headed, std::move(embedder), std::move(early));
}

} // namespace orv::platform
