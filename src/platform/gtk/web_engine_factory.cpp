#include "platform/chromium/chromium_engine.h"
#include "platform/chromium/x11_embed.h"

namespace orv::platform {

// The desktop's engine: Chromium in windows of its own, each embedded into its web view's container.
Result<std::unique_ptr<WebEngine>> make_web_engine(WindowSystem& system) {
    auto embedder = chromium::make_x11_embedder();
    if (!embedder)
        return std::unexpected(std::move(embedder.error()));
    return chromium::make_chromium_engine(system, chromium::EngineMode::Headed, std::move(*embedder));
}

} // namespace orv::platform
