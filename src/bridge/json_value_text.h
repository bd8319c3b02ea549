#pragma once

#include <simdjson.h>
#include <string>

namespace orv {

// How the bridge's type-mismatch texts name a JSON value they found: "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "null", "sequence" or "map".
std::string describe_json_value(simdjson::dom::element value);

} // namespace orv
