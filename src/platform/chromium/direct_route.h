#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview_engine.h"
#include "platform/window_system.h"

// A quicker way than request interception for a web view's calls to one of its own hosts: a listener of
// ours on the loopback interface that the web view's documents fetch directly. Intercepted bodies cross the
// DevTools pipe as encoded messages and are copied several times in the engine; over a socket they are
// plain bytes. Requests arriving here reach the web view's request handler exactly as intercepted ones do.
//
// Who may call is checked three ways, since any local process can reach a loopback port:
// - the connection must come from the browser the route belongs to: the kernel's socket tables name the
//   socket at the other end, which a process of that browser must hold open (no other process, however it
//   learnt the port, gets an answer);
// - every request carries the secret key of one web view, which names the web view it is for: documents
//   get it at their creation, from a script of the engine's own, before any script of the page runs;
// - the request's Origin, set by the engine, must be one that web view allows (the engine lets no other
//   origin reach loopback addresses either: the permission is granted to these origins alone).
// A refused connection or request is closed without an answer, which the page sees as a network error:
// its call then goes by interception instead, and nothing ran twice.
namespace orv::platform::chromium {

// The socket at the other end of `connection`, an accepted TCP connection on 127.0.0.1, as the kernel's
// socket table has it: its inode. Nothing when the table does not list it (the peer is already gone).
std::optional<unsigned long> peer_socket_inode(int connection);

// The parent of process `pid`, from /proc; nothing when it cannot be read (the process is gone).
std::optional<pid_t> parent_process(pid_t pid);

// Process `root` followed by its descendants, from the parents that /proc lists.
std::vector<pid_t> process_tree(pid_t root);

// Whether process `root` or one of its descendants holds the socket `inode` open. `hint` names the process
// that held the last one found (the engine's network process, as a rule): it is looked at first and updated.
bool held_in_process_tree(unsigned long inode, pid_t root, pid_t& hint);

class DirectRoute {
  public:
    // What one web view takes by the route.
    struct Client {
        std::string url_prefix;           // the requests it serves: "http://ipc.localhost/" and below
        std::vector<std::string> origins; // the origins of the documents that may send them
        std::function<void(InterceptedRequest, RequestResponder)> on_request;
    };

    // Listens on 127.0.0.1 at a port the system picks, for the browser process `engine`. Fails when no
    // socket can be made or watched.
    static Result<std::unique_ptr<DirectRoute>> open(WindowSystem& system, pid_t engine);
    ~DirectRoute();
    DirectRoute(const DirectRoute&) = delete;
    DirectRoute& operator=(const DirectRoute&) = delete;

    // "http://127.0.0.1:<port>/", what documents fetch instead of a client's prefix.
    const std::string& base_url() const { return base_url_; }
    std::uint16_t port() const { return port_; }
    // Registers a web view; returns the key its documents send with each request.
    std::string add_client(Client client);
    void remove_client(const std::string& key);
    // Stops listening and drops every connection; requests under way get no answer. Calls then go by
    // interception.
    void close();
    bool closed() const { return listener_ < 0; }

    // What the route has done so far: requests answered, and connections or requests refused.
    std::size_t answered() const { return answered_; }
    std::size_t refused() const { return refused_; }

    struct Connection; // one connection of the engine's (direct_route.cpp)

  private:
    DirectRoute(WindowSystem& system, pid_t engine, int listener, std::uint16_t port);
    Connection* find(std::uint64_t id);
    void on_acceptable();
    void on_ready(std::uint64_t id, bool readable);
    void handle(Connection& connection);
    void answer(std::uint64_t id, std::string bytes);
    void flush(Connection& connection);
    void drop(std::uint64_t id, bool refusal);
    const Client* client_for(std::string_view key) const;
    bool allowed_origin(std::string_view origin) const;

    WindowSystem& system_;
    pid_t engine_;
    pid_t holder_hint_ = 0;
    int listener_;
    std::uint16_t port_;
    std::string base_url_;
    std::uint64_t listen_watch_ = 0;
    std::uint64_t next_connection_ = 1;
    std::vector<std::pair<std::string, Client>> clients_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::size_t answered_ = 0;
    std::size_t refused_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The engine's script that hands a document its route: given the route's base URL, the web view's key,
// the prefix it stands for and the origins allowed, it offers documents of those origins (and no other) a
// one-time `__FENRA_DIRECT_ROUTE__()` that returns the sending function. The transport takes it before
// any page script runs.
std::string direct_route_script(const DirectRoute& route, const std::string& key,
                                const DirectRoute::Client& client);

} // namespace orv::platform::chromium
