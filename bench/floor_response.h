#pragma once

#include "bridge/ipc_scheme.h"

namespace orv::bench {

// The IPC scheme's answer for the interception floor: "/floor" gets the JSON null, "/floor-echo" its own body
// back (`echo`), both with the headers the bridge's replies carry; a preflight gets the CORS headers alone.
inline SchemeResponse floor_response(const SchemeRequest& request, bool echo) {
    SchemeResponse response;
    response.headers.push_back({"Access-Control-Allow-Origin", "*"});
    response.headers.push_back({"Access-Control-Expose-Headers", "Fenra-Response"});
    if (request.method == "OPTIONS") {
        response.headers.push_back({"Access-Control-Allow-Headers", "*"});
        return response;
    }
    response.headers.push_back({"Fenra-Response", "ok"});
    if (echo) {
        response.headers.push_back({"Content-Type", "application/octet-stream"});
        response.body = request.body;
    } else {
        response.headers.push_back({"Content-Type", "application/json"});
        response.body = {'n', 'u', 'l', 'l'};
    }
    return response;
}

} // namespace orv::bench
