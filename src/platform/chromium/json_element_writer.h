#pragma once

#include <string>

#include <simdjson.h>

namespace orv::platform::chromium {

// Appends a parsed JSON value as compact JSON text with the same meaning: members in their order (repeated
// keys kept as they came), strings through the project's string writer, integers as integers, and every
// floating-point number in its shortest form that reads back to the same double, with a ".0" when it
// would otherwise read back as an integer.
void append_json_element(std::string& out, simdjson::dom::element value);

} // namespace orv::platform::chromium
