// FENRA_WEBVIEW_AUTOMATION: exactly "true" opens a DevTools endpoint on loopback for the first engine of
// the process, announced in DevToolsActivePort in its data folder; any other value, or none, opens nothing.
#include "engine_harness.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orv::testing {
namespace {

namespace fs = std::filesystem;

// The command line of the browser process (not one of its helpers) that runs on `data_folder`.
std::optional<std::vector<std::string>> browser_command_line(const fs::path& data_folder) {
    auto process = browser_process(data_folder);
    if (!process)
        return std::nullopt;
    return process->args;
}

bool opens_debugging_port(const std::vector<std::string>& args) {
    return std::ranges::any_of(
        args, [](const std::string& arg) { return arg.starts_with("--remote-debugging-port"); });
}

// The local addresses (hex, as /proc/net/tcp* writes them) of the listening TCP sockets on `port`.
std::vector<std::string> listening_addresses(std::uint16_t port) {
    std::vector<std::string> addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line); // the column titles
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const std::size_t colon = local.find(':');
            if (state != "0A" || colon == std::string::npos)
                continue;
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port)
                addresses.push_back(local.substr(0, colon));
        }
    }
    return addresses;
}

class Automation : public EngineHarness {
  protected:
    void SetUp() override {
        server.serve("/page", {.body = "<!doctype html><title>Automation</title><p>page"});
    }

    void TearDown() override { unsetenv("FENRA_WEBVIEW_AUTOMATION"); }

    // Opens a window of its own label and data folder with the loopback page and waits until it loaded.
    void open_loaded(const std::string& label, const std::string& data_directory) {
        WindowSettings settings = main_settings(server.origin() + "/page?" + label);
        settings.label = label;
        settings.data_directory = data_directory;
        ASSERT_EQ(open_window(settings), std::nullopt);
        ASSERT_TRUE(wait_loaded(server.origin() + "/page?" + label)) << label;
    }

    // Opens one window per value, each with its own engine, and checks that none opened an endpoint.
    void expect_no_endpoint(const std::vector<std::optional<std::string>>& values);

    LoopbackServer server;
};

TEST_F(Automation, TrueOpensALoopbackEndpointForTheFirstEngineOnly) {
    run([&] {
        setenv("FENRA_WEBVIEW_AUTOMATION", "true", 1);
        ASSERT_NO_FATAL_FAILURE(open_loaded("main", "first-profile"));
        const fs::path first = data_home / "first-profile";
        auto automation = EngineAutomation::connect(first);
        ASSERT_TRUE(automation) << "no DevToolsActivePort, or its endpoint does not answer";

        // An ordinary DevTools endpoint: it describes itself over HTTP and shows the web view's page.
        auto version = http_get(automation->port(), "/json/version");
        ASSERT_TRUE(version);
        EXPECT_EQ(version->status, 200);
        EXPECT_NE(version->body.find("webSocketDebuggerUrl"), std::string::npos) << version->body;
        const auto pages = automation->targets();
        EXPECT_EQ(std::ranges::count(pages, server.origin() + "/page?main", &EngineAutomation::Target::url),
                  1);

        // It listens on the loopback address alone.
        const auto addresses = listening_addresses(automation->port());
        ASSERT_FALSE(addresses.empty());
        for (const std::string& address : addresses)
            EXPECT_TRUE(address == "0100007F" || address == "00000000000000000000000001000000") << address;

        // A later engine context of the same process is not marked, even with the variable still set.
        ASSERT_NO_FATAL_FAILURE(open_loaded("second", "second-profile"));
        const fs::path second = data_home / "second-profile";
        EXPECT_FALSE(fs::exists(second / "DevToolsActivePort"));
        const auto args = browser_command_line(second);
        ASSERT_TRUE(args) << "no browser runs on " << second;
        EXPECT_FALSE(opens_debugging_port(*args));
    });
}

void Automation::expect_no_endpoint(const std::vector<std::optional<std::string>>& values) {
    int index = 0;
    for (const auto& value : values) {
        const std::string label = "case-" + std::to_string(index++);
        if (value)
            setenv("FENRA_WEBVIEW_AUTOMATION", value->c_str(), 1);
        else
            unsetenv("FENRA_WEBVIEW_AUTOMATION");
        ASSERT_NO_FATAL_FAILURE(open_loaded(label, label));
        // One browser at a time: the previous case's window goes once this one is there (the loop would
        // end with the last window).
        if (index > 1)
            on_loop([&] { windows->destroy_window("case-" + std::to_string(index - 2)); });
        const fs::path folder = data_home / label;
        const std::string shown = value ? "\"" + *value + "\"" : "unset";
        EXPECT_FALSE(fs::exists(folder / "DevToolsActivePort")) << shown;
        const auto args = browser_command_line(folder);
        ASSERT_TRUE(args) << "no browser runs on " << folder;
        EXPECT_FALSE(opens_debugging_port(*args)) << shown;
    }
}

TEST_F(Automation, UnsetOrEmptyOpensNoEndpoint) {
    run([&] { expect_no_endpoint({std::nullopt, ""}); });
}

TEST_F(Automation, OnlyTheExactTextTrueCounts) {
    run([&] { expect_no_endpoint({"1", "TRUE", "True", "true "}); });
}

} // namespace
} // namespace orv::testing
