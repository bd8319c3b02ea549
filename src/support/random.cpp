/*
 * Draws bytes from getrandom, renders them as hex text, and compares secrets without stopping at
 * the first differing byte.
 */
#include "support/random.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/random.h>

namespace orv {

Result<void> fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each pass
    // asks for the remainder from `done` on.
    while (done < out.size()) {
        ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since building the message may overwrite errno.
            int code = errno;
            return fail(std::string("getrandom failed: ") + std::strerror(code) + " (os error " +
                        std::to_string(code) + ")");
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

std::string random_hex(std::size_t bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string drawn(bytes, '\0');
    (void)fill_random(std::span(reinterpret_cast<std::uint8_t*>(drawn.data()), drawn.size()));
    std::string hex;
    hex.reserve(bytes * 2);
    for (const char c : drawn) {
        // A plain char may be signed, and 0xA7 would then shift to a negative index; unsigned, it
        // gives "a7".
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

bool secrets_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Mismatches gather by OR, so later equal bytes cannot clear an earlier one.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace orv
