#pragma once

#include "bridge/bridge_host.h"
#include "bridge/invoke.h"
#include "bridge/routing.h"
#include "support/scheme_types.h"
#include "support/error.h"

#include <memory>

namespace orv {

class WorkerPool;

// A POST to the IPC scheme read as far as its headers and URL go: the call without its payload, and the
// media type its body is to be read as.
struct IpcRequestHead {
    InvokeMessage message; // the payload still empty
    std::string content_type; // the bare media type: "application/json" or "application/octet-stream"
};

// Reads a POST to the IPC scheme as a page call, step by step in a fixed order: command (URL path), content
// type, invoke key, origin, callback id, error id, payload, headers. The first failing step's text is the
// body of the 500 answer. parse_ipc_head() makes every step but the payload, whose content type it checks
// (a type that is neither JSON nor bytes fails there); read_ipc_payload() then reads the body.
Result<InvokeMessage> parse_ipc_request(const SchemeRequest& request);
Result<IpcRequestHead> parse_ipc_head(const SchemeRequest& request);
Result<InvokePayload> read_ipc_payload(std::string_view content_type, std::vector<std::uint8_t> body);

// A JSON body at least this long is parsed off the main thread, so that it stalls no other call.
inline constexpr std::size_t ipc_parse_off_main = std::size_t{1} << 20;
// The answer to a call whose document went away while its body was read off the main thread.
inline constexpr std::string_view calling_document_gone_text = "the document that made the call is gone";

// The handler of the "ipc" scheme. OPTIONS answers the browser's preflight; POST is parsed and routed, its
// reply completing the request later; every other method gets 405. Every answer carries the CORS headers
// that let pages of any origin read it.
//
// A POST's body is looked at last: a body longer than max_call_body is answered with body_too_large_text;
// then the headers are read, and the router's checks that need no payload (invoke key, origin, access
// table) are made before the body is read as the payload, so a call that is dropped or refused costs no
// parse of its body. A large JSON body is parsed on a thread of the handler's own, and the call routed on
// the main thread once it is read, unless its document has gone meanwhile.
class IpcSchemeHandler {
  public:
    IpcSchemeHandler(BridgeHost& host, Router& router);
    ~IpcSchemeHandler();
    IpcSchemeHandler(const IpcSchemeHandler&) = delete;
    IpcSchemeHandler& operator=(const IpcSchemeHandler&) = delete;

    void handle(SchemeRequest request, SchemeResponder respond);
    // The handler in the form the web view host registers (it refers to this object).
    SchemeHandler scheme_handler();

  private:
    BridgeHost& host_;
    Router& router_;
    // Made when the first large JSON body comes. Its jobs check `alive_` on the main thread before they
    // touch the handler.
    std::unique_ptr<WorkerPool> parser_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orv
