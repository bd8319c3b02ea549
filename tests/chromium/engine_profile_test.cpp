/*
 * Checks three layers that put the shell's preferences into a browser profile: merging them into
 * JSON text, writing the merged text to the file in the data folder, and the call that takes its
 * values from the environment options. The first two layers run tables of cases, and all three
 * compare text character by character with the same expected strings, so a change of member order
 * or spacing in the writer shows up in every test. Files live in a TempDir, and the last test also
 * moves the process's current folder for a while.
 */
#include "platform/chromium/engine_environment.h"
#include "platform/chromium/engine_profile.h"
#include "temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace orv::platform::chromium {
namespace {

namespace fs = std::filesystem;

// What a profile holds after the shell wrote its preferences into nothing.
std::string fresh(bool autofill) {
    // A std::string and not a char pointer, because the joined literals below can only be added to
    // a string object.
    const std::string on = autofill ? "true" : "false";
    // Member order and the lack of blanks count, since the tests compare whole texts. Neighbouring
    // literals join before any + is applied, and the one flag fills both autofill members:
    // fresh(false) ends in "autofill":{"profile_enabled":false,"credit_card_enabled":false}}.
    return R"({"translate":{"enabled":false},"credentials_enable_service":false,)"
           R"("profile":{"password_manager_enabled":false},)"
           R"("autofill":{"profile_enabled":)" +
           on + R"(,"credit_card_enabled":)" + on + "}}";
}

// A file as the engine writes it, with members of every kind around and inside the shell's ones.
const std::string engine_written =
    R"({"autofill":{"last_version_deduped":156,"profile_enabled":true},)"
    R"("browser":{"window_placement":{"bottom":10,"maximized":false}},)"
    R"("intl":{"selected_languages":"en-US,en"},)"
    R"("profile":{"exit_type":"Normal","password_manager_enabled":true,"content_settings":{"exceptions":{}}},)"
    R"("translate":{"enabled":true,"blocked_languages":["fr"]},)"
    R"("numbers":[1.5,2.0,-3,0,18446744073709551615,-9223372036854775808,1e300,0.1,5e-324],)"
    R"("text":"a\"b\\c<\u2028\u0001é\/","nothing":null,"empty":{},"list":[],"same":1,"same":2})";
// The same after the merge with autofill off: every other member in its place with its value (escapes
// written the one way the writer writes them; doubles stay doubles), the shell's values set, the missing
// ones added at the end of their object.
const std::string engine_written_merged =
    R"({"autofill":{"last_version_deduped":156,"profile_enabled":false,"credit_card_enabled":false},)"
    R"("browser":{"window_placement":{"bottom":10,"maximized":false}},)"
    R"("intl":{"selected_languages":"en-US,en"},)"
    R"("profile":{"exit_type":"Normal","password_manager_enabled":false,"content_settings":{"exceptions":{}}},)"
    R"("translate":{"enabled":false,"blocked_languages":["fr"]},)"
    R"("numbers":[1.5,2.0,-3,0,18446744073709551615,-9223372036854775808,1e+300,0.1,5e-324],)"
    "\"text\":\"a\\\"b\\\\c<\xE2\x80\xA8\\u0001\xC3\xA9/\",\"nothing\":null,\"empty\":{},\"list\":[],"
    R"("same":1,"same":2,"credentials_enable_service":false})";

// Works on text alone. Empty or blank text counts as a profile without preferences and yields a
// full set, while text that is not exactly one valid JSON object yields nothing, so that the
// caller can tell a new profile from a damaged one.
TEST(EnginePreferencesMerge, SetsTheShellsPreferencesAndKeepsEveryOtherMember) {
    struct Case {
        const char* name;
        std::string existing;
        // Also used inverted below, to check that the merged text does not pass for the opposite
        // setting.
        bool autofill;
        std::optional<std::string> expected; // nothing: not a JSON object, no merge
    };
    // Expected texts also fix the order: a member that is replaced keeps its place, and a missing
    // one goes to the end. In the pretty-printed case, fresh(true).substr(1) drops the opening
    // brace, so the shell's four top-level members follow "a" directly.
    const Case cases[] = {
        {"no text yet", "", true, fresh(true)},
        {"blanks only", " \n\t ", false, fresh(false)},
        {"an empty object", "{}", true, fresh(true)},
        {"the engine's own file", engine_written, false, engine_written_merged},
        {"values of the shell's already there are overwritten",
         R"({"translate":{"enabled":true},"credentials_enable_service":true,)"
         R"("profile":{"password_manager_enabled":true},"autofill":{"profile_enabled":false,"credit_card_enabled":false}})",
         true, fresh(true)},
        {"autofill turned off where it was on", fresh(true), false, fresh(false)},
        {"a member on the way that is not an object is replaced by one",
         R"({"translate":true,"profile":"x","autofill":[1]})", true,
         R"({"translate":{"enabled":false},"profile":{"password_manager_enabled":false},)"
         R"("autofill":{"profile_enabled":true,"credit_card_enabled":true},"credentials_enable_service":false})"},
        {"pretty-printed text is written compactly", "{\n  \"a\" : [ 1 , { \"b\" : true } ]\n}", true,
         R"({"a":[1,{"b":true}],)" + fresh(true).substr(1)},
        {"a torn file", R"({"profile":{"exit_type":"Nor)", true, std::nullopt},
        {"an array", "[1,2]", true, std::nullopt},
        {"a string", R"("text")", true, std::nullopt},
        {"text after the object", R"({"a":1} x)", true, std::nullopt},
        {"invalid UTF-8", "{\"a\":\"\xFF\"}", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfilePreferences preferences{.general_autofill = c.autofill};
        const auto merged = merged_preferences(c.existing, preferences);
        // A mismatch ends the whole test here, so the cases after the failing one do not run.
        ASSERT_EQ(merged, c.expected);
        if (merged) {
            EXPECT_TRUE(preferences_hold(*merged, preferences));
            // Both autofill members are present in the merged text whichever way the setting went,
            // so preferences_hold must compare their values; finding the members is not enough.
            EXPECT_FALSE(preferences_hold(*merged, ProfilePreferences{.general_autofill = !c.autofill}));
            // Merging again changes nothing.
            EXPECT_EQ(merged_preferences(*merged, preferences), merged);
        }
    }
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// callers that care must check separately that the file exists.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, because opening a stream does not. The unnamed stream is
// destroyed at the end of its statement, so the text is flushed and closed before the code under
// test reads it.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Each case prepares a data folder, writes the preferences once, then checks the reported outcome,
// the file itself, the copy kept aside and the folder's remaining contents. Only Replaced goes
// with a kept copy; Failed must leave what was there alone.
TEST(EnginePreferencesFile, WrittenIntoTheProfileOfTheDataFolder) {
    struct Case {
        const char* name;
        // Receives a path that does not exist yet; a setup that does nothing therefore tests a
        // missing data folder.
        std::function<void(const fs::path& data)> setup;
        bool autofill;
        ProfileWrite outcome;
        std::optional<std::string> file; // the file's text afterwards; nothing: not a regular file
        std::optional<std::string> kept; // Preferences.bad afterwards, when there is one
    };
    // Holds the same values as fresh(true) but with blanks and line breaks, so a needless rewrite
    // would change the text and be noticed even if the outcome said Unchanged.
    const std::string pretty = "{ \"translate\": {\"enabled\": false}, \"credentials_enable_service\": false,\n"
                               "  \"profile\": {\"password_manager_enabled\": false},\n"
                               "  \"autofill\": {\"profile_enabled\": true, \"credit_card_enabled\": true} }\n";
    // Ends inside a string, as a write cut short would leave it, so it cannot be parsed.
    const std::string torn = R"({"profile":{"exit_type":"Normal","name":"Per)";
    const Case cases[] = {
        {"no data folder yet", [](const fs::path&) {}, true, ProfileWrite::Written, fresh(true), std::nullopt},
        {"an empty Default folder", [](const fs::path& data) { fs::create_directories(data / "Default"); }, false,
         ProfileWrite::Written, fresh(false), std::nullopt},
        {"the engine's file, merged",
         [&](const fs::path& data) { write_text(preferences_path(data), engine_written); }, false,
         ProfileWrite::Written, engine_written_merged, std::nullopt},
        {"a file that already holds the values is not rewritten",
         [&](const fs::path& data) { write_text(preferences_path(data), pretty); }, true, ProfileWrite::Unchanged,
         pretty, std::nullopt},
        {"the same file with autofill turned off",
         [&](const fs::path& data) { write_text(preferences_path(data), pretty); }, false, ProfileWrite::Written,
         fresh(false), std::nullopt},
        {"an empty file", [](const fs::path& data) { write_text(preferences_path(data), ""); }, true,
         ProfileWrite::Written, fresh(true), std::nullopt},
        {"a torn file is kept as Preferences.bad and replaced",
         [&](const fs::path& data) { write_text(preferences_path(data), torn); }, true, ProfileWrite::Replaced,
         fresh(true), torn},
        {"a file that is not an object, likewise",
         [](const fs::path& data) { write_text(preferences_path(data), "[]"); }, false, ProfileWrite::Replaced,
         fresh(false), "[]"},
        {"a Preferences that cannot be read (a folder) is left alone",
         [](const fs::path& data) { fs::create_directories(preferences_path(data)); }, true, ProfileWrite::Failed,
         std::nullopt, std::nullopt},
        {"a Default that is a file is left alone",
         [](const fs::path& data) { write_text(data / "Default", "x"); }, true, ProfileWrite::Failed, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, removed at the end of the iteration, so no case sees the
        // files of another.
        orv::testing::TempDir temp;
        const fs::path data = temp.path() / "data";
        c.setup(data);
        EXPECT_EQ(write_profile_preferences(data, ProfilePreferences{.general_autofill = c.autofill}), c.outcome);
        const fs::path file = preferences_path(data);
        if (c.file) {
            EXPECT_TRUE(fs::is_regular_file(file));
            EXPECT_EQ(read_text(file), *c.file);
        } else {
            // True in both failing cases: in one the path is a folder, in the other nothing can
            // exist below a Default that is a file.
            EXPECT_FALSE(fs::is_regular_file(file));
        }
        fs::path bad = file;
        // Appends to the file name itself; the / operator would name a child of the file instead.
        bad += ".bad";
        // Checked both ways: a case without a kept text also demands that no such copy was made.
        EXPECT_EQ(fs::exists(bad), c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(read_text(bad), *c.kept);
        }
        // Nothing else is left in the profile folder (no temporary file of the write).
        if (fs::is_directory(file.parent_path())) {
            // Reached only for a real folder, since the iterator would throw in the case where
            // Default is a file.
            for (const auto& entry : fs::directory_iterator(file.parent_path()))
                EXPECT_TRUE(entry.path() == file || entry.path() == bad) << entry.path();
        }
    }
}

TEST(EnginePreferencesFile, WrittenBeforeTheBrowserStartsOnlyWithADataFolder) {
    orv::testing::TempDir temp;
    const fs::path before = fs::current_path();
    // The current folder becomes an empty one, so that a path built from no data folder, which
    // would be relative, leaves its traces where the check below finds them.
    fs::current_path(temp.path());
    Environment::Options options;
    prepare_engine_profile(options);
    options.environment.user_data_folder = "";
    prepare_engine_profile(options);
    EXPECT_TRUE(fs::is_empty(temp.path())) << "written without a data folder";
    // The current folder belongs to the whole process, so it is restored before later tests run
    // and before the temporary folder is removed. The check above is an EXPECT so that its failure
    // still gets here.
    fs::current_path(before);

    // The general autofill setting of the first web view reaches the preferences.
    EngineSettings settings;
    settings.general_autofill = false;
    EngineEnvironmentOptions environment;
    environment.user_data_folder = (temp.path() / "data").string();
    // Replaces the options as a whole, so nothing set for the first half of the test carries over.
    options = environment_options("/usr/bin/chromium", EngineMode::Headless, environment, settings);
    EXPECT_FALSE(options.general_autofill);
    prepare_engine_profile(options);
    // The text differs from fresh(true) only in the two autofill members, so a match shows that
    // the setting passed through both calls.
    EXPECT_EQ(read_text(preferences_path(temp.path() / "data")), fresh(false));
}

} // namespace
} // namespace orv::platform::chromium
