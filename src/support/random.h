#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"

namespace orv {

// Fills `out` from the operating system's cryptographic random source (getrandom(2), blocking until the
// pool is initialised). Fails only if the kernel refuses.
Result<void> fill_random(std::span<std::uint8_t> out);

// `bytes` bytes from the same source, as lowercase hex digits (twice as many). Drawing fails only where the
// kernel has no getrandom(2), and the shell cannot start there at all: its invoke key is drawn first.
std::string random_hex(std::size_t bytes);

// Whether two secrets are the same, comparing every byte whatever they hold, so that the time taken tells
// nothing of where they differ.
bool secrets_equal(std::string_view a, std::string_view b);

} // namespace orv
