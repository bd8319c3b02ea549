#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_host.h"
#include "bridge/event_target.h"
#include "bridge/module_registry.h"
#include "support/error.h"

namespace orv {

class WorkerPool;

// Names one listener registration; ids come from one process-wide counter and are never reused.
using EventId = std::uint32_t;

struct EventRegistration {
    EventTarget target;
    EventId id = 0;
};

// The page scripts of events. Names go between single quotes (names cannot contain quotes or backslashes),
// targets and payloads as raw JSON text. The listen script throws, and defines nothing, in a document whose
// callback registry does not hold `handler`: the document that asked to listen has been replaced.
std::string listen_script(std::string_view event, EventId id, const EventTarget& target, CallbackId handler);
std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<EventId>& ids);

// Which listener targets an emission selects besides Any. Nothing: every listener.
using TargetFilter = std::function<bool(const EventTarget& listener)>;
// Emission to a target: Any selects everything; otherwise the table of targets.
TargetFilter filter_for_target(const EventTarget& emitted);
// Emission from a window: Window and WebviewWindow of its label.
TargetFilter filter_from_window(std::string label);
// Emission from a web view: Webview and WebviewWindow of its label.
TargetFilter filter_from_webview(std::string label);

// The record of page listeners and the emissions to them. One per process, shared by the event module and
// the host's window and web view happenings. Registrations live under one lock; emissions and listens reach
// the pages through the host's main thread.
class EventHub {
  public:
    explicit EventHub(BridgeHost& host) : host_(host) {}

    // Registers a listener of the document `document` of web view `webview` and tells `done` the new id,
    // or why there is none. The listen script is queued on the main thread while that document is shown,
    // and the registration is recorded, there too, once the script has run to its end in a document that
    // holds the handler, that is in the calling document: a call that comes in after its document was
    // replaced registers nothing, and the host forgets the registrations of a document when it is
    // replaced, so no registration outlives its document. `done` may run on the main thread or the
    // calling one; when the web view goes first it is not called.
    using ListenDone = std::function<void(Result<EventId>)>;
    void listen(const std::string& webview, std::uint64_t document, const std::string& event,
                const EventTarget& target, CallbackId handler, ListenDone done);
    // Removes registration `id` of `event` wherever it is (on the main thread, in order with listens and
    // emissions); unknown ids and names are ignored.
    void unlisten(const std::string& event, EventId id);

    // Delivers the event to every web view that has registrations for it: one script per web view with the
    // ids that the filter selects (Any always), payload serialised once by the caller. The first web view
    // whose script cannot run ends the emission with that error.
    Result<void> emit(std::string_view event, std::string_view payload_json, const TargetFilter& filter = {});
    Result<void> emit_to(const EventTarget& target, std::string_view event, std::string_view payload_json);
    Result<void> emit_from_window(const std::string& window, std::string_view event, std::string_view payload_json);
    Result<void> emit_from_webview(const std::string& webview, std::string_view event,
                                   std::string_view payload_json);

    // Whether a close of window `window` is vetoed: some web view listens for "fenra://close-requested"
    // with target Window or WebviewWindow of that label.
    bool vetoes_close(const std::string& window) const;

    // Forgets the registrations of a web view (its document was replaced, or it is gone).
    void forget_webview(const std::string& webview);

    std::size_t registration_count() const;

  private:
    void remove_registration(const std::string& event, EventId id);

    BridgeHost& host_;
    mutable std::mutex mutex_;
    // web view label → event name → registrations in registration order
    std::map<std::string, std::map<std::string, std::vector<EventRegistration>, std::less<>>, std::less<>> listeners_;
};

// The process-wide counter of event ids (starts at 0).
EventId next_event_id();

inline constexpr std::string_view close_requested_event = "fenra://close-requested";

// The event module: listen, unlisten, emit and emit_to, each run on the worker pool. The hub and the pool
// must outlive the module.
CommandModule event_module(EventHub& hub, WorkerPool& workers);

} // namespace orv
