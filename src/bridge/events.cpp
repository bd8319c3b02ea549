/*
 * Keeps the record of page listeners and turns emissions into scripts that run in the pages. A
 * command reaches event_module, moves to a worker thread and is bound and run by
 * run_event_command, which calls the EventHub. The hub then moves to the host's main thread, where
 * listens, removals and emissions work on listeners_ under mutex_. A listen is recorded only after
 * its script has run, while an emission picks ids from the record and sends one script per web
 * view. The id from next_event_id ties a record here to the page's entry of the same number.
 */
#include "bridge/events.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "bridge/args.h"
#include "support/json_writer.h"
#include "support/unicode.h"
#include "support/worker_pool.h"

namespace orv {

namespace {

std::atomic<EventId> event_id_counter{0};

// The longest 64-bit value has 20 digits, so 24 bytes always suffice and the error code of
// to_chars needs no check. to_chars writes no terminator, hence the append by range.
void append_decimal(std::string& out, std::uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

bool is_labelled(const EventTarget& target, EventTarget::Kind kind, std::string_view label) {
    return target.kind == kind && target.label == label;
}

} // namespace

std::string_view event_target_kind_name(EventTarget::Kind kind) {
    switch (kind) {
    case EventTarget::Kind::Any:
        return "Any";
    case EventTarget::Kind::AnyLabel:
        return "AnyLabel";
    case EventTarget::Kind::App:
        return "App";
    case EventTarget::Kind::Window:
        return "Window";
    case EventTarget::Kind::Webview:
        return "Webview";
    case EventTarget::Kind::WebviewWindow:
        return "WebviewWindow";
    }
    // Reached only by a value outside the enumerators.
    return "Any";
}

std::string EventTarget::to_json() const {
    std::string json = "{\"kind\":";
    append_json_string(json, event_target_kind_name(kind));
    // Any and App get no label member at all, so App becomes {"kind":"App"}.
    if (has_label()) {
        json += ",\"label\":";
        append_json_string(json, label);
    }
    json += '}';
    return json;
}

bool is_valid_event_name(std::string_view name) { return all_alphanumeric_or(name, "-/:_"); }

// fetch_add returns the value before the increment, so the first id is 0: zero is a real id and
// cannot mean "none".
EventId next_event_id() { return event_id_counter.fetch_add(1); }

// The script checks the handler, creates the shared listeners object and the event's own object on
// first use, then defines the entry under the id. Both objects have a null prototype, so an event
// named `toString` is not mistaken for one that already exists.
std::string listen_script(std::string_view event, EventId id, const EventTarget& target, CallbackId handler) {
    std::string script =
        "(function () {\n"
        "  const internals = window.__FENRA_INTERNALS__;\n"
        "  if (!internals || !internals.callbacks || !internals.callbacks.has(";
    append_decimal(script, handler);
    script += "))\n"
        "    throw new Error('this document did not ask for the listener');\n"
        "  if (window['__internal_unstable_listeners_object_id__'] === undefined) {\n"
        "    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: Object.create(null) });\n"
        "  }\n"
        "  const listeners = window['__internal_unstable_listeners_object_id__'];\n"
        "  if (listeners['";
    // The name goes in unescaped and is not checked here, so callers must pass one that follows
    // the event-name rule; run_event_command gets it as an EventName.
    script += event;
    script += "'] === undefined) {\n"
              "    Object.defineProperty(listeners, '";
    script += event;
    script += "', { value: Object.create(null) });\n"
              "  }\n"
              "  Object.defineProperty(listeners['";
    script += event;
    script += "'], '";
    append_decimal(script, id);
    script += "', { value: { target: ";
    script += target.to_json();
    script += ", handlerId: ";
    append_decimal(script, handler);
    // Properties made by defineProperty are fixed by default; `configurable` is what allows this
    // entry to be deleted later.
    script += " }, configurable: true });\n"
              "})()";
    return script;
}

// With ids 3 and 7 the call ends in `[3,7]`. The script does nothing in a page that has not
// defined the listeners function.
std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<EventId>& ids) {
    std::string script = "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
                         "if (fn) { fn({ event: '";
    script += event;
    script += "', payload: ";
    script += payload_json;
    script += " }, [";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != 0)
            script += ',';
        append_decimal(script, ids[i]);
    }
    script += "]); } })()";
    return script;
}

// Emitting to Window `main` selects listeners for AnyLabel `main` and Window `main`, but not
// WebviewWindow `main`. Listeners for Any are not handled here, because emit lets them through
// before it asks the filter.
TargetFilter filter_for_target(const EventTarget& emitted) {
    using Kind = EventTarget::Kind;
    switch (emitted.kind) {
    case Kind::Any:
        return {};
    case Kind::App:
        return [](const EventTarget& listener) { return listener.kind == Kind::App; };
    case Kind::AnyLabel:
        return [label = emitted.label](const EventTarget& listener) {
            return listener.has_label() && listener.label == label;
        };
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow:
        // The target is captured by copy, so the filter does not depend on the caller's object
        // staying alive.
        return [emitted](const EventTarget& listener) {
            return is_labelled(listener, Kind::AnyLabel, emitted.label) ||
                   is_labelled(listener, emitted.kind, emitted.label);
        };
    }
    return {};
}

// Unlike filter_for_target, this leaves out AnyLabel listeners, even those with the same label.
TargetFilter filter_from_window(std::string label) {
    return [label = std::move(label)](const EventTarget& listener) {
        return is_labelled(listener, EventTarget::Kind::Window, label) ||
               is_labelled(listener, EventTarget::Kind::WebviewWindow, label);
    };
}

TargetFilter filter_from_webview(std::string label) {
    return [label = std::move(label)](const EventTarget& listener) {
        return is_labelled(listener, EventTarget::Kind::Webview, label) ||
               is_labelled(listener, EventTarget::Kind::WebviewWindow, label);
    };
}

void EventHub::listen(const std::string& webview, std::uint64_t document, const std::string& event,
                      const EventTarget& target, CallbackId handler, ListenDone done) {
    auto replaced = [webview] {
        return fail("the document of webview `" + webview + "` that asked to listen has been replaced");
    };
    // The function passed to call_on_main borrows this frame by reference, and `shown` is read
    // right after it, so it must have finished by the time call_on_main returns.
    bool shown = false;
    const bool called = host_.call_on_main([&] {
        const auto current = host_.document_id(webview);
        if (!current)
            return;
        // Set before the document check, because from here on `done` is answered inside; otherwise
        // the test at the end would call it a second time.
        shown = true;
        if (*current != document) {
            done(replaced());
            return;
        }
        // The id is drawn first because the script text contains it. A listen that then fails
        // leaves a gap in the numbering.
        const EventId id = next_event_id();
        // Recorded only once the script has run in the calling document, in the same main-thread turn as
        // the engine's answer, before anything that comes after it on the engine's pipe (a new document).
        host_.run_script_checked(
            webview, listen_script(event, id, target, handler),
            [this, webview, document, event, target, id, done, replaced](Result<void> ran) {
                if (!ran) {
                    // A script can fail because the document changed under it, so the id is
                    // compared again and that cause is reported in place of the script's own
                    // error.
                    done(host_.document_id(webview) == document ? Result<EventId>(std::unexpected(ran.error()))
                                                                : replaced());
                    return;
                }
                // The document may have changed after the script ran. Recording now would file the
                // listener under a label whose page no longer has it.
                if (host_.document_id(webview) != document) {
                    done(replaced());
                    return;
                }
                {
                    // The inner block releases the lock before `done` runs, so `done` may call the
                    // hub again without deadlocking on the non-recursive mutex.
                    std::lock_guard lock(mutex_);
                    listeners_[webview][event].push_back(EventRegistration{target, id});
                }
                done(id);
            });
    });
    // An ended loop and an unknown label give the same answer.
    if (!called || !shown)
        done(fail("webview `" + webview + "` not found"));
}

void EventHub::unlisten(const std::string& event, EventId id) {
    if (!host_.call_on_main([&] { remove_registration(event, id); }))
        remove_registration(event, id); // the loop has ended: nothing can run in a page any more
}

// The caller gives no web view, so all of them are searched. Event entries and web views left
// without registrations are dropped, which lets emit skip them by a failed lookup.
void EventHub::remove_registration(const std::string& event, EventId id) {
    std::lock_guard lock(mutex_);
    for (auto webview = listeners_.begin(); webview != listeners_.end();) {
        auto& events = webview->second;
        if (auto found = events.find(event); found != events.end()) {
            std::erase_if(found->second, [id](const EventRegistration& r) { return r.id == id; });
            if (found->second.empty())
                events.erase(found);
        }
        // erase invalidates the current iterator and returns the next one, which is why the loop
        // header does no increment.
        webview = events.empty() ? listeners_.erase(webview) : std::next(webview);
    }
}

// The name is checked before the main thread is involved. Inside the lambda a `return` ends only
// the lambda, so failures travel out through `outcome`.
Result<void> EventHub::emit(std::string_view event, std::string_view payload_json, const TargetFilter& filter) {
    if (!is_valid_event_name(event))
        return fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(event));
    Result<void> outcome;
    const bool called = host_.call_on_main([&] {
        // The host's web views first, then the registry: the lock order of every emission.
        const std::vector<std::string> labels = host_.webview_labels();
        std::lock_guard lock(mutex_);
        for (const std::string& label : labels) {
            auto webview = listeners_.find(label);
            if (webview == listeners_.end())
                continue;
            auto registrations = webview->second.find(event);
            if (registrations == webview->second.end())
                continue;
            std::vector<EventId> ids;
            for (const EventRegistration& registration : registrations->second) {
                // The order of the tests matters: Any passes whatever the filter says, and an
                // empty std::function must not be called, since that throws.
                if (registration.target.kind == EventTarget::Kind::Any || !filter || filter(registration.target))
                    ids.push_back(registration.id);
            }
            // Web views earlier in the list have already been sent the event when this ends the
            // emission.
            if (!host_.has_webview(label)) {
                outcome = fail("webview `" + label + "` not found");
                return;
            }
            // Sent even when the filter selected no ids; the page function then gets an empty
            // list. mutex_ is still held, so nothing run_script does on this thread may call back
            // into the hub.
            host_.run_script(label, emit_script(event, payload_json, ids));
        }
    });
    if (!called)
        return fail("the event loop has ended");
    return outcome;
}

Result<void> EventHub::emit_to(const EventTarget& target, std::string_view event, std::string_view payload_json) {
    return emit(event, payload_json, filter_for_target(target));
}

Result<void> EventHub::emit_from_window(const std::string& window, std::string_view event,
                                        std::string_view payload_json) {
    return emit(event, payload_json, filter_from_window(window));
}

Result<void> EventHub::emit_from_webview(const std::string& webview, std::string_view event,
                                         std::string_view payload_json) {
    return emit(event, payload_json, filter_from_webview(webview));
}

// Reads only the record and asks no page. Listeners for Any or AnyLabel do not veto, even though
// they can receive the event.
bool EventHub::vetoes_close(const std::string& window) const {
    std::lock_guard lock(mutex_);
    for (const auto& [webview, events] : listeners_) {
        auto found = events.find(close_requested_event);
        if (found == events.end())
            continue;
        for (const EventRegistration& registration : found->second) {
            if (is_labelled(registration.target, EventTarget::Kind::Window, window) ||
                is_labelled(registration.target, EventTarget::Kind::WebviewWindow, window))
                return true;
        }
    }
    return false;
}

void EventHub::forget_webview(const std::string& webview) {
    std::lock_guard lock(mutex_);
    listeners_.erase(webview);
}

std::size_t EventHub::registration_count() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [webview, events] : listeners_)
        for (const auto& [name, registrations] : events)
            count += registrations.size();
    return count;
}

namespace {

// The commands' own work, on a worker thread; the reply goes back through the call's responder.
// Nothing when the command replies by itself later.
std::optional<InvokeReply> run_event_command(EventHub& hub, const std::string& name, const Call& call) {
    ArgumentBinder args(name, call.message.payload);
    auto failed = [](const Error& error) { return InvokeReply::reject(error.message); };
    if (name == "listen") {
        // Arguments are bound one by one, and the first that fails decides the error the page
        // sees.
        auto event = args.required<EventName>("event");
        if (!event)
            return failed(event.error());
        auto target = args.required<EventTarget>("target");
        if (!target)
            return failed(target.error());
        auto handler = args.required<std::uint32_t>("handler");
        if (!handler)
            return failed(handler.error());
        // The reply comes once the listener is recorded (or refused), from the main thread.
        hub.listen(call.webview_label, call.document, event->value, *target, *handler,
                   [reply = call.reply](Result<EventId> id) {
                       if (!id) {
                           reply(InvokeReply::reject(id.error().message));
                           return;
                       }
                       std::string json;
                       append_decimal(json, *id);
                       reply(InvokeReply::json(std::move(json)));
                   });
        // Tells the worker not to reply. The callback holds its own copy of the responder, which
        // shares its state with the one in `call` and so still works after this job ends.
        return std::nullopt;
    }
    if (name == "unlisten") {
        auto event = args.required<EventName>("event");
        if (!event)
            return failed(event.error());
        auto id = args.required<std::uint32_t>("eventId");
        if (!id)
            return failed(id.error());
        hub.unlisten(event->value, *id);
        return InvokeReply::json("null");
    }
    // emit and emit_to
    std::optional<EventTarget> target;
    // Only the four names accepted by event_module get here, so anything other than emit_to is a
    // plain emit.
    if (name == "emit_to") {
        auto bound = args.required<EventTarget>("target");
        if (!bound)
            return failed(bound.error());
        target = std::move(*bound);
    }
    auto event = args.required<EventName>("event");
    if (!event)
        return failed(event.error());
    auto payload = args.optional<JsonText>("payload");
    if (!payload)
        return failed(payload.error());
    // A missing payload is delivered as null, so the script always has a value to place after
    // `payload:`.
    const std::string payload_json = *payload ? (*payload)->text : "null";
    auto emitted = target ? hub.emit_to(*target, event->value, payload_json) : hub.emit(event->value, payload_json);
    if (!emitted)
        return failed(emitted.error());
    return InvokeReply::json("null");
}

} // namespace

CommandModule event_module(EventHub& hub, WorkerPool& workers) {
    return CommandModule{"event", [&hub, &workers](Call& call) {
                             std::string name = call.message.command;
                             // Other names are turned down before anything is moved out of `call`,
                             // so the caller gets it back intact.
                             if (name != "listen" && name != "unlisten" && name != "emit" && name != "emit_to")
                                 return false;
                             // The job takes over the whole call, reply path included, because the
                             // caller's `call` may be gone by the time a worker runs it.
                             workers.submit([&hub, name = std::move(name), call = std::move(call)] {
                                 if (auto reply = run_event_command(hub, name, call))
                                     call.reply(std::move(*reply));
                             });
                             return true;
                         }};
}

} // namespace orv
