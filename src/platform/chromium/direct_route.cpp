#include "platform/chromium/direct_route.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <http_parser.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>

#include "platform/chromium/request_interception.h"
#include "support/call_limits.h"
#include "support/json_writer.h"
#include "support/random.h"
#include "support/unicode.h"

namespace orv::embedded {
extern const std::string_view direct_route_js;
} // namespace orv::embedded

namespace orv::platform::chromium {

namespace {

// A request head larger than this is no call of ours; the connection is refused.
constexpr std::size_t max_head = 64 * 1024;

const char* default_reason(std::uint16_t status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// "0100007F:1F90", an address and port of /proc/net/tcp: the port.
std::optional<std::uint16_t> table_port(std::string_view field) {
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    unsigned value = 0;
    for (char c : field.substr(colon + 1)) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > 0xFFFF)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool holds_socket(pid_t pid, std::string_view link) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
    DIR* folder = opendir(path);
    if (!folder)
        return false;
    bool found = false;
    char target[64];
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t n = readlinkat(dirfd(folder), entry->d_name, target, sizeof target);
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == link) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}


} // namespace

// The parent of process `pid`, from /proc/<pid>/stat (the field after the parenthesised name, which may
// itself hold blanks and parentheses).
std::optional<pid_t> parent_process(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    int parent = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + end + 1, " %c %d", &state, &parent) != 2)
        return std::nullopt;
    return static_cast<pid_t>(parent);
}

std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            if (auto parent = parent_process(static_cast<pid_t>(pid)))
                children.emplace(*parent, static_cast<pid_t>(pid));
        }
        closedir(proc);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

std::optional<unsigned long> peer_socket_inode(int connection) {
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    if (getsockname(connection, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return std::nullopt;
    length = sizeof peer;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return std::nullopt;
    if (peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return std::nullopt;
    const std::uint16_t our_port = ntohs(local.sin_port);
    const std::uint16_t their_port = ntohs(peer.sin_port);
    // The peer's own entry: its local port is theirs, its remote one ours.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column titles
    while (std::getline(table, line)) {
        char local_field[64], remote_field[64];
        unsigned long inode = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line.c_str(), " %*s %63s %63s %*s %*s %*s %*s %*s %*s %lu", local_field, remote_field,
                        &inode) != 3)
            continue;
        if (table_port(local_field) == their_port && table_port(remote_field) == our_port &&
            std::string_view(local_field).starts_with("0100007F:") && inode != 0)
            return inode;
    }
    return std::nullopt;
}

bool held_in_process_tree(unsigned long inode, pid_t root, pid_t& hint) {
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    const std::vector<pid_t> tree = process_tree(root);
    if (hint > 0 && std::find(tree.begin(), tree.end(), hint) != tree.end() && holds_socket(hint, link))
        return true;
    for (pid_t pid : tree) {
        if (pid != hint && holds_socket(pid, link)) {
            hint = pid;
            return true;
        }
    }
    return false;
}

// One connection of the engine's: what has come in, the request being read, the requests read and not
// yet answered (in order), and what is still to be written.
struct DirectRoute::Connection {
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<std::uint8_t> body;
        // Longer than a call may send (by its Content-Length, or as it came): its bytes are read and
        // thrown away, and it is answered with the limit's text.
        bool too_large = false;
    };

    std::uint64_t id = 0;
    int fd = -1;
    std::uint64_t watch = 0;
    http_parser parser{};
    Request reading;
    std::string field;     // the header name being read
    bool in_value = false; // the parser is inside a header value
    std::size_t head_size = 0;
    std::deque<Request> requests;
    bool answering = false; // the first of `requests` is with its handler
    bool broken = false;    // the input could not be read as requests
    std::string output;   // to be written, from `sent` on; emptied once all of it went
    std::size_t sent = 0;
    bool watching_write = false;
};

namespace {

using Connection = DirectRoute::Connection;

Connection& of(http_parser* parser) {
    return *static_cast<Connection*>(parser->data);
}

int on_message_begin(http_parser* parser) {
    Connection& c = of(parser);
    c.reading = {};
    c.field.clear();
    c.in_value = false;
    c.head_size = 0;
    return 0;
}

int on_url(http_parser* parser, const char* at, std::size_t length) {
    Connection& c = of(parser);
    c.head_size += length;
    c.reading.target.append(at, length);
    return c.head_size > max_head ? 1 : 0;
}

int on_header_field(http_parser* parser, const char* at, std::size_t length) {
    Connection& c = of(parser);
    c.head_size += length;
    if (c.in_value) {
        c.field.clear();
        c.in_value = false;
    }
    c.field.append(at, length);
    return c.head_size > max_head ? 1 : 0;
}

int on_header_value(http_parser* parser, const char* at, std::size_t length) {
    Connection& c = of(parser);
    c.head_size += length;
    if (!c.in_value) {
        c.reading.headers.emplace_back(c.field, std::string());
        c.in_value = true;
    }
    c.reading.headers.back().second.append(at, length);
    return c.head_size > max_head ? 1 : 0;
}

int on_headers_complete(http_parser* parser) {
    Connection& c = of(parser);
    if (parser->upgrade)
        return -1;
    c.reading.method = http_method_str(static_cast<http_method>(parser->method));
    // The length is known before any of the body is read: a body over the limit is never taken in.
    if (parser->content_length != ULLONG_MAX && parser->content_length > max_call_body)
        c.reading.too_large = true;
    else if (parser->content_length != ULLONG_MAX && parser->content_length > 0)
        c.reading.body.reserve(static_cast<std::size_t>(parser->content_length));
    return 0;
}

int on_body(http_parser* parser, const char* at, std::size_t length) {
    Connection& c = of(parser);
    if (c.reading.too_large)
        return 0;
    if (c.reading.body.size() + length > max_call_body) {
        // A body without a length that grew too long.
        c.reading.too_large = true;
        c.reading.body = std::vector<std::uint8_t>();
        return 0;
    }
    c.reading.body.insert(c.reading.body.end(), at, at + length);
    return 0;
}

int on_message_complete(http_parser* parser) {
    Connection& c = of(parser);
    c.requests.push_back(std::move(c.reading));
    c.reading = {};
    return 0;
}

const http_parser_settings parser_settings = [] {
    http_parser_settings settings{};
    settings.on_message_begin = on_message_begin;
    settings.on_url = on_url;
    settings.on_header_field = on_header_field;
    settings.on_header_value = on_header_value;
    settings.on_headers_complete = on_headers_complete;
    settings.on_body = on_body;
    settings.on_message_complete = on_message_complete;
    return settings;
}();

const std::string* header_of(const Connection::Request& request, std::string_view name) {
    for (const auto& [field, value] : request.headers) {
        if (equal_ignoring_ascii_case(field, name))
            return &value;
    }
    return nullptr;
}

// The headers a handler sees: the request's own, without those of the connection and the route's key,
// which an intercepted request does not have either.
std::vector<std::pair<std::string, std::string>> handler_headers(const Connection::Request& request) {
    std::vector<std::pair<std::string, std::string>> headers;
    headers.reserve(request.headers.size());
    for (const auto& header : request.headers) {
        const std::string& name = header.first;
        if (equal_ignoring_ascii_case(name, "Host") || equal_ignoring_ascii_case(name, "Connection") ||
            equal_ignoring_ascii_case(name, "Content-Length") || equal_ignoring_ascii_case(name, "Orv-Route-Key"))
            continue;
        headers.push_back(header);
    }
    return headers;
}

std::string http_answer(const EngineResponse& response) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + ' ' +
                      (response.reason.empty() ? default_reason(response.status) : response.reason) + "\r\n";
    for (const auto& [name, value] : parse_header_block(response.header_block)) {
        // A line break left inside would start a header of its own.
        if (name.find('\r') != std::string::npos || value.find('\r') != std::string::npos)
            continue;
        // The length and the connection are the route's to say.
        if (equal_ignoring_ascii_case(name, "Content-Length") || equal_ignoring_ascii_case(name, "Transfer-Encoding") ||
            equal_ignoring_ascii_case(name, "Connection"))
            continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
    out.append(response.body.begin(), response.body.end());
    return out;
}

} // namespace

Result<std::unique_ptr<DirectRoute>> DirectRoute::open(WindowSystem& system, pid_t engine) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return fail(std::string("cannot make the direct route's socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 128) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(listener);
        return fail(std::string("cannot listen on the loopback interface: ") + std::strerror(error));
    }
    std::unique_ptr<DirectRoute> route(new DirectRoute(system, engine, listener, ntohs(address.sin_port)));
    DirectRoute* self = route.get();
    std::weak_ptr<bool> alive = route->alive_;
    route->listen_watch_ = system.watch_fd(listener, WindowSystem::FdInterest::Read, [self, alive](WindowSystem::FdReady) {
        if (!alive.expired())
            self->on_acceptable();
    });
    if (route->listen_watch_ == 0)
        return fail("the window system cannot watch the direct route's socket");
    return route;
}

DirectRoute::DirectRoute(WindowSystem& system, pid_t engine, int listener, std::uint16_t port)
    : system_(system), engine_(engine), listener_(listener), port_(port),
      base_url_("http://127.0.0.1:" + std::to_string(port) + "/") {}

DirectRoute::~DirectRoute() {
    *alive_ = false;
    close();
    while (!connections_.empty())
        drop(connections_.front()->id, false);
}

void DirectRoute::close() {
    // A call whose handler has it still gets its answer: dropped unanswered, the engine could send it
    // again on a new connection, which now fails, and the page would then send it by interception.
    // Requests read but not yet handed on are dropped: they never ran.
    std::vector<std::uint64_t> idle;
    for (const auto& connection : connections_) {
        connection->requests.clear();
        connection->broken = true;
        if (!connection->answering && connection->output.empty())
            idle.push_back(connection->id);
    }
    for (std::uint64_t id : idle)
        drop(id, false);
    if (listen_watch_ != 0)
        system_.unwatch_fd(listen_watch_);
    listen_watch_ = 0;
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

std::string DirectRoute::add_client(Client client) {
    std::string key = random_hex(24);
    clients_.emplace_back(key, std::move(client));
    return key;
}

void DirectRoute::remove_client(const std::string& key) {
    std::erase_if(clients_, [&](const auto& entry) { return entry.first == key; });
}

const DirectRoute::Client* DirectRoute::client_for(std::string_view key) const {
    const Client* found = nullptr;
    // Every key is compared in full, whichever matches.
    for (const auto& [own, client] : clients_) {
        if (secrets_equal(own, key))
            found = &client;
    }
    return found;
}

bool DirectRoute::allowed_origin(std::string_view origin) const {
    for (const auto& entry : clients_) {
        const auto& origins = entry.second.origins;
        if (std::find(origins.begin(), origins.end(), origin) != origins.end())
            return true;
    }
    return false;
}

void DirectRoute::on_acceptable() {
    while (listener_ >= 0) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN, or a connection that went before it was taken
        // Only the browser's own processes get an answer.
        const auto inode = peer_socket_inode(fd);
        if (!inode || !held_in_process_tree(*inode, engine_, holder_hint_)) {
            ::close(fd);
            ++refused_;
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->id = next_connection_++;
        connection->fd = fd;
        http_parser_init(&connection->parser, HTTP_REQUEST);
        connection->parser.data = connection.get();
        const std::uint64_t id = connection->id;
        std::weak_ptr<bool> alive = alive_;
        connection->watch = system_.watch_fd(fd, WindowSystem::FdInterest::Read, [this, alive, id](WindowSystem::FdReady ready) {
            if (!alive.expired())
                on_ready(id, ready.readable || ready.hangup);
        });
        if (connection->watch == 0) {
            ::close(fd);
            continue;
        }
        connections_.push_back(std::move(connection));
    }
}

DirectRoute::Connection* DirectRoute::find(std::uint64_t id) {
    auto it = std::find_if(connections_.begin(), connections_.end(), [id](const auto& c) { return c->id == id; });
    return it == connections_.end() ? nullptr : it->get();
}

void DirectRoute::on_ready(std::uint64_t id, bool readable) {
    if (Connection* connection = find(id))
        flush(*connection);
    // Writing may have found the connection gone.
    Connection* found = find(id);
    if (!found || !readable)
        return;
    Connection& connection = *found;
    std::array<char, 64 * 1024> buffer;
    while (true) {
        const ssize_t n = ::read(connection.fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            drop(id, false); // the engine closed it
            return;
        }
        const std::size_t parsed =
            http_parser_execute(&connection.parser, &parser_settings, buffer.data(), static_cast<std::size_t>(n));
        if (parsed != static_cast<std::size_t>(n) || HTTP_PARSER_ERRNO(&connection.parser) != HPE_OK) {
            connection.broken = true;
            break;
        }
    }
    handle(connection);
}

void DirectRoute::handle(Connection& connection) {
    const std::uint64_t id = connection.id;
    while (!connection.answering && !connection.requests.empty()) {
        if (closed()) {
            connection.requests.clear(); // none of these ran
            break;
        }
        Connection::Request request = std::move(connection.requests.front());
        connection.requests.pop_front();
        const std::string* origin = header_of(request, "Origin");
        if (request.method == "OPTIONS") {
            // The engine asks before each new kind of request whether it may send it; the question carries
            // no key, so only the origin is looked at.
            if (!origin || !allowed_origin(*origin)) {
                drop(id, true);
                return;
            }
            connection.output += "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: " + *origin +
                                 "\r\nAccess-Control-Allow-Methods: POST\r\nAccess-Control-Allow-Headers: *\r\n"
                                 "Access-Control-Allow-Private-Network: true\r\n"
                                 "Access-Control-Max-Age: 7200\r\nVary: Origin\r\nContent-Length: 0\r\n\r\n";
            continue;
        }
        const std::string* key = header_of(request, "Orv-Route-Key");
        const Client* client = key ? client_for(*key) : nullptr;
        if (!client || !origin || std::find(client->origins.begin(), client->origins.end(), *origin) == client->origins.end() ||
            !request.target.starts_with('/')) {
            drop(id, true);
            return;
        }
        if (request.too_large) {
            // Answered here, as interception answers it: the handler never sees the call.
            connection.output += http_answer(body_too_large_response());
            ++answered_;
            continue;
        }
        InterceptedRequest intercepted;
        intercepted.method = std::move(request.method);
        intercepted.url = client->url_prefix + request.target.substr(1);
        intercepted.headers = handler_headers(request);
        intercepted.body = std::move(request.body);
        connection.answering = true;
        std::weak_ptr<bool> alive = alive_;
        RequestResponder respond = [this, alive, id](EngineResponse response) {
            if (!alive.expired())
                answer(id, http_answer(response));
        };
        // The handler may answer at once, and may even close the route: `connection` is looked up again.
        const std::shared_ptr<bool> guard = alive_;
        client->on_request(std::move(intercepted), std::move(respond));
        if (!*guard)
            return;
        Connection* still = find(id);
        if (!still)
            return;
        if (still->answering)
            break;
    }
    if (Connection* still = find(id))
        flush(*still);
}

void DirectRoute::answer(std::uint64_t id, std::string bytes) {
    Connection* found = find(id);
    if (!found)
        return; // the connection went first
    Connection& connection = *found;
    // An answer is as large as the call's reply: taken over, not copied, when nothing waits before it.
    if (connection.output.empty())
        connection.output = std::move(bytes);
    else
        connection.output += bytes;
    connection.answering = false;
    ++answered_;
    handle(connection);
}

void DirectRoute::flush(Connection& connection) {
    while (!connection.output.empty()) {
        const ssize_t n = ::send(connection.fd, connection.output.data() + connection.sent,
                                 connection.output.size() - connection.sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0) {
            drop(connection.id, false);
            return;
        }
        // What went is only counted: moving the rest forward after each write would copy a large answer
        // over and over.
        connection.sent += static_cast<std::size_t>(n);
        if (connection.sent == connection.output.size()) {
            connection.output.clear();
            connection.sent = 0;
        }
    }
    if (connection.output.empty() && connection.broken && !connection.answering && connection.requests.empty()) {
        drop(connection.id, true);
        return;
    }
    const bool want_write = !connection.output.empty();
    if (want_write != connection.watching_write) {
        system_.set_fd_interest(connection.watch,
                                want_write ? WindowSystem::FdInterest::ReadWrite : WindowSystem::FdInterest::Read);
        connection.watching_write = want_write;
    }
}

void DirectRoute::drop(std::uint64_t id, bool refusal) {
    auto it = std::find_if(connections_.begin(), connections_.end(), [id](const auto& c) { return c->id == id; });
    if (it == connections_.end())
        return;
    std::unique_ptr<Connection> connection = std::move(*it);
    connections_.erase(it);
    system_.unwatch_fd(connection->watch);
    ::close(connection->fd);
    if (refusal)
        ++refused_;
}

std::string direct_route_script(const DirectRoute& route, const std::string& key, const DirectRoute::Client& client) {
    std::string script = "(";
    script += embedded::direct_route_js;
    script += ")(";
    append_json_string(script, route.base_url());
    script += ',';
    append_json_string(script, key);
    script += ',';
    append_json_string(script, client.url_prefix);
    script += ",[";
    for (std::size_t i = 0; i < client.origins.size(); ++i) {
        if (i > 0)
            script += ',';
        append_json_string(script, client.origins[i]);
    }
    script += "]);";
    return script;
}

} // namespace orv::platform::chromium
