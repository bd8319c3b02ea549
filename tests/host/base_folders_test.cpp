#include "host/base_folders.h"
#include "platform/user_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

// A home folder of our own with an XDG user-directories file: Music moved, Documents turned off (pointed at
// the home folder), Downloads outside the home folder, the rest left to the defaults. The environment is
// set before anything reads it: the user-directories file is read once per process.
class BaseFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orv-folders-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        fs::create_directories(home / "config");
        std::ofstream(home / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                           << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                                                           << "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"
                                                           << "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        setenv("XDG_CACHE_HOME", "relative/cache", 1); // relative: to be ignored
        setenv("TMPDIR", "/var/tmp/orv", 1);
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path home;
};

TEST_F(BaseFolders, EveryBaseOnThisDesktop) {
    SystemPathEnvironment environment("com.orvendale.music");
    const std::string h = home.string();
    const std::string exe = fs::read_symlink("/proc/self/exe").parent_path().string();
    const std::optional<std::string> expected[] = {
        /* 1 Audio */ h + "/Tunes",
        /* 2 Cache */ h + "/.cache",
        /* 3 Config */ h + "/config",
        /* 4 Data */ h + "/.local/share",
        /* 5 LocalData */ h + "/.local/share",
        /* 6 Document */ std::nullopt,
        /* 7 Download */ "/srv/downloads",
        /* 8 Picture */ h + "/Pictures",
        /* 9 Public */ h + "/Public",
        /* 10 Video */ h + "/Videos",
        /* 11 Resource */ exe,
        /* 12 Temp */ "/var/tmp/orv",
        /* 13 AppConfig */ h + "/config/com.orvendale.music",
        /* 14 AppData */ h + "/.local/share/com.orvendale.music",
        /* 15 AppLocalData */ h + "/.local/share/com.orvendale.music",
        /* 16 AppCache */ h + "/.cache/com.orvendale.music",
        /* 17 AppLog */ h + "/.local/share/com.orvendale.music/logs",
        /* 18 Desktop */ h + "/Desktop",
        /* 19 Executable */ std::nullopt,
        /* 20 Font */ std::nullopt,
        /* 21 Home */ h,
        /* 22 Runtime */ std::nullopt,
        /* 23 Template */ h + "/Templates",
    };
    for (int n = first_base_directory; n <= last_base_directory; ++n)
        EXPECT_EQ(environment.base_folder(static_cast<BaseDirectory>(n)), expected[n - 1]) << "directory " << n;

    // The data folders follow XDG_DATA_HOME at each call, as the engine's data folder does.
    setenv("XDG_DATA_HOME", "/data/elsewhere", 1);
    EXPECT_EQ(environment.base_folder(BaseDirectory::AppLocalData), "/data/elsewhere/com.orvendale.music");
}

TEST(CurrentDirectory, ReportsAFolderThatWasRemovedWithTheSystemsMessage) {
    std::string pattern = (fs::temp_directory_path() / "orv-cwd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path previous = fs::current_path();
    ASSERT_EQ(chdir(pattern.c_str()), 0);
    EXPECT_EQ(platform::current_directory(), pattern);
    fs::remove(pattern);
    auto gone = platform::current_directory();
    ASSERT_EQ(chdir(previous.c_str()), 0);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "No such file or directory (os error 2)");
}

} // namespace
} // namespace orv
