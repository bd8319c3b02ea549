#include "platform/chromium/json_element_writer.h"

#include <charconv>

#include "support/json_writer.h"

namespace orv::platform::chromium {

namespace {

void append_double(std::string& out, double number) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, number);
    const std::string_view written(text, error == std::errc() ? end - text : 0);
    out += written;
    // "2.0" must stay a double: Chromium's values tell integers and doubles apart.
    if (written.find_first_of(".eE") == std::string_view::npos)
        out += ".0";
}

} // namespace

// Each case reads the value as the type the element says it has, which cannot fail.
void append_json_element(std::string& out, simdjson::dom::element value) {
    switch (value.type()) {
    case simdjson::dom::element_type::OBJECT: {
        out += '{';
        bool first = true;
        // Held in a variable: the result that value_unsafe() refers into ends with its full expression, which
        // a range-for over it would outlive.
        const simdjson::dom::object object = value.get_object().value_unsafe();
        for (const auto field : object) {
            if (!first)
                out += ',';
            first = false;
            append_json_string(out, field.key);
            out += ':';
            append_json_element(out, field.value);
        }
        out += '}';
        break;
    }
    case simdjson::dom::element_type::ARRAY: {
        out += '[';
        bool first = true;
        const simdjson::dom::array array = value.get_array().value_unsafe();
        for (const auto item : array) {
            if (!first)
                out += ',';
            first = false;
            append_json_element(out, item);
        }
        out += ']';
        break;
    }
    case simdjson::dom::element_type::STRING:
        append_json_string(out, value.get_string().value_unsafe());
        break;
    case simdjson::dom::element_type::INT64:
        out += std::to_string(value.get_int64().value_unsafe());
        break;
    case simdjson::dom::element_type::UINT64:
        out += std::to_string(value.get_uint64().value_unsafe());
        break;
    case simdjson::dom::element_type::DOUBLE:
        append_double(out, value.get_double().value_unsafe());
        break;
    case simdjson::dom::element_type::BOOL:
        out += value.get_bool().value_unsafe() ? "true" : "false";
        break;
    case simdjson::dom::element_type::NULL_VALUE:
        out += "null";
        break;
    }
}

} // namespace orv::platform::chromium
