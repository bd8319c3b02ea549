/*
 * Checks that rendering puts each value into the script as a JSON.parse call on a quoted string,
 * and fails when placeholders and values do not pair up.
 */
#include "bridge/script_template.h"

#include <gtest/gtest.h>

#include "support/json_writer.h"

namespace orv {
namespace {

TEST(ScriptTemplate, ReplacesEveryPlaceholderWithAParsedJsonValue) {
    const TemplateValue values[] = {{"name", json_string("it's \\ \"x\"")}, {"count", "3"}};
    auto rendered = render_script_template("const a = __TEMPLATE_name__, b = __TEMPLATE_count__, c = __TEMPLATE_name__;",
                                           values);
    ASSERT_TRUE(rendered);
    // Escaped twice: JSON turns `\` into `\\`, then the script string doubles each backslash and
    // puts one before `'`.
    EXPECT_EQ(*rendered,
              R"(const a = JSON.parse('"it\'s \\\\ \\"x\\""'), b = JSON.parse('3'), c = JSON.parse('"it\'s \\\\ \\"x\\""');)");
}

TEST(ScriptTemplate, RefusesMismatchedTemplatesAndValues) {
    const TemplateValue values[] = {{"used", "1"}, {"unused", "2"}};
    EXPECT_FALSE(render_script_template("__TEMPLATE_used__", values));
    const TemplateValue one[] = {{"used", "1"}};
    EXPECT_FALSE(render_script_template("__TEMPLATE_used__ __TEMPLATE_missing__", one));
    // A placeholder without its closing underscores is refused, not copied as text.
    EXPECT_FALSE(render_script_template("__TEMPLATE_used", one));
}

} // namespace
} // namespace orv
