#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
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

} // namespace orv::testing
