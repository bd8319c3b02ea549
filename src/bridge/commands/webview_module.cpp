#include "bridge/args.h"
#include "bridge/commands/window_module.h"
#include "bridge/dpi.h"
#include "platform/window_bounds.h"
#include "support/json_writer.h"

#include <cmath>
#include <memory>

namespace orv {

namespace {

// Replies once with the outcome of work that ends later (the engine's print or data removal).
using Later = std::function<void(Result<void>)>;

// What an operation may use while it runs, gathered just before in the same posted task. `host`
// and `engine` are references, so work that ends later must not hold on to them through this
// object. `rect` is the rectangle as it was at lookup and does not follow later changes.
struct WebviewTarget {
    WindowCommandHost& host;
    std::string label;
    platform::EngineWebview& engine;
    platform::PhysicalRect rect;
    double scale;
};
// Gives the reply's JSON text, or starts work that replies through `later` and gives nothing.
using WebviewOperation = std::function<std::optional<Result<std::string>>(const WebviewTarget&, Later later)>;

// Adapts work that finishes at once to the common signature. It ignores the callback and always
// returns an outcome, so the poster sends the reply.
WebviewOperation now(std::function<Result<std::string>(const WebviewTarget&)> work) {
    return [work = std::move(work)](const WebviewTarget& t, Later) -> std::optional<Result<std::string>> {
        return work(t);
    };
}

std::optional<Result<WebviewOperation>> bind_webview_command(const std::string& command, const ArgumentBinder& args) {
    auto null_reply = [] { return Result<std::string>(std::string("null")); };
    if (command == "webview_position")
        return now([](const WebviewTarget& t) -> Result<std::string> {
            return "{\"x\":" + std::to_string(t.rect.position.x) + ",\"y\":" + std::to_string(t.rect.position.y) + "}";
        });
    if (command == "webview_size")
        return now([](const WebviewTarget& t) -> Result<std::string> {
            // A web view that follows a window larger than the engine can draw has the engine's largest size.
            const platform::PhysicalSize size = platform::bounded_webview_size(t.rect.size);
            return "{\"width\":" + std::to_string(size.width) + ",\"height\":" + std::to_string(size.height) +
                   "}";
        });
    if (command == "webview_close")
        return now([null_reply](const WebviewTarget& t) {
            t.host.close_webview(t.label);
            return null_reply();
        });
    if (command == "webview_show" || command == "webview_hide") {
        const bool visible = command == "webview_show";
        return now([visible, null_reply](const WebviewTarget& t) {
            t.engine.set_visible(visible);
            return null_reply();
        });
    }
    if (command == "set_webview_focus")
        return now([null_reply](const WebviewTarget& t) {
            t.engine.move_focus();
            return null_reply();
        });
    if (command == "print" || command == "clear_all_browsing_data") {
        const bool print = command == "print";
        return WebviewOperation([print](const WebviewTarget& t, Later later) -> std::optional<Result<std::string>> {
            if (print)
                t.engine.print(std::move(later));
            else
                t.engine.clear_browsing_data(std::move(later));
            return std::nullopt;
        });
    }
    if (command == "set_webview_size") {
        auto value = args.required<SizeArgument>("value");
        if (!value)
            return std::unexpected(std::move(value.error()));
        return now([size = *value, null_reply](const WebviewTarget& t) {
            platform::PhysicalRect rect = t.rect;
            // Kept as the engine's window takes it (1 to the engine's largest size on each side), so that
            // webview_size reads what the web view has.
            rect.size = platform::bounded_webview_size(
                size.logical ? to_physical(LogicalSize{size.width, size.height}, t.scale)
                             : platform::PhysicalSize{static_cast<std::uint32_t>(size.width),
                                                      static_cast<std::uint32_t>(size.height)});
            t.host.set_webview_rect(t.label, rect);
            return null_reply();
        });
    }
    if (command == "set_webview_position") {
        auto value = args.required<PositionArgument>("value");
        if (!value)
            return std::unexpected(std::move(value.error()));
        return now([position = *value, null_reply](const WebviewTarget& t) {
            platform::PhysicalRect rect = t.rect;
            rect.position = platform::bounded_position(
                position.logical ? to_physical(LogicalPosition{position.x, position.y}, t.scale)
                                 : platform::PhysicalPosition{static_cast<std::int32_t>(position.x),
                                                              static_cast<std::int32_t>(position.y)});
            t.host.set_webview_rect(t.label, rect);
            return null_reply();
        });
    }
    if (command == "set_webview_auto_resize") {
        auto value = args.required<bool>("value");
        if (!value)
            return std::unexpected(std::move(value.error()));
        return now([follow = *value, null_reply](const WebviewTarget& t) {
            t.host.set_webview_auto_resize(t.label, follow);
            return null_reply();
        });
    }
    if (command == "set_webview_zoom") {
        auto value = args.required<double>("value");
        if (!value)
            return std::unexpected(std::move(value.error()));
        if (!std::isfinite(*value) || *value <= 0)
            return fail("invalid args `value` for command `set_webview_zoom`: a zoom factor must be a positive "
                        "number");
        return now([factor = *value, null_reply](const WebviewTarget& t) {
            t.engine.set_zoom(factor);
            return null_reply();
        });
    }
    if (command == "set_webview_background_color") {
        auto value = args.optional<ColorArgument>("value");
        if (!value)
            return std::unexpected(std::move(value.error()));
        std::optional<platform::Rgba> color;
        if (*value)
            color = platform::Rgba{(*value)->red, (*value)->green, (*value)->blue, (*value)->alpha};
        return now([color, null_reply](const WebviewTarget& t) {
            t.engine.set_background_color(color);
            return null_reply();
        });
    }
    if (command == "reparent") {
        auto window = args.required<std::string>("window");
        if (!window)
            return std::unexpected(std::move(window.error()));
        return now([window = *window](const WebviewTarget& t) -> Result<std::string> {
            // Every web view of this shell is the whole of its web view window, so there is nowhere to move
            // it; a window that does not exist leaves nothing to do.
            if (!t.host.native_window(window))
                return std::string("null");
            return fail("cannot reparent when using a WebviewWindow");
        });
    }
    return std::nullopt;
}

} // namespace

// The closure and the tasks it posts hold `host` by reference, so the host has to outlive the
// module and any task still waiting.
CommandModule webview_module(WindowCommandHost& host) {
    return CommandModule{"webview", [&host](Call& call) {
                             const std::string command = call.message.command;
                             ArgumentBinder args(command, call.message.payload);
                             if (command == "get_all_webviews") {
                                 reply_on_main(host, call.reply, [&host]() -> Result<std::string> {
                                     std::string out = "[";
                                     for (const auto& entry : host.webviews()) {
                                         // The text starts as one bracket, so a length above 1
                                         // means an entry is already there and a comma is due.
                                         // With no web views the result is [].
                                         if (out.size() > 1)
                                             out += ',';
                                         out += "{\"window_label\":" + json_string(entry.window_label) +
                                                ",\"label\":" + json_string(entry.label) + "}";
                                     }
                                     return out + "]";
                                 });
                                 return true;
                             }
                             if (command == "create_webview") {
                                 call.reply(InvokeReply::reject(create_webview_unsupported_text));
                                 return true;
                             }
                             if (command == "create_webview_window") {
                                 // No reply is sent in this branch, so create_window_from_options
                                 // has to answer the call.
                                 create_window_from_options(host, call, args, true);
                                 return true;
                             }
                             // Binding comes before the label is read, so an unknown command
                             // returns false without a reply even if its label is malformed.
                             auto operation = bind_webview_command(command, args);
                             if (!operation)
                                 return false;
                             auto label = args.optional<std::string>("label");
                             if (!label || !*operation) {
                                 // When both the label and another argument are bad, the label's
                                 // error is the one reported.
                                 call.reply(InvokeReply::reject(!label ? label.error().message
                                                                       : operation->error().message));
                                 return true;
                             }
                             // A missing label and an empty one both mean the web view that made
                             // the call.
                             std::string target = label->value_or("");
                             if (target.empty())
                                 target = call.webview_label;
                             Responder reply = call.reply;
                             // The task may run after this handler has returned, so it owns the
                             // responder, the label and the operation, and uses nothing of `call`.
                             host.system().post([&host, reply, target, run = std::move(**operation)] {
                                 // Looked up inside the task because the web view can go away
                                 // between the call and this point. Both the rectangle and the
                                 // engine web view must be there before a target can be built.
                                 auto rect = host.webview_rect(target);
                                 platform::EngineWebview* engine = host.engine_webview(target);
                                 if (!rect || engine == nullptr) {
                                     reply(InvokeReply::reject("webview not found"));
                                     return;
                                 }
                                 // Stays at 1.0 when the owning window or its snapshot cannot be
                                 // found. Only the logical forms of the size and position commands
                                 // use it.
                                 double scale = 1.0;
                                 for (const auto& entry : host.webviews()) {
                                     if (entry.label != target)
                                         continue;
                                     if (auto window = host.native_window(entry.window_label))
                                         if (auto state = host.system().snapshot(*window))
                                             scale = state->scale_factor;
                                 }
                                 // The callback has its own copy of the responder because it can
                                 // run after this task has ended. Errors that arrive through it
                                 // get the "runtime error: " prefix; those returned directly do
                                 // not.
                                 auto outcome = run(WebviewTarget{host, target, *engine, *rect, scale},
                                                    [reply](Result<void> done) {
                                                        if (done)
                                                            reply(InvokeReply::json("null"));
                                                        else
                                                            reply(InvokeReply::reject("runtime error: " +
                                                                                      done.error().message));
                                                    });
                                 // An empty outcome means the callback was handed on and will
                                 // reply, so nothing is sent here.
                                 if (outcome)
                                     reply(*outcome ? InvokeReply::json(std::move(**outcome))
                                                    : InvokeReply::reject(outcome->error().message));
                             });
                             // Says that the command is served, not that it succeeded; the outcome
                             // reaches the page through the responder.
                             return true;
                         }};
}

} // namespace orv
