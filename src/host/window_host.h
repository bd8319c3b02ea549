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
    using Attached = std::function<void(Result<void>)>;
    virtual ~WindowContent() = default;
    // Fills a new window. `done` runs once, on the main thread, when the content is in place (its labels in
    // `window.webview_labels`) or has failed: before this returns, or later while the loop runs on. Until
    // then `window` stays where it is, and the window may go: cancel_attach() then comes instead.
    virtual void attach(const WindowSettings& settings, HostWindow& window, Attached done) {
        done(attach_now(settings, window));
    }
    // The attachment of content that is in place at once.
    virtual Result<void> attach_now(const WindowSettings& settings, HostWindow& window) {
        (void)settings;
        (void)window;
        return {};
    }
    // The window went, or the loop ended, while its content was being attached: the attachment is given up
    // and its `done` is not called.
    virtual void cancel_attach(const HostWindow& window) { (void)window; }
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

    // Runs the loop: creates the configured windows (`create` set, one after another in order; the loop
    // runs while their content is attached), reports Ready, dispatches until the exit is decided, reports
    // Exit, releases the windows and returns the exit status. A configured window that cannot be created
    // ends the process with the fatal report.
    int run(const std::vector<WindowSettings>& configured);

    using Created = std::function<void(Result<const HostWindow*>)>;
    // Creates a window (main thread) and tells `done` (main thread) once it exists with its content, or
    // why not: before this returns for a bad or taken label (a window being created holds its label) or a
    // native failure, else once the content is attached, the loop running meanwhile. The window counts
    // among the windows (find, labels) only from then. A close request that comes while the content is
    // being attached is carried out once the window exists; when the attachment fails after such a
    // request, the failure is the close's doing. A window destroyed meanwhile (destroy_window, the
    // system) fails the creation with "runtime error: failed to create window"; one still being created
    // when the loop ends is dropped, its `done` not called. Without `with_content` the window stays empty.
    void create_window(const WindowSettings& settings, Created done, bool with_content = true);

    // From any thread: posted to the loop and carried out there in order.
    void request_exit(int code);
    void close_window(const std::string& label);
    void destroy_window(const std::string& label);

    const HostWindow* find(std::string_view label) const;
    // The native window under `label`, also of a window still being created (which `find` does not know).
    std::optional<platform::WindowId> native_window(std::string_view label) const;
    const HostWindow* find(platform::WindowId native) const;
    std::vector<std::string> labels() const;
    platform::WindowSystem& system() { return system_; }

private:
    // The outcome of a creation, and whether the user closed the window (or the system destroyed it)
    // while it was being created.
    using Finished = std::function<void(Result<const HostWindow*> window, bool closed_meanwhile)>;
    // A window whose content is being attached, and what happened to it meanwhile.
    struct Creation {
        HostWindow window;
        bool close_requested = false;
        Finished done;
    };
    void create(const WindowSettings& settings, bool with_content, Finished done);
    void attached(platform::WindowId id, Result<void> outcome);
    void create_configured(const std::vector<WindowSettings>& configured, std::size_t next, bool closed_meanwhile);
    // Windows being created drop their content's attachment (the loop has ended, or the host goes).
    void drop_creations();
    Creation* creating(std::string_view label);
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
