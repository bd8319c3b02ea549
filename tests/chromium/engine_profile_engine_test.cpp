#include "platform/chromium/devtools_connection.h"
#include "platform/chromium/engine_discovery.h"
#include "platform/chromium/engine_environment.h"
#include "platform/chromium/engine_process.h"
#include "platform/chromium/engine_profile.h"
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <sstream>
#include <unistd.h>

namespace orv::platform::chromium {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The browser itself, started as the shell starts it (headless) on a data folder whose preferences file the
// engine wrote before, reads the shell's preferences and keeps them: it writes its preferences back as it
// ends, with the shell's values (autofill off here), the members of its own it had, and the ones it adds.
TEST(EngineProfileInTheEngine, TheEngineKeepsTheShellsPreferencesWhenItWritesItsOwn) {
    const auto executable =
        find_engine_executable(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::getenv("PATH"));
    ASSERT_TRUE(executable.has_value()) << "no Chromium on this machine";
    orv::testing::TempDir temp;
    const fs::path data = temp.path() / "data";
    const fs::path file = preferences_path(data);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"translate":{"enabled":true},"credentials_enable_service":true,)"
                           R"("intl":{"selected_languages":"de-DE,de"},"orv_marker":{"list":[1,2.5,"x"]}})";

    Environment::Options options;
    options.executable = *executable;
    options.mode = EngineMode::Headless;
    options.environment.user_data_folder = data.string();
    options.general_autofill = false;
    prepare_engine_profile(options);
    auto engine = EngineProcess::start(*executable, engine_arguments(options, geteuid() == 0));
    ASSERT_TRUE(engine.has_value()) << engine.error().message;
    {
        DevToolsConnection connection(engine->read_fd(), engine->write_fd(), DevToolsConnection::Format::Cbor);
        auto version = call_blocking(connection, "Browser.getVersion", "{}", "", 45s);
        ASSERT_TRUE(version.has_value()) << version.error().message;
        // Ending the browser as its user would lets it write its preferences.
        (void)call_blocking(connection, "Browser.close", "{}", "", 45s);
    }
    ASSERT_TRUE(engine->wait_for_exit(45000ms)) << "the engine did not end after Browser.close";

    const std::string written = read_text(file);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    ASSERT_FALSE(parser.parse(written).get(root)) << written;
    const auto boolean_at = [&](std::string_view pointer) -> std::string {
        bool value = false;
        if (root.at_pointer(pointer).get_bool().get(value))
            return "missing";
        return value ? "true" : "false";
    };
    EXPECT_EQ(boolean_at("/translate/enabled"), "false");
    EXPECT_EQ(boolean_at("/credentials_enable_service"), "false");
    EXPECT_EQ(boolean_at("/profile/password_manager_enabled"), "false");
    EXPECT_EQ(boolean_at("/autofill/profile_enabled"), "false");
    EXPECT_EQ(boolean_at("/autofill/credit_card_enabled"), "false");
    std::string_view languages;
    EXPECT_FALSE(root.at_pointer("/intl/selected_languages").get_string().get(languages));
    EXPECT_EQ(languages, "de-DE,de");
    EXPECT_TRUE(written.find(R"("orv_marker":{"list":[1,2.5,"x"]})") != std::string::npos) << written;
    // The file is the engine's now, not the shell's: it added members of its own (the shell's file had six
    // at the top level; the engine writes some twenty).
    simdjson::dom::object members;
    ASSERT_FALSE(root.get_object().get(members));
    EXPECT_GT(members.size(), 10u) << written;
}

} // namespace
} // namespace orv::platform::chromium
