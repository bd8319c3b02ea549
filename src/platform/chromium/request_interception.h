#pragma once

#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/chromium/devtools_cbor.h"
#include "platform/webview_engine.h"
#include "support/base64.h"
#include "support/error.h"

// The conversions between the engine's Fetch domain and the intercepted requests and answers of the
// web view interface.
namespace orv::platform::chromium {

using orv::base64_decode;
using orv::base64_encode;

// The lines of a header block ("Name: value", each ended by a line feed; a missing last line feed and
// carriage returns are tolerated), as (name, value) pairs in order. Lines without a colon are skipped.
std::vector<std::pair<std::string, std::string>> parse_header_block(std::string_view block);

// The "request" member of Fetch.requestPaused as an intercepted request: method, URL with its fragment,
// headers in the engine's order, and the body from postDataEntries (base64 bytes) or else postData. Where
// the connection took the body out of the message (`body`, see taken_strings()), its bytes are moved
// from there instead. A body longer than max_call_body fails with body_too_large_text
// (support/call_limits.h), to be answered with body_too_large_response().
Result<InterceptedRequest> intercepted_request(simdjson::dom::element request, TakenStrings* body = nullptr);

// The answer to a request whose body is longer than a call may be, on either route: 500 with the text as
// plain text, readable by pages of any origin.
EngineResponse body_too_large_response();

// The params of Fetch.fulfillRequest that answer `request_id` with `response`.
std::string fulfill_params(std::string_view request_id, const EngineResponse& response);

} // namespace orv::platform::chromium
