// URL Pattern, written in the constructor string syntax. Input: the pattern, then optionally a line break
// and a URL to test against it, then optionally another line break and a base URL for a relative pattern.
//
// Parsing and testing must not crash (nor run away: regular expression groups run in the engine's
// polynomial mode); a test of a text agrees with a test of the same text parsed first, and a copy of the
// pattern, which shares its compiled expressions, answers alike.

#include "fuzz_check.h"

#include "support/url_pattern.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::text_of(data, size);
    const std::string_view pattern_text = fuzz::take_until(rest, '\n');
    const std::string_view url_text = fuzz::take_until(rest, '\n');
    const std::optional<std::string_view> base = rest.empty() ? std::nullopt : std::optional(rest);

    auto pattern = UrlPattern::parse(pattern_text, base);
    if (!pattern) {
        ORV_FUZZ_CHECK(!pattern.error().message.empty());
        return 0;
    }
    const bool by_text = pattern->test(url_text);
    auto url = parse_url(url_text);
    ORV_FUZZ_CHECK(by_text == (url && pattern->test(*url)));
    const UrlPattern copy = *pattern;
    ORV_FUZZ_CHECK(copy.test(url_text) == by_text);
    if (base)
        ORV_FUZZ_CHECK(copy.test(*base) == pattern->test(*base));
    return 0;
}
