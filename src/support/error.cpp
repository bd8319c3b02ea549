/*
 * Renders an Error as one text for diagnostics, with the message as an escaped JSON string and the
 * location as file:line.
 */
#include "support/error.h"

#include "support/json_writer.h"

namespace orv {

std::string Error::debug_description() const {
    std::string out = "Error { message: ";
    append_json_string(out, message);
    out += ", location: \"";
    out += where.file_name();
    out += ':';
    out += std::to_string(where.line());
    out += "\" }";
    return out;
}

} // namespace orv
