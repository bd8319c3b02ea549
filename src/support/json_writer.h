#pragma once

#include <string>
#include <string_view>

namespace orv {

// Appends `text` as a compact JSON string literal (with the quotes). Control characters are escaped;
// invalid UTF-8 is copied byte for byte, as the caller's text is assumed to be UTF-8 already.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// Turns a JSON text into a JavaScript expression that evaluates to the same value:
// JSON.parse('<json>') with every backslash and single quote of the JSON text escaped.
// This is the only way values enter injected scripts, so no value can break out of its place.
std::string js_json_parse_expression(std::string_view json);

} // namespace orv
