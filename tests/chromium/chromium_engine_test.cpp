/*
 * Starts a real headless Chromium for each test and speaks the DevTools protocol with it over
 * pipes. A test calls start_engine() first; call() then sends a request and waits for its reply,
 * and attach_page() yields the session id that page-level requests need. Tests that watch
 * callbacks or events use send() or a handler and then pump the connection until a condition
 * holds. The connection works on descriptors taken from the engine process, so it is dropped
 * before the engine is terminated.
 */
#include "platform/chromium/devtools_connection.h"
#include "platform/chromium/engine_discovery.h"
#include "platform/chromium/engine_process.h"
#include "process_probes.h"
#include "temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <sstream>

namespace orv::platform::chromium {
namespace {

using namespace std::chrono_literals;
using orv::testing::fd_target;

// Generous: on a loaded two-core machine the engine needs several seconds for the large messages.
constexpr auto reply_timeout = 45s;

// On failure the result is a readable marker with the pointer and the first 200 characters, so the
// assertion that uses it shows what came back.
std::string string_at(const std::string& json, std::string_view pointer) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    std::string_view value;
    // The pointer is looked up only if parsing succeeded, as `||` stops at the first error.
    if (parser.parse(json).get(root) || root.at_pointer(pointer).get_string().get(value))
        return "<no string at " + std::string(pointer) + " in " + json.substr(0, 200) + ">";
    // Copied here because the parser, which owns the viewed text, ends with this function.
    return std::string(value);
}

// The processes, other than zombies, whose process group is `group`.
std::vector<pid_t> live_members_of_group(pid_t group) {
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return members;
    while (const dirent* entry = readdir(proc)) {
        // Names that are not numbers, such as `self`, give 0 and are skipped.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        // The process may end between the listing and this read. The text is then empty, has no
        // `)` and is skipped below.
        std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
        // The process name stands in parentheses and may itself contain spaces or `)`. In `12 (a)
        // b) S 1 12` the last `)` is the true end.
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(name_end + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t process_group = 0;
        // The first three fields after the name are the state, the parent and the process group.
        fields >> state >> parent >> process_group;
        if (process_group == group && state != 'Z' && state != 'X')
            members.push_back(pid);
    }
    closedir(proc);
    return members;
}

class ChromiumEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        executable_ =
            find_engine_executable(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::getenv("PATH"));
        // A machine without the engine fails these tests; they are not skipped.
        ASSERT_TRUE(executable_.has_value()) << "no Chromium on this machine";
        ASSERT_FALSE(profile_.path().empty());
    }
    // Also runs after a failed or partial start, when `engine_` may be empty, and after tests that
    // have already terminated the engine, so terminate() has to bear a second call.
    void TearDown() override {
        connection_.reset();
        if (engine_)
            engine_->terminate();
    }

    void start_engine(std::vector<std::string> extra = {}) {
        // `--remote-debugging-pipe` makes the engine take its messages over inherited descriptors
        // instead of a port. The fresh profile directory keeps it apart from a browser that is
        // already running.
        std::vector<std::string> args = {
            "--headless",
            "--no-sandbox",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-quic",
            "--remote-debugging-pipe",
            "--user-data-dir=" + profile_.path().string(),
        };
        args.insert(args.end(), extra.begin(), extra.end());
        auto started = EngineProcess::start(*executable_, args);
        // Leaves only this helper, not the test, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(started.has_value()) << started.error().message;
        engine_.emplace(std::move(*started));
        connection_ = std::make_unique<DevToolsConnection>(engine_->read_fd(), engine_->write_fd());
    }

    // An empty `session` addresses the browser itself, a session id one page. A failed call is
    // recorded and returns an empty string, which string_at() turns into its marker.
    std::string call(std::string_view method, std::string params = "{}", std::string session = "") {
        auto reply =
            call_blocking(*connection_, method, std::move(params), std::move(session), reply_timeout);
        // The streamed text is built only when the check fails, so error() is not called on a good
        // reply.
        EXPECT_TRUE(reply.has_value()) << method << ": " << reply.error().message;
        return reply ? *reply : std::string();
    }

    // A new page target, attached in flat mode: the session id its messages carry.
    std::string attach_page() {
        const std::string target =
            string_at(call("Target.createTarget", R"({"url":"about:blank"})"), "/targetId");
        return string_at(call("Target.attachToTarget", R"({"targetId":")" + target + R"(","flatten":true})"),
                         "/sessionId");
    }

    std::optional<std::string> executable_;
    orv::testing::TempDir profile_;
    std::optional<EngineProcess> engine_;
    std::unique_ptr<DevToolsConnection> connection_;
};

TEST_F(ChromiumEngineTest, ReportsAVersionAtLeastTheTargetCompatibleOne) {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    const std::string product = string_at(call("Browser.getVersion"), "/product");
    const auto version = parse_engine_version(product);
    ASSERT_TRUE(version.has_value()) << product;
    EXPECT_TRUE(version_at_least(*version, {143, 0, 3650, 58})) << product;
}

TEST_F(ChromiumEngineTest, EvaluatesInAFlatSessionOfANewPage) {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    const std::string session = attach_page();
    ASSERT_FALSE(session.empty());
    // The outer `result` belongs to the answer of Runtime.evaluate itself; the message envelope
    // with its id is already removed.
    EXPECT_EQ(call("Runtime.evaluate", R"({"expression":"1+2","returnByValue":true})", session),
              R"({"result":{"type":"number","value":3,"description":"3"}})");
}

TEST_F(ChromiumEngineTest, DeliversBrowserAndSessionEvents) {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    std::vector<std::pair<std::string, std::string>> events; // method, session
    std::string created_type;
    // Set before discovery is turned on, because that request itself makes the engine report the
    // targets that already exist.
    connection_->set_event_handler([&](std::string_view method, simdjson::dom::element params,
                                       std::string_view session) {
        events.emplace_back(method, session);
        std::string_view type;
        if (method == "Target.targetCreated" && !params.at_pointer("/targetInfo/type").get_string().get(type))
            created_type = type;
    });
    call("Target.setDiscoverTargets", R"({"discover":true})");
    // Events of the browser itself carry an empty session.
    const auto seen = [&](std::string_view method, std::string_view session) {
        return std::find(events.begin(), events.end(),
                         std::pair<std::string, std::string>(method, session)) != events.end();
    };
    ASSERT_TRUE(pump_until(
        *connection_, [&] { return seen("Target.targetCreated", ""); }, reply_timeout));
    EXPECT_FALSE(created_type.empty());

    const std::string session = attach_page();
    // Enabling the domain reports contexts that already exist, so the page need not load anything
    // for the event to come.
    call("Runtime.enable", "{}", session);
    EXPECT_TRUE(pump_until(
        *connection_, [&] { return seen("Runtime.executionContextCreated", session); }, reply_timeout));
}

TEST_F(ChromiumEngineTest, SixteenMegabyteReplyArrivesWhole) {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    const std::string session = attach_page();
    // Serves as result and as end signal. A failed reply sets it to 0, so the wait ends at once
    // and the length check fails instead of the timeout.
    std::optional<std::size_t> length;
    bool all_x = false;
    connection_->send("Runtime.evaluate", R"json({"expression":"'x'.repeat(16e6)","returnByValue":true})json",
                      session, [&](const Reply& reply) {
                          // Measured inside the callback, which spares a copy of the 16 million
                          // characters.
                          std::string_view value;
                          if (reply && !reply->at_pointer("/result/value").get_string().get(value)) {
                              length = value.size();
                              all_x = value.find_first_not_of('x') == std::string_view::npos;
                          } else {
                              length = 0;
                          }
                      });
    ASSERT_TRUE(pump_until(
        *connection_, [&] { return length.has_value(); }, reply_timeout));
    EXPECT_EQ(length, 16'000'000u);
    EXPECT_TRUE(all_x);
}

TEST_F(ChromiumEngineTest, TwentyMegabyteRequestIsWrittenWhole) {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    const std::string session = attach_page();
    // The request cannot fit in the pipe at once: it goes out through the write-readiness path.
    const std::string expression = "'" + std::string(20'000'000, 'y') + "'.length";
    // The page counts the characters, so the answer 20000000 shows that none was lost on the way,
    // while the reply stays small.
    EXPECT_EQ(
        call("Runtime.evaluate", R"({"returnByValue":true,"expression":")" + expression + R"("})", session),
        R"({"result":{"type":"number","value":20000000,"description":"20000000"}})");
}

TEST_F(ChromiumEngineTest, UnknownMethodGetsAnErrorReply) {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    std::optional<ProtocolError> error;
    connection_->send("Nothing.here", "{}", "", [&](const Reply& reply) {
        // An unexpected success is turned into an error with code 1, which ends the wait and then
        // fails the code check.
        error = reply ? ProtocolError{1, "unexpected result", {}} : reply.error();
    });
    ASSERT_TRUE(pump_until(
        *connection_, [&] { return error.has_value(); }, reply_timeout));
    // The JSON-RPC code for an unknown method.
    EXPECT_EQ(error->code, -32601);
    EXPECT_NE(error->message.find("Nothing.here"), std::string::npos) << error->message;

    // The blocking path has to report the same error as the callback path.
    auto failed = call_blocking(*connection_, "Nothing.here", "{}", "", reply_timeout);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, error->message);
    // A protocol error concerns one request; the connection stays usable.
    EXPECT_FALSE(connection_->closed());
}

TEST_F(ChromiumEngineTest, KilledEngineClosesTheConnectionAndFailsPendingReplies) {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    const std::string session = attach_page();
    int closed_calls = 0;
    connection_->set_closed_handler([&] { ++closed_calls; });
    std::string pending;
    // The promise never settles and the engine is told to await it, so this request is certain to
    // be unanswered when the engine is killed.
    connection_->send("Runtime.evaluate",
                      R"json({"expression":"new Promise(() => {})","awaitPromise":true})json", session,
                      [&](const Reply& reply) { pending = reply ? "answered" : reply.error().message; });
    ASSERT_EQ(kill(engine_->pid(), SIGKILL), 0);

    EXPECT_TRUE(pump_until(
        *connection_, [&] { return connection_->closed(); }, reply_timeout));
    // By the time closed() is true, the waiting callback has been given an error.
    EXPECT_EQ(pending, "engine connection closed");
    EXPECT_EQ(closed_calls, 1);
    ASSERT_TRUE(orv::testing::wait_for_end(engine_->pid(), 10s));
    // A death by signal is reported as 128 plus the signal number, here 128 + 9 = 137. The status
    // is still there to collect after the wait above.
    EXPECT_EQ(engine_->try_reap(), 128 + SIGKILL);
}

TEST_F(ChromiumEngineTest, TerminateEndsTheEngineAndItsHelpersWithoutZombies) {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    const std::string session = attach_page(); // a page brings up renderer helpers
    call("Runtime.evaluate", R"({"expression":"1"})", session);
    // Kept for the checks after the end. It is also the group number, as the engine leads its own
    // process group.
    const pid_t pid = engine_->pid();
    EXPECT_GE(live_members_of_group(pid).size(), 2u) << "the browser and its helpers share its process group";

    connection_.reset();
    engine_->terminate();
    EXPECT_FALSE(engine_->running());
    // With ECHILD this means the process is no longer a child to wait for: terminate() has already
    // collected it.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Signal 0 only asks whether the process exists, and a zombie would still count as existing.
    EXPECT_EQ(kill(pid, 0), -1) << "no zombie is left behind";
    // SIGKILL is delivered asynchronously: give the helpers a moment to be gone.
    std::vector<pid_t> left = live_members_of_group(pid);
    // At most 500 rounds of about 10 ms, some five seconds. The group is read again each time,
    // since waiting for one helper says nothing about the others.
    for (int i = 0; i < 500 && !left.empty(); ++i) {
        orv::testing::wait_for_end(left.front(), 10ms);
        left = live_members_of_group(pid);
    }
    EXPECT_TRUE(left.empty());
}

TEST_F(ChromiumEngineTest, EngineChatterNeverReachesOurStandardStreams) {
    // Placed beside the profile directory, not in it, with our process id in the name so that
    // parallel runs do not share a file.
    const std::string capture_path =
        (profile_.path().parent_path() / ("capture-" + std::to_string(getpid()))).string();
    // Close-on-exec keeps this descriptor from the engine. The copies dup2 makes below do not have
    // that flag, so an engine that inherited our standard streams would write into the file.
    const int capture = open(capture_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(capture, 0);
    // Text still buffered would otherwise be written into the capture later.
    fflush(stdout);
    fflush(stderr);
    const int saved_out = dup(STDOUT_FILENO);
    const int saved_err = dup(STDERR_FILENO);
    dup2(capture, STDOUT_FILENO);
    dup2(capture, STDERR_FILENO);

    // Verbose logging to stderr makes the engine chatty on purpose.
    start_engine({"--enable-logging=stderr", "--v=1"});
    std::string engine_stderr;
    // Not an ASSERT: leaving here would keep our own streams redirected for the tests that follow.
    if (engine_) {
        // Asked while the engine is running, as its descriptors vanish with it.
        engine_stderr = fd_target(engine_->pid(), STDERR_FILENO);
        call("Browser.getVersion");
        call("Target.createTarget", R"({"url":"about:blank"})");
        connection_.reset();
        engine_->terminate();
    }
    // Restored before the checks, so that their failure messages reach the real streams.
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    close(capture);

    EXPECT_EQ(engine_stderr, "/dev/null");
    std::ifstream captured(capture_path);
    const std::string text((std::istreambuf_iterator<char>(captured)), std::istreambuf_iterator<char>());
    std::remove(capture_path.c_str());
    EXPECT_EQ(text, "");
}

TEST_F(ChromiumEngineTest, PipeIsNotInheritedByAChildStartedLater) {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    call("Browser.getVersion");
    // The target reads like `pipe:[123]`, where the number identifies the pipe, so the same pipe
    // can be recognised in another process's listing.
    const std::string to_engine = fd_target(getpid(), connection_->write_fd());
    const std::string from_engine = fd_target(getpid(), connection_->read_fd());
    ASSERT_TRUE(to_engine.starts_with("pipe:["));
    ASSERT_EQ(fd_target(getpid(), engine_->read_fd()), from_engine);

    const std::string listing = orv::testing::descriptors_of_a_new_child();
    // Guards the two checks below, which an empty listing would pass.
    EXPECT_NE(listing.find("pipe:["), std::string::npos) << "the probe's own output pipe is listed";
    EXPECT_EQ(listing.find(to_engine), std::string::npos) << listing;
    EXPECT_EQ(listing.find(from_engine), std::string::npos) << listing;
    EXPECT_FALSE(connection_->closed());
}

} // namespace
} // namespace orv::platform::chromium
