#pragma once

#include <cstddef>
#include <string_view>

namespace orv {

// The largest request body a page call may send, by either route. A call is read whole before it runs, and
// the engine hands an intercepted request over as one message, so without a bound a page could make the
// shell take in any amount. 64 MiB holds the largest calls the shell's own pages make (a 16 MiB buffer,
// even as the JSON array of its byte values) with room to spare.
inline constexpr std::size_t max_call_body = std::size_t{64} << 20;

// The plain-text body of the 500 answer to a request whose body is larger.
inline constexpr std::string_view body_too_large_text =
    "request body too large: a call may send at most 67108864 bytes (64 MiB)";

} // namespace orv
