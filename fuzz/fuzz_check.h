#pragma once

// Shared by the fuzz targets: the libFuzzer entry point and the check that stops on a broken invariant.
// A failed check prints what broke and aborts, which libFuzzer reports as a crash (and saves the input)
// and the replay driver reports as a failed test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orv::fuzz {

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits `text` at the first `separator`: the part before goes to the return value, `text` keeps the rest
// (empty when there is no separator).
inline std::string_view take_until(std::string_view& text, char separator) {
    const std::size_t at = text.find(separator);
    std::string_view head = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    return head;
}

} // namespace orv::fuzz

#define ORV_FUZZ_CHECK(condition)                                                                            \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::orv::fuzz::broken(#condition, __FILE__, __LINE__);                                             \
    } while (false)
