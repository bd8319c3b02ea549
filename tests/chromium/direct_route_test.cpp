// The direct route's listener without an engine: who it answers (the processes of the browser it belongs
// to, found through the kernel's socket tables), and how it reads requests and writes answers. The test
// process stands for the browser; a child that only sleeps stands for a browser that is not the caller's.
#include "platform/chromium/direct_route.h"
#include "platform/headless/headless_window_system.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace orv::platform::chromium {
namespace {

// Exercises the direct route over real loopback connections. The peer tests turn an accepted
// socket into the inode of the socket at its other end, then look for that inode among the
// processes below a given pid. The Route tests open a route for a chosen engine pid and register
// one client. They then speak raw HTTP from a second thread while the test thread turns the window
// system's loop, without which nothing would be answered. Recorded requests, answer texts and the
// route's counters are compared afterwards, once that thread has been joined.
int connect_to(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the answer to one request is complete (its head and Content-Length bytes of body), or the
// peer closes; "closed" when nothing came before the close.
std::string read_answer(int fd) {
    std::string got;
    while (true) {
        const std::size_t head_end = got.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const std::size_t at = got.find("Content-Length: ");
            // An answer without a Content-Length, such as the 204 to a preflight, counts as having
            // no body and is complete at its blank line. The 16 skips the header name, colon and
            // space; the 4 below is the blank line's own length.
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
            if (got.size() >= head_end + 4 + length)
                return got;
        }
        pollfd p{fd, POLLIN, 0};
        // The wait is bounded, so a route that neither answers nor closes fails the comparison
        // instead of hanging the test.
        if (poll(&p, 1, 5000) <= 0)
            return got + "[timeout]";
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // An error such as a connection reset counts as a close too, since a peer may drop a
        // connection with input still unread.
        if (n <= 0)
            return got.empty() ? "closed" : got + "[closed]";
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// A child process that does nothing until it is killed.
struct Sleeper {
    // The fork runs in the member initializer, before the constructor's body, so both processes
    // reach that body with pid set. The child stays there and never returns into the test.
    pid_t pid = fork();
    Sleeper() {
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    // Waiting after the kill reaps the child, so no zombie is left under the test process.
    ~Sleeper() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(PeerCheck, TheSocketAtTheOtherEndIsFoundInTheProcessTreeThatHoldsIt) {
    // Made first, so that it inherits none of the sockets below.
    Sleeper other;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so bind takes a free one and getsockname reads it back into the
    // same address.
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    const int client = connect_to(port);
    ASSERT_GE(client, 0);
    const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    const auto inode = peer_socket_inode(accepted);
    ASSERT_TRUE(inode.has_value());

    // An out parameter: on success it names the process that holds the socket.
    pid_t hint = 0;
    EXPECT_TRUE(held_in_process_tree(*inode, getpid(), hint)) << "the client is this process";
    EXPECT_EQ(hint, getpid());
    pid_t other_hint = 0;
    EXPECT_FALSE(held_in_process_tree(*inode, other.pid, other_hint)) << "a process that holds no such socket";
    // The accepted socket is ours, not the peer's: the other end's inode differs from it.
    const auto own = peer_socket_inode(client);
    ASSERT_TRUE(own.has_value());
    EXPECT_NE(*own, *inode);

    // A descendant's socket counts for the tree of its ancestor.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = connect_to(port);
        (void)!write(ready[1], fd >= 0 ? "y" : "n", 1);
        // The child must stay alive here, as its socket would vanish from the tables when it
        // exits.
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    const int from_child = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(from_child, 0);
    const auto child_inode = peer_socket_inode(from_child);
    ASSERT_TRUE(child_inode.has_value());
    // Cleared so that the pid checked next can only come from this lookup. It must be the child's
    // and not that of the tree's root.
    hint = 0;
    EXPECT_TRUE(held_in_process_tree(*child_inode, getpid(), hint));
    EXPECT_EQ(hint, child);
    kill(child, SIGKILL);
    // Only after the wait is the child certainly gone with its descriptors. The hint still names
    // it in the lookup below, so a stale hint must not pass for a find.
    waitpid(child, nullptr, 0);
    // Gone with its process: the peer is no longer in any table.
    EXPECT_FALSE(held_in_process_tree(*child_inode, getpid(), hint));

    for (int fd : {listener, client, accepted, from_child, ready[0], ready[1]})
        close(fd);
}

// A route for a "browser" (this process, or a stranger to the client), one client registered, its requests
// recorded and answered at once.
class Route : public ::testing::Test {
  protected:
    // Fatal assertions only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE. A
    // second call replaces both the route and the key, and the counters start again with the new
    // route.
    void open_for(pid_t engine) {
        auto opened = DirectRoute::open(system, engine);
        ASSERT_TRUE(opened) << opened.error().message;
        route = std::move(*opened);
        key = route->add_client({"http://ipc.localhost/", {"http://fenra.localhost"},
                                 [this](InterceptedRequest request, RequestResponder respond) {
                                     requests.push_back(request);
                                     EngineResponse response;
                                     response.status = 200;
                                     response.reason = "OK";
                                     // The length of 999 is wrong on purpose: the route has to
                                     // drop it and write the real body size, and to turn the bare
                                     // newlines into CRLF.
                                     response.header_block = "Content-Type: application/octet-stream\n"
                                                             "Content-Length: 999\nFenra-Response: ok\n";
                                     response.body = request.body;
                                     respond(std::move(response));
                                 }});
    }
    // Runs `client` on a thread of its own while the loop serves the route.
    void exchange(const std::function<void()>& client) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            client();
            done = true;
        });
        // The client blocks on its socket, so the loop has to turn here until it returns. The join
        // then makes everything the client wrote visible to the test.
        while (!done)
            system.turn(20);
        thread.join();
    }
    std::string post(std::string_view key_text, std::string_view origin, std::string_view body) {
        return "POST /plugin%3Atest%7Cecho?x HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + std::string(origin) +
               "\r\nOrv-Route-Key: " + std::string(key_text) + "\r\nFenra-Callback: 1\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    }

    // Declared before the route that is opened on it, so it is destroyed after that route.
    platform::HeadlessWindowSystem system;
    std::unique_ptr<DirectRoute> route;
    std::string key;
    std::vector<InterceptedRequest> requests;
};

TEST_F(Route, RequestsOfTheBrowsersProcessesReachTheClientAndAreAnsweredOnOneConnection) {
    ASSERT_NO_FATAL_FAILURE(open_for(getpid()));
    std::vector<std::string> answers;
    exchange([&] {
        const int fd = connect_to(route->port());
        // The last body is far larger than one 4096-byte read, so it covers requests and answers
        // that arrive in pieces.
        const std::string requests_sent[] = {
            "OPTIONS /plugin%3Atest%7Cecho HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://fenra.localhost\r\n"
            "Access-Control-Request-Method: POST\r\n\r\n",
            post(key, "http://fenra.localhost", "first"),
            post(key, "http://fenra.localhost", std::string(200000, 'b')),
        };
        // Each answer is read in full before the next request goes out, so nothing is pipelined
        // and no answer runs into the next.
        for (const std::string& request : requests_sent) {
            (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            answers.push_back(read_answer(fd));
        }
        close(fd);
    });
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[0].starts_with("HTTP/1.1 204 No Content\r\n")) << answers[0];
    EXPECT_NE(answers[0].find("Access-Control-Allow-Origin: http://fenra.localhost\r\n"), std::string::npos);
    EXPECT_EQ(answers[1], "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nFenra-Response: ok\r\n"
                          "Content-Length: 5\r\n\r\nfirst");
    EXPECT_TRUE(answers[2].ends_with("Content-Length: 200000\r\n\r\n" + std::string(200000, 'b')));
    ASSERT_EQ(requests.size(), 2u) << "the preflight reaches no handler";
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, "http://ipc.localhost/plugin%3Atest%7Cecho?x");
    // Host, Content-Length and Orv-Route-Key are gone, while Origin stays and the order is kept.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Origin", "http://fenra.localhost"}, {"Fenra-Callback", "1"}};
    EXPECT_EQ(requests[0].headers, headers) << "without the connection's headers and the key";
    // Three answers were sent but two are counted: the preflight is neither answered nor refused
    // in these counters.
    EXPECT_EQ(route->answered(), 2u);
    EXPECT_EQ(route->refused(), 0u);
}

TEST_F(Route, WhatIsNotTheBrowsersOrNotItsWebViewsIsClosedUnanswered) {
    struct Case {
        const char* name;
        bool stranger; // the route belongs to another browser than the caller
        std::string request;
    };
    // A function rather than a list, because the requests contain the key, which exists only after
    // open_for and differs in meaning for each route.
    const auto cases = [&] {
        return std::vector<Case>{
            {"a caller outside the browser", true, post(key, "http://fenra.localhost", "x")},
            {"a wrong key", false, post(std::string(key.size(), '0'), "http://fenra.localhost", "x")},
            {"no key", false,
             "POST /x HTTP/1.1\r\nOrigin: http://fenra.localhost\r\nContent-Length: 0\r\n\r\n"},
            {"another origin", false, post(key, "http://127.0.0.1:8000", "x")},
            {"no origin", false, "POST /x HTTP/1.1\r\nOrv-Route-Key: " + key + "\r\nContent-Length: 0\r\n\r\n"},
            {"a preflight of another origin", false,
             "OPTIONS /x HTTP/1.1\r\nOrigin: http://127.0.0.1:8000\r\n\r\n"},
            {"not HTTP", false, "\x16\x03\x01 hello\r\n\r\n"},
        };
    };
    // The stranger's request has a valid key and origin, so only the process check can turn it
    // away. The other round connects from the right process and breaks one thing at a time.
    for (bool stranger : {false, true}) {
        Sleeper other;
        ASSERT_NO_FATAL_FAILURE(open_for(stranger ? other.pid : getpid()));
        for (const Case& c : cases()) {
            if (c.stranger != stranger)
                continue;
            SCOPED_TRACE(c.name);
            std::string answer;
            exchange([&] {
                const int fd = connect_to(route->port());
                (void)send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL);
                answer = read_answer(fd);
                close(fd);
            });
            // Exactly this word means that not a single byte, not even an error status, came
            // before the close.
            EXPECT_EQ(answer, "closed");
        }
        EXPECT_TRUE(requests.empty());
        EXPECT_EQ(route->answered(), 0u);
        // Of the seven cases one belongs to the stranger's round and six to the other, and each
        // connection is refused once.
        EXPECT_EQ(route->refused(), stranger ? 1u : 6u);
    }
}

TEST_F(Route, AClosedRouteTakesNoConnectionAndRemovedClientsNoRequest) {
    ASSERT_NO_FATAL_FAILURE(open_for(getpid()));
    const std::uint16_t port = route->port();
    // The listener stays open, so the connection still succeeds; the request fails because its key
    // no longer belongs to a client.
    route->remove_client(key);
    std::string answer;
    exchange([&] {
        const int fd = connect_to(port);
        const std::string request = post(key, "http://fenra.localhost", "x");
        (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        answer = read_answer(fd);
        close(fd);
    });
    EXPECT_EQ(answer, "closed");
    route->close();
    EXPECT_TRUE(route->closed());
    // The loop is not turned after close, so the port has to stop listening within that call.
    EXPECT_EQ(connect_to(port), -1);
    EXPECT_TRUE(requests.empty());
}

} // namespace
} // namespace orv::platform::chromium
