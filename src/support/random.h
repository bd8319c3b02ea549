#pragma once

#include <cstdint>
#include <span>

#include "support/error.h"

namespace orv {

// Fills `out` from the operating system's cryptographic random source (getrandom(2), blocking until the
// pool is initialised). Fails only if the kernel refuses.
Result<void> fill_random(std::span<std::uint8_t> out);

} // namespace orv
