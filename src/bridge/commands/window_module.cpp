#include "bridge/commands/window_module.h"

#include "bridge/args.h"
#include "bridge/commands/image_module.h"
#include "bridge/dpi.h"
#include "support/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace orv {

namespace {

using platform::WindowId;
using platform::WindowSnapshot;
namespace change = platform::change;

template <typename T> std::unexpected<Error> failed(Result<T>& result) {
    return std::unexpected(std::move(result.error()));
}

std::string number_json(double value) {
    if (!std::isfinite(value))
        return "null";
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

std::string bool_json(bool value) { return value ? "true" : "false"; }

std::string position_json(platform::PhysicalPosition position) {
    return "{\"x\":" + std::to_string(position.x) + ",\"y\":" + std::to_string(position.y) + "}";
}

std::string size_json(platform::PhysicalSize size) {
    return "{\"width\":" + std::to_string(size.width) + ",\"height\":" + std::to_string(size.height) + "}";
}

std::string monitor_json(const platform::Monitor& monitor) {
    const platform::PhysicalRect work = monitor.work_area.value_or(monitor.bounds);
    std::string out = "{\"name\":";
    out += monitor.name.empty() ? "null" : json_string(monitor.name);
    out += ",\"size\":" + size_json(monitor.bounds.size);
    out += ",\"position\":" + position_json(monitor.bounds.position);
    out += ",\"workArea\":{\"position\":" + position_json(work.position) + ",\"size\":" + size_json(work.size) + "}";
    out += ",\"scaleFactor\":" + number_json(monitor.scale_factor) + "}";
    return out;
}

std::string optional_monitor_json(const std::optional<platform::Monitor>& monitor) {
    return monitor ? monitor_json(*monitor) : "null";
}

std::string theme_json(platform::Theme theme) { return theme == platform::Theme::Dark ? "\"dark\"" : "\"light\""; }

std::string lowered(std::string text) {
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

platform::CursorIcon cursor_from_text(const std::string& text) {
    using platform::CursorIcon;
    static const std::map<std::string, CursorIcon, std::less<>> icons = {
        {"default", CursorIcon::Default},       {"crosshair", CursorIcon::Crosshair},
        {"hand", CursorIcon::Hand},             {"arrow", CursorIcon::Arrow},
        {"move", CursorIcon::Move},             {"text", CursorIcon::Text},
        {"wait", CursorIcon::Wait},             {"help", CursorIcon::Help},
        {"progress", CursorIcon::Progress},     {"notallowed", CursorIcon::NotAllowed},
        {"contextmenu", CursorIcon::ContextMenu}, {"cell", CursorIcon::Cell},
        {"verticaltext", CursorIcon::VerticalText}, {"alias", CursorIcon::Alias},
        {"copy", CursorIcon::Copy},             {"nodrop", CursorIcon::NoDrop},
        {"grab", CursorIcon::Grab},             {"grabbing", CursorIcon::Grabbing},
        {"allscroll", CursorIcon::AllScroll},   {"zoomin", CursorIcon::ZoomIn},
        {"zoomout", CursorIcon::ZoomOut},       {"eresize", CursorIcon::EResize},
        {"nresize", CursorIcon::NResize},       {"neresize", CursorIcon::NeResize},
        {"nwresize", CursorIcon::NwResize},     {"sresize", CursorIcon::SResize},
        {"seresize", CursorIcon::SeResize},     {"swresize", CursorIcon::SwResize},
        {"wresize", CursorIcon::WResize},       {"ewresize", CursorIcon::EwResize},
        {"nsresize", CursorIcon::NsResize},     {"neswresize", CursorIcon::NeswResize},
        {"nwseresize", CursorIcon::NwseResize}, {"colresize", CursorIcon::ColResize},
        {"rowresize", CursorIcon::RowResize},
    };
    auto it = icons.find(lowered(text));
    return it == icons.end() ? CursorIcon::Default : it->second;
}

// A theme text: "dark" (any case) is dark, every other text light; null follows the system.
std::optional<platform::Theme> theme_from_text(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return lowered(*text) == "dark" ? platform::Theme::Dark : platform::Theme::Light;
}

platform::PhysicalSize physical_size(const SizeArgument& size, double scale) {
    if (size.logical)
        return to_physical(LogicalSize{size.width, size.height}, scale);
    return {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

platform::PhysicalPosition physical_position(const PositionArgument& position, double scale) {
    if (position.logical)
        return to_physical(LogicalPosition{position.x, position.y}, scale);
    return {static_cast<std::int32_t>(position.x), static_cast<std::int32_t>(position.y)};
}

// What a window command does once its arguments are bound: run on the main thread with the target
// window and its state, it gives the reply's JSON text or a failure text.
struct Target {
    WindowCommandHost& host;
    std::string label;
    WindowId window;
    const WindowSnapshot& state;
};
using Operation = std::function<Result<std::string>(const Target&)>;

Operation apply(platform::WindowChange what) {
    return [what = std::move(what)](const Target& target) -> Result<std::string> {
        auto done = target.host.system().change_window(target.window, what);
        if (!done)
            return fail("runtime error: " + done.error().message);
        return std::string("null");
    };
}

Operation reply_with(std::function<std::string(const Target&)> read) {
    return [read = std::move(read)](const Target& target) -> Result<std::string> { return read(target); };
}

// The commands that act on a window, with their arguments bound. Nothing when the command is not one of
// them; a failure when an argument does not bind.
std::optional<Result<Operation>> bind_window_command(const std::string& command, const ArgumentBinder& args,
                                                     const std::shared_ptr<ResourceTable>& callers_table) {
    using platform::change::Action;
    using platform::change::Flag;
    static const std::map<std::string, Action, std::less<>> actions = {
        {"center", Action::Center},       {"show", Action::Show},
        {"hide", Action::Hide},           {"maximize", Action::Maximize},
        {"unmaximize", Action::Unmaximize}, {"minimize", Action::Minimize},
        {"unminimize", Action::Unminimize}, {"toggle_maximize", Action::ToggleMaximize},
        {"set_focus", Action::Focus},     {"start_dragging", Action::StartDragging},
    };
    static const std::map<std::string, Flag, std::less<>> flags = {
        {"set_enabled", Flag::Enabled},
        {"set_resizable", Flag::Resizable},
        {"set_maximizable", Flag::Maximizable},
        {"set_minimizable", Flag::Minimizable},
        {"set_closable", Flag::Closable},
        {"set_decorations", Flag::Decorations},
        {"set_shadow", Flag::Shadow},
        {"set_always_on_top", Flag::AlwaysOnTop},
        {"set_always_on_bottom", Flag::AlwaysOnBottom},
        {"set_content_protected", Flag::ContentProtected},
        {"set_fullscreen", Flag::Fullscreen},
        {"set_simple_fullscreen", Flag::SimpleFullscreen},
        {"set_focusable", Flag::Focusable},
        {"set_skip_taskbar", Flag::SkipTaskbar},
        {"set_cursor_grab", Flag::CursorGrab},
        {"set_cursor_visible", Flag::CursorVisible},
        {"set_ignore_cursor_events", Flag::IgnoreCursorEvents},
        {"set_visible_on_all_workspaces", Flag::VisibleOnAllWorkspaces},
    };
    using Read = bool WindowSnapshot::*;
    static const std::map<std::string, Read, std::less<>> states = {
        {"is_fullscreen", &WindowSnapshot::fullscreen},   {"is_minimized", &WindowSnapshot::minimized},
        {"is_maximized", &WindowSnapshot::maximized},     {"is_focused", &WindowSnapshot::focused},
        {"is_decorated", &WindowSnapshot::decorated},     {"is_resizable", &WindowSnapshot::resizable},
        {"is_maximizable", &WindowSnapshot::maximizable}, {"is_minimizable", &WindowSnapshot::minimizable},
        {"is_closable", &WindowSnapshot::closable},       {"is_visible", &WindowSnapshot::visible},
        {"is_enabled", &WindowSnapshot::enabled},         {"is_always_on_top", &WindowSnapshot::always_on_top},
    };

    if (auto it = states.find(command); it != states.end()) {
        Read member = it->second;
        return reply_with([member](const Target& t) { return bool_json(t.state.*member); });
    }
    if (auto it = actions.find(command); it != actions.end())
        return apply(change::Do{it->second});
    if (auto it = flags.find(command); it != flags.end()) {
        auto value = args.required<bool>("value");
        if (!value)
            return failed(value);
        return apply(change::SetFlag{it->second, *value});
    }
    if (command == "scale_factor")
        return reply_with([](const Target& t) { return number_json(t.state.scale_factor); });
    if (command == "inner_position")
        return reply_with([](const Target& t) { return position_json(t.state.inner_position); });
    if (command == "outer_position")
        return reply_with([](const Target& t) { return position_json(t.state.outer_position); });
    if (command == "inner_size")
        return reply_with([](const Target& t) { return size_json(t.state.inner_size); });
    if (command == "outer_size")
        return reply_with([](const Target& t) { return size_json(t.state.outer_size); });
    if (command == "title")
        return reply_with([](const Target& t) { return json_string(t.state.title); });
    if (command == "theme")
        return reply_with([](const Target& t) { return theme_json(t.state.theme); });
    if (command == "current_monitor")
        return reply_with([](const Target& t) { return optional_monitor_json(t.state.monitor); });
    if (command == "primary_monitor")
        return reply_with([](const Target& t) { return optional_monitor_json(t.host.system().primary_monitor()); });
    if (command == "available_monitors")
        return reply_with([](const Target& t) {
            std::string out = "[";
            for (const platform::Monitor& monitor : t.host.system().monitors()) {
                if (out.size() > 1)
                    out += ',';
                out += monitor_json(monitor);
            }
            return out + "]";
        });
    if (command == "monitor_from_point") {
        auto x = args.required<double>("x");
        if (!x)
            return failed(x);
        auto y = args.required<double>("y");
        if (!y)
            return failed(y);
        return reply_with([x = *x, y = *y](const Target& t) {
            for (const platform::Monitor& monitor : t.host.system().monitors()) {
                const platform::PhysicalRect& r = monitor.bounds;
                if (x >= r.position.x && y >= r.position.y && x < double(r.position.x) + r.size.width &&
                    y < double(r.position.y) + r.size.height)
                    return monitor_json(monitor);
            }
            return std::string("null");
        });
    }
    if (command == "cursor_position")
        return Operation([](const Target& t) -> Result<std::string> {
            auto position = t.host.system().cursor_position();
            if (!position)
                return fail("runtime error: failed to get cursor position");
            return "{\"x\":" + number_json(position->first) + ",\"y\":" + number_json(position->second) + "}";
        });
    if (command == "internal_toggle_maximize")
        return Operation([](const Target& t) -> Result<std::string> {
            // The drag region's double click: a window the user cannot resize stays as it is.
            if (!t.state.resizable)
                return std::string("null");
            return apply(change::Do{change::Action::ToggleMaximize})(t);
        });
    if (command == "close")
        return Operation([](const Target& t) -> Result<std::string> {
            t.host.close_window(t.label);
            return std::string("null");
        });
    if (command == "destroy")
        return Operation([](const Target& t) -> Result<std::string> {
            t.host.destroy_window(t.label);
            return std::string("null");
        });
    if (command == "set_title") {
        auto value = args.required<std::string>("value");
        if (!value)
            return failed(value);
        return apply(change::Title{*value});
    }
    if (command == "set_size") {
        auto value = args.required<SizeArgument>("value");
        if (!value)
            return failed(value);
        return Operation([size = *value](const Target& t) {
            return apply(change::InnerSize{physical_size(size, t.state.scale_factor)})(t);
        });
    }
    if (command == "set_min_size" || command == "set_max_size") {
        auto value = args.optional<SizeArgument>("value");
        if (!value)
            return failed(value);
        const bool minimum = command == "set_min_size";
        return Operation([size = *value, minimum](const Target& t) {
            change::SizeLimits limits{t.state.min_inner_size, t.state.max_inner_size};
            std::optional<platform::PhysicalSize> limit;
            if (size)
                limit = physical_size(*size, t.state.scale_factor);
            (minimum ? limits.min : limits.max) = limit;
            return apply(limits)(t);
        });
    }
    if (command == "set_size_constraints") {
        auto value = args.required<SizeConstraintsArgument>("value");
        if (!value)
            return failed(value);
        return Operation([c = *value](const Target& t) {
            const double scale = t.state.scale_factor;
            change::SizeLimits limits;
            if (c.min_width || c.min_height)
                limits.min = platform::PhysicalSize{to_physical_length(c.min_width.value_or(0), scale),
                                                    to_physical_length(c.min_height.value_or(0), scale)};
            if (c.max_width || c.max_height)
                limits.max = platform::PhysicalSize{
                    c.max_width ? to_physical_length(*c.max_width, scale) : std::numeric_limits<std::uint32_t>::max(),
                    c.max_height ? to_physical_length(*c.max_height, scale)
                                 : std::numeric_limits<std::uint32_t>::max()};
            return apply(limits)(t);
        });
    }
    if (command == "set_position" || command == "set_cursor_position") {
        auto value = args.required<PositionArgument>("value");
        if (!value)
            return failed(value);
        const bool cursor = command == "set_cursor_position";
        return Operation([position = *value, cursor](const Target& t) {
            const platform::PhysicalPosition at = physical_position(position, t.state.scale_factor);
            return cursor ? apply(change::CursorPosition{at})(t) : apply(change::OuterPosition{at})(t);
        });
    }
    if (command == "set_background_color") {
        auto value = args.optional<ColorArgument>("value");
        if (!value)
            return failed(value);
        std::optional<platform::Color> color;
        if (*value)
            color = platform::Color{(*value)->red, (*value)->green, (*value)->blue, (*value)->alpha};
        return apply(change::BackgroundColor{color});
    }
    if (command == "set_cursor_icon") {
        auto value = args.required<std::string>("value");
        if (!value)
            return failed(value);
        return apply(change::Cursor{cursor_from_text(*value)});
    }
    if (command == "set_theme") {
        auto value = args.optional<std::string>("value");
        if (!value)
            return failed(value);
        return apply(change::WindowTheme{theme_from_text(*value)});
    }
    if (command == "set_progress_bar") {
        auto value = args.required<ProgressBarArgument>("value");
        if (!value)
            return failed(value);
        change::ProgressBar bar;
        if (value->status) {
            static const std::map<std::string, platform::ProgressStatus, std::less<>> statuses = {
                {"none", platform::ProgressStatus::Hidden},
                {"normal", platform::ProgressStatus::Normal},
                {"indeterminate", platform::ProgressStatus::Indeterminate},
                {"paused", platform::ProgressStatus::Paused},
                {"error", platform::ProgressStatus::Error}};
            bar.status = statuses.at(*value->status);
        }
        bar.progress = value->progress;
        return apply(bar);
    }
    if (command == "set_badge_count") {
        auto value = args.optional<std::int64_t>("value");
        if (!value)
            return failed(value);
        return apply(change::BadgeCount{*value});
    }
    if (command == "request_user_attention") {
        auto value = args.optional<AttentionArgument>("value");
        if (!value)
            return failed(value);
        std::optional<platform::AttentionType> type;
        if (*value)
            type = (*value)->critical ? platform::AttentionType::Critical : platform::AttentionType::Informational;
        return apply(change::UserAttention{type});
    }
    if (command == "start_resize_dragging") {
        auto value = args.required<ResizeDirectionArgument>("value");
        if (!value)
            return failed(value);
        return apply(change::ResizeDragging{static_cast<platform::ResizeDirection>(value->index)});
    }
    if (command == "set_icon") {
        auto value = args.required<ImageArgument>("value");
        if (!value)
            return failed(value);
        auto image = resolve_image(*value, *callers_table);
        if (!image)
            return failed(image);
        return apply(change::WindowIcon{platform::Icon{image->width, image->height, std::move(image->rgba)}});
    }
    // What this desktop has no place for (an overlay icon, a badge text, title-bar styles, window effects):
    // the arguments are checked as anywhere else and the window stays as it is.
    if (command == "set_overlay_icon") {
        auto value = args.optional<ImageArgument>("value");
        if (!value)
            return failed(value);
        if (*value) {
            auto image = resolve_image(**value, *callers_table);
            if (!image)
                return failed(image);
        }
        return reply_with([](const Target&) { return std::string("null"); });
    }
    if (command == "set_badge_label" || command == "set_title_bar_style") {
        auto value = command == "set_badge_label" ? args.optional<std::string>("value")
                                                  : Result<std::optional<std::string>>(args.required<std::string>("value"));
        if (!value)
            return failed(value);
        return reply_with([](const Target&) { return std::string("null"); });
    }
    if (command == "set_effects") {
        auto value = args.optional<JsonText>("value");
        if (!value)
            return failed(value);
        if (*value && !(*value)->text.starts_with('{'))
            return fail("invalid args `value` for command `set_effects`: expected a map of window effects");
        return reply_with([](const Target&) { return std::string("null"); });
    }
    return std::nullopt;
}

} // namespace

void reply_on_main(WindowCommandHost& host, Responder reply, std::function<Result<std::string>()> work) {
    host.system().post([reply = std::move(reply), work = std::move(work)] {
        auto outcome = work();
        reply(outcome ? InvokeReply::json(std::move(*outcome)) : InvokeReply::reject(outcome.error().message));
    });
}

void create_window_from_options(WindowCommandHost& host, Call& call, const ArgumentBinder& args, bool with_webview) {
    auto options = args.required<JsonText>("options");
    if (!options) {
        call.reply(InvokeReply::reject(options.error().message));
        return;
    }
    // The reply comes once the window (and its web view) exists; the main loop serves other calls meanwhile.
    host.system().post([&host, reply = call.reply, json = options->text, command = call.message.command,
                        with_webview] {
        auto settings = window_settings_from_json(json);
        if (!settings) {
            reply(InvokeReply::reject("invalid args `options` for command `" + command + "`: " +
                                      settings.error().message));
            return;
        }
        host.create_window(*settings, with_webview, [reply](Result<void> created) {
            reply(created ? InvokeReply::json("null") : InvokeReply::reject(created.error().message));
        });
    });
}

CommandModule window_module(WindowCommandHost& host, ResourceTables& tables) {
    return CommandModule{"window", [&host, &tables](Call& call) {
                             const std::string command = call.message.command;
                             ArgumentBinder args(command, call.message.payload);
                             if (command == "get_all_windows") {
                                 reply_on_main(host, call.reply, [&host]() -> Result<std::string> {
                                     std::string out = "[";
                                     for (const std::string& label : host.window_labels()) {
                                         if (out.size() > 1)
                                             out += ',';
                                         out += json_string(label);
                                     }
                                     return out + "]";
                                 });
                                 return true;
                             }
                             if (command == "create") {
                                 create_window_from_options(host, call, args, false);
                                 return true;
                             }
                             auto operation = bind_window_command(command, args, tables.webview(call.webview_label));
                             if (!operation)
                                 return false;
                             auto label = args.optional<std::string>("label");
                             if (!label || !*operation) {
                                 call.reply(InvokeReply::reject(!label ? label.error().message
                                                                       : operation->error().message));
                                 return true;
                             }
                             // The target is looked up when the command runs, after its arguments bound.
                             std::string target = label->value_or("");
                             if (target.empty())
                                 target = call.window_label;
                             reply_on_main(host, call.reply,
                                     [&host, target, run = std::move(**operation)]() -> Result<std::string> {
                                         auto window = host.native_window(target);
                                         if (!window)
                                             return fail("window not found");
                                         auto state = host.system().snapshot(*window);
                                         if (!state)
                                             return fail("window not found");
                                         return run(Target{host, target, *window, *state});
                                     });
                             return true;
                         }};
}

} // namespace orv
