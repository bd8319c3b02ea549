#pragma once

#include "platform/chromium/devtools_cbor.h"
#include "support/call_limits.h"
#include "support/error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv::platform::chromium {

// An "error" member of a DevTools reply, or a failure of the connection itself.
struct ProtocolError {
    int code = 0;
    std::string message;
    std::string data; // the optional "data" member, empty when absent
};

// The "result" member of a reply, or its error. The element lives in the connection's parser and is valid
// only during the handler call: copy out what must outlive it.
using Reply = std::expected<simdjson::dom::element, ProtocolError>;
using ReplyHandler = std::function<void(const Reply& reply)>;
// An event: its method, its "params" (an empty object when absent, valid during the call only) and its
// "sessionId" (empty for the browser target).
using EventHandler =
    std::function<void(std::string_view method, simdjson::dom::element params, std::string_view session_id)>;

// The text every pending reply gets when the engine goes away.
inline constexpr std::string_view connection_closed_message = "engine connection closed";

// The string member `key` of a protocol object; empty when it is missing or not a string.
inline std::string_view string_member(simdjson::dom::element object, std::string_view key) {
    std::string_view value;
    if (object[key].get_string().get(value))
        return {};
    return value;
}

// The strings the connection took out of the JSON text of the event whose handlers run now on this thread
// (CBOR pipe: there they show as ""); null otherwise. Handlers may move them out.
// - A paused request's body: strings longer than max_call_body (support/call_limits.h) are read and thrown
//   away, and so is postData once the entries begin (the same bytes), so a paused request costs its body
//   once, whatever the page sent.
// - A binding call's payload: kept up to max_binding_payload bytes of UTF-8, thrown away as it is read
//   beyond that.
TakenStrings* taken_strings();

// A posted message of max_call_body bytes and the one-letter kind the engine's page script puts before it.
inline constexpr std::size_t max_binding_payload = max_call_body + 1;

// The DevTools protocol over the engine's pipe: JSON messages, each ended by a NUL byte. Single-threaded:
// only the thread that drives the connection (the main thread) may call it.
//
// The connection keeps duplicates of the two descriptors it is given, made non-blocking and close-on-exec,
// and closes them when destroyed; the originals stay with their owner. A loop watches read_fd() for input
// and calls on_readable(), and while wants_write() holds watches write_fd() for room and calls
// on_writable(). Once the engine's end closes, the closed handler runs once, every pending reply gets the
// error "engine connection closed", and the loop should stop watching both descriptors.
//
// Handlers may send, and may even destroy the connection; nested pumping (call_blocking inside a
// handler) works too, with each nesting level parsing into its own parser. Destroying the connection
// drops the handlers of pending requests without calling them.
class DevToolsConnection {
  public:
    // How messages travel: JSON text ended by NUL, or the engine's CBOR (--remote-debugging-pipe=cbor),
    // which carries binary fields as bytes. Handlers see JSON either way.
    enum class Format { Json, Cbor };

    DevToolsConnection(int read_fd, int write_fd, Format format = Format::Json);
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;
    ~DevToolsConnection();

    // Queues {"id":N,"method":...,"params":...,"sessionId":...} (the session only when not empty) and
    // writes as much of it as the pipe takes now. `params_json` must be a JSON object text. Returns the
    // id. On a closed connection the handler gets the closed error before send returns.
    std::uint64_t send(std::string_view method, std::string params_json = "{}", std::string session_id = "",
                       ReplyHandler on_reply = {});
    // Forgets the handler of a pending request; its reply, when it comes, is dropped.
    void cancel(std::uint64_t id);

    void set_event_handler(EventHandler handler) { on_event_ = std::move(handler); }
    void set_closed_handler(std::function<void()> handler) { on_closed_ = std::move(handler); }

    int read_fd() const { return read_fd_; }
    int write_fd() const { return write_fd_; }
    bool closed() const { return closed_; }
    bool wants_write() const { return !closed_ && out_sent_ < out_.size(); }

    // Reads what the pipe holds now and dispatches every complete message, in order.
    void on_readable();
    // Writes as much of the queued output as the pipe takes now.
    void on_writable();

  private:
    void read_available();
    void dispatch_complete_messages();
    // The next complete CBOR message as JSON text: false when none is complete yet.
    struct Incoming;
    bool next_cbor_message(std::string& json, std::unique_ptr<Incoming>& message);
    // Takes the strings of TakenStrings out of the input of the CBOR message being read, as they arrive.
    void absorb_cbor();
    void dispatch_text(const char* text, std::size_t length, bool padded);
    void dispatch(simdjson::dom::element message);
    void flush();
    void close_connection();
    void ensure_room(std::size_t wanted);

    int read_fd_ = -1;
    int write_fd_ = -1;
    Format format_ = Format::Json;
    simdjson::dom::parser send_parser_; // reads the params of a message to be written as CBOR
    bool closed_ = false;
    bool saw_end_ = false;
    std::uint64_t next_id_ = 1;
    std::unordered_map<std::uint64_t, ReplyHandler> pending_;
    EventHandler on_event_;
    std::function<void()> on_closed_;

    // Input: bytes [in_begin_, in_end_) of in_ are unparsed; in_scanned_ marks how far a NUL was searched
    // for, so a large message arriving in many pieces is scanned once. The buffer always keeps
    // simdjson::SIMDJSON_PADDING spare bytes after in_end_, so messages are parsed in place.
    std::unique_ptr<char[]> in_;
    std::size_t in_capacity_ = 0;
    std::size_t in_begin_ = 0;
    std::size_t in_end_ = 0;
    std::size_t in_scanned_ = 0;

    std::string out_;
    std::size_t out_sent_ = 0;

    // The CBOR message being read, from in_begin_.
    std::unique_ptr<Incoming> incoming_;

    // One parser per dispatch nesting level; a handler's element stays valid while nested pumping parses.
    // Parsers are held by pointer so that this class's layout does not depend on simdjson's build options.
    std::vector<std::unique_ptr<simdjson::dom::parser>> parsers_;
    std::size_t depth_ = 0;
    std::unique_ptr<simdjson::dom::parser> empty_object_parser_;
    simdjson::dom::element empty_object_;
    // Shared with running dispatch loops, which stop touching members once the connection is destroyed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Sends one request and drives the connection with its own poll() loop until its reply arrives: the
// "result" as compact JSON text, or a failure carrying the engine's error message (or the closed or
// timeout text). For tests and simple tools; the shell drives the connection from its main loop.
Result<std::string> call_blocking(DevToolsConnection& connection, std::string_view method,
                                  std::string params_json = "{}", std::string session_id = "",
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Drives the connection with a poll() loop until `done` returns true (checked after every dispatch
// round), the connection closes, or the timeout passes. Fails in the last two cases, unless `done` holds.
Result<void> pump_until(DevToolsConnection& connection, const std::function<bool()>& done,
                        std::chrono::milliseconds timeout);

} // namespace orv::platform::chromium
