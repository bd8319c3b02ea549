#pragma once

#include <optional>
#include <string_view>

namespace orv {

// Decodes one UTF-8 scalar value from the front of `text`, advancing it; nullopt (and no advance) on an
// invalid, overlong or truncated sequence or a surrogate.
std::optional<char32_t> next_code_point(std::string_view& text);

// Unicode alphabetic or numeric characters: the Alphabetic property (every letter category among others) or
// any number category (Nd, Nl, No), from ICU's character data.
bool is_alphanumeric(char32_t c);

// The Unicode identifier classes ID_Start and ID_Continue.
bool is_identifier_start(char32_t c);
bool is_identifier_part(char32_t c);

// True when `text` is valid UTF-8 and every character is alphanumeric or one of `extra` (ASCII only).
bool all_alphanumeric_or(std::string_view text, std::string_view extra);

// Whether the texts are equal when ASCII letters are compared without regard to case (header names).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

} // namespace orv
