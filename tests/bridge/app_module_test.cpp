#include "bridge/commands/app_module.h"
#include "support/semver.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace orv {
namespace {

// Runs one command of the module; the reply text, "(not handled)" or "(no reply)".
std::string run(const CommandModule& module, std::string command) {
    Call call;
    call.message.command = std::move(command);
    std::optional<InvokeReply> received;
    call.reply = Responder([&](InvokeReply reply) { received = std::move(reply); });
    if (!module.handler(call))
        return received ? "(replied although not handled)" : "(not handled)";
    if (!received)
        return "(no reply)";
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
    for (const char* command : {"register_listener", "remove_listener", "default_window_icon", "app_show", "",
                                "Name", "plugin:app|name"})
        EXPECT_EQ(run(module, command), "(not handled)") << command;
}

TEST(AppModule, FenraVersionIsASemanticVersion) {
    EXPECT_TRUE(parse_semver(fenra_runtime_version));
}

TEST(BundleType, ReadsTheThreeLettersOfA27CharacterMarker) {
    struct Case {
        const char* marker;
        std::optional<std::string_view> kind;
    };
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
    EXPECT_EQ(bundle_marker(), "__FENRA_BUNDLE_TYPE_VAR_NSS");
}

} // namespace
} // namespace orv
