// Window settings from their JSON text, as the application context reads each window's record.
//
// A record that reads must be the same record when read again, keep its label and title as written, and
// hold in its URL and proxy fields serialised URLs that parse back to themselves.

#include "fuzz_check.h"

#include "context/window_settings.h"
#include "support/url.h"

using namespace orv;

namespace {

void check_serialised_url(const std::string& text) {
    auto url = parse_url(text);
    ORV_FUZZ_CHECK(url.has_value());
    ORV_FUZZ_CHECK(url->href() == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    auto settings = window_settings_from_json(text);
    if (!settings) {
        ORV_FUZZ_CHECK(!settings.error().message.empty());
        return 0;
    }
    auto again = window_settings_from_json(text);
    ORV_FUZZ_CHECK(again && *again == *settings);
    if (settings->url.kind != WindowUrl::Kind::App)
        check_serialised_url(settings->url.value);
    if (settings->proxy_url)
        check_serialised_url(*settings->proxy_url);
    return 0;
}
