/*
 * Renders the scripts that set up a page: the embedded templates are filled with values already
 * written as JavaScript literals, then joined or wrapped in functions. The order of the pieces is
 * kept throughout, and the first template that fails to render ends the work with its error, so
 * callers get a full set or none.
 */
#include "bridge/page_scripts.h"

#include "bridge/embedded_scripts.h"
#include "bridge/script_template.h"
#include "support/json_writer.h"

#include <utility>

namespace orv {

namespace {

constexpr std::string_view prototype_freeze = "Object.freeze(Object.prototype);";

std::string wrap_in_function(std::string_view text) {
    std::string out;
    // The wrapper adds 20 characters, so 32 spare ones avoid a second allocation. The text must
    // not end in an open line comment, which would swallow the closing brackets.
    out.reserve(text.size() + 32);
    out += "(function () {";
    out += text;
    out += " })();";
    return out;
}

} // namespace

std::string marker_script() {
    return std::string(embedded::marker_js);
}

Result<std::string> metadata_script(std::string_view window_label, std::string_view webview_label) {
    const TemplateValue values[] = {
        {"window_label", json_string(window_label)},
        {"webview_label", json_string(webview_label)},
    };
    return render_script_template(embedded::metadata_js, values);
}

Result<std::string> main_bootstrap_script(const PageScriptValues& values,
                                          std::string_view pattern_descriptor) {
    // The descriptor is JSON text already and goes in unquoted; json_string would turn the object
    // into a string.
    const TemplateValue pattern_values[] = {{"pattern", std::string(pattern_descriptor)}};
    auto pattern = render_script_template(embedded::pattern_js, pattern_values);
    if (!pattern)
        return std::unexpected(std::move(pattern.error()));

    const TemplateValue core_values[] = {
        {"os_name", json_string(values.os_name)},
        {"protocol_scheme", json_string(values.use_https ? "https" : "http")},
    };
    auto core = render_script_template(embedded::core_js, core_values);
    if (!core)
        return std::unexpected(std::move(core.error()));

    // Native scripts use the same two names to register and deliver events, so both sides must
    // take them from the shared constants.
    const TemplateValue event_values[] = {
        {"event_function_name", json_string(event_delivery_function_name)},
        {"listener_object_name", json_string(event_listener_object_name)},
    };
    auto event_init = render_script_template(embedded::event_init_js, event_values);
    if (!event_init)
        return std::unexpected(std::move(event_init.error()));

    // The pieces are whole scripts of our own, nested as they are into one function.
    std::string script = "(function () {\n";
    // The freeze comes before the other pieces, so they already run with a frozen Object.prototype
    // and cannot add to it.
    if (values.lock_object_prototype)
        script.append(prototype_freeze).append("\n");
    // The views point into the rendered results above, which live until the function returns. The
    // newline after each piece ends a trailing line comment before the next piece starts.
    for (std::string_view piece : {std::string_view(*pattern), embedded::pattern_ipc_js,
                                   std::string_view(*core), std::string_view(*event_init)})
        script.append(piece).append("\n");
    script += "})();\n";
    return script;
}

Result<std::vector<std::string>> module_scripts(PathStyle path_style) {
    const TemplateValue path_values[] = {
        {"sep", json_string(path_style.separator)},
        {"delimiter", json_string(path_style.delimiter)},
    };
    auto path = render_script_template(embedded::path_js, path_values);
    if (!path)
        return std::unexpected(std::move(path.error()));

    // This must be the name given to the event piece of the main bootstrap, or the two would use
    // different listener objects.
    const TemplateValue event_values[] = {{"listener_object_name", json_string(event_listener_object_name)}};
    auto event = render_script_template(embedded::event_js, event_values);
    if (!event)
        return std::unexpected(std::move(event.error()));

    return std::vector<std::string>{wrap_in_function(*path), wrap_in_function(*event),
                                    wrap_in_function(embedded::window_drag_regions_js)};
}

Result<PageScripts> page_initialization_scripts(const PageScriptValues& values) {
    auto metadata = metadata_script(values.window_label, values.webview_label);
    if (!metadata)
        return std::unexpected(std::move(metadata.error()));
    auto bootstrap = main_bootstrap_script(values);
    if (!bootstrap)
        return std::unexpected(std::move(bootstrap.error()));
    auto modules = module_scripts(values.path_style);
    if (!modules)
        return std::unexpected(std::move(modules.error()));

    PageScripts scripts{marker_script(), {}};
    // Two for the metadata and the bootstrap plus the three module scripts makes five.
    scripts.after_transport.reserve(2 + modules->size());
    scripts.after_transport.push_back(std::move(*metadata));
    scripts.after_transport.push_back(std::move(*bootstrap));
    for (auto& module : *modules)
        scripts.after_transport.push_back(std::move(module));
    return scripts;
}

} // namespace orv
