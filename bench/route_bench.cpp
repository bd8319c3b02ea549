// Candidate routes from a page to native code, each measured in the page with performance.now() and printed
// as a ratio against the engine's request-interception floor of the same run and engine:
//
//  A. In the shell's own engine and page (the whole-system harness, local page http://fenra.localhost/):
//     the interception floor (a fetch to http://ipc.localhost/ answered at once by the scheme handler) and
//     a plain fetch to a loopback HTTP/1.1 listener of this bench (127.0.0.1, keep-alive, permissive CORS,
//     preflights cached), which the engine does not intercept (the web view's request filters cover only
//     the local schemes' hosts). Without a grant the engine refuses that fetch (its local-network rules:
//     the local page's document came through the interception, so it is not of the loopback space); the
//     shell grants the local origin loopback access for its own direct route, so with the checks as
//     shipped it is only probed. The measured engine runs with the local-network checks off for every
//     page, a measurement expedient and never a setting for the shell. Trivial call, 1 MiB echo, 10,000
//     at once.
//  B. In a Chromium this bench starts itself on the DevTools pipe, twice: once with JSON messages, once with
//     CBOR messages (--remote-debugging-pipe=cbor), one page each. In each: the interception floor as the
//     bench answers it itself (request bodies and the fulfilled body as base64 text in JSON, as tagged byte
//     strings in CBOR); a page binding (Runtime.addBinding: the page calls a function, the bench gets
//     Runtime.bindingCalled and answers with Runtime.evaluate, or for the echo also Runtime.callFunctionOn),
//     with 10,000 at once also with the answers of one pipe read gathered into one evaluation; and the
//     loopback listener with the loopback permission granted to the page's own origin only (the engine's
//     local-network checks stay on). The bench also times, on its side, the Fetch.fulfillRequest command of
//     each 1 MiB answer (from its write to the engine's reply).
//
// The many-at-once cases also print the CPU time per call of the engine's processes and of this process.
// Other work on the machine moves the absolute figures; the ratios within one run are what count.
//
// Usage: route_bench [count]   (count of the calls at once, 10,000 by default)

#include "../tests/e2e/engine_harness.h"
#include "bridge/channel_queue.h"
#include "bridge/commands/app_module.h"
#include "bridge/ipc_scheme.h"
#include "bridge/module_registry.h"
#include "bridge/routing.h"
#include "floor_response.h"
#include "json_numbers.h"
#include "percentile.h"
#include "support/base64.h"
#include "platform/chromium/devtools_cbor.h"
#include "platform/chromium/engine_discovery.h"
#include "platform/chromium/engine_process.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <simdjson.h>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::testing {
namespace {

using orv::bench::percentile;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------------------------------------
// A loopback HTTP/1.1 listener on 127.0.0.1 with keep-alive and permissive CORS: POST /trivial answers the
// JSON null, POST /echo its own body; OPTIONS answers the preflight (cached by the engine for ten minutes).
// One thread per connection; the engine opens at most six per host.

class LoopbackListener {
  public:
    LoopbackListener() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 64) != 0) {
            std::perror("listener");
            std::exit(1);
        }
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~LoopbackListener() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        acceptor_.join();
        for (auto& [socket, thread] : connections_) {
            shutdown(socket, SHUT_RDWR);
            thread.join();
            close(socket);
        }
    }
    std::uint16_t port() const { return port_; }
    int connections() const { return accepted_.load(); }
    int requests() const { return requests_.load(); }

  private:
    void accept_loop() {
        while (!stopping_) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            int yes = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            connections_.emplace_back(client, std::thread([this, client] { serve(client); }));
            ++accepted_;
        }
    }

    static bool send_all(int socket, std::string_view data) {
        while (!data.empty()) {
            const ssize_t sent = send(socket, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    void serve(int socket) {
        std::string buffer;
        char chunk[65536];
        while (true) {
            std::size_t head_end;
            while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t got = recv(socket, chunk, sizeof chunk, 0);
                if (got <= 0)
                    return;
                buffer.append(chunk, static_cast<std::size_t>(got));
            }
            const std::string_view head(buffer.data(), head_end);
            const std::string method(head.substr(0, head.find(' ')));
            const std::size_t path_start = head.find(' ') + 1;
            const std::string path(head.substr(path_start, head.find(' ', path_start) - path_start));
            std::size_t body_length = 0;
            std::string lower(head);
            std::ranges::transform(lower, lower.begin(),
                                   [](char c) { return static_cast<char>(std::tolower(c)); });
            if (const std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
                body_length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
            const std::size_t total = head_end + 4 + body_length;
            while (buffer.size() < total) {
                const ssize_t got = recv(socket, chunk, sizeof chunk, 0);
                if (got <= 0)
                    return;
                buffer.append(chunk, static_cast<std::size_t>(got));
            }
            const std::string_view body(buffer.data() + head_end + 4, body_length);
            ++requests_;
            std::string answer;
            if (method == "OPTIONS") {
                answer = "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\n"
                         "Access-Control-Allow-Methods: POST\r\nAccess-Control-Allow-Headers: *\r\n"
                         "Access-Control-Allow-Private-Network: true\r\n"
                         "Access-Control-Max-Age: 600\r\nContent-Length: 0\r\n\r\n";
            } else {
                const bool echo = path == "/echo";
                const std::string_view reply = echo ? body : std::string_view("null");
                answer = "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\n"
                         "Access-Control-Expose-Headers: Fenra-Response\r\nFenra-Response: ok\r\n"
                         "Content-Type: ";
                answer += echo ? "application/octet-stream" : "application/json";
                answer += "\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n";
                answer += reply;
            }
            if (!send_all(socket, answer))
                return;
            buffer.erase(0, total);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::vector<std::pair<int, std::thread>> connections_;
};

// ---------------------------------------------------------------------------------------------------------
// Page scripts. Every measure function resolves with the JSON text of its figures.

// Rounds of one kind of call, one after another: [milliseconds...]. `call` resolves with the reply.
constexpr std::string_view rounds_script = R"JS(
(async (rounds, call, check) => {
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    const start = performance.now();
    const value = await call();
    times.push(performance.now() - start);
    check(value);
  }
  return JSON.stringify(times);
})
)JS";

// `count` calls started at once: [milliseconds, fulfilled, failed].
constexpr std::string_view many_script = R"JS(
(async (count, call) => {
  const start = performance.now();
  const calls = [];
  for (let i = 0; i < count; ++i) calls.push(call());
  const settled = await Promise.allSettled(calls);
  const time = performance.now() - start;
  const fulfilled = settled.filter((s) => s.status === 'fulfilled').length;
  return JSON.stringify([time, fulfilled, count - fulfilled]);
})
)JS";

// The calls of the routes and their checks, defined once per page as window.__route.
constexpr std::string_view route_library = R"JS(
(() => {
  const big = new Uint8Array(1 << 20);
  for (let i = 0; i < big.length; ++i) big[i] = (i * 31 + 7) & 255;
  const headers = (type) => ({
    'Content-Type': type, 'Fenra-Callback': '1', 'Fenra-Error': '2', 'Fenra-Invoke-Key': 'not-the-key',
  });
  const post = (url, body, type) => fetch(url, { method: 'POST', body, headers: headers(type) });
  const toBase64 = Uint8Array.prototype.toBase64
    ? (bytes) => bytes.toBase64()
    : (bytes) => { let s = ''; for (let i = 0; i < bytes.length; i += 32768)
        s += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768)); return btoa(s); };
  const fromBase64 = Uint8Array.fromBase64
    ? (text) => Uint8Array.fromBase64(text)
    : (text) => { const s = atob(text); const b = new Uint8Array(s.length);
        for (let i = 0; i < s.length; ++i) b[i] = s.charCodeAt(i); return b; };
  const pending = new Map();
  let next = 1;
  window.__orvReply = (id, value) => { const r = pending.get(id); pending.delete(id); r(value); };
  window.__orvReplies = (list) => { for (const [id, value] of list) window.__orvReply(id, value); };
  // "<id>:<how>:<payload>"; how: 'e' for an answer by Runtime.evaluate, 'c' by Runtime.callFunctionOn.
  const bound = (payload, how) => new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    window.__orvBind(id + ':' + how + ':' + payload);
  });
  const nullCheck = (value) => { if (value !== null) throw new Error('unexpected reply'); };
  const bigCheck = (value) => {
    const bytes = new Uint8Array(value);
    if (bytes.length !== big.length || bytes[12345] !== big[12345]) throw new Error('unexpected echo');
  };
  window.__route = {
    base64: Uint8Array.prototype.toBase64 ? 'native' : 'btoa',
    nullCheck, bigCheck,
    floor: () => post('http://ipc.localhost/floor', '{}', 'application/json').then((r) => r.json()),
    floorEcho: () => post('http://ipc.localhost/floor-echo', big.buffer, 'application/octet-stream')
      .then((r) => r.arrayBuffer()),
    loop: (origin) => () => post(origin + '/trivial', '{}', 'application/json').then((r) => r.json()),
    loopEcho: (origin) => () => post(origin + '/echo', big.buffer, 'application/octet-stream')
      .then((r) => r.arrayBuffer()),
    bind: () => bound('', 'e'),
    bindEcho: () => bound(toBase64(big), 'e').then((text) => fromBase64(text).buffer),
    bindEchoCall: () => bound(toBase64(big), 'c').then((text) => fromBase64(text).buffer),
  };
  return 'ready';
})()
)JS";

std::string rounds_call(int rounds, const std::string& call, const std::string& check) {
    return "(" + std::string(rounds_script) + ")(" + std::to_string(rounds) + ", " + call + ", " + check +
           ")";
}
std::string many_call(int count, const std::string& call) {
    return "(" + std::string(many_script) + ")(" + std::to_string(count) + ", " + call + ")";
}

struct Figures {
    double p50 = 0;
    double p90 = 0;
    std::size_t rounds = 0;
};

Figures figures_of(const std::string& json) {
    const auto values = orv::bench::json_numbers(json);
    return {percentile(values, 0.5), percentile(values, 0.9), values.size()};
}

void print_rounds(const char* name, const Figures& f, const Figures& floor) {
    std::printf("  %-44s %5zu  p50 %9.3f  p90 %9.3f ms   ratio to floor p50 %6.3f  p90 %6.3f\n", name,
                f.rounds, f.p50, f.p90, floor.p50 > 0 ? f.p50 / floor.p50 : 0.0,
                floor.p90 > 0 ? f.p90 / floor.p90 : 0.0);
}

// CPU time so far, in milliseconds: of this process (the shell's side, or the bench's own driver) and of
// all processes below it (the engine: browser, renderers, network service, GPU).
struct CpuTime {
    double self = 0;
    double engine = 0;
};

CpuTime cpu_now() {
    CpuTime out;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out.self = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
               usage.ru_stime.tv_usec / 1e3;
    // The process tree from /proc: parent of each process and its CPU ticks.
    std::map<int, std::vector<int>> children;
    std::map<int, double> ticks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        FILE* file = std::fopen((entry.path() / "stat").c_str(), "r");
        if (!file)
            continue;
        char line[1024];
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        if (!read)
            continue;
        // After the command's closing parenthesis: state ppid pgrp session tty tpgid flags minflt cminflt
        // majflt cmajflt utime stime.
        const char* after = std::strrchr(line, ')');
        if (!after)
            continue;
        char state = 0;
        int ppid = 0;
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(after + 2, "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &ppid,
                        &utime, &stime) != 4)
            continue;
        const int pid = std::atoi(name.c_str());
        children[ppid].push_back(pid);
        ticks[pid] = static_cast<double>(utime + stime);
    }
    const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::vector<int> todo = children[getpid()];
    while (!todo.empty()) {
        const int pid = todo.back();
        todo.pop_back();
        out.engine += ticks[pid] * tick_ms;
        for (const int child : children[pid])
            todo.push_back(child);
    }
    return out;
}

// Runs a many-at-once measurement and prints it, with the CPU time it cost per call; returns the seconds it
// took (0 when it failed). The floor's own line passes no floor time.
double print_many(const char* name, int count, const std::function<std::string()>& measure,
                  double floor_seconds = -1) {
    const CpuTime before = cpu_now();
    const std::string json = measure();
    const CpuTime after = cpu_now();
    const auto f = orv::bench::json_numbers(json);
    if (f.size() != 3) {
        std::printf("  %-44s failed: %s\n", name, json.c_str());
        return 0;
    }
    const double seconds = f[0] / 1000.0;
    if (floor_seconds < 0)
        floor_seconds = seconds;
    std::printf(
        "  %-44s %5d at once: %8.3f s = %7.0f calls/s (ok %.0f, failed %.0f)  time ratio to floor %6.3f"
        "  goal 5 s: %s\n",
        name, count, seconds, count / seconds, f[1], f[2], floor_seconds > 0 ? seconds / floor_seconds : 0.0,
        seconds <= 5.0 && f[2] == 0 ? "met" : "not met");
    std::printf("  %-44s CPU per call: engine %.3f ms, this process %.3f ms\n", "",
                (after.engine - before.engine) / count, (after.self - before.self) / count);
    return seconds;
}

// ---------------------------------------------------------------------------------------------------------
// A. The shell's engine and page.

constexpr std::string_view main_window[] = {"main"};
constexpr AccessEntry local_main[] = {{OriginKind::Local, {}, main_window, {}, std::nullopt}};
constexpr CommandGrants bench_allowed[] = {{"plugin:app|version", local_main}};
const AccessTable bench_table(bench_allowed, {}, {}, {}, false, {});

using orv::bench::floor_response;

class ShellRoutes : public EngineHarness {
  public:
    // With `open_local_network`, the engine runs with its local-network checks off (for every page: a
    // measurement expedient, never a setting for the shell); without it only the loopback probe runs.
    ShellRoutes(int count, bool open_local_network)
        : count_(count), open_local_network_(open_local_network),
          router_([this](std::string_view candidate) { return builder.invoke_key.matches(candidate); },
                  bench_table, modules_, *webviews),
          scheme_(*webviews, router_) {
        modules_.add(channel_module(queue_));
        modules_.add(app_module(context));
        add_initialization_script(std::string(stay_on_asset_pages));
        webviews->set_ipc_handler([this](SchemeRequest request, SchemeResponder respond) {
            const bool floor = request.url == "ipc://localhost/floor";
            const bool floor_echo = request.url == "ipc://localhost/floor-echo";
            if (floor || floor_echo) {
                respond(floor_response(request, floor_echo));
                return;
            }
            scheme_.handle(std::move(request), std::move(respond));
        });
    }
    ~ShellRoutes() override { webviews->set_ipc_handler({}); }
    void TestBody() override {}

    int measure() {
        int status = 1;
        run([&] { status = scenario(); });
        return status;
    }

    Figures floor_trivial, floor_big;
    double floor_many = 0;

  private:
    // Evaluates in the page, waiting up to ten minutes: the value's JSON text, or "timeout".
    std::string evaluate_slow(const std::string& expression) {
        const std::string tag = "slow-" + std::to_string(++slow_evaluations_);
        const std::string script = "(async () => (" + expression +
                                   "))().then(value => window.ipc.postMessage(" + "JSON.stringify({probe: '" +
                                   tag + "', value})), error => " +
                                   "window.ipc.postMessage(JSON.stringify({probe: '" + tag +
                                   "', value: 'error: ' + String(error)})));";
        on_loop([&] { webviews->run_script("main", script); });
        auto answer =
            wait_message([&](const PageMessage& m) { return json_at(m.text, "/probe") == tag; }, 600s);
        if (!answer)
            return "timeout";
        return json_at(answer->text, "/value");
    }

    int scenario() {
        WindowSettings settings = main_settings();
        settings.url = WindowUrl{WindowUrl::Kind::App, "index.html"};
        if (open_local_network_)
            settings.additional_browser_args =
                "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,LocalNetworkAccessChecks "
                "--autoplay-policy=no-user-gesture-required";
        if (auto failed = open_window(settings)) {
            std::fprintf(stderr, "could not open the window: %s\n", failed->c_str());
            return 1;
        }
        if (!wait_loaded("http://fenra.localhost/", 30s)) {
            std::fprintf(stderr, "the local page did not load\n");
            return 1;
        }
        if (evaluate_slow(std::string(route_library)) != "ready") {
            std::fprintf(stderr, "the route library did not load\n");
            return 1;
        }
        const std::string origin = "'http://127.0.0.1:" + std::to_string(listener_.port()) + "'";
        std::printf(
            "A. the shell's engine (Chromium %s), page http://fenra.localhost/, local-network checks %s "
            "(milliseconds, in the page)\n",
            engine ? engine->running_version().value_or("?").c_str() : "?",
            open_local_network_ ? "OFF (--disable-features=...,LocalNetworkAccessChecks)" : "as shipped");

        // Whether the loopback route works at all from the local page: the engine's local-network rules may
        // refuse it (a page whose document came through the interception is not of the loopback space).
        const std::string probe =
            evaluate_slow("__route.loop(" + origin + ")().then(v => 'ok ' + v, e => String(e))");
        const std::string simple =
            evaluate_slow("fetch(" + origin + " + '/trivial').then(r => r.text(), e => String(e))");
        std::printf(
            "  loopback POST with the IPC headers: %s; plain GET: %s; requests the listener got: %d on %d "
            "connections\n",
            probe.c_str(), simple.c_str(), listener_.requests(), listener_.connections());
        if (!open_local_network_)
            return 0;

        // Warm-up, thrown away; then the two routes alternate in batches so both see the same engine state.
        evaluate_slow(rounds_call(30, "__route.floor", "__route.nullCheck"));
        evaluate_slow(rounds_call(30, "__route.loop(" + origin + ")", "__route.nullCheck"));
        evaluate_slow(rounds_call(2, "__route.floorEcho", "__route.bigCheck"));
        evaluate_slow(rounds_call(2, "__route.loopEcho(" + origin + ")", "__route.bigCheck"));
        std::string floor_text = "[", loop_text = "[", floor_big_text = "[", loop_big_text = "[";
        auto join = [](std::string& into, const std::string& json) {
            if (json.size() < 2 || json.front() != '[')
                return;
            if (into.size() > 1 && json.size() > 2)
                into += ',';
            into += json.substr(1, json.size() - 2);
        };
        for (int batch = 0; batch < 4; ++batch) {
            join(floor_text, evaluate_slow(rounds_call(100, "__route.floor", "__route.nullCheck")));
            join(loop_text,
                 evaluate_slow(rounds_call(100, "__route.loop(" + origin + ")", "__route.nullCheck")));
        }
        for (int batch = 0; batch < 5; ++batch) {
            join(floor_big_text, evaluate_slow(rounds_call(8, "__route.floorEcho", "__route.bigCheck")));
            join(loop_big_text,
                 evaluate_slow(rounds_call(8, "__route.loopEcho(" + origin + ")", "__route.bigCheck")));
        }
        floor_trivial = figures_of(floor_text + "]");
        floor_big = figures_of(floor_big_text + "]");
        print_rounds("interception floor, trivial", floor_trivial, floor_trivial);
        print_rounds("loopback listener, trivial", figures_of(loop_text + "]"), floor_trivial);
        print_rounds("interception floor, 1 MiB echo", floor_big, floor_big);
        print_rounds("loopback listener, 1 MiB echo", figures_of(loop_big_text + "]"), floor_big);

        floor_many = print_many("interception floor, trivial", count_,
                                [&] { return evaluate_slow(many_call(count_, "__route.floor")); });
        print_many(
            "loopback listener, trivial", count_,
            [&] { return evaluate_slow(many_call(count_, "__route.loop(" + origin + ")")); }, floor_many);
        std::printf("  (the listener got %d requests on %d connections)\n", listener_.requests(),
                    listener_.connections());
        return 0;
    }

    int count_;
    bool open_local_network_;
    int slow_evaluations_ = 0;
    LoopbackListener listener_;
    ChannelDataQueue queue_;
    ModuleRegistry modules_;
    Router router_;
    IpcSchemeHandler scheme_;
};

// ---------------------------------------------------------------------------------------------------------
// B. A Chromium of our own on the DevTools pipe, in JSON or CBOR mode.

// A decoded protocol value: what both JSON and CBOR messages become.
struct Value {
    enum class Kind { Null, Bool, Int, Double, String, Array, Map } kind = Kind::Null;
    bool boolean = false;
    long long integer = 0;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    const Value& operator[](std::string_view key) const {
        static const Value none;
        for (const auto& [name, value] : members) {
            if (name == key)
                return value;
        }
        return none;
    }
    const Value& operator[](std::size_t index) const {
        static const Value none;
        return index < items.size() ? items[index] : none;
    }
    bool present() const { return kind != Kind::Null; }
    long long as_int() const { return kind == Kind::Double ? static_cast<long long>(number) : integer; }
};

// Writes a protocol message as JSON text, or as CBOR through the shell's own writer (every map in an
// envelope, binary as byte strings with tag 22). JSON writes binary as base64 text.
class MessageWriter {
  public:
    explicit MessageWriter(bool cbor) : cbor_(cbor) {}

    void begin_map() {
        value_start();
        if (cbor_)
            envelopes_.push_back(cbor_writer_.begin_map());
        else
            out_ += '{';
        first_.push_back(true);
        in_array_.push_back(false);
    }
    void end_map() {
        first_.pop_back();
        in_array_.pop_back();
        if (cbor_) {
            cbor_writer_.end_map(envelopes_.back());
            envelopes_.pop_back();
        } else {
            out_ += '}';
        }
    }
    void begin_array() {
        value_start();
        if (cbor_)
            cbor_writer_.begin_array();
        else
            out_ += '[';
        first_.push_back(true);
        in_array_.push_back(true);
    }
    void end_array() {
        first_.pop_back();
        in_array_.pop_back();
        if (cbor_)
            cbor_writer_.end_array();
        else
            out_ += ']';
    }
    void key(std::string_view name) {
        if (!cbor_ && !first_.back())
            out_ += ',';
        first_.back() = false;
        string_body(name);
        if (!cbor_)
            out_ += ':';
    }
    void string(std::string_view text) {
        value_start();
        string_body(text);
    }
    void integer(long long value) {
        value_start();
        if (cbor_)
            cbor_writer_.integer(value);
        else
            out_ += std::to_string(value);
    }
    void boolean(bool value) {
        value_start();
        if (cbor_)
            cbor_writer_.boolean(value);
        else
            out_ += value ? "true" : "false";
    }
    void binary(std::span<const std::uint8_t> bytes) {
        value_start();
        if (cbor_) {
            cbor_writer_.binary(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } else {
            out_ += '"';
            out_ += orv::base64_encode(bytes);
            out_ += '"';
        }
    }
    std::string take() { return std::move(out_); }

  private:
    void value_start() {
        if (!in_array_.empty() && in_array_.back()) {
            if (!cbor_ && !first_.back())
                out_ += ',';
            first_.back() = false;
        }
    }
    void string_body(std::string_view text) {
        if (cbor_) {
            cbor_writer_.string(text);
            return;
        }
        out_ += '"';
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (u < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", u);
                out_ += escape;
            } else {
                out_ += c;
            }
        }
        out_ += '"';
    }

    bool cbor_;
    std::string out_;
    orv::platform::chromium::CborWriter cbor_writer_{out_};
    std::vector<std::size_t> envelopes_;
    std::vector<bool> first_;
    std::vector<bool> in_array_;
};

void from_json(simdjson::dom::element element, Value& out) {
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::OBJECT:
        out.kind = Value::Kind::Map;
        for (auto [name, member] : element.get_object()) {
            out.members.emplace_back(std::string(name), Value{});
            from_json(member, out.members.back().second);
        }
        break;
    case element_type::ARRAY:
        out.kind = Value::Kind::Array;
        for (simdjson::dom::element item : element.get_array()) {
            out.items.emplace_back();
            from_json(item, out.items.back());
        }
        break;
    case element_type::STRING:
        out.kind = Value::Kind::String;
        out.text = std::string(element.get_string().value());
        break;
    case element_type::INT64:
        out.kind = Value::Kind::Int;
        out.integer = element.get_int64().value();
        break;
    case element_type::UINT64:
        out.kind = Value::Kind::Int;
        out.integer = static_cast<long long>(element.get_uint64().value());
        break;
    case element_type::DOUBLE:
        out.kind = Value::Kind::Double;
        out.number = element.get_double().value();
        break;
    case element_type::BOOL:
        out.kind = Value::Kind::Bool;
        out.boolean = element.get_bool().value();
        break;
    case element_type::NULL_VALUE:
        break;
    }
}

// A binary field: base64 text, in JSON and in CBOR as the shell reads it.
std::string binary_field(const Value& value) {
    const auto bytes = orv::base64_decode(value.text);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class PipeEngine {
  public:
    PipeEngine(const std::string& executable, bool cbor, std::filesystem::path data)
        : cbor_(cbor), data_(data) {
        std::vector<std::string> args = {cbor ? "--remote-debugging-pipe=cbor" : "--remote-debugging-pipe",
                                         "--user-data-dir=" + data.string(),
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-sync",
                                         "--disable-component-update",
                                         "--disable-extensions",
                                         "--headless"};
        if (geteuid() == 0) {
            args.emplace_back("--no-sandbox");
            args.emplace_back("--test-type");
        }
        auto started = platform::chromium::EngineProcess::start(executable, args);
        if (!started) {
            std::fprintf(stderr, "could not start the engine: %s\n", started.error().message.c_str());
            std::exit(1);
        }
        process_.emplace(std::move(*started));
    }
    ~PipeEngine() {
        process_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(data_, ignored);
    }

    // Sends a command (on the page's session once there is one) and waits for its result; pumps events
    // meanwhile. Nothing when the engine answered with an error or did not answer in time.
    std::optional<Value> call(const std::string& method, const std::function<void(MessageWriter&)>& params,
                              bool on_page = true, std::chrono::seconds timeout = std::chrono::seconds(600)) {
        const int id = send(method, params, on_page);
        awaited_.insert(id);
        const auto deadline = Clock::now() + timeout;
        while (!results_.contains(id)) {
            if (Clock::now() > deadline || !pump(deadline)) {
                std::fprintf(stderr, "no answer to %s\n", method.c_str());
                return std::nullopt;
            }
        }
        Value reply = std::move(results_[id]);
        results_.erase(id);
        awaited_.erase(id);
        if (reply["error"].present()) {
            std::fprintf(stderr, "%s failed: %s\n", method.c_str(), reply["error"]["message"].text.c_str());
            return std::nullopt;
        }
        for (auto& [name, member] : reply.members) {
            if (name == "result")
                return std::move(member);
        }
        return Value{};
    }

    // Evaluates an expression in the page (awaiting a promise): the string it resolves with.
    std::string evaluate(const std::string& expression) {
        auto result = call("Runtime.evaluate", [&](MessageWriter& w) {
            w.key("expression");
            w.string(expression);
            w.key("awaitPromise");
            w.boolean(true);
            w.key("returnByValue");
            w.boolean(true);
        });
        if (!result)
            return "no answer";
        if ((*result)["exceptionDetails"].present())
            return "error: " + (*result)["exceptionDetails"]["exception"]["description"].text;
        return (*result)["result"]["value"].text;
    }

    bool open_page() {
        auto version = call("Browser.getVersion", nullptr, false, std::chrono::seconds(30));
        if (!version)
            return false;
        product_ = (*version)["product"].text;
        auto target = call(
            "Target.createTarget",
            [](MessageWriter& w) {
                w.key("url");
                w.string("about:blank");
            },
            false);
        if (!target)
            return false;
        const std::string target_id = (*target)["targetId"].text;
        auto attached = call(
            "Target.attachToTarget",
            [&](MessageWriter& w) {
                w.key("targetId");
                w.string(target_id);
                w.key("flatten");
                w.boolean(true);
            },
            false);
        if (!attached)
            return false;
        session_ = (*attached)["sessionId"].text;
        const bool set_up =
            call("Fetch.enable",
                 [](MessageWriter& w) {
                     w.key("patterns");
                     w.begin_array();
                     for (const char* pattern : {"http://ipc.localhost/*", "http://app.localhost/*"}) {
                         w.begin_map();
                         w.key("urlPattern");
                         w.string(pattern);
                         w.key("requestStage");
                         w.string("Request");
                         w.end_map();
                     }
                     w.end_array();
                 }) &&
            call("Runtime.enable", nullptr) && call("Runtime.addBinding", [](MessageWriter& w) {
                w.key("name");
                w.string("__orvBind");
            });
        if (!set_up || !call("Page.navigate", [](MessageWriter& w) {
                w.key("url");
                w.string("http://app.localhost/");
            }))
            return false;
        for (int i = 0; i < 100; ++i) {
            if (evaluate("location.href + ' ' + document.readyState") == "http://app.localhost/ complete")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    const std::string& product() const { return product_; }
    // Gathers the binding's answers of one pipe read into one evaluation.
    void batch_bindings(bool on) { batch_ = on; }
    // The engine's reply times of the Fetch.fulfillRequest commands with a body of 64 KiB or more, since the
    // last call.
    std::vector<double> take_big_fulfils() { return std::exchange(big_fulfil_times_, {}); }
    // The engine's error texts of failed requests (with Network enabled) and how often each came, since the
    // last call.
    std::map<std::string, int> take_failures() { return std::exchange(failures_, {}); }

  private:
    int send(const std::string& method, const std::function<void(MessageWriter&)>& params, bool on_page) {
        const int id = next_id_++;
        MessageWriter w(cbor_);
        w.begin_map();
        w.key("id");
        w.integer(id);
        w.key("method");
        w.string(method);
        if (on_page && !session_.empty()) {
            w.key("sessionId");
            w.string(session_);
        }
        w.key("params");
        w.begin_map();
        if (params)
            params(w);
        w.end_map();
        w.end_map();
        std::string message = w.take();
        if (!cbor_)
            message += '\0';
        write_all(message);
        return id;
    }

    void write_all(std::string_view data) {
        while (!data.empty()) {
            const ssize_t wrote = write(process_->write_fd(), data.data(), data.size());
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                std::fprintf(stderr, "the engine's pipe closed\n");
                std::exit(1);
            }
            data.remove_prefix(static_cast<std::size_t>(wrote));
        }
    }

    // Reads what the engine has written (waiting until the deadline for something), handles its events and
    // keeps the results. False when the pipe ended.
    bool pump(Clock::time_point deadline) {
        pollfd entry{process_->read_fd(), POLLIN, 0};
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&entry, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(wait, 1000)))) <= 0)
            return true;
        char chunk[1 << 16];
        const ssize_t got = read(process_->read_fd(), chunk, sizeof chunk);
        if (got <= 0)
            return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        std::size_t at = 0;
        while (true) {
            if (cbor_) {
                while (at < buffer_.size() && buffer_[at] == '\0')
                    ++at;
                // The messages are read as the shell reads them: into JSON text, byte strings as base64.
                const auto total = orv::platform::chromium::cbor_envelope_size(std::string_view(buffer_).substr(at));
                if (!total)
                    break;
                if (*total == 0) {
                    std::fprintf(stderr, "the engine wrote something that is no CBOR envelope\n");
                    std::exit(1);
                }
                if (buffer_.size() - at < *total)
                    break;
                const auto json = orv::platform::chromium::cbor_to_json(std::string_view(buffer_).substr(at, *total));
                simdjson::dom::element root;
                if (!json || json_parser_.parse(*json).get(root)) {
                    std::fprintf(stderr, "a CBOR message did not decode\n");
                    std::exit(1);
                }
                Value message;
                from_json(root, message);
                at += *total;
                handle(std::move(message));
            } else {
                const std::size_t end = buffer_.find('\0', at);
                if (end == std::string::npos)
                    break;
                simdjson::dom::element root;
                if (json_parser_.parse(buffer_.data() + at, end - at).get(root)) {
                    std::fprintf(stderr, "a JSON message did not parse\n");
                    std::exit(1);
                }
                Value message;
                from_json(root, message);
                at = end + 1;
                handle(std::move(message));
            }
        }
        buffer_.erase(0, at);
        flush_bindings();
        return true;
    }

    void handle(Value message) {
        if (message["id"].present()) {
            const int id = static_cast<int>(message["id"].as_int());
            if (auto sent = fulfil_sent_.find(id); sent != fulfil_sent_.end()) {
                big_fulfil_times_.push_back(ms_since(sent->second));
                fulfil_sent_.erase(sent);
            }
            if (awaited_.contains(id)) {
                results_[id] = std::move(message);
            } else if (message["error"].present() && ++refused_ <= 3) {
                std::fprintf(stderr, "the engine refused a command: %s\n",
                             message["error"]["message"].text.c_str());
            }
            return;
        }
        const std::string& method = message["method"].text;
        if (method == "Fetch.requestPaused")
            answer_request(message["params"]);
        else if (method == "Runtime.bindingCalled")
            answer_binding(message["params"]);
        else if (method == "Network.loadingFailed")
            ++failures_[message["params"]["errorText"].text];
    }

    // The floor: the page's document, the preflights and the two floor calls, answered at once.
    void answer_request(const Value& params) {
        const std::string& url = params["request"]["url"].text;
        const std::string& method = params["request"]["method"].text;
        std::vector<std::pair<std::string_view, std::string_view>> headers = {
            {"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", "Fenra-Response"}};
        std::string body;
        int status = 200;
        if (url.starts_with("http://app.localhost/")) {
            headers = {{"Content-Type", "text/html; charset=utf-8"}};
            body = "<!doctype html><title>route bench</title><p>route bench";
        } else if (method == "OPTIONS") {
            status = 204;
            headers.emplace_back("Access-Control-Allow-Headers", "*");
        } else if (url == "http://ipc.localhost/floor-echo") {
            headers.emplace_back("Fenra-Response", "ok");
            headers.emplace_back("Content-Type", "application/octet-stream");
            for (const Value& entry : params["request"]["postDataEntries"].items)
                body += binary_field(entry["bytes"]);
        } else {
            headers.emplace_back("Fenra-Response", "ok");
            headers.emplace_back("Content-Type", "application/json");
            body = "null";
        }
        const int id = send(
            "Fetch.fulfillRequest",
            [&](MessageWriter& w) {
                w.key("requestId");
                w.string(params["requestId"].text);
                w.key("responseCode");
                w.integer(status);
                w.key("responseHeaders");
                w.begin_array();
                for (const auto& [name, value] : headers) {
                    w.begin_map();
                    w.key("name");
                    w.string(name);
                    w.key("value");
                    w.string(value);
                    w.end_map();
                }
                w.end_array();
                if (!body.empty()) {
                    w.key("body");
                    w.binary({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
                }
            },
            true);
        if (body.size() >= 65536)
            fulfil_sent_[id] = Clock::now();
    }

    // The binding: "<id>:<how>:<payload>"; the answer is the payload again (base64 text), or null when empty,
    // as the source text of a Runtime.evaluate ('e') or as an argument of Runtime.callFunctionOn ('c').
    void answer_binding(const Value& params) {
        if (params["name"].text != "__orvBind")
            return;
        const std::string_view payload = params["payload"].text;
        const std::size_t colon = payload.find(':');
        const std::string id(payload.substr(0, colon));
        const char how = payload[colon + 1];
        const std::string_view rest = payload.substr(colon + 3);
        if (how == 'c') {
            send(
                "Runtime.callFunctionOn",
                [&](MessageWriter& w) {
                    w.key("functionDeclaration");
                    w.string("function (id, value) { __orvReply(id, value); }");
                    w.key("executionContextId");
                    w.integer(params["executionContextId"].as_int());
                    w.key("arguments");
                    w.begin_array();
                    w.begin_map();
                    w.key("value");
                    w.integer(std::atoll(id.c_str()));
                    w.end_map();
                    w.begin_map();
                    w.key("value");
                    w.string(rest);
                    w.end_map();
                    w.end_array();
                },
                true);
            return;
        }
        const std::string value = rest.empty() ? "null" : "'" + std::string(rest) + "'";
        if (batch_) {
            pending_replies_ += pending_replies_.empty() ? "[" : ",";
            pending_replies_ += "[" + id + "," + value + "]";
            return;
        }
        send(
            "Runtime.evaluate",
            [&](MessageWriter& w) {
                w.key("expression");
                w.string("__orvReply(" + id + "," + value + ")");
            },
            true);
    }

    void flush_bindings() {
        if (pending_replies_.empty())
            return;
        const std::string expression = "__orvReplies(" + pending_replies_ + "])";
        pending_replies_.clear();
        send(
            "Runtime.evaluate",
            [&](MessageWriter& w) {
                w.key("expression");
                w.string(expression);
            },
            true);
    }

    bool cbor_;
    std::filesystem::path data_;
    std::optional<platform::chromium::EngineProcess> process_;
    std::string buffer_;
    simdjson::dom::parser json_parser_;
    int next_id_ = 1;
    std::string session_;
    std::string product_;
    std::map<int, Value> results_;
    std::set<int> awaited_;
    std::map<std::string, int> failures_;
    int refused_ = 0;
    std::map<int, Clock::time_point> fulfil_sent_;
    std::vector<double> big_fulfil_times_;
    bool batch_ = false;
    std::string pending_replies_;
};

// Measures the floor and the binding in an engine of our own; prints them against its own floor and
// against the shell's floor of part A.
struct ShellFloor {
    Figures trivial;
    Figures big;
};

void pipe_routes(const std::string& executable, bool cbor, int count, const ShellFloor& shell) {
    const auto data = std::filesystem::temp_directory_path() /
                      ("route-bench-" + std::to_string(getpid()) + (cbor ? "-cbor" : "-json"));
    PipeEngine engine(executable, cbor, data);
    if (!engine.open_page()) {
        std::printf("B. own engine, %s pipe: the page did not open\n", cbor ? "CBOR" : "JSON");
        return;
    }
    if (engine.evaluate(std::string(route_library)) != "ready") {
        std::printf("B. own engine, %s pipe: the route library did not load\n", cbor ? "CBOR" : "JSON");
        return;
    }
    std::printf(
        "B. own engine %s, DevTools pipe in %s mode, page http://app.localhost/ (base64 in the page: %s)\n",
        engine.product().c_str(), cbor ? "CBOR" : "JSON", engine.evaluate("__route.base64").c_str());
    auto join = [](std::string& into, const std::string& json) {
        if (json.size() < 2 || json.front() != '[') {
            std::printf("  measurement failed: %s\n", json.c_str());
            return;
        }
        if (into.size() > 1 && json.size() > 2)
            into += ',';
        into += json.substr(1, json.size() - 2);
    };
    // The loopback listener: refused by the engine's local-network rules until the page's own origin (and
    // only it) is granted local network access.
    LoopbackListener listener;
    const std::string origin = "'http://127.0.0.1:" + std::to_string(listener.port()) + "'";
    const std::string probe_loop = "__route.loop(" + origin + ")().then(v => 'ok ' + v, e => String(e))";
    std::printf("  loopback fetch before any grant: %s\n", engine.evaluate(probe_loop).c_str());
    // Only the loopback space, and only for the page's own origin.
    const bool granted = engine
                             .call(
                                 "Browser.grantPermissions",
                                 [&](MessageWriter& w) {
                                     w.key("origin");
                                     w.string("http://app.localhost");
                                     w.key("permissions");
                                     w.begin_array();
                                     w.string("loopbackNetwork");
                                     w.end_array();
                                 },
                                 false)
                             .has_value();
    const std::string after = engine.evaluate(probe_loop);
    std::printf("  loopback fetch after granting loopbackNetwork to http://app.localhost only%s: %s\n",
                granted ? "" : " (the grant was refused)", after.c_str());
    std::printf(
        "  the page's permission states: %s\n",
        engine
            .evaluate("Promise.all(['local-network-access', 'local-network', 'loopback-network'].map(n => "
                      "navigator.permissions.query({name: n}).then(s => n + '=' + s.state, e => n + '=?')))"
                      ".then(l => l.join(' '))")
            .c_str());
    const bool loop = after.starts_with("ok");

    struct Route {
        const char* name;
        std::string trivial;
        std::string big;
        std::string many;
        std::string trivial_text = "[";
        std::string big_text = "[";
    };
    std::vector<Route> routes = {
        {"interception floor (own)", "__route.floor", "__route.floorEcho", "__route.floor"},
        {"page binding", "__route.bind", "__route.bindEcho", "__route.bind"},
        {"page binding, answer by callFunctionOn", "", "__route.bindEchoCall", ""},
    };
    if (loop)
        routes.push_back({"loopback listener", "__route.loop(" + origin + ")",
                          "__route.loopEcho(" + origin + ")", "__route.loop(" + origin + ")"});
    for (const Route& route : routes) {
        if (!route.trivial.empty())
            engine.evaluate(rounds_call(30, route.trivial, "__route.nullCheck"));
        engine.evaluate(rounds_call(2, route.big, "__route.bigCheck"));
    }
    engine.take_big_fulfils();
    // The routes alternate in batches, so that all see the same engine state.
    for (int batch = 0; batch < 4; ++batch) {
        for (Route& route : routes) {
            if (!route.trivial.empty())
                join(route.trivial_text,
                     engine.evaluate(rounds_call(100, route.trivial, "__route.nullCheck")));
        }
    }
    for (int batch = 0; batch < 5; ++batch) {
        for (Route& route : routes)
            join(route.big_text, engine.evaluate(rounds_call(8, route.big, "__route.bigCheck")));
    }
    const std::vector<double> fulfils = engine.take_big_fulfils();
    const Figures floor = figures_of(routes[0].trivial_text + "]");
    const Figures floor_big = figures_of(routes[0].big_text + "]");
    for (const Route& route : routes) {
        if (!route.trivial.empty())
            print_rounds((std::string(route.name) + ", trivial").c_str(),
                         figures_of(route.trivial_text + "]"), floor);
    }
    for (const Route& route : routes)
        print_rounds((std::string(route.name) + ", 1 MiB echo").c_str(), figures_of(route.big_text + "]"),
                     floor_big);
    std::printf(
        "  engine's reply to Fetch.fulfillRequest with the 1 MiB body (%s, bench side), %zu: p50 %.3f  "
        "p90 %.3f ms\n",
        cbor ? "byte string, tag 22" : "base64 JSON", fulfils.size(), percentile(fulfils, 0.5),
        percentile(fulfils, 0.9));
    std::printf("  p50 ratios to the shell's floor of part A:");
    for (const Route& route : routes) {
        if (route.trivial.empty())
            continue;
        std::printf(" %s %.3f / %.3f;", route.name,
                    shell.trivial.p50 > 0 ? figures_of(route.trivial_text + "]").p50 / shell.trivial.p50
                                          : 0.0,
                    shell.big.p50 > 0 ? figures_of(route.big_text + "]").p50 / shell.big.p50 : 0.0);
    }
    std::printf(" (trivial / 1 MiB)\n");
    const double floor_many = print_many("interception floor (own), trivial", count,
                                         [&] { return engine.evaluate(many_call(count, routes[0].many)); });
    print_many(
        "page binding, trivial, one answer each", count,
        [&] { return engine.evaluate(many_call(count, "__route.bind")); }, floor_many);
    engine.batch_bindings(true);
    print_many(
        "page binding, trivial, answers per pipe read", count,
        [&] { return engine.evaluate(many_call(count, "__route.bind")); }, floor_many);
    engine.batch_bindings(false);
    if (loop)
        print_many(
            "loopback listener, trivial", count,
            [&] { return engine.evaluate(many_call(count, routes.back().many)); }, floor_many);
    // Why loopback calls fail when many are under way: the engine's own error texts, with the Network domain
    // on (after the measurements, as it costs time of its own).
    if (loop && !cbor && engine.call("Network.enable", nullptr)) {
        engine.take_failures();
        const std::string result = engine.evaluate(many_call(count, routes.back().many));
        std::printf("  loopback, %d at once again with Network events on: %s; the engine's errors:", count,
                    result.c_str());
        for (const auto& [text, times] : engine.take_failures())
            std::printf(" %s x%d;", text.c_str(), times);
        std::printf("\n");
    }
}

} // namespace
} // namespace orv::testing

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const auto executable = orv::platform::chromium::find_engine_executable(
        std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::getenv("PATH"));
    if (!executable) {
        std::fprintf(stderr, "no engine found\n");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    orv::testing::ShellFloor shell_floor;
    {
        // As shipped, the loopback route is only probed.
        orv::testing::ShellRoutes shipped(count, false);
        if (shipped.measure() != 0)
            return 1;
    }
    {
        // The shell's engine ends before the engines of our own start.
        orv::testing::ShellRoutes shell(count, true);
        if (shell.measure() != 0)
            return 1;
        shell_floor = {shell.floor_trivial, shell.floor_big};
    }
    orv::testing::pipe_routes(*executable, false, count, shell_floor);
    orv::testing::pipe_routes(*executable, true, count, shell_floor);
    std::printf(
        "ratio = route / interception floor of the same engine and run (p50 with p50, p90 with p90);\n"
        "goals: trivial p50 <= 0.7 x floor, 1 MiB echo p50 <= 50 ms, 10,000 at once <= 5 s\n");
    return 0;
}
