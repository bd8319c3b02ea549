// The engine's CBOR messages (its pipe in CBOR mode) as the connection turns them into JSON.
//
// Reading must not crash, whatever the bytes. What it gives is JSON that parses, and JSON that, written back
// as CBOR and read again, comes out the same: reading and writing agree on every value they pass.

#include "fuzz_check.h"

#include "platform/chromium/devtools_cbor.h"

using namespace orv::platform::chromium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message = orv::fuzz::text_of(data, size);
    (void)cbor_envelope_size(message);
    const auto json = cbor_to_json(message);
    if (!json)
        return 0;
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    ORV_FUZZ_CHECK(!parser.parse(*json).get(value));
    std::string again;
    ORV_FUZZ_CHECK(CborWriter(again).value(value));
    const auto back = cbor_to_json(again);
    ORV_FUZZ_CHECK(back.has_value());
    ORV_FUZZ_CHECK(*back == *json);
    return 0;
}
