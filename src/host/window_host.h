#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/rgba_image.h"
#include "context/window_settings.h"
#include "host/loop_event.h"
#include "platform/window_system.h"
#include "support/error.h"

namespace orv {

// One open native window and the web views it hosts.
struct HostWindow {
    std::string label;
    platform::WindowId native = 0;
    std::vector<std::string> webview_labels;
};

// What fills a window's client area (the web view host). Attached during window creation, told about the
// window's native events, and released with the window.
class WindowContent {
public:
    virtual ~WindowContent() = default;
    virtual Result<void> attach(const WindowSettings& settings, HostWindow& window) = 0;
    virtual void on_window_event(const HostWindow& window, const platform::WindowEvent& event) = 0;
    virtual void release(const HostWindow& window) = 0;
};

// The windows and the loop, on the main thread. Creates windows from settings, turns native events into
// loop events for the application callback, runs the close flow and decides when the loop ends.
class WindowHost {
public:
    using AppCallback = std::function<void(const LoopEvent&)>;

    static constexpr std::string_view default_class_name = "Fenra Window";

    WindowHost(platform::WindowSystem& system, RgbaImage default_icon, AppCallback callback);

    // The content attached to every window created from now on (none: windows stay empty).
    void set_content(WindowContent* content) { content_ = content; }
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Runs the loop: creates the configured windows (`create` set, in order), reports Ready, dispatches
    // until the exit is decided, reports Exit, releases the windows and returns the exit status.
    // A configured window that cannot be created ends the process with the fatal report.
    int run(const std::vector<WindowSettings>& configured);

    // Creates a window (main thread). Fails on a bad or taken label or a native failure. A close request
    // that comes while the window's content is being attached is carried out once the window exists; when
    // the attachment fails after such a request, the failure is the close's doing.
    // Without `with_content` the window stays empty.
    Result<const HostWindow*> create_window(const WindowSettings& settings, bool with_content = true);

    // From any thread: posted to the loop and carried out there in order.
    void request_exit(int code);
    void close_window(const std::string& label);
    void destroy_window(const std::string& label);

    const HostWindow* find(std::string_view label) const;
    const HostWindow* find(platform::WindowId native) const;
    std::vector<std::string> labels() const;
    platform::WindowSystem& system() { return system_; }

private:
    // What happened to a window while its content was being attached.
    struct Creation {
        bool close_requested = false;
        bool destroyed = false;
    };
    struct Created {
        Result<const HostWindow*> window;
        // The user closed the window (or the system destroyed it) while it was being created.
        bool closed_meanwhile = false;
    };
    Created create(const WindowSettings& settings, bool with_content = true);
    void create_configured(const std::vector<WindowSettings>& configured);
    void on_native_event(platform::WindowId id, const platform::WindowEvent& event);
    void on_close_requested(const HostWindow& window, const platform::WindowEvent& event);
    void on_destroyed(platform::WindowId id, const platform::WindowEvent& event);
    void handle_exit_request(std::optional<int> code);
    void decide_exit(int code);
    platform::WindowDescription native_description(const WindowSettings& settings, const platform::Monitor* monitor) const;

    platform::WindowSystem& system_;
    RgbaImage default_icon_;
    AppCallback callback_;
    std::map<platform::WindowId, HostWindow> store_;
    std::map<platform::WindowId, Creation> creating_;
    std::optional<int> exit_code_;
    WindowContent* content_ = nullptr;
};

// The texts of a refused window label.
inline constexpr std::string_view invalid_window_label_message =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
std::string window_label_taken_message(std::string_view label);
bool is_valid_label(std::string_view label);

} // namespace orv
