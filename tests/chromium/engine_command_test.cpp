// How the engine is started so that the desktop knows its output as the application's: the feature switch
// that keeps its own media player off the session bus, merged with the configured one, and the sound
// properties set for the engine alone through env(1). The desktop test audio_stream_test.sh shows both in
// the real engine.
#include "platform/chromium/engine_environment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orv::platform::chromium {
namespace {

constexpr std::string_view disable_prefix = "--disable-features=";

// The value of the last --disable-features, the one the engine reads; "<none>" without one.
std::string last_disabled(const std::vector<std::string>& args) {
    auto last = std::ranges::find_if(args.rbegin(), args.rend(),
                                     [](const std::string& arg) { return arg.starts_with(disable_prefix); });
    return last == args.rend() ? "<none>" : last->substr(disable_prefix.size());
}

TEST(EngineFeatures, TheEnginesMediaPlayerIsOffAlongWithEveryConfiguredFeature) {
    struct Case {
        const char* configured;
        const char* read_by_the_engine;
    } cases[] = {
        {"", "HardwareMediaKeyHandling"},
        {"--autoplay-policy=no-user-gesture-required", "HardwareMediaKeyHandling"},
        // The shell's default browser arguments.
        {"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required",
         "msWebOOUI,msPdfOOUI,msSmartScreenProtection,HardwareMediaKeyHandling"},
        // Each switch would replace the one before in the engine: all of them are kept.
        {"--disable-features=A --lang=de --disable-features=B,C", "A,B,C,HardwareMediaKeyHandling"},
        {"--disable-features= --disable-features=\"Quoted Name\"", "Quoted Name,HardwareMediaKeyHandling"},
        {"--disable-features=HardwareMediaKeyHandling", "HardwareMediaKeyHandling,HardwareMediaKeyHandling"},
        // Not the switch: a longer one, and a value without the equals sign (the engine ignores that form).
        {"--disable-features-x=A --disable-features A", "HardwareMediaKeyHandling"},
    };
    for (const EngineMode mode : {EngineMode::Headless, EngineMode::Headed}) {
        for (const Case& c : cases) {
            Environment::Options options;
            options.mode = mode;
            options.environment.browser_arguments = c.configured;
            options.setting_switches = {"--disable-pinch"};
            const auto args = engine_arguments(options, false);
            EXPECT_EQ(last_disabled(args), c.read_by_the_engine) << c.configured;
            // The configured words are all still there, in their order.
            auto at = args.begin();
            for (const std::string& word : split_command_line(c.configured)) {
                at = std::find(at, args.end(), word);
                EXPECT_NE(at, args.end()) << "'" << word << "' of " << c.configured;
            }
            if (mode == EngineMode::Headless) {
                EXPECT_EQ(args.back(), headless_start_url) << "the first page stays the last argument";
            }
        }
    }
}

TEST(EngineSound, PropertiesAreTheApplicationsThenTheInheritedOnes) {
    const std::string ours = R"(application.name="Orvendale Music" application.id=com.orvendale.music )"
                             "application.icon_name=com.orvendale.music media.role=music";
    struct Case {
        const char* inherited;
        std::string expected;
    } cases[] = {
        {nullptr, ours},
        {"", ours},
        // The user's own override comes last: where both name a key, the user's wins.
        {"media.role=video", ours + " media.role=video"},
        {R"(application.name='My Name')", ours + R"( application.name='My Name')"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine_pulse_properties(c.inherited), c.expected) << (c.inherited ? c.inherited : "(unset)");
}

TEST(EngineSound, TheEngineAloneGetsThePropertiesThroughEnv) {
    Environment::Options options;
    options.executable = "/usr/bin/chromium";
    options.environment.browser_arguments = "--disable-features=A --x";
    const auto args = engine_arguments(options, true);

    const EngineCommand command = engine_command(options, true, "media.role=video");
    EXPECT_EQ(command.program, env_program);
    ASSERT_EQ(command.args.size(), args.size() + 2);
    EXPECT_EQ(command.args[0], "PULSE_PROP_OVERRIDE=" + engine_pulse_properties("media.role=video"));
    EXPECT_EQ(command.args[1], "/usr/bin/chromium");
    EXPECT_TRUE(std::equal(args.begin(), args.end(), command.args.begin() + 2)) << "the engine's own arguments";

    // A path env(1) would read as one more variable: the engine is started itself, without them.
    options.executable = "/opt/engine=156/chromium";
    const EngineCommand direct = engine_command(options, true, nullptr);
    EXPECT_EQ(direct.program, "/opt/engine=156/chromium");
    EXPECT_EQ(direct.args, args);
}

} // namespace
} // namespace orv::platform::chromium
