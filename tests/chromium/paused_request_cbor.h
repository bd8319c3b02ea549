#pragma once

#include "platform/chromium/devtools_cbor.h"

#include <string>
#include <string_view>
#include <vector>

namespace orv::testing {

// A Fetch.requestPaused event as the engine writes it on its CBOR pipe: every map in an envelope and of
// open length, the body twice (postData as text of the raw bytes, then each entry's bytes under tag 22),
// and members before and after the body. With `method_first` false, "method" comes after "params".
inline std::string paused_request_cbor(std::string_view body, const std::vector<std::string>& entries,
                                       bool method_first = true, std::string_view method = "Fetch.requestPaused") {
    using platform::chromium::CborWriter;
    std::string out;
    CborWriter w(out);
    const std::size_t top = w.begin_map();
    if (method_first) {
        w.string("method");
        w.string(method);
    }
    w.string("params");
    const std::size_t params = w.begin_map();
    w.string("requestId");
    w.string("interception-job-1.0");
    w.string("request");
    const std::size_t request = w.begin_map();
    w.string("url");
    w.string("http://ipc.localhost/plugin%3Atest%7Cecho");
    w.string("method");
    w.string("POST");
    w.string("headers");
    const std::size_t headers = w.begin_map();
    w.string("Content-Type");
    w.string("application/octet-stream");
    w.end_map(headers);
    w.string("postData");
    w.string(body);
    w.string("hasPostData");
    w.boolean(true);
    w.string("postDataEntries");
    w.begin_array();
    for (const std::string& entry : entries) {
        const std::size_t map = w.begin_map();
        w.string("bytes");
        w.binary(entry);
        w.end_map(map);
    }
    w.end_array();
    w.string("initialPriority");
    w.string("High");
    w.end_map(request);
    w.string("frameId");
    w.string("F1");
    w.string("resourceType");
    w.string("XHR");
    w.end_map(params);
    if (!method_first) {
        w.string("method");
        w.string(method);
    }
    w.string("sessionId");
    w.string("S1");
    w.end_map(top);
    return out;
}

} // namespace orv::testing
