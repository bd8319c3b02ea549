#pragma once

#include "bridge/bridge_host.h"
#include "bridge/channel_queue.h"
#include "bridge/invoke.h"
#include "bridge/routing.h"
#include "support/error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

class WorkerPool;

// A call posted through window.ipc, with the flag that says whether the page's scheme requests failed.
struct PostedCall {
    InvokeMessage message;
    bool custom_protocol_ipc_blocked = false;
};

// A posted message read as far as the checks before its payload need: the call with its payload still
// empty, and the payload's text, unread, within the message's text.
struct PostedHead {
    PostedCall call;
    std::string_view payload;
};

// Reads a posted message: an object with `cmd`, `callback`, `error`, `payload`, `__FENRA_INVOKE_KEY__` and
// an optional `options` ({headers, customProtocolIpcBlocked}), or an array of the same six values in the
// order cmd, callback, error, payload, options, invoke key. The origin is left empty for the caller. The
// error text describes the fault ("missing field `payload`", a type mismatch, or the parser's message).
// parse_posted_head() reads every field but the payload, whose place it finds without reading it (see
// locate_json_values: members of other names are passed over, their structure checked only);
// read_posted_payload() then reads that as JSON.
Result<PostedCall> parse_posted_message(std::string_view text);
Result<PostedHead> parse_posted_head(std::string_view text);
Result<InvokePayload> read_posted_payload(std::string_view text);

// The handler of the posted-message route. A message from a web view that is gone is dropped; a message that
// does not parse gets the script console.error("JSON error: ...") and no reply; any other is routed, its
// reply coming back as a script run in the page.
//
// The payload is read last: a message longer than max_call_body (or thrown away on its way for that) gets
// console.error("IPC message dropped: " + body_too_large_text); then the other fields are read, and the
// router's checks that need no payload (invoke key, origin, access table) are made before the payload is
// read, so a call that is dropped or refused costs no parse of its payload. A message of ipc_parse_off_main
// bytes or more is read on a thread of the handler's own, and routed on the main thread once it is read,
// unless the document that sent it has gone meanwhile (it is then dropped).
class IpcMessageHandler {
  public:
    IpcMessageHandler(BridgeHost& host, Router& router, ChannelDataQueue& queue);
    ~IpcMessageHandler();
    IpcMessageHandler(const IpcMessageHandler&) = delete;
    IpcMessageHandler& operator=(const IpcMessageHandler&) = delete;

    // `text`: nothing for a message thrown away on its way for its length.
    void handle(const std::string& webview_label, const std::string& source_url, std::optional<std::string> text);
    // The handler in the form the web view host takes (it refers to this object).
    std::function<void(const std::string&, const std::string&, std::optional<std::string>)> page_message_handler();

  private:
    // A message as it came: who sent it (the document it came from, for the reply) and its text.
    struct Arrival {
        std::string webview_label;
        std::string source_url;
        std::uint64_t document = 0;
        std::shared_ptr<const std::string> text;
    };
    void off_main(std::function<void()> work);
    // Whether the document that sent the message is still the web view's.
    bool sender_present(const Arrival& arrival) const;
    void admit(Arrival arrival, Result<PostedHead> head);
    void route(const std::string& label, InvokeMessage message, Result<InvokePayload> payload, Responder respond);

    BridgeHost& host_;
    Router& router_;
    ChannelDataQueue& queue_;
    // Made when the first large message comes. Its jobs check `alive_` on the main thread before they
    // touch the handler.
    std::unique_ptr<WorkerPool> parser_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orv
