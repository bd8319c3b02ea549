#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <simdjson.h>
#include <span>
#include <string_view>
#include <vector>

namespace orv {

// Where the top-level values of a JSON text stand, found by passing over each value to its end without
// reading it: a string to its closing quote, an object or array to its matching bracket, anything else to
// the next delimiter. Only the structure is checked: quotes and brackets everywhere, colons and commas at
// the top level, and a nesting of at most 1024. What a value holds is for a parser to check when the value
// is read, so a text of any size costs no more than the pass over it. Faults are simdjson's codes, whose
// texts are the parser's own. The names asked for are ASCII.
struct JsonTopValues {
    enum class Kind { Object, Array, Scalar };
    Kind kind = Kind::Scalar;
    // Object: the first member of each of the names asked for, by the index of its name. Array: its first
    // elements, as many as names were given.
    std::vector<std::optional<std::string_view>> values;
    std::size_t elements = 0; // of an array: how many it has
};

std::expected<JsonTopValues, simdjson::error_code> locate_json_values(std::string_view text,
                                                                      std::span<const std::string_view> names);

} // namespace orv
