/*
 * Fills the caller's buffer from getrandom in a loop, because one call may deliver fewer bytes
 * than asked.
 */
#include "support/random.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/random.h>

namespace orv {

Result<void> fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since building the message could change errno.
            int code = errno;
            return fail(std::string("getrandom failed: ") + std::strerror(code) + " (os error " +
                        std::to_string(code) + ")");
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

} // namespace orv
