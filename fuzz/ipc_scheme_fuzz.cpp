// The IPC scheme request: a POST as the web view hands it over, read by parse_ipc_request.
//
// Input: the URL on the first line, then one header per line ("Name: value", the value after the first
// ':' with one leading space dropped) up to an empty line, then the body. A request that parses must keep
// its headers and body as given, name its command in well-formed UTF-8, carry an origin that re-serialises
// to itself, and hold a JSON payload that parses.

#include "fuzz_check.h"

#include "bridge/ipc_scheme.h"
#include "support/unicode.h"

#include <simdjson.h>

using namespace orv;

namespace {

bool is_utf8(std::string_view text) {
    while (!text.empty())
        if (!next_code_point(text))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::text_of(data, size);
    SchemeRequest request;
    request.method = "POST";
    request.webview_label = "main";
    request.url = std::string(fuzz::take_until(input, '\n'));
    while (!input.empty()) {
        std::string_view line = fuzz::take_until(input, '\n');
        if (line.empty())
            break;
        std::string_view name = fuzz::take_until(line, ':');
        if (line.starts_with(' '))
            line.remove_prefix(1);
        request.headers.push_back({std::string(name), std::string(line)});
    }
    request.body.assign(input.begin(), input.end());

    auto message = parse_ipc_request(request);
    if (!message) {
        ORV_FUZZ_CHECK(!message.error().message.empty());
        return 0;
    }
    ORV_FUZZ_CHECK(is_utf8(message->command));
    ORV_FUZZ_CHECK(message->headers.size() == request.headers.size());
    ORV_FUZZ_CHECK(message->invoke_key == *find_header(request.headers, "Fenra-Invoke-Key"));

    const std::string href = message->origin.href();
    auto again = parse_url(href);
    ORV_FUZZ_CHECK(again.has_value());
    ORV_FUZZ_CHECK(*again == message->origin);
    ORV_FUZZ_CHECK(again->href() == href);

    if (message->payload.is_raw()) {
        ORV_FUZZ_CHECK(message->payload.raw == request.body);
    } else {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        const simdjson::padded_string padded(message->payload.json);
        ORV_FUZZ_CHECK(parser.parse(padded).get(root) == simdjson::SUCCESS);
    }
    return 0;
}
