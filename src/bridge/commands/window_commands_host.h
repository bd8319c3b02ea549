#pragma once

#include "context/window_settings.h"
#include "platform/webview_engine.h"
#include "platform/window_system.h"
#include "support/error.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// What the window and web view commands need of the shell's windows and web views. Every member is called
// on the main thread.
class WindowCommandHost {
  public:
    virtual ~WindowCommandHost() = default;

    virtual platform::WindowSystem& system() = 0;

    // Windows by label, in the host's order.
    virtual std::vector<std::string> window_labels() const = 0;
    virtual std::optional<platform::WindowId> native_window(std::string_view label) const = 0;
    // Creates a window, with its web view when `with_webview` is set, and tells `done` (main thread) once it
    // exists with its web view in place, or the refusal text ("a window with label `x` already exists", ...).
    // The loop runs on while the web view is made.
    virtual void create_window(const WindowSettings& settings, bool with_webview,
                               std::function<void(Result<void>)> done) = 0;
    // The close flow (a close request the pages may veto), or the window's end without asking.
    virtual void close_window(const std::string& label) = 0;
    virtual void destroy_window(const std::string& label) = 0;

    // Web views: each with the label of its window, in the host's order.
    struct WebviewEntry {
        std::string window_label;
        std::string label;
    };
    virtual std::vector<WebviewEntry> webviews() const = 0;
    // The web view's rectangle inside its window's client area; nothing when there is no such web view.
    virtual std::optional<platform::PhysicalRect> webview_rect(std::string_view label) const = 0;
    // The engine's web view behind the label; null when there is none.
    virtual platform::EngineWebview* engine_webview(std::string_view label) = 0;
    virtual void set_webview_rect(std::string_view label, platform::PhysicalRect rect) = 0;
    // Whether the web view follows its window's client area when the window is resized.
    virtual void set_webview_auto_resize(std::string_view label, bool follow) = 0;
    // Ends the web view; its window stays.
    virtual void close_webview(std::string_view label) = 0;
};

} // namespace orv
