/*
 * Feeds JSON text to window_settings_from_json and checks the record or the exact error message
 * that comes back. One static table of fields drives the broad tests: each row supplies a key, a
 * sample value and the edit that value should make to a default record, while helpers derive the
 * other key spellings and the full unknown-field message from the same rows. Literal cases then
 * pin down what the table cannot express, such as value ranges, nested shapes, URL kinds,
 * duplicates and malformed text. The tests share only that read-only table, so they can run in any
 * order.
 */
#include "context/window_settings.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Readable failure output for the small records; GoogleTest finds these through the records' namespace.
void PrintTo(const WindowUrl& url, std::ostream* out) {
    // Indexed by the numeric value of the kind, so the names must stand in the order in which the
    // enumerators are declared. A kind added without a name here would read past the end of the
    // array.
    constexpr const char* kinds[] = {"App", "External", "CustomProtocol"};
    *out << kinds[static_cast<int>(url.kind)] << " \"" << url.value << '"';
}

// The int casts make each component print as a number, because a byte-sized integer would be
// streamed as a character. Color{16, 32, 48, 255} prints as rgba(16, 32, 48, 255).
void PrintTo(const Color& color, std::ostream* out) {
    *out << "rgba(" << int(color.r) << ", " << int(color.g) << ", " << int(color.b) << ", " << int(color.a)
         << ")";
}

namespace {

// The single entry point to the code under test. It takes a view rather than a C string, so the
// length travels with the text and an embedded NUL byte reaches the parser instead of ending the
// input.
Result<WindowSettings> parse(std::string_view json) {
    return window_settings_from_json(json);
}

// Puts a hyphen before each ASCII capital and lowers it, so "dataStoreIdentifier" becomes
// "data-store-identifier". A name without capitals comes back unchanged, which accepted_forms
// relies on. A leading capital would produce a leading hyphen, so table names start in lower case.
std::string kebab_of(std::string_view camel) {
    std::string out;
    for (char c : camel) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            // The arithmetic is done in int, hence the cast back to char: 'S' - 'A' is 18, and 18
            // + 'a' is 's'.
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// One field: its camelCase name, a non-default JSON value, and the change that value makes to the
// all-defaults record. Whether null is accepted as "none" is recorded too. The order is the table order.
struct FieldCase {
    // A view, not a copy: rows must point at string literals or other storage that lives as long
    // as the static table.
    std::string_view camel;
    // Raw JSON pasted after the colon as it stands, so a string value has to carry its own double
    // quotes, as in "\"other\"", while numbers and booleans go without.
    std::string_view value;
    // A plain function pointer, which works because the lambdas in the table capture nothing. It
    // edits a default record in place, giving the expected result without going through the
    // parser.
    void (*expect)(WindowSettings&);
    // True when a JSON null is accepted and leaves the record equal to the defaults; false when
    // null must be reported as a type error.
    bool optional;
};

const std::vector<FieldCase>& field_cases() {
    // Built once, on the first call, and then shared by reference. Row order matters as well as
    // content: expected_unknown_field_message lists the fields in this order, so a row moved here
    // changes the message the tests demand.
    static const std::vector<FieldCase> cases{
        {"label", R"("other")", [](WindowSettings& s) { s.label = "other"; }, false},
        {"create", "false", [](WindowSettings& s) { s.create = false; }, false},
        {"url", R"("page.html")", [](WindowSettings& s) { s.url.value = "page.html"; }, false},
        {"userAgent", R"("Agent/1")", [](WindowSettings& s) { s.user_agent = "Agent/1"; }, true},
        {"dragDropEnabled", "false", [](WindowSettings& s) { s.drag_drop_enabled = false; }, false},
        {"center", "true", [](WindowSettings& s) { s.center = true; }, false},
        {"x", "10", [](WindowSettings& s) { s.x = 10; }, true},
        {"y", "-20.5", [](WindowSettings& s) { s.y = -20.5; }, true},
        {"width", "1024", [](WindowSettings& s) { s.width = 1024; }, false},
        {"height", "768.5", [](WindowSettings& s) { s.height = 768.5; }, false},
        {"minWidth", "360", [](WindowSettings& s) { s.min_width = 360; }, true},
        {"minHeight", "640", [](WindowSettings& s) { s.min_height = 640; }, true},
        {"maxWidth", "2000", [](WindowSettings& s) { s.max_width = 2000; }, true},
        {"maxHeight", "1500", [](WindowSettings& s) { s.max_height = 1500; }, true},
        {"preventOverflow", "true", [](WindowSettings& s) { s.prevent_overflow = PreventOverflow{}; }, true},
        {"resizable", "false", [](WindowSettings& s) { s.resizable = false; }, false},
        {"maximizable", "false", [](WindowSettings& s) { s.maximizable = false; }, false},
        {"minimizable", "false", [](WindowSettings& s) { s.minimizable = false; }, false},
        {"closable", "false", [](WindowSettings& s) { s.closable = false; }, false},
        {"title", R"("Player")", [](WindowSettings& s) { s.title = "Player"; }, false},
        {"fullscreen", "true", [](WindowSettings& s) { s.fullscreen = true; }, false},
        {"focus", "false", [](WindowSettings& s) { s.focus = false; }, false},
        {"focusable", "false", [](WindowSettings& s) { s.focusable = false; }, false},
        {"transparent", "true", [](WindowSettings& s) { s.transparent = true; }, false},
        {"maximized", "true", [](WindowSettings& s) { s.maximized = true; }, false},
        {"visible", "false", [](WindowSettings& s) { s.visible = false; }, false},
        {"decorations", "false", [](WindowSettings& s) { s.decorations = false; }, false},
        {"alwaysOnBottom", "true", [](WindowSettings& s) { s.always_on_bottom = true; }, false},
        {"alwaysOnTop", "true", [](WindowSettings& s) { s.always_on_top = true; }, false},
        {"visibleOnAllWorkspaces", "true", [](WindowSettings& s) { s.visible_on_all_workspaces = true; },
         false},
        {"contentProtected", "true", [](WindowSettings& s) { s.content_protected = true; }, false},
        {"skipTaskbar", "true", [](WindowSettings& s) { s.skip_taskbar = true; }, false},
        {"windowClassname", R"("OrvWindow")", [](WindowSettings& s) { s.window_classname = "OrvWindow"; },
         true},
        {"theme", R"("dark")", [](WindowSettings& s) { s.theme = Theme::Dark; }, true},
        {"titleBarStyle", R"("overlay")",
         [](WindowSettings& s) { s.title_bar_style = TitleBarStyle::Overlay; }, false},
        {"trafficLightPosition", "[3, 4]",
         [](WindowSettings& s) {
             // The array form is read as x first, then y, giving x = 3 and y = 4.
             s.traffic_light_position = LogicalPosition{3, 4};
         },
         true},
        {"hiddenTitle", "true", [](WindowSettings& s) { s.hidden_title = true; }, false},
        {"acceptFirstMouse", "true", [](WindowSettings& s) { s.accept_first_mouse = true; }, false},
        {"tabbingIdentifier", R"("tabs")", [](WindowSettings& s) { s.tabbing_identifier = "tabs"; }, true},
        {"additionalBrowserArgs", R"("--a --b")",
         [](WindowSettings& s) { s.additional_browser_args = "--a --b"; }, true},
        {"shadow", "false", [](WindowSettings& s) { s.shadow = false; }, false},
        {"windowEffects", R"({"effects": ["blur"]})",
         [](WindowSettings& s) { s.window_effects = WindowEffects{.effects = {"blur"}}; }, true},
        {"incognito", "true", [](WindowSettings& s) { s.incognito = true; }, false},
        {"parent", R"("main")", [](WindowSettings& s) { s.parent = "main"; }, true},
        {"proxyUrl", R"("socks5://127.0.0.1:9050")",
         [](WindowSettings& s) { s.proxy_url = "socks5://127.0.0.1:9050"; }, true},
        {"zoomHotkeysEnabled", "true", [](WindowSettings& s) { s.zoom_hotkeys_enabled = true; }, false},
        {"browserExtensionsEnabled", "true", [](WindowSettings& s) { s.browser_extensions_enabled = true; },
         false},
        {"useHttpsScheme", "true", [](WindowSettings& s) { s.use_https_scheme = true; }, false},
        {"devtools", "false", [](WindowSettings& s) { s.devtools = false; }, true},
        {"backgroundColor", R"("#102030")",
         [](WindowSettings& s) {
             // Each pair of hex digits is one component: 10, 20 and 30 are 16, 32 and 48 in
             // decimal. The text gives no alpha, so the expected value is 255.
             s.background_color = Color{16, 32, 48, 255};
         },
         true},
        {"backgroundThrottling", R"("suspend")",
         [](WindowSettings& s) { s.background_throttling = BackgroundThrottling::Suspend; }, true},
        {"javascriptDisabled", "true", [](WindowSettings& s) { s.javascript_disabled = true; }, false},
        {"allowLinkPreview", "false", [](WindowSettings& s) { s.allow_link_preview = false; }, false},
        {"disableInputAccessoryView", "true",
         [](WindowSettings& s) { s.disable_input_accessory_view = true; }, false},
        {"dataDirectory", R"("/tmp/profile")", [](WindowSettings& s) { s.data_directory = "/tmp/profile"; },
         true},
        {"dataStoreIdentifier", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]",
         [](WindowSettings& s) {
             // Sixteen distinct bytes, so a swapped or shifted element would show up in the
             // comparison. The last one is 255 to cover the upper end of the byte range.
             s.data_store_identifier =
                 std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
         },
         true},
        {"scrollBarStyle", R"("fluentOverlay")",
         [](WindowSettings& s) { s.scroll_bar_style = ScrollBarStyle::FluentOverlay; }, false},
        {"activityName", R"("Main")", [](WindowSettings& s) { s.activity_name = "Main"; }, true},
        {"createdByActivityName", R"("Launcher")",
         [](WindowSettings& s) { s.created_by_activity_name = "Launcher"; }, true},
        {"requestedBySceneIdentifier", R"("scene")",
         [](WindowSettings& s) { s.requested_by_scene_identifier = "scene"; }, true},
        {"generalAutofillEnabled", "false", [](WindowSettings& s) { s.general_autofill_enabled = false; },
         false},
    };
    return cases;
}

// Every accepted spelling of a field, in the order the unknown-field message lists them.
std::vector<std::string> accepted_forms(std::string_view camel) {
    // An exception to the spelling rule: the hyphenated form that kebab_of would give,
    // "window-classname", is not accepted for this field.
    if (camel == "windowClassname")
        return {"windowClassname"};
    // The hyphenated form comes first because the error message lists it before the camelCase one.
    std::vector<std::string> forms{kebab_of(camel)};
    // For a one-word name such as "label" both forms are identical. Adding it again would list it
    // twice in the expected message.
    if (forms[0] != camel)
        forms.emplace_back(camel);
    // The one field that also accepts an underscore spelling, which takes the last place among its
    // three forms.
    if (camel == "disableInputAccessoryView")
        forms.emplace_back("disable_input_accessory_view");
    return forms;
}

// Rebuilds the parser's message from the table, so a new or renamed row updates the expectation
// too. For the key "colour" the text starts: unknown field `colour`, expected one of `label`,
// `create`, `url`, `user-agent`, `userAgent`. The key is inserted exactly as given, even when it
// is empty or very long.
std::string expected_unknown_field_message(std::string_view key) {
    std::string message = "unknown field `" + std::string(key) + "`, expected one of ";
    bool first = true;
    for (const FieldCase& field : field_cases()) {
        for (const std::string& form : accepted_forms(field.camel)) {
            // The separator goes in front of every form but the first, so the list ends without a
            // trailing comma. The flag spans both loops, since a field can have several forms.
            message += first ? "`" : ", `";
            message += form + "`";
            first = false;
        }
    }
    return message;
}

std::string error_of(std::string_view json) {
    auto result = parse(json);
    // Accepted input yields a marker text that matches no expected message. The caller's
    // comparison then fails readably, and error() is not called on a result that holds a value.
    if (result)
        return "<accepted>";
    return result.error().message;
}

TEST(WindowSettingsFromJson, EmptyObjectYieldsEveryDefault) {
    auto settings = parse("{}");
    // ASSERT rather than EXPECT, because the lines below dereference the result and must not run
    // if parsing failed. The streamed error() is evaluated only on failure, when an error exists.
    ASSERT_TRUE(settings) << settings.error().message;
    // This shows only that the parser adds nothing to a default record. The literal checks below
    // fix the defaults themselves, so a changed default passes here but fails there.
    EXPECT_EQ(*settings, WindowSettings{});
    EXPECT_EQ(settings->label, "main");
    EXPECT_TRUE(settings->create);
    EXPECT_EQ(settings->url, (WindowUrl{WindowUrl::Kind::App, "index.html"}));
    EXPECT_EQ(settings->width, 800);
    EXPECT_EQ(settings->height, 600);
    EXPECT_EQ(settings->title, "Fenra App");
    // An optional field that was not given stays empty, which differs from holding zero.
    EXPECT_FALSE(settings->min_width);
    EXPECT_FALSE(settings->theme);
    EXPECT_EQ(settings->title_bar_style, TitleBarStyle::Visible);
    EXPECT_EQ(settings->scroll_bar_style, ScrollBarStyle::Default);
    EXPECT_TRUE(settings->resizable && settings->focus && settings->visible && settings->decorations);
    EXPECT_TRUE(settings->shadow && settings->allow_link_preview && settings->general_autofill_enabled);
    EXPECT_FALSE(settings->use_https_scheme || settings->incognito || settings->transparent);
}

TEST(WindowSettingsFromJson, FieldListCoversAllSixtyOneFields) {
    // The table-driven tests visit only the rows they find, so a lost row would take its per-field
    // checks with it. Adding a field means adding a row and raising this number.
    EXPECT_EQ(field_cases().size(), 61u);
}

// Each field, under every accepted spelling, changes exactly its own member.
TEST(WindowSettingsFromJson, EveryFormOfEveryKeySetsItsOwnField) {
    for (const FieldCase& field : field_cases()) {
        // A fresh record for each field, so the edits of earlier rows do not pile up in the
        // expectation.
        WindowSettings expected;
        field.expect(expected);
        // If the sample value equalled the default, a parser that ignored the key would still pass
        // the comparison below.
        ASSERT_NE(expected, WindowSettings{})
            << field.camel << ": the sample value must differ from the default";
        for (const std::string& form : accepted_forms(field.camel)) {
            // For the first form of minWidth this gives {"min-width": 360}; the second pass gives
            // {"minWidth": 360}. Nothing is escaped, so both parts must already be valid JSON.
            std::string json = "{\"" + form + "\": " + std::string(field.value) + "}";
            auto settings = parse(json);
            ASSERT_TRUE(settings) << json << ": " << settings.error().message;
            // The whole record is compared, not just the one member, which also catches a key that
            // writes to a neighbouring field as well as its own.
            EXPECT_EQ(*settings, expected) << json;
        }
    }
}

// Writes both spellings out by hand, so this check does not depend on kebab_of producing the right
// form.
TEST(WindowSettingsFromJson, KebabAndCamelCaseSetTheSameField) {
    auto kebab = parse(R"({"min-width": 360, "min-height": 640})");
    auto camel = parse(R"({"minWidth": 360, "minHeight": 640})");
    ASSERT_TRUE(kebab && camel);
    EXPECT_EQ(*kebab, *camel);
    // Equality of the two records would also hold if both spellings were ignored, so the values
    // are checked against literals too.
    EXPECT_EQ(kebab->min_width, 360);
    EXPECT_EQ(kebab->min_height, 640);
}

TEST(WindowSettingsFromJson, NullEmptiesOptionalFieldsAndIsRejectedForOthers) {
    for (const FieldCase& field : field_cases()) {
        std::string key = kebab_of(field.camel);
        // Here too the hyphenated form has to be replaced, or the key would be rejected as unknown
        // before its null value was judged.
        if (field.camel == "windowClassname")
            key = "windowClassname";
        auto settings = parse("{\"" + key + "\": null}");
        if (field.optional) {
            ASSERT_TRUE(settings) << key << ": " << settings.error().message;
            // An explicit null gives the same record as leaving the key out.
            EXPECT_EQ(*settings, WindowSettings{}) << key;
        } else {
            ASSERT_FALSE(settings) << key;
            // The message has to quote the key in the spelling the input used, here the hyphenated
            // one, rather than a fixed name for the field. The expected type differs from field to
            // field, so only the text on either side of it is checked.
            EXPECT_NE(settings.error().message.find("invalid type for `" + key + "`: expected "),
                      std::string::npos)
                << settings.error().message;
            EXPECT_TRUE(settings.error().message.ends_with(", found null")) << settings.error().message;
        }
    }
}

TEST(WindowSettingsFromJson, UnknownKeyRejectsWithTheFullListOfAcceptedForms) {
    // A valid key comes first, to show that one unknown key rejects the whole object and no partly
    // filled record is returned.
    const std::string message = error_of(R"({"title": "x", "colour": "#fff"})");
    EXPECT_EQ(message, expected_unknown_field_message("colour"));
    // The comparison above takes its order from the table, so an order mistake made in both the
    // table and the parser would go unnoticed. These literal start and end pieces anchor the order
    // independently.
    EXPECT_TRUE(message.starts_with("unknown field `colour`, expected one of `label`, `create`, `url`, "
                                    "`user-agent`, `userAgent`, `drag-drop-enabled`, `dragDropEnabled`, "));
    EXPECT_TRUE(
        message.ends_with("`skip-taskbar`, `skipTaskbar`, `windowClassname`, `theme`, "
                          "`title-bar-style`, `titleBarStyle`, `traffic-light-position`, "
                          "`trafficLightPosition`, `hidden-title`, `hiddenTitle`, `accept-first-mouse`, "
                          "`acceptFirstMouse`, `tabbing-identifier`, `tabbingIdentifier`, "
                          "`additional-browser-args`, `additionalBrowserArgs`, `shadow`, "
                          "`window-effects`, `windowEffects`, `incognito`, `parent`, `proxy-url`, "
                          "`proxyUrl`, `zoom-hotkeys-enabled`, `zoomHotkeysEnabled`, "
                          "`browser-extensions-enabled`, `browserExtensionsEnabled`, `use-https-scheme`, "
                          "`useHttpsScheme`, `devtools`, `background-color`, `backgroundColor`, "
                          "`background-throttling`, `backgroundThrottling`, `javascript-disabled`, "
                          "`javascriptDisabled`, `allow-link-preview`, `allowLinkPreview`, "
                          "`disable-input-accessory-view`, `disableInputAccessoryView`, "
                          "`disable_input_accessory_view`, `data-directory`, `dataDirectory`, "
                          "`data-store-identifier`, `dataStoreIdentifier`, `scroll-bar-style`, "
                          "`scrollBarStyle`, `activity-name`, `activityName`, `created-by-activity-name`, "
                          "`createdByActivityName`, `requested-by-scene-identifier`, "
                          "`requestedBySceneIdentifier`, `general-autofill-enabled`, "
                          "`generalAutofillEnabled`"))
        << message;
    // Skips the 7 characters of "one of ", leaving the list alone. The backticks around the
    // rejected key come earlier in the message and so are not counted.
    const std::string list = message.substr(message.find("one of ") + 7);
    // Two backticks enclose each form, and there are 97 forms: 25 one-word fields and
    // windowClassname with one each, 34 fields with two, and disableInputAccessoryView with three,
    // so 26 + 68 + 3.
    EXPECT_EQ(std::count(list.begin(), list.end(), '`'), 2 * 97);
}

TEST(WindowSettingsFromJson, SpellingsOutsideTheAcceptedFormsAreUnknown) {
    // Near misses: matching is case-sensitive, underscores work for one field only, and a name may
    // not mix hyphens with capitals. The empty key is reported like any other, as an empty pair of
    // backticks.
    for (std::string_view key : {"window-classname", "window_classname", "min_width", "MinWidth", "minwidth",
                                 "Label", "disable-input-accessoryView", "", "colour"}) {
        std::string json = "{\"" + std::string(key) + "\": 1}";
        EXPECT_EQ(error_of(json), expected_unknown_field_message(key)) << json;
    }
}

// Messages are compared whole, so wording, punctuation and the quoted key are all part of the
// contract. A wrong JSON type gives "invalid type"; the right type with unacceptable content gives
// "invalid value".
TEST(WindowSettingsFromJson, RejectsValuesOfTheWrongTypeOrRange) {
    struct Case {
        std::string_view json;
        std::string_view message;
    };
    // A fault inside a value is located by a dotted path with indexes from zero: the 1000 in the
    // sixteenth place is reported at dataStoreIdentifier.15. Strings in the effects list are the
    // exception and are reported under windowEffects.effects without an index. The hyphen rule
    // covers keys, not values, so "fluent-overlay" is refused even under a hyphenated key.
    const Case cases[] = {
        {R"({"minWidth": "wide"})", "invalid type for `minWidth`: expected a number, found a string"},
        {R"({"min-width": true})", "invalid type for `min-width`: expected a number, found a boolean"},
        {R"({"label": 3})", "invalid type for `label`: expected a string, found a number"},
        {R"({"create": "yes"})", "invalid type for `create`: expected a boolean, found a string"},
        {R"({"url": {}})", "invalid type for `url`: expected a string, found an object"},
        {R"({"url": "https://"})",
         "invalid value for `url`: expected an absolute URL or a path inside the app, found `https://`"},
        {R"({"devtools": 1})", "invalid type for `devtools`: expected a boolean, found a number"},
        {R"({"theme": "purple"})",
         "invalid value for `theme`: expected one of `light`, `dark`, found `purple`"},
        {R"({"theme": 1})", "invalid type for `theme`: expected one of `light`, `dark`, found a number"},
        {R"({"titleBarStyle": "Overlay"})", "invalid value for `titleBarStyle`: expected one of `visible`, "
                                            "`transparent`, `overlay`, found `Overlay`"},
        {R"({"scroll-bar-style": "fluent-overlay"})", "invalid value for `scroll-bar-style`: expected one of "
                                                      "`default`, `fluentOverlay`, found `fluent-overlay`"},
        {R"({"backgroundThrottling": "off"})", "invalid value for `backgroundThrottling`: expected one of "
                                               "`disabled`, `suspend`, `throttle`, found `off`"},
        {R"({"backgroundColor": [256, 0, 0]})",
         "invalid value for `backgroundColor.0`: expected an integer from 0 to 255, found 256"},
        {R"({"backgroundColor": [0, -1, 0]})",
         "invalid value for `backgroundColor.1`: expected an integer from 0 to 255, found -1"},
        {R"({"backgroundColor": [0, 0, 0.5]})",
         "invalid value for `backgroundColor.2`: expected an integer from 0 "
         "to 255, found a number with a fraction or an exponent"},
        {R"({"backgroundColor": [1, 2]})", "invalid value for `backgroundColor`: expected an array of 3 or 4 "
                                           "colour components, found 2 elements"},
        {R"({"backgroundColor": "#12"})", "invalid value for `backgroundColor`: expected a colour written as "
                                          "`#rgb`, `#rgba`, `#rrggbb` or `#rrggbbaa`, found `#12`"},
        {R"({"backgroundColor": "#ggg"})",
         "invalid value for `backgroundColor`: expected a colour written as "
         "`#rgb`, `#rgba`, `#rrggbb` or `#rrggbbaa`, found `#ggg`"},
        {R"({"backgroundColor": "fff"})", "invalid value for `backgroundColor`: expected a colour written as "
                                          "`#rgb`, `#rgba`, `#rrggbb` or `#rrggbbaa`, found `fff`"},
        {R"({"backgroundColor": {"red": 1, "green": 2}})", "missing field `blue` in `backgroundColor`"},
        {R"({"backgroundColor": {"red": 1, "green": 2, "blue": 3, "a": 4}})",
         "unknown field `a` in `backgroundColor`, expected one of `red`, `green`, `blue`, `alpha`"},
        {R"({"background-color": true})",
         "invalid type for `background-color`: expected a colour string, array or object, found a boolean"},
        {R"({"dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14]})",
         "invalid value for `dataStoreIdentifier`: expected an array of 16 bytes, found 15 elements"},
        {R"({"dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})",
         "invalid value for `dataStoreIdentifier`: expected an array of 16 bytes, found 17 elements"},
        {R"({"dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,1000]})",
         "invalid value for `dataStoreIdentifier.15`: expected an integer from 0 to 255, found 1000"},
        {R"({"dataStoreIdentifier": "0123456789abcdef"})",
         "invalid type for `dataStoreIdentifier`: expected an array of 16 bytes, found a string"},
        {R"({"trafficLightPosition": [1]})",
         "invalid value for `trafficLightPosition`: expected an array of 2 numbers, found 1 elements"},
        {R"({"trafficLightPosition": {"x": 1}})", "missing field `y` in `trafficLightPosition`"},
        {R"({"trafficLightPosition": {"x": 1, "y": "2"}})",
         "invalid type for `trafficLightPosition.y`: expected a number, found a string"},
        {R"({"preventOverflow": {"width": 1}})", "missing field `height` in `preventOverflow`"},
        {R"({"preventOverflow": 3})",
         "invalid type for `preventOverflow`: expected a boolean or a margin object, found a number"},
        {R"({"windowEffects": {"effects": ["blur"], "shade": 1}})",
         "unknown field `shade` in `windowEffects`, expected one of `effects`, `state`, `radius`, `color`"},
        {R"({"windowEffects": {"state": "active"}})", "missing field `effects` in `windowEffects`"},
        {R"({"windowEffects": {"effects": ["blur", 2]}})",
         "invalid type for `windowEffects.effects`: expected a string, found a number"},
        {R"({"windowEffects": {"effects": [], "effects": []}})",
         "duplicate field `effects` in `windowEffects`"},
        {R"({"proxyUrl": "ftp://proxy.example:21"})",
         "invalid value for `proxyUrl`: expected an http, https, "
         "socks4 or socks5 URL with a host, found `ftp://proxy.example:21`"},
        {R"({"proxy-url": "proxy.example:8080"})",
         "invalid value for `proxy-url`: expected an http, https, socks4 "
         "or socks5 URL with a host, found `proxy.example:8080`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.json), c.message) << c.json;
}

// Duplicates are tracked per field rather than per spelling. The message names the second spelling
// and adds the first only when the two differ.
TEST(WindowSettingsFromJson, AFieldGivenTwiceIsRejected) {
    struct Case {
        std::string_view json;
        std::string_view message;
    };
    // Repeating an identical value is still an error. A null counts as given, so the x case would
    // slip through if duplicates were detected by looking for a filled optional.
    const Case cases[] = {
        {R"({"minWidth": 1, "min-width": 2})", "duplicate field `min-width` (already given as `minWidth`)"},
        {R"({"title": "a", "title": "a"})", "duplicate field `title`"},
        {R"({"disable_input_accessory_view": true, "disableInputAccessoryView": true})",
         "duplicate field `disableInputAccessoryView` (already given as `disable_input_accessory_view`)"},
        {R"({"x": null, "x": 1})", "duplicate field `x`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.json), c.message) << c.json;
}

TEST(WindowSettingsFromJson, ValueThatIsNotAnObjectIsRejected) {
    // Each of these is well-formed JSON, so the failure must come from the type check on the
    // top-level value and not from the syntax stage, which uses a different message prefix.
    for (std::string_view json : {"[]", "\"main\"", "42", "null", "true"}) {
        auto settings = parse(json);
        ASSERT_FALSE(settings) << json;
        EXPECT_TRUE(
            settings.error().message.starts_with("invalid type for window settings: expected an object"))
            << settings.error().message;
    }
}

TEST(WindowSettingsFromJson, MalformedOrHostileTextIsAnErrorValue) {
    // Covers empty and truncated text, trailing content, numbers out of range, broken UTF-8 and a
    // lone surrogate. 1e400 exceeds the largest double, about 1.8e308. The long integer would fit
    // a double but is beyond 64 bits, and it is refused as well. The input with a NUL byte passes
    // its length, 16, because construction from a plain literal would stop at that byte.
    std::vector<std::string> inputs{
        "",
        "   ",
        "{",
        "{\"label\":}",
        "{} {}",
        "{'label': 'x'}",
        "{\"label\": \"x\",}",
        "{\"width\": 1e400}",
        "{\"width\": 100000000000000000000000000000}",
        "{\"width\": -1e99999}",
        "{\"width\": NaN}",
        "{\"title\": \"\xff\xfe\"}",
        "{\"\xc3\x28\": 1}",
        std::string("{\"title\": \"a\0b\"}", 16),
        "{\"title\": \"\\ud800\"}",
    };
    // Brackets nested 100000 deep must come back as an ordinary error and not exhaust the stack.
    // The next test shows that a depth of 500 is accepted, so the parser's limit lies somewhere
    // between the two.
    inputs.push_back("{\"windowEffects\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
    inputs.push_back(std::string(100000, '{'));
    for (const std::string& input : inputs) {
        auto settings = parse(input);
        // Prints at most 80 characters, since some inputs are 100000 characters or longer.
        ASSERT_FALSE(settings) << input.substr(0, 80);
        // The shared prefix proves that the text was refused while being read as JSON, before any
        // field was looked at.
        EXPECT_TRUE(settings.error().message.starts_with("invalid JSON for window settings: "))
            << settings.error().message;
    }
}

TEST(WindowSettingsFromJson, ValidButUnusualInputIsHandled) {
    // Deep nesting that the parser accepts still meets the type checks of the field.
    std::string deep = "{\"windowEffects\": " + std::string(500, '[') + std::string(500, ']') + "}";
    // A type error instead of a syntax error shows that the parser took all 500 levels and the
    // field's own check then refused the array.
    EXPECT_EQ(error_of(deep), "invalid type for `windowEffects`: expected an object, found an array");
    // Large but finite numbers are kept as they are.
    auto huge = parse(R"({"width": 1.5e308, "x": -1e300})");
    ASSERT_TRUE(huge) << huge.error().message;
    EXPECT_EQ(huge->width, 1.5e308);
    // An unsigned 64-bit integer is still a number.
    auto big = parse(R"({"height": 18446744073709551615})");
    ASSERT_TRUE(big) << big.error().message;
    // This integer is 2^64 - 1, which a double cannot hold exactly. Both the parsed value and the
    // literal round to 2^64, so they compare equal.
    EXPECT_EQ(big->height, 18446744073709551615.0);
    // A long unknown key is reported whole.
    std::string key(10000, 'k');
    EXPECT_EQ(error_of("{\"" + key + "\": 1}"), expected_unknown_field_message(key));
    // Escapes in keys are decoded before matching.
    auto escaped = parse(R"({"min\u002dwidth": 5})");
    // The raw string keeps the backslash, leaving the escape to the JSON parser. Code point 002d
    // is the hyphen, so the key becomes "min-width".
    ASSERT_TRUE(escaped) << escaped.error().message;
    EXPECT_EQ(escaped->min_width, 5);
}

// Text without a scheme is an App path and is kept unchanged, even when empty. The http and https
// schemes give External, and the other schemes shown give CustomProtocol.
TEST(WindowSettingsFromJson, ClassifiesTheStartUrl) {
    struct Case {
        std::string_view text;
        WindowUrl::Kind kind;
        std::string_view value;
    };
    using Kind = WindowUrl::Kind;
    // External URLs are stored normalised: scheme and host in lower case, a bare host given the
    // path "/", the default port 443 dropped for https, and a space encoded as %20.
    const Case cases[] = {
        {"index.html", Kind::App, "index.html"},
        {"/music/", Kind::App, "/music/"},
        {"sub/page.html?tab=2#top", Kind::App, "sub/page.html?tab=2#top"},
        {"", Kind::App, ""},
        {"https://music.orvendale.com/music/", Kind::External, "https://music.orvendale.com/music/"},
        {"HTTP://Music.Orvendale.COM", Kind::External, "http://music.orvendale.com/"},
        {"https://music.orvendale.com:443/a b", Kind::External, "https://music.orvendale.com/a%20b"},
        {"fenra://localhost/index.html", Kind::CustomProtocol, "fenra://localhost/index.html"},
        {"about:blank", Kind::CustomProtocol, "about:blank"},
    };
    for (const Case& c : cases) {
        // The text is inserted without escaping, so a case must not contain a double quote or a
        // backslash.
        std::string json = "{\"url\": \"" + std::string(c.text) + "\"}";
        auto settings = parse(json);
        ASSERT_TRUE(settings) << json << ": " << settings.error().message;
        EXPECT_EQ(settings->url, (WindowUrl{c.kind, std::string(c.value)})) << json;
    }
}

TEST(WindowSettingsFromJson, AcceptsEveryColourForm) {
    struct Case {
        std::string_view json;
        Color color;
    };
    // Short forms double each digit, so "#1234" gives 0x11, 0x22, 0x33 and an alpha of 0x44. Hex
    // digits may be in either case, object keys may come in any order, and an alpha left out
    // becomes 255 in every form.
    const Case cases[] = {
        {R"("#fff")", {255, 255, 255, 255}},
        {R"("#1234")", {0x11, 0x22, 0x33, 0x44}},
        {R"("#a0B1c2")", {0xa0, 0xb1, 0xc2, 255}},
        {R"("#A0B1C2D3")", {0xa0, 0xb1, 0xc2, 0xd3}},
        {"[1, 2, 3]", {1, 2, 3, 255}},
        {"[1, 2, 3, 0]", {1, 2, 3, 0}},
        {R"({"red": 255, "green": 0, "blue": 7})", {255, 0, 7, 255}},
        {R"({"alpha": 9, "blue": 3, "green": 2, "red": 1})", {1, 2, 3, 9}},
    };
    for (const Case& c : cases) {
        std::string json = "{\"backgroundColor\": " + std::string(c.json) + "}";
        auto settings = parse(json);
        ASSERT_TRUE(settings) << json << ": " << settings.error().message;
        // The member is optional, so this comparison also fails if it was left empty.
        EXPECT_EQ(settings->background_color, c.color) << json;
    }
}

TEST(WindowSettingsFromJson, ReadsNestedShapes) {
    auto settings = parse(R"({
        "trafficLightPosition": {"x": 12, "y": 16.5},
        "prevent-overflow": {"width": 10, "height": 20},
        "windowEffects": {"effects": ["mica", "blur"], "state": "active", "radius": 4.5,
                          "color": [0, 0, 0, 128]}
    })");
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->traffic_light_position, (LogicalPosition{12, 16.5}));
    // Giving a margin object also turns the feature on: the first member is true although the
    // input has no such key.
    EXPECT_EQ(settings->prevent_overflow, (PreventOverflow{true, LogicalSize{10, 20}}));
    // The colour inside the effects is given as an array, with 128 in the fourth place as its
    // alpha, as for backgroundColor.
    EXPECT_EQ(settings->window_effects,
              (WindowEffects{{"mica", "blur"}, "active", 4.5, Color{0, 0, 0, 128}}));

    auto disabled = parse(R"({"preventOverflow": false, "windowEffects": {"effects": [], "state": null}})");
    ASSERT_TRUE(disabled) << disabled.error().message;
    // An explicit false is stored as a present value that is switched off. That differs from null,
    // which leaves the field empty.
    EXPECT_EQ(disabled->prevent_overflow, (PreventOverflow{false, std::nullopt}));
    // An empty effects list satisfies the required key, and a null state counts as not given. The
    // optional itself must still be filled, or this comparison would fail.
    EXPECT_EQ(disabled->window_effects, WindowEffects{});
}

TEST(WindowSettingsFromJson, ReadsTheSettingsOfWindowMain) {
    // A realistic object that mixes hyphenated and camelCase keys, showing that the spelling is
    // chosen per key and need not be consistent within one object.
    auto settings = parse(R"({"label": "main", "url": "https://music.orvendale.com/music/",
        "title": "Orvendale Music", "width": 430, "height": 820, "min-width": 360, "minHeight": 640})");
    ASSERT_TRUE(settings) << settings.error().message;
    // Starts from the defaults and changes only what the input names, so the comparison also
    // proves that the remaining fields kept their default values.
    WindowSettings expected;
    expected.url = WindowUrl{WindowUrl::Kind::External, "https://music.orvendale.com/music/"};
    expected.title = "Orvendale Music";
    expected.width = 430;
    expected.height = 820;
    expected.min_width = 360;
    expected.min_height = 640;
    EXPECT_EQ(*settings, expected);
}

} // namespace
} // namespace orv
