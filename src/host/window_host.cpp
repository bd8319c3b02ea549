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

WindowHost::~WindowHost() {
    drop_creations();
    system_.set_event_handler(nullptr);
}

void WindowHost::drop_creations() {
    auto creating = std::move(creating_);
    creating_.clear();
    for (auto& [id, creation] : creating) {
        if (content_ != nullptr)
            content_->cancel_attach(creation.window);
        system_.destroy_window(id);
    }
}

WindowHost::Creation* WindowHost::creating(std::string_view label) {
    for (auto& [id, creation] : creating_) {
        if (creation.window.label == label)
            return &creation;
    }
    return nullptr;
}

// Converts logical settings to physical units with the scale of the chosen monitor, or 1.0 when
// there is none. Centring and overflow handling are left to the caller, which overwrites size and
// position afterwards.
platform::WindowDescription WindowHost::native_description(const WindowSettings& settings, const platform::Monitor* monitor) const {
    double scale = monitor ? monitor->scale_factor : 1.0;
    platform::WindowDescription description;
    description.title = settings.title;
    description.class_name = settings.window_classname.value_or(std::string(default_class_name));
    description.inner_size = to_physical(clamped_inner_size(settings), scale);
    if (settings.min_width || settings.min_height)
        description.min_inner_size = platform::PhysicalSize{to_physical_length(settings.min_width.value_or(0), scale),
                                                     to_physical_length(settings.min_height.value_or(0), scale)};
    // One limit is enough to set a maximum; the side left open gets the largest value. With only a
    // maximum width, the height limit is UINT32_MAX.
    if (settings.max_width || settings.max_height)
        description.max_inner_size = platform::PhysicalSize{
            settings.max_width ? to_physical_length(*settings.max_width, scale) : UINT32_MAX,
            settings.max_height ? to_physical_length(*settings.max_height, scale) : UINT32_MAX};
    // A position needs both coordinates; with just one, outer_position is left unset.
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

void WindowHost::create_window(const WindowSettings& settings, Created done, bool with_content) {
    create(settings, with_content,
           [done = std::move(done)](Result<const HostWindow*> window, bool) { done(std::move(window)); });
}

void WindowHost::create(const WindowSettings& settings, bool with_content, Finished done) {
    if (!is_valid_label(settings.label))
        return done(fail(std::string(invalid_window_label_message)), false);
    if (find(settings.label) != nullptr || creating(settings.label) != nullptr)
        return done(fail(window_label_taken_message(settings.label)), false);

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
        return done(fail("runtime error: failed to create window"), false);
    if (content_ == nullptr || !with_content) {
        auto [it, inserted] = store_.emplace(*native, HostWindow{settings.label, *native, {}});
        return done(&it->second, false);
    }
    // Attaching the content waits for the web engine while the loop runs on, and the user may close the
    // window meanwhile (the engine's own window, before it is moved into ours, is one the user can close
    // too). Such events are kept with the creation rather than lost, since the window is not in the store
    // yet.
    const platform::WindowId id = *native;
    auto [it, inserted] = creating_.emplace(id, Creation{HostWindow{settings.label, id, {}}, false, std::move(done)});
    content_->attach(settings, it->second.window, [this, id](Result<void> outcome) { attached(id, std::move(outcome)); });
}

void WindowHost::attached(platform::WindowId id, Result<void> outcome) {
    auto node = creating_.extract(id);
    if (node.empty())
        return; // given up already
    Creation& creation = node.mapped();
    if (!outcome) {
        system_.destroy_window(id);
        return creation.done(fail("runtime error: " + outcome.error().message), creation.close_requested);
    }
    auto [it, inserted] = store_.emplace(id, std::move(creation.window));
    if (creation.close_requested) {
        // Carried out through the loop, as the request would have been had the window existed: the
        // application may still veto it, and the caller gets a window that exists when it is told.
        system_.post([this, id] {
            if (const auto* created = find(id))
                on_close_requested(*created, platform::event::CloseRequested{});
        });
    }
    creation.done(&it->second, false);
}

void WindowHost::create_configured(const std::vector<WindowSettings>& configured, std::size_t next,
                                   bool closed_meanwhile) {
    while (next < configured.size() && !configured[next].create)
        ++next;
    if (next == configured.size()) {
        callback_(loop::Ready{});
        if (closed_meanwhile && store_.empty())
            handle_exit_request(std::nullopt); // as when the last window closes
        return;
    }
    // Only the creation itself counts as start-up's: what follows it (the next window, Ready and what the
    // application does with it) runs outside the guard below, also when the creation ends at once.
    struct Outcome {
        bool creating = true;
        std::optional<std::pair<Result<const HostWindow*>, bool>> early;
    };
    auto outcome = std::make_shared<Outcome>();
    auto go_on = [this, &configured, next, closed_meanwhile](const Result<const HostWindow*>& window, bool closed) {
        // A window the user closed while it was being made is a window closed, not a failure of start-up.
        if (!window && !closed)
            fatal("Failed to setup app: " + window.error().message);
        create_configured(configured, next + 1, closed_meanwhile || closed);
    };
    try {
        create(configured[next], true, [outcome, go_on](Result<const HostWindow*> window, bool closed) {
            if (outcome->creating)
                outcome->early.emplace(std::move(window), closed);
            else
                go_on(window, closed);
        });
    } catch (...) {
        fatal("Failed to setup app: " + describe_current_exception());
    }
    outcome->creating = false;
    if (outcome->early)
        go_on(outcome->early->first, outcome->early->second);
}

int WindowHost::run(const std::vector<WindowSettings>& configured) {
    system_.run([this, &configured] { create_configured(configured, 0, false); });
    drop_creations();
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
        if (std::holds_alternative<platform::event::CloseRequested>(event)) {
            creating->second.close_requested = true;
        } else if (std::holds_alternative<platform::event::Destroyed>(event)) {
            // The window went before its content was in place: the content gives up its attachment.
            auto node = creating_.extract(creating);
            if (content_ != nullptr)
                content_->cancel_attach(node.mapped().window);
            node.mapped().done(fail("runtime error: failed to create window"), true);
        }
        // Other events of a window being created are not reported: the content takes the window as it is
        // once it is attached.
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

// Shared by native close requests, close_window and the request replayed after creation, so the
// application gets the same chance to veto in each case.
void WindowHost::on_close_requested(const HostWindow& window, const platform::WindowEvent& event) {
    Veto veto;
    // Copied before the callback so that nothing reads the window reference once application code
    // has run.
    platform::WindowId id = window.native;
    callback_(loop::WindowEvent{window.label, event, &veto});
    if (veto.vetoed())
        return;
    // The window stays in the store until the system reports it destroyed.
    system_.destroy_window(id);
}

void WindowHost::on_destroyed(platform::WindowId id, const platform::WindowEvent& event) {
    // Taking the node out keeps the window's data alive for the release and the callback, while
    // lookups by label or id no longer find it. An id that was never stored, or is already
    // removed, ends here.
    auto node = store_.extract(id);
    if (node.empty())
        return;
    if (content_ != nullptr)
        content_->release(node.mapped());
    callback_(loop::WindowEvent{node.mapped().label, event, nullptr});
    if (store_.empty())
        handle_exit_request(std::nullopt);
}

// The code is empty when the last window has gone and set when request_exit asked for it. After a
// veto nothing is decided, so the loop keeps running and a later request asks again.
void WindowHost::handle_exit_request(std::optional<int> code) {
    if (exit_code_)
        return; // the exit is already decided
    Veto veto;
    callback_(loop::ExitRequested{code, &veto});
    if (!veto.vetoed())
        decide_exit(0); // a requested code is reported, but the process ends with status 0
}

void WindowHost::decide_exit(int code) {
    // Set before quitting so that further exit requests return early without asking the
    // application again.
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
        else if (Creation* creation = creating(label))
            creation->close_requested = true; // carried out once the window exists
    });
}

void WindowHost::destroy_window(const std::string& label) {
    system_.post([this, label] {
        if (const auto* window = find(label))
            system_.destroy_window(window->native);
        else if (Creation* creation = creating(label))
            system_.destroy_window(creation->window.native); // its creation fails
    });
}

// Scans the whole store, which is keyed by native id and not by label. The pointer points into the
// store, so it must not be used after the window is removed.
const HostWindow* WindowHost::find(std::string_view label) const {
    for (const auto& [id, window] : store_) {
        if (window.label == label)
            return &window;
    }
    return nullptr;
}

std::optional<platform::WindowId> WindowHost::native_window(std::string_view label) const {
    if (const HostWindow* window = find(label))
        return window->native;
    for (const auto& [id, creation] : creating_) {
        if (creation.window.label == label)
            return id;
    }
    return std::nullopt;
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
