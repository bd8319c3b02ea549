#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

// The records that travel between a web view's local-scheme interception and the handlers behind it (the
// asset server, the IPC transport). They hold no behaviour; the rules of the URL form and of the
// interception live with the host.

struct HttpHeader {
    std::string name;
    std::string value;
};

// One intercepted request, with its URL in scheme form (fenra://localhost/a?b).
struct SchemeRequest {
    std::string method;
    std::string url;
    std::vector<HttpHeader> headers;
    std::vector<std::uint8_t> body;
    std::string webview_label;
};

struct SchemeResponse {
    std::uint16_t status = 200;
    std::vector<HttpHeader> headers;
    std::vector<std::uint8_t> body;
};

// Answers one request. It is meant to be called exactly once, possibly later and from another thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

} // namespace orv
