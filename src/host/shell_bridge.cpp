#include "host/shell_bridge.h"

#include <charconv>

#include "bridge/commands/app_module.h"
#include "bridge/commands/image_module.h"
#include "bridge/commands/path_module.h"
#include "bridge/commands/resources_module.h"
#include "bridge/commands/window_module.h"
#include "bridge/page_scripts.h"
#include "host/window_host.h"
#include "support/json_writer.h"

namespace orv {

namespace {

// The path rules of the platform the shell runs on, matching the separator its page script publishes.
constexpr path_rules::Style platform_path_rules =
    platform_path_style.separator == windows_path_style.separator ? path_rules::Style::Windows
                                                                   : path_rules::Style::Posix;

} // namespace

ShellBridge::ShellBridge(platform::WindowSystem& system, WebviewHost& webviews, const ShellBuilder& shell,
                         const AppContext& app)
    : app_(app), system_(system), webviews_(webviews), folders_(app.config.identifier), events_(webviews),
      router_([&shell](std::string_view candidate) { return shell.invoke_key.matches(candidate); }, app.access_table,
              modules_, webviews),
      scheme_(webviews, router_), messages_(webviews, router_, channel_data_) {
    // The command modules in registration order. Routing takes the first module of a name, and the modules'
    // page scripts are installed in the same order. A slot whose module this build does not serve yet is
    // empty; its commands are refused as coming from an unknown module.
    const struct {
        std::string_view name;
        std::optional<CommandModule> module;
    } slots[] = {
        {"path", path_module(folders_, platform_path_rules)},
        {"event", event_module(events_, workers_)},
        {"window", window_module(*this, resources_)},
        {"webview", webview_module(*this)},
        {"app", app_module(app, app_services())},
        {"resources", resources_module(resources_)},
        {"image", image_module(resources_)},
        {"menu", menu_module(*this, resources_, menu_channels_, webviews, channel_data_)},
        {channel_module_name, channel_module(channel_data_)},
    };
    for (const auto& slot : slots) {
        if (slot.module)
            modules_.add(*slot.module);
    }
    webviews.set_ipc_handler(scheme_.scheme_handler());
    webviews.set_page_message_handler(messages_.page_message_handler());
    // What a document registered or left parked dies with it: its listener ids mean nothing to the next
    // document, and nobody is left to fetch its parked messages.
    auto forget = [this](const std::string& label) {
        events_.forget_webview(label);
        channel_data_.discard(label);
    };
    // The native objects a web view's pages hold go with the web view itself, not with a document.
    webviews.set_document_handlers(forget, [this, forget](const std::string& label) {
        forget(label);
        resources_.forget_webview(label);
    });
    webviews.set_created_handler([this](const std::string& window, const std::string& webview) {
        (void)events_.emit("fenra://window-created", "{\"label\":" + json_string(window) + "}");
        (void)events_.emit("fenra://webview-created", "{\"label\":" + json_string(webview) + "}");
    });
}

ShellBridge::~ShellBridge() { webviews_.stop_main_calls(); }

std::vector<std::string> ShellBridge::window_labels() const {
    return windows_ != nullptr ? windows_->labels() : std::vector<std::string>{};
}

std::optional<platform::WindowId> ShellBridge::native_window(std::string_view label) const {
    // A window whose web view is still being made is one the commands reach too (a page may close it).
    return windows_ != nullptr ? windows_->native_window(label) : std::nullopt;
}

void ShellBridge::create_window(const WindowSettings& settings, bool with_webview,
                                std::function<void(Result<void>)> done) {
    if (windows_ == nullptr)
        return done(fail("runtime error: the shell has no windows yet"));
    if (windows_->find(settings.label) != nullptr)
        return done(fail(window_label_taken_message(settings.label)));
    if (with_webview && webviews_.has_webview(settings.label))
        return done(fail("a webview with label `" + settings.label + "` already exists"));
    // The bridge outlives the window host's creations: they are dropped when the loop ends.
    windows_->create_window(
        settings,
        [this, label = settings.label, with_webview, done = std::move(done)](Result<const HostWindow*> created) {
            if (!created)
                return done(std::unexpected(std::move(created.error())));
            // A web view window announces itself and its web view as it attaches; an empty window only
            // itself.
            if (!with_webview)
                (void)events_.emit("fenra://window-created", "{\"label\":" + json_string(label) + "}");
            // The application menu shows on the new window too.
            refresh_menus();
            done({});
        },
        with_webview);
}

void ShellBridge::close_window(const std::string& label) {
    if (windows_ != nullptr)
        windows_->close_window(label);
}

void ShellBridge::destroy_window(const std::string& label) {
    if (windows_ != nullptr)
        windows_->destroy_window(label);
}

std::vector<WindowCommandHost::WebviewEntry> ShellBridge::webviews() const {
    std::vector<WebviewEntry> entries;
    for (const std::string& label : webviews_.webview_labels())
        entries.push_back({webviews_.window_label(label).value_or(""), label});
    return entries;
}

std::optional<platform::PhysicalRect> ShellBridge::webview_rect(std::string_view label) const {
    return webviews_.webview_rect(label);
}

platform::EngineWebview* ShellBridge::engine_webview(std::string_view label) { return webviews_.engine_webview(label); }

void ShellBridge::set_webview_rect(std::string_view label, platform::PhysicalRect rect) {
    webviews_.set_webview_rect(label, rect);
}

void ShellBridge::set_webview_auto_resize(std::string_view label, bool follow) {
    webviews_.set_webview_auto_resize(label, follow);
}

void ShellBridge::close_webview(std::string_view label) { webviews_.close_webview(label); }

AppServices ShellBridge::app_services() {
    AppServices services;
    services.resources = &resources_;
    // The theme changes on the main thread, where the windows are; the reply follows the change (and the
    // theme-changed events it queued).
    services.set_app_theme = [this](std::optional<AppTheme> theme, std::function<void()> done) {
        std::optional<platform::Theme> native;
        if (theme)
            native = *theme == AppTheme::Dark ? platform::Theme::Dark : platform::Theme::Light;
        system_.post([this, native, done = std::move(done)] {
            system_.set_app_theme(native);
            done();
        });
    };
    return services;
}

namespace {

void append_number(std::string& out, double value) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

std::string size_json(platform::PhysicalSize size) {
    return "{\"width\":" + std::to_string(size.width) + ",\"height\":" + std::to_string(size.height) + "}";
}

std::string drag_payload(const platform::event::FileDrag& drag) {
    std::string json = "{";
    if (drag.kind != platform::event::FileDrag::Kind::Over) {
        json += "\"paths\":[";
        for (std::size_t i = 0; i < drag.paths.size(); ++i) {
            if (i != 0)
                json += ',';
            append_json_string(json, drag.paths[i]);
        }
        json += "],";
    }
    json += "\"position\":{\"x\":";
    append_number(json, drag.x);
    json += ",\"y\":";
    append_number(json, drag.y);
    json += "}}";
    return json;
}

std::string_view drag_event_name(platform::event::FileDrag::Kind kind) {
    using Kind = platform::event::FileDrag::Kind;
    switch (kind) {
    case Kind::Enter:
        return "fenra://drag-enter";
    case Kind::Over:
        return "fenra://drag-over";
    case Kind::Drop:
        return "fenra://drag-drop";
    case Kind::Leave:
        return "fenra://drag-leave";
    }
    return "fenra://drag-leave";
}

} // namespace

void ShellBridge::on_loop_event(const LoopEvent& event, const WindowHost& windows) {
    const auto* window_event = std::get_if<loop::WindowEvent>(&event);
    if (window_event == nullptr)
        return;
    namespace native = platform::event;
    const std::string& label = window_event->label;
    const platform::WindowEvent& happening = window_event->event;
    // Failures to reach a page are the page's loss; the window goes on either way.
    auto from_window = [&](std::string_view name, const std::string& payload) {
        (void)events_.emit_from_window(label, name, payload);
    };
    if (std::holds_alternative<native::CloseRequested>(happening)) {
        if (window_event->close_veto != nullptr && events_.vetoes_close(label))
            window_event->close_veto->veto();
        from_window(close_requested_event, "null");
    } else if (std::holds_alternative<native::Destroyed>(happening)) {
        from_window("fenra://destroyed", "null");
        resources_.forget_window(label);
        window_menus_.erase(label);
    } else if (const auto* resized = std::get_if<native::Resized>(&happening)) {
        from_window("fenra://resize", size_json(resized->inner_size));
    } else if (const auto* moved = std::get_if<native::Moved>(&happening)) {
        from_window("fenra://move",
                    "{\"x\":" + std::to_string(moved->position.x) + ",\"y\":" + std::to_string(moved->position.y) + "}");
    } else if (const auto* focused = std::get_if<native::Focused>(&happening)) {
        from_window(focused->focused ? "fenra://focus" : "fenra://blur", "null");
    } else if (const auto* scaled = std::get_if<native::ScaleFactorChanged>(&happening)) {
        std::string payload = "{\"scaleFactor\":";
        append_number(payload, scaled->scale_factor);
        payload += ",\"size\":" + size_json(scaled->inner_size) + "}";
        from_window("fenra://scale-change", payload);
    } else if (const auto* theme = std::get_if<native::ThemeChanged>(&happening)) {
        from_window("fenra://theme-changed", theme->theme == platform::Theme::Dark ? "\"dark\"" : "\"light\"");
    } else if (const auto* activated = std::get_if<native::MenuActivated>(&happening)) {
        on_menu_activated(label, activated->handle);
    } else if (const auto* drag = std::get_if<native::FileDrag>(&happening)) {
        const std::string payload = drag->kind == native::FileDrag::Kind::Leave ? "null" : drag_payload(*drag);
        // A window whose web views all carry its own label (a web view window such as `main`) addresses its
        // drags to that label, whoever listens on it; any other window emits them as its own.
        const HostWindow* window = windows.find(label);
        bool webview_window = window != nullptr && !window->webview_labels.empty();
        if (window != nullptr)
            for (const std::string& webview : window->webview_labels)
                webview_window = webview_window && webview == label;
        const std::string_view name = drag_event_name(drag->kind);
        if (webview_window)
            (void)events_.emit_to(EventTarget::labelled(EventTarget::Kind::AnyLabel, label), name, payload);
        else
            (void)events_.emit_from_window(label, name, payload);
    }
}

} // namespace orv
