// The label glob matcher. Input: the pattern, a NUL byte, then the text (no NUL: the text is empty).
//
// Pattern and text are copied into buffers of their exact size, so that a read past either end is caught
// by the address sanitizer. Beyond not crashing: "*" matches every text; a text with its special
// characters escaped matches itself, also with a "*" before or after it; a pattern without "*" matches
// texts of one length only (counted in characters), so it cannot match a text and that text plus one more
// character.

#include "fuzz_check.h"

#include "support/glob.h"

#include <memory>
#include <string>

using namespace orv;

namespace {

// A heap copy of exactly `text.size()` bytes.
struct ExactCopy {
    explicit ExactCopy(std::string_view text)
        : bytes(std::make_unique<char[]>(text.size())), size(text.size()) {
        std::copy(text.begin(), text.end(), bytes.get());
    }
    std::string_view view() const { return {bytes.get(), size}; }
    std::unique_ptr<char[]> bytes;
    std::size_t size;
};

bool matches(std::string_view pattern, std::string_view text) {
    const ExactCopy p(pattern), t(text);
    return glob_match(p.view(), t.view());
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::text_of(data, size);
    const std::string_view pattern = fuzz::take_until(text, '\0');

    const bool matched = matches(pattern, text);
    ORV_FUZZ_CHECK(matches("*", text));
    for (std::string_view literal : {text, pattern}) {
        const std::string exact = escaped(literal);
        ORV_FUZZ_CHECK(matches(exact, literal));
        ORV_FUZZ_CHECK(matches("*" + exact, literal));
        ORV_FUZZ_CHECK(matches(exact + "*", literal));
        ORV_FUZZ_CHECK(matches("*" + exact + "*", std::string("x") + std::string(literal) + "y"));
    }
    if (pattern.find('*') == std::string_view::npos && matched)
        ORV_FUZZ_CHECK(!matches(pattern, std::string(text) + "x"));
    return 0;
}
