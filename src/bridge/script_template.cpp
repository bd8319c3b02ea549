/*
 * Fills a script's placeholders in one pass from left to right, copying the text between them, and
 * afterwards checks that each value was used. Inserted text is not scanned again, so a value that
 * itself contains the placeholder prefix stays as it is.
 */
#include "bridge/script_template.h"

#include <vector>

#include "support/json_writer.h"

namespace orv {

Result<std::string> render_script_template(std::string_view script, std::span<const TemplateValue> values) {
    static constexpr std::string_view prefix = "__TEMPLATE_";
    std::vector<bool> used(values.size(), false);
    std::string out;
    out.reserve(script.size() + 64);
    std::size_t pos = 0;
    while (true) {
        auto start = script.find(prefix, pos);
        if (start == std::string_view::npos)
            break;
        auto name_start = start + prefix.size();
        // The name ends at the first double underscore, so it may hold single ones only:
        // "__TEMPLATE_os_name__" yields "os_name".
        auto end = script.find("__", name_start);
        if (end == std::string_view::npos)
            return fail("unterminated template placeholder in script");
        auto name = script.substr(name_start, end - name_start);
        std::size_t i = 0;
        // The first value of a given name wins; a second one of the same name stays unused and
        // makes the final check fail.
        while (i < values.size() && values[i].name != name)
            ++i;
        if (i == values.size())
            return fail("script template placeholder without a value: " + std::string(name));
        used[i] = true;
        out.append(script.substr(pos, start - pos));
        out += js_json_parse_expression(values[i].json);
        pos = end + 2;
    }
    out.append(script.substr(pos));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!used[i])
            return fail("script template has no placeholder for: " + std::string(values[i].name));
    }
    return out;
}

} // namespace orv
