// A page that failed comes back by itself, in real headless Chromium: the service of the page goes away
// (its connections refused, or answered with nothing), the page is reloaded into the engine's error page,
// and once the service answers again the page returns without any input, its history as it was; a change
// of the desktop's network reloads it at once; a page the user left is not loaded again; a crashed
// renderer's page is loaded again; a web view that goes takes its retries with it.
//
// The page is watched through the engine's automation endpoint (FENRA_WEBVIEW_AUTOMATION=true), which reads
// the error page as well as the page's own documents.
#include "engine_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <thread>

#include "support/json_writer.h"

namespace orv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// An HTTP/1.0 server on a fixed loopback port that can go away and come back on the same port. While it is
// down it either listens no more (connections are refused) or takes each connection and closes it without
// a word (the engine gets an empty answer), and it records every request it reads, a navigation (as the
// engine marks its requests for documents) or not.
class OutageServer {
  public:
    enum class Mode { Up, Refusing, Silent };
    struct Request {
        std::string path;
        bool navigation = false;
        Clock::time_point at;
    };

    OutageServer() {
        wake_ = eventfd(0, EFD_CLOEXEC);
        listener_ = listen_on(0);
        thread_ = std::thread([this] { run(); });
    }
    ~OutageServer() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        poke();
        thread_.join();
        if (listener_ >= 0)
            close(listener_);
        close(wake_);
    }

    std::uint16_t port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void serve(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        documents_[path] = std::move(body);
    }
    // Returns once the server is in the mode: from then on connections are taken, refused or dropped so.
    void set_mode(Mode mode) {
        std::unique_lock lock(mutex_);
        wanted_ = mode;
        poke();
        changed_.wait(lock, [&] { return mode_ == wanted_; });
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    int listen_on(std::uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        port_ = ntohs(address.sin_port);
        return fd;
    }
    void poke() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
    }

    void run() {
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (quit_)
                    return;
                if (wanted_ != mode_) {
                    if (wanted_ == Mode::Refusing && listener_ >= 0) {
                        close(listener_);
                        listener_ = -1;
                    } else if (wanted_ != Mode::Refusing && listener_ < 0) {
                        listener_ = listen_on(port_);
                    }
                    mode_ = wanted_;
                    changed_.notify_all();
                }
            }
            pollfd fds[2] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
            if (poll(fds, listener_ >= 0 ? 2 : 1, -1) < 0)
                continue;
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto got = read(wake_, &count, sizeof count);
                continue;
            }
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                answer(client);
                close(client);
            }
        }
    }

    void answer(int client) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd fd{client, POLLIN, 0};
            if (poll(&fd, 1, 2000) <= 0)
                return;
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t start = head.find(' ');
        const std::size_t end = head.find(' ', start + 1);
        Request request;
        request.path = start == std::string::npos ? "" : head.substr(start + 1, end - start - 1);
        std::string lower = head;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.navigation = lower.find("sec-fetch-mode: navigate") != std::string::npos;
        request.at = Clock::now();
        std::string response;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (mode_ == Mode::Silent)
                return;
            auto found = documents_.find(request.path);
            response = found == documents_.end()
                           ? "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                           : "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                             "Content-Length: " + std::to_string(found->second.size()) +
                                 "\r\nConnection: close\r\n\r\n" + found->second;
        }
        std::size_t sent = 0;
        while (sent < response.size()) {
            const ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    int listener_ = -1;
    int wake_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_ = Mode::Up;
    Mode wanted_ = Mode::Up;
    bool quit_ = false;
    std::map<std::string, std::string> documents_;
    std::vector<Request> requests_;
    std::thread thread_;
};

constexpr std::string_view music_page = R"HTML(<!doctype html><title>Music</title>
<p id=marker>served</p><script>window.served = 'music';</script>)HTML";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class PageRecovery : public EngineHarness {
  protected:
    void SetUp() override {
        service.serve("/music", std::string(music_page));
        elsewhere.serve("/elsewhere", {.body = "<!doctype html><title>Elsewhere</title><p>elsewhere</p>"});
    }

    std::string music_url() const { return service.origin() + "/music"; }

    // Opens window `main` at the music page with a session of our own on its page. The engine takes the
    // service for one on the internet, as the music service is: pages the engine shows in its place (its
    // error page) may reach it as they would reach a public server.
    void open_watched() {
        WindowSettings settings = main_settings(music_url());
        settings.additional_browser_args =
            "--ip-address-space-overrides=127.0.0.1:" + std::to_string(service.port()) + "=public";
        setenv("FENRA_WEBVIEW_AUTOMATION", "true", 1);
        const auto opened = open_window(settings);
        unsetenv("FENRA_WEBVIEW_AUTOMATION");
        ASSERT_EQ(opened, std::nullopt);
        ASSERT_TRUE(wait_loaded(music_url()));
        automation = EngineAutomation::connect(data_folder());
        ASSERT_TRUE(automation);
        for (const auto& page : automation->targets()) {
            if (page.url == music_url())
                page_id = page.id;
        }
        ASSERT_FALSE(page_id.empty()) << "the web view's page is not among the engine's targets";
        const std::string attached =
            automation->call("Target.attachToTarget", "{\"targetId\":" + json_string(page_id) + ",\"flatten\":true}");
        session = json_at(attached, "/sessionId");
        ASSERT_NE(session, "<missing>") << attached;
        // The start page's history is pruned once it has loaded.
        ASSERT_TRUE(eventually([&] { return look("history.length") == "1"; })) << look("history.length");
    }

    // The value of an expression in the page's top document (the error page's as well), or "error: ...".
    std::string look(const std::string& expression) {
        const std::string answer = automation->call(
            "Runtime.evaluate", "{\"expression\":" + json_string(expression) + ",\"returnByValue\":true}", session);
        if (answer.starts_with("error: "))
            return answer;
        return json_at(answer, "/result/value");
    }

    bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = Clock::now() + timeout;
        while (!condition()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    bool shows_error_page() { return look("location.href").starts_with("chrome-error://"); }
    // The music page itself, a document loaded after `mark` was set in the one before (which it lacks).
    bool shows_music_again() {
        return look("location.href") == music_url() && look("window.served") == "music" &&
               look("window.mark === undefined") == "true";
    }

    // The service goes away and the user reloads the page: the engine's error page stands for it.
    void fail_the_page(OutageServer::Mode outage) {
        ASSERT_EQ(look("window.mark = 1"), "1");
        service.set_mode(outage);
        ASSERT_NE(automation->call("Page.reload", "{}", session).substr(0, 7), "error: ");
        ASSERT_TRUE(eventually([&] { return shows_error_page(); })) << look("location.href");
        EXPECT_EQ(look("history.length"), "1");
    }

    OutageServer service;
    LoopbackServer elsewhere;
    std::unique_ptr<EngineAutomation> automation;
    std::string page_id;
    std::string session;
};

// What the engine made of each request the service saw after `since`, for the log.
void print_requests(const OutageServer& service, Clock::time_point since) {
    for (const auto& request : service.requests()) {
        if (request.at < since)
            continue;
        std::printf("  %6.2f s %s %s\n", std::chrono::duration<double>(request.at - since).count(),
                    request.navigation ? "navigation" : "other     ", request.path.c_str());
    }
}

TEST_F(PageRecovery, FailedPageComesBackByItselfOnceTheServiceAnswers) {
    struct Case {
        const char* what;
        OutageServer::Mode outage;
        std::chrono::seconds down; // how long the service stays away once the error page stands
        bool probed;               // a request of the engine's that is no navigation finds the service back
    };
    const std::vector<Case> cases = {
        {"connections refused, back after the first retries", OutageServer::Mode::Refusing, 3s, false},
        // Reloads 2, 4, 8 and 16 s apart by then, the next 32 s later.
        {"an empty answer, back once the reloads are half a minute apart", OutageServer::Mode::Silent, 33s, true},
    };
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const auto failed = Clock::now();
            ASSERT_NO_FATAL_FAILURE(fail_the_page(c.outage));
            // Until the service answers the error page stays as it is, whatever is retried behind it.
            const auto down_until = failed + c.down;
            while (Clock::now() < down_until) {
                EXPECT_TRUE(shows_error_page()) << look("location.href");
                std::this_thread::sleep_for(250ms);
            }
            service.set_mode(OutageServer::Mode::Up);
            const auto answering = Clock::now();
            ASSERT_TRUE(eventually([&] { return shows_music_again(); }, 20s))
                << "the page did not come back: " << look("location.href");
            std::printf("[%s] back %.2f s after the service answered again (%.1f s after the failure)\n", c.what,
                        seconds_since(answering), seconds_since(failed));
            print_requests(service, failed);
            if (c.probed) {
                // The service was found back by a probe before the page's load that brought it back.
                std::vector<OutageServer::Request> since;
                for (const auto& request : service.requests())
                    if (request.at >= answering)
                        since.push_back(request);
                ASSERT_FALSE(since.empty());
                EXPECT_FALSE(since.front().navigation) << "the first request once back was a reload, not a probe";
                EXPECT_EQ(since.front().path, "/music");
            }
            // The failed entry was loaded again in place: the history is as it was.
            EXPECT_EQ(look("history.length"), "1");
            EXPECT_EQ(look("history.back(), 'went back'"), "went back");
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(look("location.href"), music_url());
        }
    });
}

TEST_F(PageRecovery, NetworkThatComesBackReloadsAtOnce) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched());
        ASSERT_NO_FATAL_FAILURE(fail_the_page(OutageServer::Mode::Silent));
        const auto failed = Clock::now();
        // Past two retries (2 s, then 4 s later, and the engine's own a second after each): the next retry is
        // 8 s after the second, a probe 5 s after it.
        std::this_thread::sleep_for(9500ms);
        const std::size_t seen = service.requests().size();
        service.set_mode(OutageServer::Mode::Up);
        const auto changed = Clock::now();
        on_loop([&] { system.change_network(true); });
        ASSERT_TRUE(eventually([&] { return shows_music_again(); }, 20s)) << look("location.href");
        std::printf("back %.2f s after the network came back\n", seconds_since(changed));
        print_requests(service, failed);
        // The first request after the change is the page's own load, not a probe or a scheduled retry later.
        const auto requests = service.requests();
        ASSERT_GT(requests.size(), seen);
        EXPECT_TRUE(requests[seen].navigation && requests[seen].path == "/music");
        EXPECT_LT(requests[seen].at - changed, 4s) << "the reload waited for the schedule";
        EXPECT_EQ(look("history.length"), "1");
    });
}

TEST_F(PageRecovery, PageTheUserLeftIsNotLoadedAgain) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched());
        ASSERT_NO_FATAL_FAILURE(fail_the_page(OutageServer::Mode::Silent));
        const std::string elsewhere_url = elsewhere.origin() + "/elsewhere";
        ASSERT_NE(automation->call("Page.navigate", "{\"url\":" + json_string(elsewhere_url) + "}", session).substr(0, 7),
                  "error: ");
        ASSERT_TRUE(eventually([&] { return look("location.href") == elsewhere_url; })) << look("location.href");
        const auto left = Clock::now();
        service.set_mode(OutageServer::Mode::Up);
        on_loop([&] { system.change_network(true); });
        // Longer than the first retry and a probe would take.
        std::this_thread::sleep_for(8s);
        EXPECT_EQ(look("location.href"), elsewhere_url);
        for (const auto& request : service.requests())
            EXPECT_LT(request.at, left) << "the left page was asked for again: " << request.path;
    });
}

TEST_F(PageRecovery, CrashedPageIsLoadedAgain) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched());
        for (int crash = 1; crash <= 2; ++crash) {
            SCOPED_TRACE("crash " + std::to_string(crash));
            ASSERT_EQ(look("window.mark = 1"), "1");
            const auto crashed = Clock::now();
            automation->call("Page.crash", "{}", session);
            ASSERT_TRUE(eventually([&] { return shows_music_again(); }, 20s)) << look("location.href");
            std::printf("crash %d: back %.2f s after the crash\n", crash, seconds_since(crashed));
            EXPECT_EQ(look("history.length"), "1");
        }
    });
}

TEST_F(PageRecovery, WebviewThatGoesRetriesNothing) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_watched());
        ASSERT_NO_FATAL_FAILURE(fail_the_page(OutageServer::Mode::Silent));
        // Another window keeps the loop going once main has gone.
        WindowSettings other = main_settings(elsewhere.origin() + "/elsewhere");
        other.label = "other";
        ASSERT_EQ(open_window(other), std::nullopt);
        ASSERT_TRUE(wait_loaded(elsewhere.origin() + "/elsewhere"));
        on_loop([&] { windows->destroy_window("main"); });
        const auto gone = Clock::now();
        std::this_thread::sleep_for(500ms);
        on_loop([&] { system.change_network(true); });
        std::this_thread::sleep_for(6s);
        for (const auto& request : service.requests())
            EXPECT_LT(request.at, gone) << "a gone web view's page was asked for: " << request.path;
    });
}

} // namespace
} // namespace orv::testing
