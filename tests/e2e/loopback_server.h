#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orv::testing {

// A small HTTP/1.0 server on 127.0.0.1 for pages of another origin than the local ones. It serves fixed
// documents by path (404 for others), answers each request on its own connection and remembers which
// paths were asked for. It stops, and its thread ends, when it is destroyed.
class LoopbackServer {
  public:
    struct Document {
        std::string content_type = "text/html; charset=utf-8";
        std::string body;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Set before pages ask for them.
    void serve(const std::string& path, Document document);

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" and, for a second site, "http://localhost:<port>".
    std::string origin() const;
    std::string other_origin() const;
    std::vector<std::string> requested_paths() const;

  private:
    void run();
    void answer(int client);

    int listener_ = -1;
    int stop_fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Document> documents_;
    std::vector<std::string> requested_;
    std::thread thread_;
};

// A plain GET to 127.0.0.1:`port` (one connection): the status code and the body, or nothing
// when the connection or the answer fails within the timeout.
struct HttpAnswer {
    int status = 0;
    std::string body;
};
// A connection to 127.0.0.1:`port` (its descriptor, non-blocking), made before the deadline; -1 when it
// cannot be made.
int connect_loopback(std::uint16_t port, std::chrono::steady_clock::time_point deadline);

std::optional<HttpAnswer> http_get(std::uint16_t port, const std::string& path,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A WebSocket client on 127.0.0.1 for text messages, blocking, for one thread: enough to speak to a
// DevTools endpoint. No Origin header is sent, as for a local automation client.
class LoopbackWebSocket {
  public:
    // Connects and completes the opening handshake; nothing when either fails.
    static std::unique_ptr<LoopbackWebSocket> connect(std::uint16_t port, const std::string& path,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~LoopbackWebSocket();
    LoopbackWebSocket(const LoopbackWebSocket&) = delete;
    LoopbackWebSocket& operator=(const LoopbackWebSocket&) = delete;

    bool send_text(std::string_view text);
    // The next whole text message (fragments joined; pings answered); nothing on timeout or when the
    // connection has closed.
    std::optional<std::string> receive_text(std::chrono::milliseconds timeout);
    bool closed() const { return socket_ < 0; }

  private:
    explicit LoopbackWebSocket(int socket) : socket_(socket) {}
    bool send_frame(std::uint8_t opcode, std::string_view payload);
    bool read_exact(std::size_t count, std::chrono::steady_clock::time_point deadline);
    void close_socket();

    int socket_ = -1;
    std::string buffer_; // received bytes not yet consumed
};

} // namespace orv::testing
