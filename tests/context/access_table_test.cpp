/*
 * Checks the compiled access table, its permission catalogue, a small hand-built table and the
 * generator program that turns a permissions source into C++ text. The compiled table is held
 * against counts and default sets written out here, and its allow-list is resolved again from the
 * catalogue so that the two must agree. The constexpr arrays in the middle feed the hand-built
 * table, whose lookups are checked by address as well as by size. The generator cases run the
 * program through a shell and inspect its exit code, messages and output file.
 */
#include "context/access_table.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orv {
namespace {

using Names = std::vector<std::string_view>;

// Copies the views into a vector because std::span has no equality operator, while vectors compare
// by content and are printed in full when a check fails. The characters themselves still belong to
// the table.
Names names(std::span<const std::string_view> items) {
    return Names(items.begin(), items.end());
}

// For "plugin:window|title" the prefix is dropped first, then the text up to the bar gives
// "window". The key must be at least as long as the prefix, since remove_prefix may not go past
// the end; without a bar the whole remainder is returned.
std::string_view module_of(std::string_view key) {
    key.remove_prefix(std::string_view("plugin:").size());
    return key.substr(0, key.find('|'));
}

// Permission identifiers use hyphens where command names use underscores, so "beta_gamma" becomes
// "beta-gamma" here before the two are compared.
std::string kebab(std::string_view command) {
    std::string out(command);
    for (char& c : out) {
        if (c == '_')
            c = '-';
    }
    return out;
}

// "window" and "title" give "plugin:window|title". A caller that starts from a manifest key such
// as "core:window" has to cut off "core:" first.
std::string key_of(std::string_view module, std::string_view command) {
    return "plugin:" + std::string(module) + "|" + std::string(command);
}

// These counts add up to the 92 keys expected below: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28. A
// change to a module's default set must be carried into this map, into that total and into the
// written-out sets further down.
const std::map<std::string_view, std::size_t> granted_per_module = {
    {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
    {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
};

// These counts add up to 163 commands. Each has an allow and a deny permission, which makes the
// 326 permissions expected of the whole catalogue.
const std::map<std::string_view, std::size_t> commands_per_module = {
    {"app", 15},      {"event", 4}, {"image", 5},    {"menu", 22},   {"path", 8},
    {"resources", 1}, {"tray", 12}, {"webview", 18}, {"window", 78},
};

TEST(CompiledAccessTable, GrantsNinetyTwoKeysSortedWithoutRepeats) {
    std::span<const CommandGrants> grants = compiled_access_table().allowed_commands();
    ASSERT_EQ(grants.size(), 92u);
    // Strict less-than between neighbours rules out disorder and repeats in a single pass.
    for (std::size_t i = 1; i < grants.size(); ++i)
        EXPECT_LT(grants[i - 1].key, grants[i].key);
    for (const CommandGrants& grant : grants) {
        EXPECT_TRUE(grant.key.starts_with("plugin:")) << grant.key;
        EXPECT_NE(grant.key.find('|'), std::string_view::npos) << grant.key;
    }
}

TEST(CompiledAccessTable, GrantsEachModuleItsDefaultSetCount) {
    std::map<std::string_view, std::size_t> counts;
    for (const CommandGrants& grant : compiled_access_table().allowed_commands())
        ++counts[module_of(grant.key)];
    // Comparing whole maps also fails on a module that is missing or unexpected, not just on a
    // wrong count.
    EXPECT_EQ(counts, granted_per_module);
}

TEST(CompiledAccessTable, EveryGrantIsTheSharedLocalEntryForWindowMain) {
    std::span<const CommandGrants> grants = compiled_access_table().allowed_commands();
    ASSERT_FALSE(grants.empty());
    for (const CommandGrants& grant : grants) {
        SCOPED_TRACE(grant.key);
        // front() needs a non-empty span, so a wrong size has to end the test before the next
        // line.
        ASSERT_EQ(grant.entries.size(), 1u);
        const AccessEntry& entry = grant.entries.front();
        EXPECT_EQ(entry.origin, OriginKind::Local);
        EXPECT_TRUE(entry.url_patterns.empty());
        EXPECT_EQ(names(entry.window_patterns), Names{"main"});
        EXPECT_TRUE(entry.webview_patterns.empty());
        EXPECT_FALSE(entry.scope_id.has_value());
        // This compares addresses, not contents: every grant must point at the very entry object
        // that the first grant uses.
        EXPECT_EQ(&entry, &grants.front().entries.front());
    }
}

struct LookupCase {
    std::string_view key;
    bool granted;
};

TEST(CompiledAccessTable, LooksUpGrantedAndRefusedCommandsByFullName) {
    // The refused keys mix well-formed names outside the grant with near misses: a shortened
    // command, extra text after it, different case, an empty command, and a name lacking "plugin:"
    // or the module.
    const LookupCase cases[] = {
        {"plugin:window|title", true},
        {"plugin:window|internal_toggle_maximize", true},
        {"plugin:tray|new", true},
        {"plugin:app|version", true},
        {"plugin:path|resolve_directory", true},
        {"plugin:webview|internal_toggle_devtools", true},
        {"plugin:window|set_title", false},
        {"plugin:window|close", false},
        {"plugin:window|start_dragging", false},
        {"plugin:webview|create_webview_window", false},
        {"plugin:app|app_hide", false},
        {"plugin:app|app_show", false},
        {"plugin:app|default_window_icon", false},
        {"plugin:app|fetch_data_store_identifiers", false},
        {"plugin:app|remove_data_store", false},
        {"plugin:app|set_app_theme", false},
        {"plugin:app|set_dock_visibility", false},
        {"plugin:__FENRA_CHANNEL__|fetch", false},
        {"plugin:window", false},
        {"plugin:window|", false},
        {"plugin:window|titl", false},
        {"plugin:window|title|extra", false},
        {"plugin:Window|title", false},
        {"window|title", false},
        {"title", false},
        {"", false},
    };
    const AccessTable& table = compiled_access_table();
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.key);
        // A granted key finds exactly the one shared entry. A refused key is absent from both
        // lists, so refusal here means that no entry is found, not that a denial is.
        EXPECT_EQ(table.allowed(c.key).size(), c.granted ? 1u : 0u);
        EXPECT_TRUE(table.denied(c.key).empty());
    }
}

TEST(CompiledAccessTable, DeniesNothingAndCarriesNoScopesOrAppManifest) {
    const AccessTable& table = compiled_access_table();
    EXPECT_TRUE(table.denied_commands().empty());
    EXPECT_TRUE(table.command_scopes().empty());
    EXPECT_TRUE(table.global_scopes().empty());
    // With no scopes in the table, an id of 0 must not be taken for an index or a default; it is
    // absent like any other.
    EXPECT_EQ(table.command_scope(0), nullptr);
    EXPECT_EQ(table.command_scope(1), nullptr);
    EXPECT_EQ(table.global_scope("window"), nullptr);
    EXPECT_EQ(table.global_scope("core:window"), nullptr);
    EXPECT_FALSE(table.has_app_manifest());
    for (const PermissionManifest& manifest : table.manifests()) {
        // A deny permission has no allowed commands, so the inner loop reaches each command
        // through its allow permission alone. None of the catalogue's deny permissions may show up
        // as an actual denial.
        for (const Permission& permission : manifest.permissions) {
            // substr(5) drops "core:". For the four-character key "core" it would throw, but that
            // manifest has no permissions, so the body is not reached for it.
            for (std::string_view command : permission.allowed_commands)
                EXPECT_TRUE(table.denied(key_of(manifest.key.substr(5), command)).empty());
        }
    }
}

TEST(CompiledCatalogue, HoldsTenManifestsWithAnAllowAndDenyPerCommand) {
    const AccessTable& table = compiled_access_table();
    std::vector<std::string_view> keys;
    std::size_t total = 0;
    for (const PermissionManifest& manifest : table.manifests()) {
        keys.push_back(manifest.key);
        total += manifest.permissions.size();
        // The lookup must return this same object, which also fails if an earlier manifest carried
        // an equal key.
        EXPECT_EQ(table.manifest(manifest.key), &manifest);
        EXPECT_EQ(manifest.default_set.identifier, "default");
        EXPECT_EQ(manifest.default_set.description, "");
        // "core" only refers to the default sets of other manifests. It has no module name after a
        // colon and no row in the map, so it is checked separately below.
        if (manifest.key != "core") {
            // For "core:app" this is 2 * 15 = 30. A module that the map lacks makes at() throw,
            // which fails the test as well.
            EXPECT_EQ(manifest.permissions.size(), 2 * commands_per_module.at(manifest.key.substr(5)));
        }
    }
    // The vector comparison fixes the order as well as the ten names.
    EXPECT_EQ(keys, (std::vector<std::string_view>{"core", "core:app", "core:event", "core:image",
                                                   "core:menu", "core:path", "core:resources", "core:tray",
                                                   "core:webview", "core:window"}));
    EXPECT_EQ(total, 326u);
    ASSERT_NE(table.manifest("core"), nullptr);
    EXPECT_TRUE(table.manifest("core")->permissions.empty());
    // A manifest is found by its full key, so neither the bare module name nor the bare prefix may
    // match.
    EXPECT_EQ(table.manifest("window"), nullptr);
    EXPECT_EQ(table.manifest("core:"), nullptr);
}

TEST(CompiledCatalogue, NamesEachPermissionAfterTheOneCommandItAllowsOrDenies) {
    for (const PermissionManifest& manifest : compiled_access_table().manifests()) {
        std::set<std::string_view> allowed, denied;
        for (const Permission& permission : manifest.permissions) {
            SCOPED_TRACE(std::string(manifest.key) + " " + std::string(permission.identifier));
            bool allows = permission.identifier.starts_with("allow-");
            // The identifier's prefix decides which list must hold the one command; the other list
            // must stay empty.
            std::span<const std::string_view> commands =
                allows ? permission.allowed_commands : permission.denied_commands;
            std::span<const std::string_view> others =
                allows ? permission.denied_commands : permission.allowed_commands;
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_TRUE(others.empty());
            // For the command "beta_gamma" the expected identifiers are "allow-beta-gamma" and
            // "deny-beta-gamma".
            EXPECT_EQ(permission.identifier, (allows ? "allow-" : "deny-") + kebab(commands.front()));
            // insert reports false in second when the command is already there, so two allow or
            // two deny permissions for one command fail here.
            EXPECT_TRUE((allows ? allowed : denied).insert(commands.front()).second);
            EXPECT_EQ(manifest.permission(permission.identifier), &permission);
        }
        // Equal sets mean that no command has just one of its two permissions.
        EXPECT_EQ(allowed, denied) << manifest.key;
        // A bare prefix is not an identifier, and "default" names the manifest's set, which
        // permission() must not return.
        EXPECT_EQ(manifest.permission("allow-"), nullptr);
        EXPECT_EQ(manifest.permission("default"), nullptr);
    }
}

// The expected default sets, each written as identifiers separated by spaces.
struct DefaultSetCase {
    std::string_view manifest;
    std::string_view permissions;
};

// Splits at single spaces: "a b" gives "a" and "b". Two spaces in a row would give an empty name
// between them, while an empty text gives an empty list.
Names split(std::string_view text) {
    Names out;
    while (!text.empty()) {
        std::size_t end = text.find(' ');
        out.push_back(text.substr(0, end));
        // After the last word there is no space and end is npos. Adding 1 to that would wrap to 0,
        // nothing would be removed and the loop would not end, so the whole remainder is dropped
        // instead.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

TEST(CompiledCatalogue, StoresDefaultSetsInTheirOrder) {
    // Adjacent literals are joined without a separator. Each piece that is continued on the next
    // line therefore ends in a space, or two identifiers would fuse into one.
    const DefaultSetCase cases[] = {
        {"core", "core:path:default core:event:default core:window:default core:webview:default "
                 "core:app:default core:image:default core:resources:default core:menu:default "
                 "core:tray:default"},
        {"core:app", "allow-version allow-name allow-fenra-version allow-identifier allow-bundle-type "
                     "allow-register-listener allow-remove-listener allow-supports-multiple-windows"},
        {"core:event", "allow-listen allow-unlisten allow-emit allow-emit-to"},
        {"core:image", "allow-new allow-from-bytes allow-from-path allow-rgba allow-size"},
        {"core:menu", "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at "
                      "allow-items allow-get allow-popup allow-create-default allow-set-as-app-menu "
                      "allow-set-as-window-menu allow-text allow-set-text allow-is-enabled allow-set-enabled "
                      "allow-set-accelerator allow-set-as-windows-menu-for-nsapp "
                      "allow-set-as-help-menu-for-nsapp allow-is-checked allow-set-checked allow-set-icon"},
        {"core:path", "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname "
                      "allow-extname allow-basename allow-is-absolute"},
        {"core:resources", "allow-close"},
        {"core:tray", "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu "
                      "allow-set-tooltip allow-set-title allow-set-visible allow-set-temp-dir-path "
                      "allow-set-icon-as-template allow-set-icon-with-as-template "
                      "allow-set-show-menu-on-left-click"},
        {"core:webview", "allow-get-all-webviews allow-webview-position allow-webview-size "
                         "allow-internal-toggle-devtools"},
        {"core:window", "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position "
                        "allow-inner-size allow-outer-size allow-is-fullscreen allow-is-minimized "
                        "allow-is-maximized allow-is-focused allow-is-decorated allow-is-resizable "
                        "allow-is-maximizable allow-is-minimizable allow-is-closable allow-is-visible "
                        "allow-is-enabled allow-title allow-current-monitor allow-primary-monitor "
                        "allow-monitor-from-point allow-available-monitors allow-cursor-position allow-theme "
                        "allow-is-always-on-top allow-activity-name allow-scene-identifier "
                        "allow-internal-toggle-maximize"},
    };
    for (const DefaultSetCase& c : cases) {
        const PermissionManifest* manifest = compiled_access_table().manifest(c.manifest);
        ASSERT_NE(manifest, nullptr) << c.manifest;
        // Both sides are vectors, so a set with the right members in another order fails too.
        EXPECT_EQ(names(manifest->default_set.permissions), split(c.permissions)) << c.manifest;
    }
}

// Resolves the "core" default set through the catalogue alone, as the generator is meant to, and compares the
// outcome with the compiled allow-list in both directions.
TEST(CompiledCatalogue, ResolvesToExactlyTheCompiledAllowList) {
    const AccessTable& table = compiled_access_table();
    const PermissionManifest* core = table.manifest("core");
    // The pointer is used in the loop header below, so a missing manifest must end the test here.
    ASSERT_NE(core, nullptr);
    std::set<std::string> allowed, denied;
    for (std::string_view reference : core->default_set.permissions) {
        SCOPED_TRACE(reference);
        ASSERT_TRUE(reference.ends_with(":default"));
        // Cutting at the last colon turns "core:path:default" into "core:path". Cutting at the
        // first would leave "core" for every reference.
        std::string_view manifest_key = reference.substr(0, reference.rfind(':'));
        const PermissionManifest* manifest = table.manifest(manifest_key);
        ASSERT_NE(manifest, nullptr);
        for (std::string_view identifier : manifest->default_set.permissions) {
            const Permission* permission = manifest->permission(identifier);
            ASSERT_NE(permission, nullptr) << identifier;
            for (std::string_view command : permission->allowed_commands)
                allowed.insert(key_of(manifest_key.substr(5), command));
            // Collected so that a deny permission in a default set becomes visible; the comparison
            // of allow-lists alone would not show it.
            for (std::string_view command : permission->denied_commands)
                denied.insert(key_of(manifest_key.substr(5), command));
        }
    }
    // The keys are copied into owned strings so that both sets have the same type and can be
    // compared as a whole.
    std::set<std::string> compiled;
    for (const CommandGrants& grant : table.allowed_commands())
        compiled.insert(std::string(grant.key));
    EXPECT_EQ(compiled, allowed);
    EXPECT_TRUE(denied.empty());
}

// A small table built by hand, with what the compiled one lacks: remote entries, denials, scopes and an
// application manifest.
constexpr std::string_view main_label[] = {"main"};
// The arrays from here to the table have static storage, which is what allows constexpr objects to
// hold spans and views that point at them.
constexpr std::string_view any_label[] = {"*"};
constexpr std::string_view music_urls[] = {"https://music.example.com/*", "https://*.example.org/*"};
constexpr std::string_view home_json[] = {"{\"path\":\"$HOME/*\"}"};
constexpr std::string_view secret_json[] = {"{\"path\":\"$HOME/.ssh/*\"}"};

constexpr AccessEntry local_main[] = {{OriginKind::Local, {}, main_label, {}, std::nullopt}};
// One command with two entries: the local one is limited by window label, the remote one by URL
// and webview label. Scope id 7 refers to the second element of hand_scopes.
constexpr AccessEntry title_entries[] = {
    {OriginKind::Local, {}, main_label, {}, std::nullopt},
    {OriginKind::Remote, music_urls, {}, any_label, 7},
};
constexpr AccessEntry remote_any[] = {{OriginKind::Remote, music_urls, any_label, {}, std::nullopt}};

// The keys are kept in ascending order, as in the compiled table. "title" is a prefix of
// "title_bar", so a lookup that stops comparing too early would confuse the two.
constexpr CommandGrants hand_allowed[] = {
    {"plugin:app|name", local_main},
    {"plugin:path|join", local_main},
    {"plugin:window|title", title_entries},
    {"plugin:window|title_bar", local_main},
};
constexpr CommandGrants hand_denied[] = {{"plugin:window|close", remote_any}};
// The ids leave gaps, so absent ids can be tried below, between and above them.
constexpr ScopeEntry hand_scopes[] = {{3, {home_json, {}}}, {7, {home_json, secret_json}}};
// "fs" has only a denied list and "window" only an allowed one, so each half of a scope is also
// seen empty.
constexpr GlobalScopeEntry hand_globals[] = {{"fs", {{}, secret_json}}, {"window", {home_json, {}}}};

constexpr std::string_view hand_commands[] = {"name"};
// Both permissions view the same one-element command array; only the list it is placed in differs.
constexpr Permission hand_permissions[] = {
    {"allow-name", {&hand_commands[0], 1}, {}},
    {"deny-name", {}, {&hand_commands[0], 1}},
};
constexpr std::string_view hand_default[] = {"allow-name"};
constexpr PermissionManifest hand_manifests[] = {
    {"core:app", {"default", "", hand_default}, hand_permissions}};

// The true argument is what has_app_manifest() is expected to report further down.
constexpr AccessTable hand_table{hand_allowed, hand_denied, hand_scopes, hand_globals, true, hand_manifests};

struct HandLookupCase {
    std::string_view key;
    std::span<const AccessEntry> allowed;
    std::span<const AccessEntry> denied;
};

TEST(AccessTableLookup, FindsExactKeysOnlyInBothLists) {
    // The misses fall before the first key (the empty string), between keys ("plugin:event|emit",
    // "plugin:window|title_") and after the last ("plugin:zz|last"), so both ends of a search are
    // covered.
    const HandLookupCase cases[] = {
        {"plugin:app|name", local_main, {}},
        {"plugin:path|join", local_main, {}},
        {"plugin:window|title", title_entries, {}},
        {"plugin:window|title_bar", local_main, {}},
        {"plugin:window|close", {}, remote_any},
        {"", {}, {}},
        {"plugin:app|nam", {}, {}},
        {"plugin:app|name ", {}, {}},
        {"plugin:event|emit", {}, {}},
        {"plugin:window|titl", {}, {}},
        {"plugin:window|title_", {}, {}},
        {"plugin:zz|last", {}, {}},
    };
    for (const HandLookupCase& c : cases) {
        SCOPED_TRACE(c.key);
        // Equal data pointers show that the result views the table's own array and not a copy. For
        // a miss the expected span is default-built, so the result must have a null pointer as
        // well as size 0.
        EXPECT_EQ(hand_table.allowed(c.key).data(), c.allowed.data());
        EXPECT_EQ(hand_table.allowed(c.key).size(), c.allowed.size());
        EXPECT_EQ(hand_table.denied(c.key).data(), c.denied.data());
        EXPECT_EQ(hand_table.denied(c.key).size(), c.denied.size());
    }
}

TEST(AccessTableLookup, KeepsRemoteEntriesInTableOrderWithTheirPatternsAndScope) {
    std::span<const AccessEntry> entries = hand_table.allowed("plugin:window|title");
    // The checks below index both elements, so a shorter result has to end the test here.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].origin, OriginKind::Local);
    EXPECT_EQ(entries[1].origin, OriginKind::Remote);
    EXPECT_EQ(names(entries[1].url_patterns),
              (Names{"https://music.example.com/*", "https://*.example.org/*"}));
    EXPECT_EQ(names(entries[1].webview_patterns), Names{"*"});
    // An empty optional equals no number, so the dereference on the next line is reached only when
    // an id is present.
    ASSERT_EQ(entries[1].scope_id, 7u);
    const Scope* scope = hand_table.command_scope(*entries[1].scope_id);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(names(scope->allowed_json), Names{"{\"path\":\"$HOME/*\"}"});
    EXPECT_EQ(names(scope->denied_json), Names{"{\"path\":\"$HOME/.ssh/*\"}"});
}

TEST(AccessTableLookup, FindsScopesByIdAndByModuleOnly) {
    EXPECT_EQ(hand_table.command_scope(3), &hand_scopes[0].scope);
    EXPECT_EQ(hand_table.command_scope(7), &hand_scopes[1].scope);
    // These try an id below the first, one in the gap between 3 and 7, one just above the last and
    // the largest possible value.
    for (std::uint64_t absent : {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{8}, UINT64_MAX})
        EXPECT_EQ(hand_table.command_scope(absent), nullptr) << absent;
    EXPECT_EQ(hand_table.global_scope("fs"), &hand_globals[0].scope);
    EXPECT_EQ(hand_table.global_scope("window"), &hand_globals[1].scope);
    // Global scopes are keyed by the bare module name. A shortened "f", a lengthened "windows" and
    // the manifest key "core:window" must all miss.
    for (std::string_view absent : {"", "f", "path", "windows", "core:window"})
        EXPECT_EQ(hand_table.global_scope(absent), nullptr) << absent;
}

TEST(AccessTableLookup, FindsManifestsAndTheirPermissions) {
    EXPECT_TRUE(hand_table.has_app_manifest());
    const PermissionManifest* manifest = hand_table.manifest("core:app");
    ASSERT_EQ(manifest, &hand_manifests[0]);
    EXPECT_EQ(manifest->permission("allow-name"), &hand_permissions[0]);
    EXPECT_EQ(manifest->permission("deny-name"), &hand_permissions[1]);
    EXPECT_EQ(manifest->permission("allow-version"), nullptr);
    // The only manifest is "core:app", so both a shorter and a longer form of its key must find
    // nothing.
    EXPECT_EQ(hand_table.manifest("core"), nullptr);
    EXPECT_EQ(hand_table.manifest("core:apps"), nullptr);
}

TEST(AccessTableLookup, EmptyTableFindsNothing) {
    // Every span is empty, so a lookup has no first element to compare with and must still give
    // its not-found result: an empty span or a null pointer.
    constexpr AccessTable empty{{}, {}, {}, {}, false, {}};
    EXPECT_TRUE(empty.allowed("plugin:window|title").empty());
    EXPECT_TRUE(empty.denied("plugin:window|title").empty());
    EXPECT_EQ(empty.command_scope(0), nullptr);
    EXPECT_EQ(empty.global_scope("window"), nullptr);
    EXPECT_EQ(empty.manifest("core"), nullptr);
    EXPECT_FALSE(empty.has_app_manifest());
}

// Runs the generator on sources written by each case, in a directory of its own.
class AccessTableGenerator : public ::testing::Test {
  protected:
    // exit_code stays -1 if the pipe cannot be opened or the program does not exit normally. That
    // differs from both values the tests expect, 0 for success and 1 for refusal.
    struct Outcome {
        int exit_code = -1;
        std::string messages;
        bool wrote_output = false;
        std::string output;
    };

    void SetUp() override {
        // The process id and the test name keep cases that run at the same time out of each
        // other's files. Anything left by an earlier process with the same id is cleared before
        // use.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("gen_access_table_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes the source, runs the program on it and gathers all that a test looks at. It can be
    // called repeatedly within one test, because the input is overwritten and the old output
    // removed each time.
    Outcome generate(std::string_view source) {
        std::filesystem::path input = dir_ / "permissions.txt";
        std::filesystem::path output = dir_ / "out.cpp";
        // Output left by an earlier call would make wrote_output true for a run that wrote
        // nothing.
        std::filesystem::remove(output);
        // The stream is a temporary that closes at the end of this statement, so the text has
        // reached the file before the program opens it.
        std::ofstream(input) << source;
        // popen offers one direction only, so the error stream is merged into standard output to
        // be read with it. The quotes keep a path with spaces in one argument.
        std::string command =
            std::string(ORV_GEN_ACCESS_TABLE) + " '" + input.string() + "' '" + output.string() + "' 2>&1";
        Outcome outcome;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return outcome;
        char buffer[256];
        // Reading goes on until fread returns 0. Closing the pipe sooner could cut the program off
        // while it is still writing.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            outcome.messages.append(buffer, n);
        int status = ::pclose(pipe);
        // pclose returns a wait status, not the exit code, so it has to be unpacked; a program
        // ended by a signal has no exit code and counts as -1.
        outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.wrote_output = std::filesystem::exists(output);
        if (outcome.wrote_output) {
            std::ifstream in(output);
            outcome.output.assign(std::istreambuf_iterator<char>(in), {});
        }
        return outcome;
    }

    std::filesystem::path dir_;
};

TEST_F(AccessTableGenerator, ResolvesOnlyTheModulesNamedByTheCoreSetIntoSortedKeys) {
    // The default set lists zeta before beta_gamma and leaves alpha out, and module other is
    // missing from the "core:" line. Sorting and both kinds of omission are thus visible in one
    // run.
    Outcome outcome = generate("core: m\n"
                               "module: m\ncommands: zeta alpha beta_gamma\ndefault: zeta beta_gamma\n"
                               "module: other\ncommands: alpha\ndefault: *\n");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.messages;
    const std::string& text = outcome.output;
    std::size_t beta = text.find("{\"plugin:m|beta_gamma\", local_main}");
    std::size_t zeta = text.find("{\"plugin:m|zeta\", local_main}");
    ASSERT_NE(beta, std::string::npos) << text;
    ASSERT_NE(zeta, std::string::npos) << text;
    EXPECT_LT(beta, zeta);
    // alpha is a command of m outside its default set: it gets no key in the grants, yet its deny
    // permission must still appear in the catalogue, as checked below.
    EXPECT_EQ(text.find("\"plugin:m|alpha\""), std::string::npos);
    EXPECT_EQ(text.find("\"plugin:other|"), std::string::npos);
    EXPECT_NE(text.find("\"allow-beta-gamma\""), std::string::npos);
    EXPECT_NE(text.find("\"deny-alpha\""), std::string::npos);
    EXPECT_NE(text.find("\"core:m:default\""), std::string::npos);
}

struct BadSourceCase {
    std::string_view name;
    std::string_view source;
    // A part of the expected message; the program may print more around it, such as the directory
    // in front of the file name.
    std::string_view message;
};

TEST_F(AccessTableGenerator, RefusesFaultySourcesWithAMessageAndWritesNothing) {
    const BadSourceCase cases[] = {
        {"unknown default command", "core: m\nmodule: m\ncommands: a b\ndefault: a zap\n",
         "permissions.txt:4: unknown command \"zap\" in the default set of module m"},
        {"duplicate command", "core: m\nmodule: m\ncommands: a b\n  a\ndefault: a\n",
         "permissions.txt:4: duplicate command \"a\" in module m (first on line 3)"},
        {"duplicate default entry", "core: m\nmodule: m\ncommands: a b\ndefault: a b a\n",
         "permissions.txt:4: duplicate command \"a\" in the default set of module m"},
        {"duplicate module", "core: m\nmodule: m\ncommands: a\ndefault: *\nmodule: m\n",
         "permissions.txt:5: duplicate module \"m\" (first on line 2)"},
        {"unknown core module", "core: m n\nmodule: m\ncommands: a\ndefault: *\n",
         "permissions.txt:1: unknown module \"n\" in the core default set"},
        {"duplicate core module", "core: m m\nmodule: m\ncommands: a\ndefault: *\n",
         "permissions.txt:1: duplicate module \"m\" in the core default set"},
        {"missing core", "module: m\ncommands: a\ndefault: *\n", "no \"core:\" directive"},
        {"second core", "core: m\ncore: m\nmodule: m\ncommands: a\ndefault: *\n",
         "permissions.txt:2: a second \"core:\" directive"},
        {"unknown directive", "core: m\nmodule: m\ncommand: a\n",
         "permissions.txt:3: unknown directive \"command:\""},
        {"star among names", "core: m\nmodule: m\ncommands: a b\ndefault: a *\n",
         "permissions.txt:4: \"*\" must stand alone in the default set of module m"},
        {"commands outside a module", "core: m\ncommands: a\n",
         "permissions.txt:2: \"commands:\" outside a module"},
        {"stray word", "# comment\nm\n", "permissions.txt:2: \"m\" is not part of any directive"},
        {"invalid command name", "core: m\nmodule: m\ncommands: setTitle\ndefault: *\n",
         "permissions.txt:3: invalid command name \"setTitle\" in module m"},
        {"no commands", "core: m\nmodule: m\ncommands:\ndefault:\n",
         "permissions.txt:2: module m lists no commands"},
        {"no default set", "core: m\nmodule: m\ncommands: a\n",
         "permissions.txt:2: module m has no \"default:\" set"},
        {"second default set", "core: m\nmodule: m\ncommands: a\ndefault: a\ndefault: a\n",
         "permissions.txt:5: module m has a second \"default:\""},
        {"module without a name", "core: m\nmodule:\n",
         "\"module:\" at the end of the file needs a module name"},
    };
    for (const BadSourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = generate(c.source);
        // Exactly 1 is required, so a shell that cannot find the program (127) or a crash (-1) is
        // not taken for a refusal.
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_NE(outcome.messages.find(c.message), std::string::npos) << outcome.messages;
        // The output path was cleared before the run, so a file found there would have come from
        // this refused source.
        EXPECT_FALSE(outcome.wrote_output);
    }
}

} // namespace
} // namespace orv
