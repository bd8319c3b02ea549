/*
 * Builds JSON string literals, and JavaScript expressions that parse a JSON text.
 */
#include "support/json_writer.h"

namespace orv {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (char ch : text) {
        // Unsigned, so UTF-8 bytes from 0x80 up do not turn negative and pass for control
        // characters below.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::string js_json_parse_expression(std::string_view json) {
    std::string out;
    out.reserve(json.size() + 16);
    out += "JSON.parse('";
    for (char ch : json) {
        // JavaScript removes one level of backslashes before JSON.parse runs, so the JSON escape
        // \n is written \\n here.
        if (ch == '\\' || ch == '\'')
            out += '\\';
        out += ch;
    }
    out += "')";
    return out;
}

} // namespace orv
