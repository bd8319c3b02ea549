/*
 * Turns a request the engine has paused into the web view interface's form, hands it to the
 * shell's handler, and turns the shell's answer back into Fetch commands. on_request_paused drives
 * this: intercepted_request gathers method, URL, headers and body, and fulfill_params writes the
 * reply, splitting its header text with parse_header_block. A request that cannot be converted, or
 * that has no handler, is answered here without reaching the shell. Otherwise a shared Pending
 * record ties the responder to the paused request, so that dropping the responder unanswered still
 * ends the request while the engine runs.
 */
#include "platform/chromium/request_interception.h"

#include "platform/chromium/devtools_connection.h"

#include <array>

#include "platform/chromium/chromium_webview.h"
#include "support/call_limits.h"
#include "support/json_writer.h"

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

// Returns a view into the caller's text, so the result must be copied before that text goes. A
// carriage return is taken off the end only, where splitting at line feeds leaves it.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string bad_request_params(std::string_view request_id) {
    EngineResponse response;
    response.status = 400;
    response.reason = "Bad Request";
    return fulfill_params(request_id, response);
}

} // namespace


std::vector<std::pair<std::string, std::string>> parse_header_block(std::string_view block) {
    std::vector<std::pair<std::string, std::string>> headers;
    while (!block.empty()) {
        const std::size_t end = std::min(block.find('\n'), block.size());
        const std::string_view line = block.substr(0, end);
        // Clamped for a last line without a line feed: for "A: 1", `end` is 4 and the size is 4,
        // and removing 5 characters would be undefined.
        block.remove_prefix(std::min(end + 1, block.size()));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        // Only the first colon separates, so "X: a:b" gives the name "X" and the value "a:b".
        headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                             std::string(trim_blanks(line.substr(colon + 1))));
    }
    return headers;
}

Result<InterceptedRequest> intercepted_request(dom::element request, TakenStrings* body) {
    InterceptedRequest converted;
    converted.method = string_member(request, "method");
    converted.url = std::string(string_member(request, "url")) + std::string(string_member(request, "urlFragment"));
    dom::object headers;
    if (!request["headers"].get_object().get(headers)) {
        for (auto [name, value] : headers) {
            std::string_view text;
            // A header whose value is not a string is left out rather than failing the whole
            // request.
            if (!value.get_string().get(text))
                converted.headers.emplace_back(std::string(name), std::string(text));
        }
    }
    const auto too_large = [] { return fail(std::string(body_too_large_text)); };
    // The bytes of a string the connection took out of the message: moved, not copied, when it is the
    // whole body.
    const auto append = [&](OutOfLineString& string) {
        // Entries that came before may have been empty, so this tests the body gathered so far,
        // not the entry's position.
        if (converted.body.empty())
            converted.body = std::move(string.bytes);
        else
            converted.body.insert(converted.body.end(), string.bytes.begin(), string.bytes.end());
        // Assigning a new vector releases the storage at once, also on the path that copied, so a
        // large body is not held twice.
        string.bytes = std::vector<std::uint8_t>();
    };
    dom::array entries;
    // Once the array is there, it alone decides the body: even when it is empty, neither the taken
    // postData nor the inline one is looked at.
    if (!request["postDataEntries"].get_array().get(entries)) {
        std::size_t index = 0;
        for (dom::element entry : entries) {
            OutOfLineString* taken = nullptr;
            if (body) {
                for (auto& [at, string] : body->entries) {
                    if (at == index)
                        taken = &string;
                }
            }
            // Counted before the taken entry's `continue`, so that positions keep matching those
            // in `body->entries` when taken and inline entries are mixed.
            ++index;
            if (taken) {
                // An entry that was not kept gets the same failure as one over the limit. The sum
                // is checked before appending, so the body never grows past the limit.
                if (!taken->kept || converted.body.size() + taken->length > max_call_body)
                    return too_large();
                append(*taken);
                continue;
            }
            const std::string_view encoded = string_member(entry, "bytes");
            // Refuses an oversized entry before decoding it. Padding makes this estimate up to 2
            // bytes too high (one byte is encoded as 4 characters, which count as 3), hence the
            // allowance of 2; the exact check follows the decoding.
            if (converted.body.size() + encoded.size() / 4 * 3 > max_call_body + 2)
                return too_large();
            auto bytes = base64_decode(encoded);
            if (!bytes)
                return fail("the engine sent a request body that is not base64");
            // A total of exactly max_call_body still passes.
            if (converted.body.size() + bytes->size() > max_call_body)
                return too_large();
            if (converted.body.empty())
                converted.body = std::move(*bytes);
            else
                converted.body.insert(converted.body.end(), bytes->begin(), bytes->end());
        }
    } else if (body && body->post_data) {
        if (!body->post_data->kept || body->post_data->length > max_call_body)
            return too_large();
        append(*body->post_data);
    } else {
        const std::string_view data = string_member(request, "postData");
        if (data.size() > max_call_body)
            return too_large();
        converted.body.assign(data.begin(), data.end());
    }
    return converted;
}

EngineResponse body_too_large_response() {
    EngineResponse response;
    response.status = 500;
    response.reason = "Internal Server Error";
    response.header_block = "Content-Type: text/plain\nAccess-Control-Allow-Origin: *\n";
    response.body.assign(body_too_large_text.begin(), body_too_large_text.end());
    return response;
}

// Without headers or a body the result looks like
// {"requestId":"7","responseCode":400,"responsePhrase":"Bad Request","responseHeaders":[]}. The
// id, phrase, names and values go through append_json_string, which keeps quotes in them from
// breaking the JSON.
std::string fulfill_params(std::string_view request_id, const EngineResponse& response) {
    std::string params = "{\"requestId\":";
    append_json_string(params, request_id);
    params += ",\"responseCode\":" + std::to_string(response.status);
    params += ",\"responsePhrase\":";
    append_json_string(params, response.reason);
    params += ",\"responseHeaders\":[";
    bool first = true;
    for (const auto& [name, value] : parse_header_block(response.header_block)) {
        params += first ? "{\"name\":" : ",{\"name\":";
        first = false;
        append_json_string(params, name);
        params += ",\"value\":";
        append_json_string(params, value);
        params += '}';
    }
    params += ']';
    // Base64 has no characters that JSON must escape, so the text goes between the quotes as it
    // is. An empty body leaves the member out.
    if (!response.body.empty()) {
        params += ",\"body\":\"";
        params += base64_encode(response.body);
        params += '"';
    }
    params += '}';
    return params;
}

void ChromiumWebview::on_request_paused(dom::element params, const std::string& session_id) {
    const std::string request_id(string_member(params, "requestId"));
    dom::element request;
    // simdjson's get returns an error code, so true means the member is missing. Without an id, no
    // command could name the request.
    if (request_id.empty() || params["request"].get(request))
        return;
    // Responders hold the environment weakly, so one kept for long by the shell does not keep the
    // environment alive.
    std::weak_ptr<Environment> environment = environment_;
    auto converted = intercepted_request(request, taken_strings());
    // This failure is told from the others by its text alone, so it has to be tested before the
    // general 400 below.
    if (!converted && converted.error().message == body_too_large_text) {
        environment_->send("Fetch.fulfillRequest", fulfill_params(request_id, body_too_large_response()), session_id);
        return;
    }
    if (!converted || !handlers_.on_request) {
        environment_->send("Fetch.fulfillRequest", bad_request_params(request_id), session_id);
        return;
    }
    // A request the shell lets go without an answer (a call dropped for a wrong invoke key gets none) would
    // stay paused in the engine, with its body, for as long as its document lives: a page sending such
    // calls would make the engine hold every one of them. The last copy of an unanswered responder ends the
    // request as a network failure instead, which tells the page nothing (no status, no text), from the main
    // thread, whichever thread let it go.
    struct Pending {
        Pending(WindowSystem& system, std::weak_ptr<Environment> environment, std::string session_id,
                std::string request_id)
            : system(system), environment(std::move(environment)), session_id(std::move(session_id)),
              request_id(std::move(request_id)) {}
        // A copy's destructor would fail the same request a second time; the responder's copies
        // share one Pending instead.
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        WindowSystem& system;
        std::weak_ptr<Environment> environment;
        std::string session_id;
        std::string request_id;
        bool answered = false;
        ~Pending() {
            // Only asks whether the environment is gone and does not lock it: a lock taken here
            // could become the last owner and destroy the environment on whichever thread this is.
            if (answered || environment.expired())
                return;
            // The task takes copies because this object is gone by the time it runs.
            system.post([environment = environment, session_id = session_id, request_id = request_id] {
                auto engine = environment.lock();
                // Looked at again, since the browser may have closed between the post and this
                // run.
                if (!engine || engine->closed())
                    return;
                engine->send("Fetch.failRequest",
                             "{\"requestId\":" + json_string(request_id) + R"(,"errorReason":"Aborted"})", session_id);
            });
        }
    };
    auto pending = std::make_shared<Pending>(system_, environment, session_id, request_id);
    // The answer may come later, after this web view is gone; it then still reaches the engine as long as
    // the browser runs. An answer the engine refuses (a header it cannot take, for instance) becomes 400.
    RequestResponder respond = [pending](EngineResponse response) {
        // Set before anything can return, so that the destructor does not also send a failure for
        // a request that had its answer.
        pending->answered = true;
        auto engine = pending->environment.lock();
        if (!engine || engine->closed())
            return;
        const std::string& session_id = pending->session_id;
        const std::string& request_id = pending->request_id;
        // The reply handler captures copies, not `pending`, so the record can go as soon as the
        // responder does.
        engine->send("Fetch.fulfillRequest", fulfill_params(request_id, response), session_id,
                     [environment = pending->environment, session_id, request_id](const Reply& reply) {
                         if (reply || reply.error().message == connection_closed_message)
                             return;
                         // Sent without a reply handler, so a refusal of this 400 is not answered
                         // with yet another one.
                         if (auto engine = environment.lock())
                             engine->send("Fetch.fulfillRequest", bad_request_params(request_id), session_id);
                     });
    };
    // The local `pending` still holds the record during this call: a responder dropped inside the
    // handler ends the request only when this method returns.
    handlers_.on_request(std::move(*converted), std::move(respond));
}

} // namespace orv::platform::chromium
