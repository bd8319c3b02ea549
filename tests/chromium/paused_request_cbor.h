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

// A Runtime.bindingCalled event as the engine writes it on its CBOR pipe: the payload as UTF-8 text, or with
// `utf16` as the engine writes text that is not ASCII, UTF-16LE bytes in a byte string without a tag.
inline std::string binding_called_cbor(std::string_view payload, bool utf16 = false, std::string_view name = "ipc") {
    using platform::chromium::CborWriter;
    std::string out;
    CborWriter w(out);
    const std::size_t top = w.begin_map();
    w.string("method");
    w.string("Runtime.bindingCalled");
    w.string("params");
    const std::size_t params = w.begin_map();
    w.string("name");
    w.string(name);
    w.string("payload");
    if (utf16) {
        out += '\x5a'; // a byte string with a four-byte length
        const auto n = static_cast<std::uint32_t>(payload.size());
        for (int i = 3; i >= 0; --i)
            out += static_cast<char>((n >> (8 * i)) & 255);
        out += payload;
    } else {
        w.string(payload);
    }
    w.string("executionContextId");
    w.unsigned_integer(3);
    w.end_map(params);
    w.string("sessionId");
    w.string("S1");
    w.end_map(top);
    return out;
}

// Text as UTF-16LE code units.
inline std::string utf16le(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 255);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

} // namespace orv::testing
