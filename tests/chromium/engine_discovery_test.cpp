/*
 * Checks how an engine executable is found and how its version text is parsed and compared. The
 * search takes an engine folder and a PATH-style list as C strings, so the tests pass both
 * directly and leave the process environment alone. A non-empty folder decides alone; the list is
 * consulted when the folder is null or empty. The fixture builds small file trees whose names,
 * types and modes determine the result, and none of the files is run. The version tests are tables
 * that need no fixture.
 */
#include "platform/chromium/engine_discovery.h"
#include "temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace orv::platform::chromium {
namespace {

namespace fs = std::filesystem;

constexpr mode_t executable = 0755;
// With no execute bit set for anyone, even root cannot run the file, so the tests do not depend on
// the user running them.
constexpr mode_t not_executable = 0644;

class EngineDiscoveryTest : public ::testing::Test {
  protected:
    // Creates missing parents as well, and accepts a folder that already exists.
    fs::path folder(const std::string& name) {
        fs::path path = root_.path() / name;
        fs::create_directories(path);
        return path;
    }
    fs::path file(const fs::path& folder, const std::string& name, mode_t mode) {
        fs::path path = folder / name;
        std::ofstream(path) << "#!/bin/sh\n";
        // The mode is set afterwards because a newly created file gets no execute bits and is
        // subject to the umask, while chmod() is not. The temporary stream has been closed by
        // then.
        chmod(path.c_str(), mode);
        return path;
    }
    // gtest builds a new fixture object for each test, so trees from different tests do not mix.
    orv::testing::TempDir root_;
};

TEST_F(EngineDiscoveryTest, EngineFolderIsSearchedForItsNamesInOrder) {
    struct Case {
        std::vector<std::string> present;
        std::string expected;
    };
    // Each row leaves out the winner of the row before, which reveals the order chromium, chrome,
    // google-chrome, chromium-browser. The files are created in the reverse of that order, so
    // creation order cannot explain a pass.
    const std::vector<Case> cases = {
        {{"chromium-browser", "google-chrome", "chrome", "chromium"}, "chromium"},
        {{"chromium-browser", "google-chrome", "chrome"}, "chrome"},
        {{"chromium-browser", "google-chrome"}, "google-chrome"},
        {{"chromium-browser"}, "chromium-browser"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each row needs its own folder, since a file left from an earlier row would win again.
        const fs::path engine_folder = folder("case" + std::to_string(index++));
        for (const std::string& name : c.present)
            file(engine_folder, name, executable);
        EXPECT_EQ(find_engine_executable(engine_folder.c_str(), nullptr),
                  (engine_folder / c.expected).string())
            << "expected " << c.expected;
    }
}

TEST_F(EngineDiscoveryTest, OnlyRunnableRegularFilesCount) {
    const fs::path engine_folder = folder("engine");
    // The three names that rank higher all exist but are unfit: a file without execute bits, a
    // folder and a link to nothing. The search has to pass over each of them to reach
    // chromium-browser.
    file(engine_folder, "chromium", not_executable);
    fs::create_directories(engine_folder / "chrome"); // a folder, even with execute bits, is no engine
    fs::create_symlink(engine_folder / "missing-target", engine_folder / "google-chrome");
    const fs::path real = file(folder("elsewhere"), "real-engine", executable);
    fs::create_symlink(real, engine_folder / "chromium-browser"); // a link to a runnable file counts

    // The result is the path of the link itself, not of the file it leads to.
    EXPECT_EQ(find_engine_executable(engine_folder.c_str(), nullptr),
              (engine_folder / "chromium-browser").string());

    // Removing the link leaves just the unfit entries. The real file still exists elsewhere but is
    // not found.
    fs::remove(engine_folder / "chromium-browser");
    EXPECT_EQ(find_engine_executable(engine_folder.c_str(), nullptr), std::nullopt);
}

TEST_F(EngineDiscoveryTest, EngineFolderWithoutEngineDoesNotFallBackToPath) {
    const fs::path engine_folder = folder("empty-engine-folder");
    const fs::path bin = folder("bin");
    file(bin, "chromium", executable);

    // The list does hold a runnable chromium, so an empty result shows that it was not consulted.
    // A folder that does not exist is treated the same way.
    EXPECT_EQ(find_engine_executable(engine_folder.c_str(), bin.c_str()), std::nullopt);
    EXPECT_EQ(find_engine_executable((root_.path() / "no-such-folder").c_str(), bin.c_str()), std::nullopt);
    // An empty value counts as unset: the PATH is searched.
    EXPECT_EQ(find_engine_executable("", bin.c_str()), (bin / "chromium").string());
    // And an engine in the folder wins over one on the PATH.
    file(engine_folder, "chrome", executable);
    EXPECT_EQ(find_engine_executable(engine_folder.c_str(), bin.c_str()),
              (engine_folder / "chrome").string());
}

TEST_F(EngineDiscoveryTest, PathLookupPrefersEarlierNamesOverEarlierFolders) {
    const fs::path first = folder("first");
    const fs::path second = folder("second");
    // The list stays the same throughout while each step adds one file that must beat the current
    // winner. Read backwards, the steps give the order chromium, chromium-browser,
    // google-chrome-stable, google-chrome, chrome; here chrome comes last, though it is second in
    // an engine folder.
    const std::string path = first.string() + ":" + second.string();
    file(first, "chrome", executable);
    EXPECT_EQ(find_engine_executable(nullptr, path.c_str()), (first / "chrome").string());
    // This file lies in the later folder and still wins, so the search tries one name in all
    // folders before it moves on to the next name.
    file(second, "google-chrome", executable);
    EXPECT_EQ(find_engine_executable(nullptr, path.c_str()), (second / "google-chrome").string());
    file(first, "google-chrome-stable", executable);
    EXPECT_EQ(find_engine_executable(nullptr, path.c_str()), (first / "google-chrome-stable").string());
    file(second, "chromium-browser", executable);
    EXPECT_EQ(find_engine_executable(nullptr, path.c_str()), (second / "chromium-browser").string());
    file(second, "chromium", executable);
    EXPECT_EQ(find_engine_executable(nullptr, path.c_str()), (second / "chromium").string());
    // With the same name in both folders, the earlier folder decides.
    file(first, "chromium", executable);
    EXPECT_EQ(find_engine_executable(nullptr, path.c_str()), (first / "chromium").string());
}

TEST_F(EngineDiscoveryTest, PathLookupSkipsUnrunnableFilesAndEmptyEntries) {
    const fs::path first = folder("first");
    const fs::path second = folder("second");
    file(first, "chromium", not_executable);
    file(second, "chromium", executable);
    // Empty entries at the front and the end must not stop the search, and the slash after each
    // folder must not be doubled in the result.
    const std::string path = "::" + first.string() + "/:" + second.string() + "/:";
    EXPECT_EQ(find_engine_executable(nullptr, path.c_str()), (second / "chromium").string());

    EXPECT_EQ(find_engine_executable(nullptr, nullptr), std::nullopt);
    EXPECT_EQ(find_engine_executable(nullptr, ""), std::nullopt);
    // The one folder listed holds only the chromium without execute bits.
    EXPECT_EQ(find_engine_executable(nullptr, first.c_str()), std::nullopt);
}

TEST(EngineVersionTest, ParsesTheProductVersion) {
    struct Case {
        std::string_view text;
        std::optional<std::array<int, 4>> expected;
    };
    // Accepted is an optional product name with a slash, then exactly four decimal numbers up to
    // the end of the text. A sign, a space, an empty part or a fifth part rejects the whole text,
    // as does 99999999999, which does not fit into an int.
    const std::vector<Case> cases = {
        {"Chrome/156.0.8078.73", std::array{156, 0, 8078, 73}},
        {"HeadlessChrome/156.0.8078.149", std::array{156, 0, 8078, 149}},
        {"143.0.3650.58", std::array{143, 0, 3650, 58}},
        {"Chrome/0.0.0.0", std::array{0, 0, 0, 0}},
        {"Chrome/156.0.8078", std::nullopt},
        {"Chrome/156.0.8078.73.1", std::nullopt},
        {"Chrome/156.0.8078.73 ", std::nullopt},
        {"Chrome/156..8078.73", std::nullopt},
        {"Chrome/156.0.8078.", std::nullopt},
        {"Chrome/-156.0.8078.73", std::nullopt},
        {"Chrome/+156.0.8078.73", std::nullopt},
        {"Chrome/156.0.8078.x", std::nullopt},
        {"Chrome/99999999999.0.0.0", std::nullopt},
        {"Chrome/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_engine_version(c.text), c.expected) << c.text;
}

TEST(EngineVersionTest, ComparesPartByPartFromTheLeft) {
    struct Case {
        std::array<int, 4> a;
        std::array<int, 4> b;
        bool at_least;
    };
    // Parts compare as numbers and the first difference decides: 142.9.9999.9999 is below
    // 143.0.3650.58 whatever follows the 142. As text, 999 would sort after 3650 and 10000 before
    // it; the last two rows rule that out. Equal versions count as at least.
    const std::vector<Case> cases = {
        {{143, 0, 3650, 58}, {143, 0, 3650, 58}, true},    {{143, 0, 3650, 59}, {143, 0, 3650, 58}, true},
        {{143, 0, 3650, 57}, {143, 0, 3650, 58}, false},   {{143, 1, 0, 0}, {143, 0, 3650, 58}, true},
        {{142, 9, 9999, 9999}, {143, 0, 3650, 58}, false}, {{156, 0, 8078, 73}, {143, 0, 3650, 58}, true},
        {{143, 0, 999, 999}, {143, 0, 3650, 58}, false},   {{143, 0, 10000, 0}, {143, 0, 3650, 58}, true},
    };
    for (const Case& c : cases) {
        // Only the left side is printed, since the right side is the same in each row.
        EXPECT_EQ(version_at_least(c.a, c.b), c.at_least)
            << c.a[0] << "." << c.a[1] << "." << c.a[2] << "." << c.a[3];
    }
}

} // namespace
} // namespace orv::platform::chromium
