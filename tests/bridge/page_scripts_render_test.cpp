/*
 * Checks the text of the generated page scripts without running them in an engine. Labels and
 * settings go in as a PageScriptValues, the generator functions return JavaScript source, and the
 * tests search that source for order, wrapping and escaping. Expected fragments are built with the
 * same json_string and js_json_parse_expression helpers, so a match means the value sits in the
 * source as exactly that expression.
 */
#include "bridge/embedded_scripts.h"
#include "bridge/page_scripts.h"
#include "support/json_writer.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    // Moves past each match, so overlapping matches count once; `part` must not be empty, or the
    // search would stay in place.
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

PageScriptValues labelled(std::string window_label, std::string webview_label) {
    PageScriptValues values;
    values.window_label = std::move(window_label);
    values.webview_label = std::move(webview_label);
    return values;
}

TEST(PageScripts, AreProducedInInstallationOrderWithModulesWrappedInTheirOwnFunction) {
    auto scripts = page_initialization_scripts(labelled("main", "main"));
    ASSERT_TRUE(scripts.has_value()) << scripts.error().message;
    EXPECT_EQ(scripts->marker, embedded::marker_js);
    ASSERT_EQ(scripts->after_transport.size(), 5u);
    EXPECT_EQ(scripts->after_transport[0], *metadata_script("main", "main"));
    EXPECT_EQ(scripts->after_transport[1], *main_bootstrap_script(labelled("main", "main")));

    // Listed in the order of the modules, which begin at index 2, after the metadata and bootstrap
    // scripts.
    const std::string_view module_markers[] = {"'path'", "'__FENRA_EVENT_PLUGIN_INTERNALS__'", "'mousedown'"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& module = scripts->after_transport[2 + i];
        EXPECT_TRUE(module.starts_with("(function () {")) << module;
        EXPECT_TRUE(module.ends_with(" })();")) << module;
        EXPECT_NE(module.find(module_markers[i]), std::string::npos) << module;
    }
}

TEST(PageScripts, MainBootstrapNestsItsPiecesInOrderInOneFunction) {
    for (bool lock : {false, true}) {
        PageScriptValues values = labelled("main", "main");
        values.lock_object_prototype = lock;
        auto script = main_bootstrap_script(values);
        ASSERT_TRUE(script.has_value());
        EXPECT_TRUE(script->starts_with("(function () {\n"));
        EXPECT_TRUE(script->ends_with("})();\n"));
        EXPECT_EQ(count(*script, "Object.freeze(Object.prototype)"), lock ? 1u : 0u);
        const std::size_t pattern = script->find("'__FENRA_PATTERN__'");
        const std::size_t ipc = script->find("'ipc'");
        const std::size_t invoke = script->find("define('invoke'");
        const std::size_t events =
            script->find(js_json_parse_expression(json_string(event_delivery_function_name)));
        // A failed find gives npos, the largest size_t. Strictly rising positions that end in
        // something other than npos therefore prove that all four pieces were found.
        EXPECT_LT(pattern, ipc);
        EXPECT_LT(ipc, invoke);
        EXPECT_LT(invoke, events);
        EXPECT_NE(events, std::string::npos);
    }
}

TEST(PageScripts, EveryValueEntersThroughJsonParse) {
    const std::string hostile = R"(x'); alert("y"); \('z)";
    // The suffix keeps the labels distinct. An expression includes the closing quote of its JSON
    // text, so the search for the first label does not also match inside the second, and each
    // count stays 1.
    PageScriptValues values = labelled(hostile, hostile + "2");
    values.os_name = "plan9'";
    values.use_https = true;
    values.path_style = {"\\'", "';"};
    auto scripts = page_initialization_scripts(values);
    ASSERT_TRUE(scripts.has_value()) << scripts.error().message;

    const auto& all = scripts->after_transport;
    EXPECT_EQ(count(all[0], js_json_parse_expression(json_string(hostile))), 1u);
    EXPECT_EQ(count(all[0], js_json_parse_expression(json_string(hostile + "2"))), 1u);
    EXPECT_EQ(count(all[1], js_json_parse_expression(json_string("plan9'"))), 1u);
    EXPECT_EQ(count(all[1], js_json_parse_expression(json_string("https"))), 1u);
    EXPECT_EQ(count(all[1], js_json_parse_expression(R"({"pattern":"brownfield"})")), 1u);
    EXPECT_EQ(count(all[2], js_json_parse_expression(json_string("\\'"))), 1u);
    EXPECT_EQ(count(all[2], js_json_parse_expression(json_string("';"))), 1u);
    for (const auto& script : all) {
        EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << script;
        // JSON escaping puts a backslash before each double quote of the label, so this exact text
        // can occur only if the value skipped the encoding.
        EXPECT_EQ(script.find("alert(\"y\")"), std::string::npos) << "a value was pasted raw: " << script;
    }
}

TEST(PageScripts, PathModuleDefaultsToThisPlatformsPathStyle) {
    PageScriptValues values;
    EXPECT_EQ(values.path_style.separator, "/");
    EXPECT_EQ(values.path_style.delimiter, ":");
    // Without the page's other scripts in front, the path module is at index 0 here, not 2.
    auto windows = module_scripts(windows_path_style);
    ASSERT_TRUE(windows.has_value());
    EXPECT_NE((*windows)[0].find(js_json_parse_expression(json_string("\\"))), std::string::npos);
    EXPECT_NE((*windows)[0].find(js_json_parse_expression(json_string(";"))), std::string::npos);
}

} // namespace
} // namespace orv
