#include "loopback_server.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::testing {

LoopbackServer::LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(stop_fd_, &one, sizeof one);
        thread_.join();
    }
    if (listener_ >= 0)
        close(listener_);
    if (stop_fd_ >= 0)
        close(stop_fd_);
}

void LoopbackServer::serve(const std::string& path, Document document) {
    std::lock_guard lock(mutex_);
    documents_[path] = std::move(document);
}

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackServer::other_origin() const { return "http://localhost:" + std::to_string(port_); }

std::vector<std::string> LoopbackServer::requested_paths() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

void LoopbackServer::run() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            answer(client);
            close(client);
        }
    }
}

void LoopbackServer::answer(int client) {
    // The request head is read up to its blank line, for at most two seconds.
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd fd{client, POLLIN, 0};
        if (poll(&fd, 1, 2000) <= 0)
            return;
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t method_end = request.find(' ');
    const std::size_t path_end = request.find(' ', method_end + 1);
    if (method_end == std::string::npos || path_end == std::string::npos)
        return;
    std::string path = request.substr(method_end + 1, path_end - method_end - 1);
    Document document;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        requested_.push_back(path);
        if (auto it = documents_.find(path.substr(0, path.find('?'))); it != documents_.end()) {
            document = it->second;
            found = true;
        }
    }
    if (!found)
        document = {"text/plain", "not found"};
    std::string response = std::string("HTTP/1.0 ") + (found ? "200 OK" : "404 Not Found") + "\r\n";
    response += "Content-Type: " + document.content_type + "\r\n";
    response += "Content-Length: " + std::to_string(document.body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    response += document.body;
    std::size_t sent = 0;
    while (sent < response.size()) {
        const ssize_t wrote = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            return;
        sent += static_cast<std::size_t>(wrote);
    }
}

} // namespace orv::testing
