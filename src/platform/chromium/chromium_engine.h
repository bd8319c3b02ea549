#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview_engine.h"
#include "support/error.h"

// The web engine on Chromium, driven over its DevTools pipe. Each user-data folder gets one browser
// process (an environment) that its web views share; every web view is one page target of that browser.
namespace orv::platform::chromium {

// How the browser shows its pages: without any window (the headless platform), or in a top-level window
// of its own that is embedded into the web view's container window (the desktop platform).
enum class EngineMode { Headless, Headed };

// One engine window living inside a container window of ours.
class EmbeddedWindow {
  public:
    virtual ~EmbeddedWindow() = default;
    virtual void set_bounds(PhysicalSize size) = 0;
    // Where the engine's window sits inside the container (physical pixels from its top-left).
    virtual void set_position(PhysicalPosition position) = 0;
    // Hidden, the window is taken off the screen and marked hidden (_NET_WM_STATE_HIDDEN, as a window
    // manager marks a minimised window), which the engine takes for its window being minimised: its pages
    // become hidden documents. Shown, both are undone.
    virtual void set_visible(bool visible) = 0;
    virtual void focus() = 0;
};

// Moves the headed engine's top-level windows into our containers.
class WindowEmbedder {
  public:
    virtual ~WindowEmbedder() = default;
    // Looks once for a top-level window titled exactly `title` (a title made unique for the search);
    // nothing when there is none yet: the engine makes its windows asynchronously, so callers ask again.
    virtual std::optional<std::uint64_t> find_window(std::string_view title) = 0;
    // The window of process `pid` held out of sight when it is the only one held there of that process;
    // nothing otherwise (none yet, or more than one). A freshly started engine has made just its start
    // window, which is found so without waiting for a title to reach the window.
    virtual std::optional<std::uint64_t> sole_held_window(int pid) {
        (void)pid;
        return std::nullopt;
    }
    // Runs `task` on the main thread after `delay`, unless the caller has gone by then.
    using Later = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;
    using Embedded = std::function<void(Result<std::unique_ptr<EmbeddedWindow>>)>;
    // Takes the window out of the desktop and makes it the only content of `container`, at `size`, and tells
    // `done` (on the main thread, perhaps before this returns). The X server and the engine take a moment to
    // settle the move; the embedder looks again through `later`, never by waiting on the main thread.
    virtual void embed(std::uint64_t window, std::uint64_t container, PhysicalSize size, Later later,
                       Embedded done) = 0;
};

// The engine executable, looked for where engines are: in the folder the environment names, else on PATH.
std::optional<std::string> engine_executable();

// The engine, bound to the window system whose main loop carries its traffic. A headed engine needs an
// embedder; a headless one has none. `early` is a browser started before the engine (an EarlyStart), for
// the first web view.
std::unique_ptr<WebEngine> make_chromium_engine(WindowSystem& system, EngineMode mode,
                                                std::unique_ptr<WindowEmbedder> embedder,
                                                std::unique_ptr<EarlyEngine> early = nullptr);

// Starts the browser for a first web view with these options before the window system exists; nothing
// when it cannot be started. A headed browser gets `embedder`, which holds its windows from the start.
std::unique_ptr<EarlyEngine> start_chromium_early(EngineMode mode, const EngineEnvironmentOptions& environment,
                                                  const EngineSettings& settings,
                                                  std::unique_ptr<WindowEmbedder> embedder);

} // namespace orv::platform::chromium
