/*
 * Exercises the application command module by calling its handler directly, with no window or
 * router, and checks the reader of the bundle marker. The module tests build a context from an
 * empty asset table, adjust it or supply shell services where needed, make the module from it and
 * compare exact JSON or error text. The helper `run` folds every outcome of a call into one
 * string, so a missing reply and an unhandled command can be compared like ordinary replies.
 */
#include "bridge/commands/app_module.h"
#include "bridge/commands/image_module.h"
#include "support/semver.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace orv {
namespace {

// Runs one command of the module; the reply text, "(not handled)" or "(no reply)".
std::string run(const CommandModule& module, std::string command, std::string payload = "{}",
                std::string webview = "main") {
    // The reply callback writes to a local of this function, so a responder the module keeps must
    // not be used once `run` has returned.
    Call call;
    call.message.command = std::move(command);
    call.message.payload = InvokePayload::from_json(std::move(payload));
    call.webview_label = std::move(webview);
    call.window_label = call.webview_label;
    std::optional<InvokeReply> received;
    call.reply = Responder([&](InvokeReply reply) { received = std::move(reply); });
    // A false result means the command is not this module's. Replying as well would be a
    // contradiction, so it gets its own text and fails a test that expects "(not handled)".
    if (!module.handler(call))
        return received ? "(replied although not handled)" : "(not handled)";
    if (!received)
        return "(no reply)";
    // `error_json` is JSON too, so an error that is a string shows up with its quotes: error
    // "...".
    return received->ok ? received->body.json : "error " + received->error_json;
}

TEST(AppModule, AnswersTheSixApplicationFactsFromTheContext) {
    auto context = build_app_context(AssetTable{});
    ASSERT_TRUE(context);
    CommandModule module = app_module(*context);
    EXPECT_EQ(module.name, "app");
    struct Case {
        const char* command;
        std::string reply;
    };
    // Replies are JSON text, so strings are expected with their quotes and the boolean without.
    const Case cases[] = {
        {"name", "\"Orvendale Music\""},
        {"version", "\"0.1.0\""},
        {"fenra_version", "\"" + std::string(fenra_runtime_version) + "\""},
        {"identifier", "\"com.orvendale.music\""},
        {"bundle_type", "\"nsis\""},
        {"supports_multiple_windows", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(module, c.command), c.reply) << c.command;
}

TEST(AppModule, RepliesWhatTheContextHolds) {
    auto context = build_app_context(AssetTable{});
    ASSERT_TRUE(context);
    // The quotes inside the name check that the reply is escaped as JSON, and the version below
    // checks that pre-release and build parts survive parsing and printing.
    context->package_identity.name = "Other \"Name\"";
    context->package_identity.version = *parse_semver("2.3.4-beta.1+build.5");
    context->config.identifier = "org.example.other";
    CommandModule module = app_module(*context);
    EXPECT_EQ(run(module, "name"), "\"Other \\\"Name\\\"\"");
    EXPECT_EQ(run(module, "version"), "\"2.3.4-beta.1+build.5\"");
    EXPECT_EQ(run(module, "identifier"), "\"org.example.other\"");
}

TEST(AppModule, LeavesEveryOtherCommandToRouting) {
    auto context = build_app_context(AssetTable{});
    ASSERT_TRUE(context);
    CommandModule module = app_module(*context);
    // "Name" shows that command names are case-sensitive, and "plugin:app|name" that the handler
    // takes only the bare command, without the plugin prefix.
    for (const char* command : {"register_listener", "remove_listener", "", "Name", "plugin:app|name", "show"})
        EXPECT_EQ(run(module, command), "(not handled)") << command;
}

// The theme texts as pages send them: matched without regard to case, "dark" dark and every other text
// light, null or nothing the desktop's.
TEST(AppModule, SetAppThemeHandsTheThemeToTheShellAndRepliesOnceItIsSet) {
    auto context = build_app_context(AssetTable{});
    ASSERT_TRUE(context);
    std::vector<std::optional<AppTheme>> themes;
    std::function<void()> pending;
    AppServices services;
    services.set_app_theme = [&](std::optional<AppTheme> theme, std::function<void()> done) {
        themes.push_back(theme);
        pending = std::move(done);
    };
    CommandModule module = app_module(*context, services);
    const struct {
        const char* payload;
        std::optional<AppTheme> theme;
    } cases[] = {
        {R"({"theme":"dark"})", AppTheme::Dark}, {R"({"theme":"DaRk"})", AppTheme::Dark},
        {R"({"theme":"light"})", AppTheme::Light}, {R"({"theme":"sepia"})", AppTheme::Light},
        {R"({"theme":""})", AppTheme::Light},     {R"({"theme":null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        themes.clear();
        // The kept callback is dropped without being called, because it would answer into the
        // `received` of a `run` that has already ended.
        pending = nullptr;
        EXPECT_EQ(run(module, "set_app_theme", c.payload), "(no reply)") << c.payload;
        // Exactly one call is required, since a null theme is still a call: it is recorded as one
        // entry holding `nullopt`, not as an empty list.
        ASSERT_EQ(themes.size(), 1u) << c.payload;
        EXPECT_EQ(themes[0], c.theme) << c.payload;
    }
    // The reply waits for the shell.
    Call call;
    call.message.command = "set_app_theme";
    call.message.payload = InvokePayload::from_json(R"({"theme":"dark"})");
    std::optional<InvokeReply> received;
    // Built by hand rather than through `run`, so that `received` is still alive when `pending` is
    // called below.
    call.reply = Responder([&](InvokeReply reply) { received = std::move(reply); });
    ASSERT_TRUE(module.handler(call));
    EXPECT_FALSE(received);
    pending();
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->ok);
    EXPECT_EQ(received->body.json, "null");

    // A theme of the wrong type is refused while the arguments are read, so the shell is never
    // asked.
    themes.clear();
    EXPECT_EQ(run(module, "set_app_theme", R"({"theme":true})"),
              "error \"invalid args `theme` for command `set_app_theme`: invalid type: boolean `true`, expected a "
              "string\"");
    EXPECT_TRUE(themes.empty());
}

TEST(AppModule, DefaultWindowIconAddsTheIconToTheCallersTableEachTime) {
    auto context = build_app_context(AssetTable{});
    ASSERT_TRUE(context);
    // Two pixels of four bytes each, hence eight bytes of data.
    context->default_window_icon = RgbaImage{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    ResourceTables tables;
    CommandModule module = app_module(*context, AppServices{&tables, {}});
    const std::string first = run(module, "default_window_icon");
    const std::string second = run(module, "default_window_icon");
    // The same icon is added as a new resource on each call, so the ids must differ.
    ASSERT_NE(first, second);
    for (const std::string& id : {first, second}) {
        // The reply is a bare number that `stoul` can read. The lookup uses "main" because that is
        // the webview label `run` gives by default.
        auto image = tables.webview("main")->get<ImageResource>(static_cast<ResourceId>(std::stoul(id)));
        ASSERT_TRUE(image) << id;
        EXPECT_EQ((*image)->image(), context->default_window_icon);
    }
    // Another webview's table stays empty, which shows that the resource belongs to the caller
    // alone.
    EXPECT_EQ(tables.webview("other")->size(), 0u);

    // The icon is emptied after the module was made, and the reply is expected to follow. The
    // module therefore has to consult the context on each call, and the context must outlive it.
    context->default_window_icon = RgbaImage{};
    EXPECT_EQ(run(module, "default_window_icon"), "null");
}

TEST(AppModule, CommandsNeedingTheShellFailPlainlyWithoutIt) {
    auto context = build_app_context(AssetTable{});
    ASSERT_TRUE(context);
    CommandModule module = app_module(*context);
    EXPECT_TRUE(run(module, "default_window_icon").starts_with("error \"state not managed for field "
                                                               "`resources_table` on command `default_window_icon`."));
    // The default payload {} is valid here, as it means a null theme, so the error comes from the
    // absent service and not from the arguments.
    EXPECT_TRUE(run(module, "set_app_theme").starts_with(
        "error \"state not managed for field `app_theme` on command `set_app_theme`."));
}

TEST(AppModule, CommandsWithoutEffectHereAndTheDataStores) {
    auto context = build_app_context(AssetTable{});
    ASSERT_TRUE(context);
    CommandModule module = app_module(*context);
    EXPECT_EQ(run(module, "app_show"), "null");
    EXPECT_EQ(run(module, "app_hide"), "null");
    EXPECT_EQ(run(module, "set_dock_visibility", R"({"visible":true})"), "null");
    // The error text is itself a JSON string, so the quotes around the offending value arrive
    // escaped.
    EXPECT_EQ(run(module, "set_dock_visibility", R"({"visible":"yes"})"),
              "error \"invalid args `visible` for command `set_dock_visibility`: invalid type: string \\\"yes\\\", "
              "expected a boolean\"");
    EXPECT_EQ(run(module, "fetch_data_store_identifiers"), "[]");
    // Sixteen values in byte range pass the argument check and reach the lookup, which finds
    // nothing. The next two cases stop earlier: one has three elements, the other has the right
    // length but ends in 300, above the 255 a byte can hold.
    EXPECT_EQ(run(module, "remove_data_store", R"({"uuid":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})"),
              "error \"" + std::string(data_store_not_found_text) + "\"");
    EXPECT_EQ(run(module, "remove_data_store", R"({"uuid":[0,1,2]})"),
              "error \"invalid args `uuid` for command `remove_data_store`: invalid length 3, expected an array of "
              "length 16\"");
    EXPECT_EQ(run(module, "remove_data_store", R"({"uuid":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,300]})"),
              "error \"invalid args `uuid` for command `remove_data_store`: invalid value: integer `300`, expected "
              "u8\"");
}

// The reply test splices this same constant into its expected text, so it would not notice a
// malformed version; this test does.
TEST(AppModule, FenraVersionIsASemanticVersion) {
    EXPECT_TRUE(parse_semver(fenra_runtime_version));
}

TEST(BundleType, ReadsTheThreeLettersOfA27CharacterMarker) {
    struct Case {
        const char* marker;
        std::optional<std::string_view> kind;
    };
    // The prefix has 24 characters and the kind three. The refused markers each break one
    // condition: an unknown kind, lower case, 28 characters, 26 characters, a different prefix of
    // equal length, and no text at all.
    const Case cases[] = {
        {"__FENRA_BUNDLE_TYPE_VAR_DEB", "deb"},
        {"__FENRA_BUNDLE_TYPE_VAR_RPM", "rpm"},
        {"__FENRA_BUNDLE_TYPE_VAR_APP", "appimage"},
        {"__FENRA_BUNDLE_TYPE_VAR_MSI", "msi"},
        {"__FENRA_BUNDLE_TYPE_VAR_NSS", "nsis"},
        {"__FENRA_BUNDLE_TYPE_VAR_UNK", std::nullopt},
        {"__FENRA_BUNDLE_TYPE_VAR_nss", std::nullopt},
        {"__FENRA_BUNDLE_TYPE_VAR_NSIS", std::nullopt},
        {"__FENRA_BUNDLE_TYPE_VAR_NS", std::nullopt},
        {"__OTHER_BUNDLE_TYPE_VAR_NSS", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundle_type_from_marker(c.marker), c.kind) << c.marker;
}

TEST(BundleType, ThisExecutableCarriesTheNsisMarker) {
    // This agrees with the "nsis" reply expected for `bundle_type` above; a build carrying another
    // marker would need both expectations changed.
    EXPECT_EQ(bundle_marker(), "__FENRA_BUNDLE_TYPE_VAR_NSS");
}

} // namespace
} // namespace orv
