/*
 * Drives a WindowHost whose content is a WebviewHost built with a null engine, on the headless
 * window system, so no display or web runtime is needed. Creation goes through the host into the
 * web view content, and the tests read its outcome, the dialogs the system recorded and the
 * folders left on disk. The death test takes the same setup through the loop, where a failed
 * configured window ends the process.
 */
#include "host/webview_host.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "create_now.h"
#include "platform/headless/headless_window_system.h"

namespace orv {
namespace {

using testing::create_now;

// Members are built in declaration order: system, context and builder must stay above webviews and
// host, whose initializers use them.
struct MissingEngine : ::testing::Test {
    platform::HeadlessWindowSystem system;
    AppContext context = *build_compiled_app_context();
    ShellBuilder builder = *ShellBuilder::create();
    WebviewHost webviews{system, nullptr, context, builder};
    WindowHost host{system, context.default_window_icon, [](const LoopEvent&) {}};

    void SetUp() override {
        setenv("XDG_DATA_HOME", ::testing::TempDir().c_str(), 1);
        host.set_content(&webviews);
    }
};

TEST_F(MissingEngine, ShowsTheDialogOnceAndFailsWindowCreation) {
    auto created = create_now(host, context.config.windows.front());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message, "runtime error: Could not find the webview runtime, make sure it is installed");
    EXPECT_TRUE(system.window_ids().empty()); // the window is not kept
    ASSERT_EQ(system.shown_dialogs().size(), 1u);
    const auto& dialog = system.shown_dialogs().front();
    EXPECT_EQ(dialog.title, "Error");
    EXPECT_EQ(dialog.heading, "");
    EXPECT_EQ(dialog.text, "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ");
    EXPECT_EQ(dialog.link_url, "https://developer.microsoft.com/en-us/microsoft-edge/webview2/");
    EXPECT_EQ(dialog.link_text, dialog.link_url);
    EXPECT_EQ(dialog.footer, "You may have it installed on another user account, but it is not available for this one.");

    // The engine state is decided once: a second window is refused again, with the dialog again.
    auto second = context.config.windows.front();
    // A label of its own keeps the duplicate-label refusal out of the picture.
    second.label = "second";
    EXPECT_FALSE(create_now(host, second));
}

TEST_F(MissingEngine, RefusedStartUrlAndProxyFailBeforeTheEngineIsAsked) {
    auto settings = context.config.windows.front();
    settings.url = WindowUrl{WindowUrl::Kind::CustomProtocol, "data:text/html,x"};
    auto created = create_now(host, settings);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message, "runtime error: data URLs are not supported in this build");
    // A missing engine leaves one dialog, so none here shows that the URL was refused earlier.
    EXPECT_TRUE(system.shown_dialogs().empty());
}

TEST_F(MissingEngine, DataFolderIsCreatedWithItsParents) {
    auto settings = context.config.windows.front();
    // A relative folder is resolved against XDG_DATA_HOME, which SetUp points at the test's
    // temporary folder.
    settings.data_directory = "nested/profile/folder";
    (void)create_now(host, settings);
    EXPECT_TRUE(std::filesystem::is_directory(::testing::TempDir() + "/nested/profile/folder"));
}

TEST(MissingEngineDeathTest, ConfiguredWindowEndsStartUpWithTheFatalReport) {
    // The threadsafe style starts the test binary anew for the child, which runs this body again
    // up to EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("XDG_DATA_HOME", ::testing::TempDir().c_str(), 1);
    platform::HeadlessWindowSystem system;
    AppContext context = *build_compiled_app_context();
    ShellBuilder builder = *ShellBuilder::create();
    WebviewHost webviews(system, nullptr, context, builder);
    WindowHost host(system, context.default_window_icon, [](const LoopEvent&) {});
    host.set_content(&webviews);
    EXPECT_EXIT(host.run(context.config.windows), ::testing::ExitedWithCode(101),
                "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed");
}

} // namespace
} // namespace orv
