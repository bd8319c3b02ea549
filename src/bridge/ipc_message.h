#pragma once

#include "bridge/bridge_host.h"
#include "bridge/channel_queue.h"
#include "bridge/invoke.h"
#include "bridge/routing.h"
#include "support/error.h"

#include <functional>
#include <string>
#include <string_view>

namespace orv {

// A call posted through window.ipc, with the flag that says whether the page's scheme requests failed.
struct PostedCall {
    InvokeMessage message;
    bool custom_protocol_ipc_blocked = false;
};

// Reads a posted message: an object with `cmd`, `callback`, `error`, `payload`, `__FENRA_INVOKE_KEY__` and
// an optional `options` ({headers, customProtocolIpcBlocked}), or an array of the same six values in the
// order cmd, callback, error, payload, options, invoke key. The origin is left empty for the caller. The
// error text describes the fault ("missing field `payload`", a type mismatch, or the parser's message).
Result<PostedCall> parse_posted_message(std::string_view text);

// The handler of the posted-message route. A message from a web view that is gone is dropped; a message that
// does not parse gets the script console.error("JSON error: ...") and no reply; any other is routed, its
// reply coming back as a script run in the page.
class IpcMessageHandler {
  public:
    IpcMessageHandler(BridgeHost& host, Router& router, ChannelDataQueue& queue)
        : host_(host), router_(router), queue_(queue) {}

    void handle(const std::string& webview_label, const std::string& source_url, const std::string& text);
    // The handler in the form the web view host takes (it refers to this object).
    std::function<void(const std::string&, const std::string&, const std::string&)> page_message_handler();

  private:
    BridgeHost& host_;
    Router& router_;
    ChannelDataQueue& queue_;
};

} // namespace orv
