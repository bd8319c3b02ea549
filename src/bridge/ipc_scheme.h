#pragma once

#include "bridge/bridge_host.h"
#include "bridge/invoke.h"
#include "bridge/routing.h"
#include "support/scheme_types.h"
#include "support/error.h"

namespace orv {

// Reads a POST to the IPC scheme as a page call, step by step in a fixed order: command (URL path), content
// type, invoke key, origin, callback id, error id, payload, headers. The first failing step's text is the
// body of the 500 answer.
Result<InvokeMessage> parse_ipc_request(const SchemeRequest& request);

// The handler of the "ipc" scheme. OPTIONS answers the browser's preflight; POST is parsed and routed, its
// reply completing the request later; every other method gets 405. Every answer carries the CORS headers
// that let pages of any origin read it.
class IpcSchemeHandler {
  public:
    IpcSchemeHandler(BridgeHost& host, Router& router) : host_(host), router_(router) {}

    void handle(SchemeRequest request, SchemeResponder respond);
    // The handler in the form the web view host registers (it refers to this object).
    SchemeHandler scheme_handler();

  private:
    BridgeHost& host_;
    Router& router_;
};

} // namespace orv
