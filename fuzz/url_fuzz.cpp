// The URL parser. Input: the URL text, then optionally a line break and a base URL text.
//
// A URL that parses serialises to an href that parses to the same URL and the same href (the parser is
// idempotent on its own output); its origin serialises; its parts are what the href is made of.

#include "fuzz_check.h"

#include "support/url.h"

using namespace orv;

namespace {

void check_round_trip(const Url& url) {
    const std::string href = url.href();
    auto again = parse_url(href);
    ORV_FUZZ_CHECK(again.has_value());
    ORV_FUZZ_CHECK(*again == url);
    ORV_FUZZ_CHECK(again->href() == href);
    // The href is the scheme, ':', then the rest; query and fragment come last.
    ORV_FUZZ_CHECK(href.starts_with(url.scheme + ":"));
    if (url.fragment)
        ORV_FUZZ_CHECK(href.ends_with("#" + *url.fragment));
    ORV_FUZZ_CHECK(!url.origin().empty());
    // A URL parses against itself as a base to itself.
    auto self = parse_url(href, &url);
    ORV_FUZZ_CHECK(self && *self == url);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::text_of(data, size);
    const std::string_view input = fuzz::take_until(rest, '\n');
    const bool has_base = input.size() < size;

    (void)percent_decode(input);
    std::optional<Url> base;
    if (has_base) {
        base = parse_url(rest);
        if (base)
            check_round_trip(*base);
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    if (url)
        check_round_trip(*url);
    return 0;
}
