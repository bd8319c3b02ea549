#include "host/window_host.h"

#include "support/fatal.h"
#include "bridge/dpi.h"
#include "host/placement.h"
#include "support/unicode.h"

namespace orv {

// An empty label names no window: it is refused like any other invalid one (commands read an empty label as
// "the caller's window", so a window under it could never be reached).
bool is_valid_label(std::string_view label) { return !label.empty() && all_alphanumeric_or(label, "-/:_"); }

std::string window_label_taken_message(std::string_view label) {
    return "a window with label `" + std::string(label) + "` already exists";
}

WindowHost::WindowHost(platform::WindowSystem& system, RgbaImage default_icon, AppCallback callback)
    : system_(system), default_icon_(std::move(default_icon)), callback_(std::move(callback)) {
    system_.set_event_handler(
        [this](platform::WindowId id, const platform::WindowEvent& event) { on_native_event(id, event); });
}

WindowHost::~WindowHost() { system_.set_event_handler(nullptr); }

platform::WindowDescription WindowHost::native_description(const WindowSettings& settings, const platform::Monitor* monitor) const {
    double scale = monitor ? monitor->scale_factor : 1.0;
    platform::WindowDescription description;
    description.title = settings.title;
    description.class_name = settings.window_classname.value_or(std::string(default_class_name));
    description.inner_size = to_physical(clamped_inner_size(settings), scale);
    if (settings.min_width || settings.min_height)
        description.min_inner_size = platform::PhysicalSize{to_physical_length(settings.min_width.value_or(0), scale),
                                                     to_physical_length(settings.min_height.value_or(0), scale)};
    if (settings.max_width || settings.max_height)
        description.max_inner_size = platform::PhysicalSize{
            settings.max_width ? to_physical_length(*settings.max_width, scale) : UINT32_MAX,
            settings.max_height ? to_physical_length(*settings.max_height, scale) : UINT32_MAX};
    if (settings.x && settings.y)
        description.outer_position = to_physical(LogicalPosition{*settings.x, *settings.y}, scale);
    description.resizable = settings.resizable;
    description.maximizable = settings.maximizable;
    description.minimizable = settings.minimizable;
    description.closable = settings.closable;
    description.decorations = settings.decorations;
    description.visible = settings.visible;
    description.focus = settings.focus;
    description.focusable = settings.focusable;
    description.maximized = settings.maximized;
    description.fullscreen = settings.fullscreen;
    description.transparent = settings.transparent;
    description.always_on_top = settings.always_on_top;
    description.always_on_bottom = settings.always_on_bottom;
    description.skip_taskbar = settings.skip_taskbar;
    description.visible_on_all_workspaces = settings.visible_on_all_workspaces;
    description.content_protected = settings.content_protected;
    description.shadow = settings.shadow;
    description.file_drops = settings.drag_drop_enabled;
    if (settings.theme)
        description.theme = *settings.theme == Theme::Dark ? platform::Theme::Dark : platform::Theme::Light;
    description.icon = platform::Icon{default_icon_.width, default_icon_.height, default_icon_.rgba};
    return description;
}

Result<const HostWindow*> WindowHost::create_window(const WindowSettings& settings, bool with_content) {
    return create(settings, with_content).window;
}

WindowHost::Created WindowHost::create(const WindowSettings& settings, bool with_content) {
    if (!is_valid_label(settings.label))
        return {fail(std::string(invalid_window_label_message))};
    if (find(settings.label) != nullptr)
        return {fail(window_label_taken_message(settings.label))};

    std::optional<LogicalPosition> position;
    if (settings.x && settings.y)
        position = LogicalPosition{*settings.x, *settings.y};
    auto monitor = target_monitor(system_.monitors(), position);
    auto description = native_description(settings, monitor ? &*monitor : nullptr);

    if (monitor) {
        double scale = monitor->scale_factor;
        auto frame = settings.decorations ? system_.standard_frame(scale) : platform::FrameExtents{};
        if (settings.center)
            description.outer_position = to_physical(centered_position(*monitor, description.inner_size, frame, settings.decorations), scale);
        if (settings.prevent_overflow && settings.prevent_overflow->enabled) {
            auto margin = to_physical(settings.prevent_overflow->margin.value_or(LogicalSize{}), scale);
            auto placed = prevent_overflow(*monitor, {description.inner_size, description.outer_position}, frame, margin);
            description.inner_size = placed.inner_size;
            description.outer_position = placed.outer_position;
        }
    }

    auto native = system_.create_window(description);
    if (!native)
        return {fail("runtime error: failed to create window")};
    HostWindow window{settings.label, *native, {}};
    // Attaching the content waits for the web engine, and the user may close the window meanwhile (the
    // engine's own window, before it is moved into ours, is one the user can close too). Such events are
    // kept here rather than lost, since the window is not in the store yet.
    creating_[*native] = Creation{};
    struct CreationEnd {
        std::map<platform::WindowId, Creation>& creating;
        platform::WindowId id;
        ~CreationEnd() { creating.erase(id); }
    } creation_end{creating_, *native};
    Result<void> attached;
    if (content_ != nullptr && with_content)
        attached = content_->attach(settings, window);
    const Creation creation = creating_[*native];

    if (creation.destroyed) {
        if (attached && content_ != nullptr && with_content)
            content_->release(window);
        return {fail("runtime error: failed to create window"), true};
    }
    if (!attached) {
        system_.destroy_window(*native);
        return {fail("runtime error: " + attached.error().message), creation.close_requested};
    }
    auto [it, inserted] = store_.emplace(*native, std::move(window));
    if (creation.close_requested) {
        // Carried out through the loop, as the request would have been had the window existed: the
        // application may still veto it, and the caller gets a window that exists when it returns.
        platform::WindowId id = *native;
        system_.post([this, id] {
            if (const auto* created = find(id))
                on_close_requested(*created, platform::event::CloseRequested{});
        });
    }
    return {&it->second};
}

void WindowHost::create_configured(const std::vector<WindowSettings>& configured) {
    bool closed_meanwhile = false;
    for (const auto& settings : configured) {
        if (!settings.create)
            continue;
        Created created;
        try {
            created = create(settings);
        } catch (...) {
            fatal("Failed to setup app: " + describe_current_exception());
        }
        if (created.window)
            continue;
        // A window the user closed while it was being made is a window closed, not a failure of start-up.
        if (created.closed_meanwhile) {
            closed_meanwhile = true;
            continue;
        }
        fatal("Failed to setup app: " + created.window.error().message);
    }
    callback_(loop::Ready{});
    if (closed_meanwhile && store_.empty())
        handle_exit_request(std::nullopt); // as when the last window closes
}

int WindowHost::run(const std::vector<WindowSettings>& configured) {
    system_.run([this, &configured] { create_configured(configured); });
    callback_(loop::Exit{});
    auto windows = std::move(store_);
    store_.clear();
    for (const auto& [id, window] : windows) {
        if (content_ != nullptr)
            content_->release(window);
        system_.destroy_window(id);
    }
    return exit_code_.value_or(0);
}

void WindowHost::on_native_event(platform::WindowId id, const platform::WindowEvent& event) {
    if (auto creating = creating_.find(id); creating != creating_.end()) {
        if (std::holds_alternative<platform::event::CloseRequested>(event))
            creating->second.close_requested = true;
        else if (std::holds_alternative<platform::event::Destroyed>(event))
            creating->second.destroyed = true;
        return;
    }
    if (std::holds_alternative<platform::event::Destroyed>(event)) {
        on_destroyed(id, event);
        return;
    }
    auto it = store_.find(id);
    if (it == store_.end())
        return;
    if (content_ != nullptr)
        content_->on_window_event(it->second, event);
    if (std::holds_alternative<platform::event::CloseRequested>(event)) {
        on_close_requested(it->second, event);
        return;
    }
    callback_(loop::WindowEvent{it->second.label, event, nullptr});
}

void WindowHost::on_close_requested(const HostWindow& window, const platform::WindowEvent& event) {
    Veto veto;
    platform::WindowId id = window.native;
    callback_(loop::WindowEvent{window.label, event, &veto});
    if (veto.vetoed())
        return;
    // The window stays in the store until the system reports it destroyed.
    system_.destroy_window(id);
}

void WindowHost::on_destroyed(platform::WindowId id, const platform::WindowEvent& event) {
    auto node = store_.extract(id);
    if (node.empty())
        return;
    if (content_ != nullptr)
        content_->release(node.mapped());
    callback_(loop::WindowEvent{node.mapped().label, event, nullptr});
    if (store_.empty())
        handle_exit_request(std::nullopt);
}

void WindowHost::handle_exit_request(std::optional<int> code) {
    if (exit_code_)
        return; // the exit is already decided
    Veto veto;
    callback_(loop::ExitRequested{code, &veto});
    if (!veto.vetoed())
        decide_exit(0); // a requested code is reported, but the process ends with status 0
}

void WindowHost::decide_exit(int code) {
    exit_code_ = code;
    system_.quit();
}

void WindowHost::request_exit(int code) {
    system_.post([this, code] { handle_exit_request(code); });
}

void WindowHost::close_window(const std::string& label) {
    system_.post([this, label] {
        if (const auto* window = find(label))
            on_close_requested(*window, platform::event::CloseRequested{});
    });
}

void WindowHost::destroy_window(const std::string& label) {
    system_.post([this, label] {
        if (const auto* window = find(label))
            system_.destroy_window(window->native);
    });
}

const HostWindow* WindowHost::find(std::string_view label) const {
    for (const auto& [id, window] : store_) {
        if (window.label == label)
            return &window;
    }
    return nullptr;
}

const HostWindow* WindowHost::find(platform::WindowId native) const {
    auto it = store_.find(native);
    return it == store_.end() ? nullptr : &it->second;
}

std::vector<std::string> WindowHost::labels() const {
    std::vector<std::string> out;
    for (const auto& [id, window] : store_)
        out.push_back(window.label);
    return out;
}

} // namespace orv
