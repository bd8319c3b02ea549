/*
 * Runs real children, /bin/sh and /bin/sleep in place of an engine, to check how EngineProcess
 * sets up their descriptors, talks to them and ends them. What the test writes to write_fd() the
 * child reads on descriptor 3, and what the child writes to descriptor 4 arrives at read_fd().
 * wait_for_end() does not reap, so the exit status stays available for try_reap() or waitpid();
 * ECHILD from waitpid() later proves that no zombie is left. Two tests make this process a
 * subreaper, so orphaned grandchildren become its children and can be waited for.
 */
#include "platform/chromium/engine_process.h"
#include "process_probes.h"
#include "temp_dir.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <sstream>
#include <sys/prctl.h>

namespace orv::platform::chromium {
namespace {

using namespace std::chrono_literals;
using orv::testing::fd_target;
using orv::testing::read_from;
using orv::testing::wait_for_end;

EngineProcess start_shell(const std::string& script) {
    auto process = EngineProcess::start("/bin/sh", {"-c", script});
    // gtest's ASSERT macros work only in functions that return void, so a failed start aborts
    // here.
    if (!process) {
        std::fprintf(stderr, "could not start /bin/sh: %s\n", process.error().message.c_str());
        std::abort();
    }
    return std::move(*process);
}

std::optional<int> wait_for_reaped(EngineProcess& process) {
    // Waiting first matters because try_reap() could otherwise ask while the child is still
    // ending. The wait leaves the status for try_reap() to collect.
    wait_for_end(process.pid(), 10s);
    return process.try_reap();
}

TEST(EngineProcessTest, ChildHoldsOnlyDevNullStreamsAndThePipeOnFdsThreeAndFour) {
    // Not close-on-exec: a spawn that does not close foreign descriptors would hand it to the engine.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    auto started = EngineProcess::start("/bin/sleep", {"100"});
    close(stray);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    // start() returns once exec has happened, so nothing inherited can still appear; the program itself may
    // hold a file open for a moment while it starts (its locale data), so a descriptor that stays is a leak
    // and one that goes is not.
    const pid_t pid = started->pid();
    const std::vector<std::string> expected{"0", "1", "2", "3", "4"};
    std::vector<std::string> descriptors;
    // Makes up to 100 attempts with 20 ms between them, about two seconds, and stops at the first
    // match. The listing is sorted because a directory has no fixed order.
    for (int attempt = 0; attempt < 100 && descriptors != expected; ++attempt) {
        if (attempt != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        descriptors.clear();
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
            descriptors.push_back(entry.path().filename().string());
        std::sort(descriptors.begin(), descriptors.end());
    }
    EXPECT_EQ(descriptors, expected);
    for (int fd : {0, 1, 2})
        EXPECT_EQ(fd_target(pid, fd), "/dev/null") << "fd " << fd;
    // Both ends of a pipe show the same "pipe:[...]" text in /proc, so equal targets mean that the
    // child's descriptor and ours belong to one pipe.
    EXPECT_EQ(fd_target(pid, 3), fd_target(getpid(), started->write_fd()));
    EXPECT_EQ(fd_target(pid, 4), fd_target(getpid(), started->read_fd()));
}

TEST(EngineProcessTest, EngineReadsFdThreeAndWritesFdFour) {
    // exec replaces the shell with head, which ends after one line. That closes descriptor 4, so
    // read_from() meets end of file instead of waiting out its timeout.
    EngineProcess process = start_shell("exec head -n 1 <&3 >&4");
    ASSERT_EQ(write(process.write_fd(), "ping\n", 5), 5);
    EXPECT_EQ(read_from(process.read_fd(), 10s), "ping\n");
    EXPECT_EQ(wait_for_reaped(process), 0);
}

TEST(EngineProcessTest, ChildOutputNeverReachesOurStandardStreams) {
    orv::testing::TempDir folder;
    const std::string capture_path = (folder.path() / "captured").string();
    // Close-on-exec keeps this descriptor out of the children, but the copies that dup2() puts on
    // 1 and 2 do not carry the flag and can be inherited.
    const int capture = open(capture_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(capture, 0);
    // Text still buffered would otherwise be written after the switch and land in the capture
    // file.
    fflush(stdout);
    fflush(stderr);
    const int saved_out = dup(STDOUT_FILENO);
    const int saved_err = dup(STDERR_FILENO);
    dup2(capture, STDOUT_FILENO);
    dup2(capture, STDERR_FILENO);

    // The control shows that the capture sees what a child that inherits our streams writes.
    [[maybe_unused]] int ignored = system("echo control >&2");
    std::string reported;
    std::optional<int> status;
    {
        // Results are only stored while the streams are redirected. A failed check here would
        // print into the capture file, and an ASSERT would return before the streams were
        // restored.
        auto process =
            EngineProcess::start("/bin/sh", {"-c", "echo chatter; echo chatter >&2; echo done >&4"});
        if (process) {
            reported = read_from(process->read_fd(), 10s);
            status = wait_for_reaped(*process);
        }
    }
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    close(capture);

    // Receiving "done" proves that the script ran past both echo lines, so a capture holding only
    // the control line means their output was kept away.
    EXPECT_EQ(reported, "done\n");
    EXPECT_EQ(status, 0);
    std::ifstream captured(capture_path);
    std::stringstream text;
    text << captured.rdbuf();
    EXPECT_EQ(text.str(), "control\n");
}

TEST(EngineProcessTest, PipeEndsStayOutOfChildrenStartedLater) {
    // head waits for a line that is never sent, so the child and its pipes last through the
    // checks; the destructor ends it.
    EngineProcess process = start_shell("head -n 1 <&3 >&4");
    EXPECT_TRUE(fcntl(process.read_fd(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(process.write_fd(), F_GETFD) & FD_CLOEXEC);
    const std::string to_engine = fd_target(getpid(), process.write_fd());
    const std::string from_engine = fd_target(getpid(), process.read_fd());
    // fd_target() returns an empty string on failure, and find() matches an empty string at
    // position 0, so the names have to be real before they are searched for.
    ASSERT_TRUE(to_engine.starts_with("pipe:["));
    ASSERT_TRUE(from_engine.starts_with("pipe:["));

    const std::string listing = orv::testing::descriptors_of_a_new_child();
    EXPECT_NE(listing.find("pipe:["), std::string::npos) << "the probe's own output pipe is listed";
    EXPECT_EQ(listing.find(to_engine), std::string::npos) << listing;
    EXPECT_EQ(listing.find(from_engine), std::string::npos) << listing;
}

TEST(EngineProcessTest, StartFailuresAreReportedAsErrors) {
    orv::testing::TempDir folder;
    const std::string not_runnable = (folder.path() / "engine").string();
    std::ofstream(not_runnable) << "#!/bin/sh\n";
    struct Case {
        std::string executable;
        std::string message_part;
    };
    // The first two failures happen when the program is executed, yet start() itself returns them
    // with the system's message. The second file exists but was created without execute bits, and
    // an empty name has a message of its own.
    const std::vector<Case> cases = {
        {"/nonexistent/chromium", "No such file or directory"},
        {not_runnable, "Permission denied"},
        {"", "no engine executable"},
    };
    for (const Case& c : cases) {
        auto process = EngineProcess::start(c.executable, {"--remote-debugging-pipe"});
        ASSERT_FALSE(process.has_value()) << c.executable;
        EXPECT_NE(process.error().message.find(c.message_part), std::string::npos) << process.error().message;
    }
}

TEST(EngineProcessTest, EndOfTheEngineShowsAsEndOfFileThenAnExitStatus) {
    EngineProcess process = start_shell("exit 7");
    // The exiting shell closes the last write end of the pipe, so the read finishes with no data.
    EXPECT_EQ(read_from(process.read_fd(), 10s), "");
    EXPECT_EQ(wait_for_reaped(process), 7);
    EXPECT_FALSE(process.running());
    process.terminate(); // nothing left to end: the status stays
    // The status is remembered after reaping, so asking again gives the same answer.
    EXPECT_EQ(process.try_reap(), 7);
}

TEST(EngineProcessTest, TerminateEndsAnEngineThatHonoursSigterm) {
    EngineProcess process = start_shell("echo ready >&4; exec sleep 100");
    // Stops at the newline because sleep keeps descriptor 4 open and end of file would not come.
    // Waiting for "ready" also makes sure that the script is running before it is signalled.
    ASSERT_EQ(read_from(process.read_fd(), 10s, "\n"), "ready\n");
    EXPECT_TRUE(process.running());
    const pid_t pid = process.pid();
    process.terminate(60s);
    // A death by signal is reported the way shells do it, as 128 plus the number: 128 + 15 = 143.
    // A kill after the grace period would have given 137.
    EXPECT_EQ(process.try_reap(), 128 + SIGTERM);
    EXPECT_EQ(process.read_fd(), -1);
    EXPECT_EQ(process.write_fd(), -1);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "already reaped, so no zombie is left";
    EXPECT_EQ(errno, ECHILD);
    process.terminate();
    EXPECT_EQ(process.try_reap(), 128 + SIGTERM);
}

TEST(EngineProcessTest, TerminateKillsAnEngineThatIgnoresSigtermAndItsHelpers) {
    // As subreaper this test inherits the engine's orphaned helper, so it can see how the helper ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // An ignored signal stays ignored in child programs, so the sleep helper resists SIGTERM too.
    // Its pid is printed after the trap is set, so once it has been read the shell is sure to
    // ignore SIGTERM as well.
    EngineProcess process = start_shell("trap '' TERM; sleep 100 & echo $! >&4; wait");
    const std::string helper_text = read_from(process.read_fd(), 10s, "\n");
    const pid_t helper = std::stoi(helper_text);
    // SIGTERM has no effect here, so the 100 ms run out and SIGKILL follows, giving 128 + 9 = 137.
    process.terminate(100ms);
    EXPECT_EQ(process.try_reap(), 128 + SIGKILL);

    ASSERT_TRUE(wait_for_end(helper, 10s));
    int status = 0;
    // waitpid() accepts only children of the caller; the helper became one when its shell died.
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(EngineProcessTest, DestroyingTheLastOwnerEndsAndReapsTheEngine) {
    pid_t pid = -1;
    {
        EngineProcess first = start_shell("exec sleep 100");
        pid = first.pid();
        EngineProcess second = std::move(first);
        // The moved-from object gives up the pid, so its destructor has nothing to end and
        // `second` alone owns the child.
        EXPECT_EQ(first.pid(), -1);
        EXPECT_EQ(second.pid(), pid);
        EXPECT_TRUE(second.running());
    }
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(kill(pid, 0), -1);
}

TEST(EngineProcessTest, EngineIsKilledWhenItsParentDiesUnexpectedly) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    // Close-on-exec keeps the engine from inheriting the report pipe.
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        auto process = EngineProcess::start("/bin/sleep", {"100"});
        // A failed start is reported as -1, which the check for a positive pid catches on the
        // other side.
        const pid_t engine = process ? process->pid() : -1;
        [[maybe_unused]] ssize_t ignored = write(report[1], &engine, sizeof engine);
        // Keeps the middle process alive until it is killed. SIGKILL runs no destructors, so the
        // engine's end cannot come from EngineProcess cleaning up.
        pause();
        _exit(0);
    }
    // With our copy of the write end closed, a middle process that dies early shows as end of file
    // instead of a wait until the timeout.
    close(report[1]);
    pid_t engine = -1;
    pollfd entry{report[0], POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 10000), 1);
    ASSERT_EQ(read(report[0], &engine, sizeof engine), static_cast<ssize_t>(sizeof engine));
    close(report[0]);
    ASSERT_GT(engine, 0);

    kill(parent, SIGKILL);
    ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
    // The engine is an orphan now, handed to this test as subreaper; the death signal must end it.
    ASSERT_TRUE(wait_for_end(engine, 10s));
    // SIGKILL as the cause rules out that sleep simply finished or ended on some other signal.
    int status = 0;
    ASSERT_EQ(waitpid(engine, &status, 0), engine);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

} // namespace
} // namespace orv::platform::chromium
