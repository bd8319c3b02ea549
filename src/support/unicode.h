#pragma once

#include <optional>
#include <string_view>

namespace orv {

// Decodes one UTF-8 scalar value from the front of `text`, advancing it; nullopt (and no advance) on an
// invalid, overlong or truncated sequence or a surrogate.
std::optional<char32_t> next_code_point(std::string_view& text);

// Unicode letters and digits (all general categories L* and N*), as the C.UTF-8 character classes give them.
bool is_alphanumeric(char32_t c);

// True when `text` is valid UTF-8 and every character is alphanumeric or one of `extra` (ASCII only).
bool all_alphanumeric_or(std::string_view text, std::string_view extra);

} // namespace orv
