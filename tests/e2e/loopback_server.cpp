#include "loopback_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::testing {

// Any failure returns before the thread is started, and the destructor recognises that case by a
// `thread_` that is not joinable.
LoopbackServer::LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; `getsockname` then reads the choice back, so it has
    // to come after `bind`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    // Must exist before the thread starts, because `run` polls it from its first round.
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    if (thread_.joinable()) {
        // An eventfd takes eight-byte values, and a nonzero one makes it readable, which wakes the
        // `poll` that has no timeout. The descriptors are closed only after the join, since the
        // thread uses them until then.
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
    // A later call for the same path replaces the document. The path is given without a query, as
    // the lookup cuts the query off.
    documents_[path] = std::move(document);
}

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The same server under another host name: browsers compare origins by host name, not address, so
// pages from here are cross-origin to those of `origin()`.
std::string LoopbackServer::other_origin() const { return "http://localhost:" + std::to_string(port_); }

// Returns a copy made under the lock. Paths are in order of arrival, keep their query, and include
// those answered with 404.
std::vector<std::string> LoopbackServer::requested_paths() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

void LoopbackServer::run() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        // Checked before the listener, so once a stop is signalled no further client is accepted.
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
    // The whole text is searched again after each read, so a blank line split between two reads is
    // still found. Past 65536 bytes reading stops and the request line is taken from what is
    // there.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd fd{client, POLLIN, 0};
        if (poll(&fd, 1, 2000) <= 0)
            return;
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // From `GET /start?x=1 HTTP/1.1` this takes `/start?x=1`. If there is no space at all,
    // `method_end + 1` wraps to 0, which is harmless before the check below.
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
        // `/start?x=1` is recorded in full but looked up as `/start`. The document is copied, so
        // the lock is not held while a slow client is being sent its answer.
        if (auto it = documents_.find(path.substr(0, path.find('?'))); it != documents_.end()) {
            document = it->second;
            found = true;
        }
    }
    if (!found)
        document = {"text/plain", "not found"};
    // HTTP/1.0 with `Connection: close` fits the server's way of working: `run` closes the client
    // after one answer.
    std::string response = std::string("HTTP/1.0 ") + (found ? "200 OK" : "404 Not Found") + "\r\n";
    response += "Content-Type: " + document.content_type + "\r\n";
    response += "Content-Length: " + std::to_string(document.body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    response += document.body;
    std::size_t sent = 0;
    while (sent < response.size()) {
        // May take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that has
        // gone away an error return instead of a SIGPIPE, which by default ends the process.
        const ssize_t wrote = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            return;
        sent += static_cast<std::size_t>(wrote);
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative timeout would make `poll` wait forever. With 0 it still reports
// what is ready at that moment.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

// Returns a connected descriptor that the caller must close, or -1. It stays non-blocking, so
// later reads and writes are paced by `poll` and the deadline.
int connect_loopback(std::uint16_t port, Clock::time_point deadline) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        pollfd ready{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // `errno` is tested first, before another call can change it. Writable only means that the
        // attempt has ended; SO_ERROR tells a connection from a refusal.
        if (errno != EINPROGRESS || poll(&ready, 1, remaining_ms(deadline)) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

namespace {

bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, remaining_ms(deadline)) != 1)
            return false;
        const ssize_t wrote = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        // Neither error is final, so the loop goes back to `poll`, where the deadline still
        // applies.
        if (wrote < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (wrote <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Appends what arrives to `buffer` until `done` holds, the peer closes, or the deadline passes.
template <typename Done> bool receive_until(int fd, std::string& buffer, Done done, Clock::time_point deadline) {
    char chunk[65536];
    // Asked before the first read, so bytes left in the buffer by an earlier call can be enough
    // without touching the socket.
    while (!done()) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, remaining_ms(deadline)) != 1)
            return false;
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A peer that closed gives false just as a timeout does; callers tell the cases apart by
        // the buffer or the clock.
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace

std::optional<HttpAnswer> http_get(std::uint16_t port, const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const int fd = connect_loopback(port, deadline);
    if (fd < 0)
        return std::nullopt;
    // HTTP/1.1, since some servers (the engine's DevTools endpoint) do not answer HTTP/1.0; the body ends
    // after Content-Length bytes or with the connection.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    std::string received;
    // Without a Content-Length this never holds, and reading goes on until the connection ends.
    const auto complete = [&] {
        const std::size_t head_end = received.find("\r\n\r\n");
        if (head_end == std::string::npos)
            return false;
        std::string head = received.substr(0, head_end);
        // Header names are case-insensitive. Only the copy of the head is lowered, so the body
        // keeps its case.
        std::ranges::transform(head, head.begin(), [](unsigned char c) { return std::tolower(c); });
        // The leading line break keeps a longer name that ends in `content-length` from matching;
        // the 17 below is the length of this search text.
        const std::size_t length_at = head.find("\r\ncontent-length:");
        if (length_at == std::string::npos)
            return false;
        const std::size_t length = std::strtoul(head.c_str() + length_at + 17, nullptr, 10);
        return received.size() >= head_end + 4 + length;
    };
    const bool sent = send_all(fd, request, deadline);
    // The result is ignored on purpose: a body that ends with the connection gives false although
    // it is whole. What was received decides below.
    if (sent)
        receive_until(fd, received, complete, deadline);
    close(fd);
    const std::size_t head_end = received.find("\r\n\r\n");
    if (!sent || head_end == std::string::npos || received.compare(0, 5, "HTTP/") != 0)
        return std::nullopt;
    HttpAnswer answer;
    answer.status = std::atoi(received.c_str() + received.find(' ') + 1);
    answer.body = received.substr(head_end + 4);
    return answer;
}

std::unique_ptr<LoopbackWebSocket> LoopbackWebSocket::connect(std::uint16_t port, const std::string& path,
                                                              std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const int fd = connect_loopback(port, deadline);
    if (fd < 0)
        return nullptr;
    // Owns the descriptor from here on, so the failing returns below close it through the
    // destructor.
    std::unique_ptr<LoopbackWebSocket> socket(new LoopbackWebSocket(fd));
    // The key only has to be 16 bytes in base64; the server's answer is checked by its status alone.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: b3J2ZW5kYWxlLXRlc3RzIQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::string& buffer = socket->buffer_;
    if (!send_all(fd, request, deadline) ||
        !receive_until(fd, buffer, [&] { return buffer.find("\r\n\r\n") != std::string::npos; }, deadline))
        return nullptr;
    if (buffer.compare(0, 12, "HTTP/1.1 101") != 0)
        return nullptr;
    // Only the head is removed: frames the server sent right after it may already be in the
    // buffer, and `receive_text` starts from them.
    buffer.erase(0, buffer.find("\r\n\r\n") + 4);
    return socket;
}

LoopbackWebSocket::~LoopbackWebSocket() { close_socket(); }

void LoopbackWebSocket::close_socket() {
    if (socket_ >= 0)
        close(socket_);
    // Makes a second call harmless; otherwise the destructor could close a descriptor number that
    // had since been given to something else.
    socket_ = -1;
}

bool LoopbackWebSocket::send_frame(std::uint8_t opcode, std::string_view payload) {
    if (socket_ < 0)
        return false;
    std::string frame;
    // The high bit marks the last frame of a message, so each message goes out as one frame; text
    // gives 0x81.
    frame += static_cast<char>(0x80 | opcode);
    // Frames from a client are always masked.
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else if (payload.size() <= 0xffff) {
        // 126 announces a two-byte length and 127 an eight-byte one, high byte first. A payload of
        // 300 bytes gives 0xfe, 0x01, 0x2c.
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xff);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xff);
    }
    // Any four bytes will do, since the mask travels in the frame and the receiver applies the
    // same XOR to undo it.
    const unsigned char mask[4] = {0x5a, 0x17, 0xc3, 0x9e};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    // A failure can leave half a frame on the wire, after which the peer could not find the next
    // frame's start, so the connection is given up.
    if (!send_all(socket_, frame, Clock::now() + std::chrono::seconds(10))) {
        close_socket();
        return false;
    }
    return true;
}

bool LoopbackWebSocket::send_text(std::string_view text) { return send_frame(0x1, text); }

// Only makes sure that `buffer_` holds `count` bytes; removing them is left to the caller.
bool LoopbackWebSocket::read_exact(std::size_t count, Clock::time_point deadline) {
    // Bytes that arrived before the close can still be parsed.
    if (socket_ < 0)
        return buffer_.size() >= count;
    if (receive_until(socket_, buffer_, [&] { return buffer_.size() >= count; }, deadline))
        return true;
    if (Clock::now() < deadline)
        close_socket(); // the peer closed or failed, not a timeout
    return false;
}

std::optional<std::string> LoopbackWebSocket::receive_text(std::chrono::milliseconds timeout) {
    // One deadline covers the whole message, however many fragments or pings come in between.
    const auto deadline = Clock::now() + timeout;
    std::string message;
    while (true) {
        // Parses one whole frame from the buffer, reading more as needed; the buffer keeps what is not
        // consumed, so a timeout loses nothing but the fragments of a message already taken.
        if (!read_exact(2, deadline))
            return std::nullopt;
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer_[i]); };
        const bool final = (byte(0) & 0x80) != 0;
        const std::uint8_t opcode = byte(0) & 0x0f;
        const bool masked = (byte(1) & 0x80) != 0;
        std::uint64_t length = byte(1) & 0x7f;
        std::size_t header = 2;
        if (length == 126) {
            header = 4;
            if (!read_exact(header, deadline))
                return std::nullopt;
            // Bytes 0x01 and 0x2c give 1 * 256 + 44 = 300.
            length = (std::uint64_t(byte(2)) << 8) | byte(3);
        } else if (length == 127) {
            header = 10;
            if (!read_exact(header, deadline))
                return std::nullopt;
            // The 127 was only a marker and must not be shifted into the real length.
            length = 0;
            for (std::size_t i = 2; i < 10; ++i)
                length = (length << 8) | byte(i);
        }
        // The mask follows the length field, so its position is kept before `header` grows to
        // point at the payload.
        const std::size_t mask_at = header;
        if (masked)
            header += 4;
        if (!read_exact(header + length, deadline))
            return std::nullopt;
        std::string payload = buffer_.substr(header, length);
        if (masked) {
            for (std::size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ buffer_[mask_at + i % 4]);
        }
        // The first removal for this frame: a timeout before here leaves it in the buffer, to be
        // parsed again from its first byte.
        buffer_.erase(0, header + length);
        switch (opcode) {
        case 0x0: // continuation
        case 0x1: // text
        case 0x2: // binary
            message += payload;
            // A fragment `ab` without the final bit followed by a final continuation `c` returns
            // `abc`; control frames in between leave `message` alone.
            if (final)
                return message;
            break;
        case 0x8: // close
            close_socket();
            return std::nullopt;
        case 0x9: // ping
            // The pong returns the ping's payload. If sending fails the socket is closed, and the
            // next `read_exact` finds that out.
            send_frame(0xA, payload);
            break;
        default:
            break;
        }
    }
}

} // namespace orv::testing
