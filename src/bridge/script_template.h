#pragma once

#include <span>
#include <string>
#include <string_view>

#include "support/error.h"

namespace orv {

// One value rendered into a script template: the placeholder's name and the value's JSON text.
struct TemplateValue {
    std::string_view name;
    std::string json;
};

// Replaces every `__TEMPLATE_<name>__` of `script` by JSON.parse('<json>') (see js_json_parse_expression).
// A placeholder left without a value, or a value that the template never uses, is an error: both mean the
// template and its caller disagree.
Result<std::string> render_script_template(std::string_view script, std::span<const TemplateValue> values);

} // namespace orv
