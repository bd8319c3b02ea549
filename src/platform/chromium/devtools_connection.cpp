#include "platform/chromium/devtools_connection.h"

#include "platform/chromium/devtools_cbor.h"
#include "support/call_limits.h"
#include "support/json_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

constexpr std::size_t padding = simdjson::SIMDJSON_PADDING;
constexpr std::size_t min_read_room = 64 * 1024;
// One on_readable() call reads at most this much, so that a flood from the engine cannot hold the loop;
// the descriptor stays readable and the loop comes back.
constexpr std::size_t read_budget = 8u << 20;
// Buffers and parsers that grew beyond this for one large message are given back once it is handled.
constexpr std::size_t keep_limit = 4u << 20;

// The copy gets a number of 3 or higher, so it cannot land on a standard stream, and is closed on
// exec. O_NONBLOCK belongs to the open file description, which the copy shares, so the caller's
// own descriptor becomes non-blocking too.
int duplicate_nonblocking(int fd) {
    if (fd < 0)
        return -1;
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return -1;
    const int flags = fcntl(copy, F_GETFL);
    if (flags < 0 || fcntl(copy, F_SETFL, flags | O_NONBLOCK) < 0) {
        close(copy);
        return -1;
    }
    return copy;
}

// Writing to a pipe whose reader is gone raises SIGPIPE, which would end the whole process. Pipes have no
// MSG_NOSIGNAL, so the signal is blocked around our writes and, when a write raised it, taken back out of
// the pending set (unless it was pending for another reason before).
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // Read before the signal is blocked and before any write, so that a later SIGPIPE can be
        // told from one that was already waiting.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_set_, &previous_);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    ~SigpipeBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

    // Must run while the block is still in force: a signal left pending is delivered as soon as
    // the destructor restores the mask. The zero timeout makes this return at once when nothing is
    // pending.
    void discard_raised() {
        if (was_pending_)
            return;
        const timespec no_wait{0, 0};
        sigtimedwait(&pipe_set_, nullptr, &no_wait);
    }

  private:
    sigset_t pipe_set_;
    sigset_t previous_;
    bool was_pending_ = false;
};

thread_local TakenStrings* current_taken = nullptr;

// Makes a message's strings the ones handlers see while it is dispatched; nested dispatches see their own.
class TakenStringsScope {
  public:
    explicit TakenStringsScope(TakenStrings* taken) : previous_(std::exchange(current_taken, taken)) {}
    ~TakenStringsScope() { current_taken = previous_; }
    TakenStringsScope(const TakenStringsScope&) = delete;
    TakenStringsScope& operator=(const TakenStringsScope&) = delete;

  private:
    TakenStrings* previous_;
};

// simdjson's get() returns an error code, so a negated call means success; a field that is missing
// or of another type keeps its default. A string in "data" is taken as its plain text, any other
// value as its JSON text, so {"a":1} becomes those seven characters.
ProtocolError protocol_error_from(dom::element error) {
    ProtocolError result;
    std::int64_t code = 0;
    if (!error["code"].get_int64().get(code))
        result.code = static_cast<int>(code);
    std::string_view text;
    if (!error["message"].get_string().get(text))
        result.message = text;
    dom::element data;
    if (!error["data"].get(data)) {
        if (data.get_string().get(text))
            result.data = simdjson::to_string(data);
        else
            result.data = text;
    }
    return result;
}

} // namespace

TakenStrings* taken_strings() {
    return current_taken;
}

// A CBOR message as it comes in: its size as sent, the strings taken out of it so far (their bytes never
// enter the input buffer, or leave it as soon as they do), and the one being taken out now.
struct DevToolsConnection::Incoming {
    std::size_t total = 0;     // the whole message, envelope head included, as the engine sent it
    std::uint64_t removed = 0; // bytes of the strings taken out
    BodyStringScanner scanner;
    bool scanning = true;
    std::vector<CborHole> holes;
    TakenStrings body;
    std::uint64_t entries_kept = 0; // bytes of the entries kept
    // The string being taken out: where its bytes go (both null: thrown away), where they start in the
    // input (from in_begin_) and how many are still to come. A payload of UTF-16 is decoded as it comes.
    OutOfLineString* target = nullptr;
    std::string* text_target = nullptr;
    std::optional<Utf16Decoder> decoder;
    std::size_t divert_at = 0;
    std::uint64_t divert_left = 0;

    // The payload's text is longer than a payload may be: only its first byte is kept (the page script's
    // letter for the kind of payload).
    void cut_payload() {
        body.binding_payload_cut = true;
        std::string& text = *body.binding_payload;
        text.resize(std::min<std::size_t>(text.size(), 1));
        text.shrink_to_fit();
    }
    void take_payload(std::string_view bytes) {
        std::string& text = *text_target;
        if (body.binding_payload_cut) {
            if (!text.empty())
                return;
            // Enough for one character of either form.
            bytes = bytes.substr(0, 4);
            if (decoder)
                decoder->feed(bytes, text);
            else
                text.append(bytes);
            cut_payload();
            return;
        }
        if (!decoder) {
            text.append(bytes); // within what was reserved: the text is no longer than the limit
            return;
        }
        while (!bytes.empty()) {
            // Each code unit gives at most three bytes, and a surrogate left from before three more: a
            // slice that fits what is left of the reservation, so the text never moves as it grows.
            const std::size_t room = text.capacity() - text.size();
            const std::size_t take = std::min(bytes.size(), room >= 12 ? (room - 6) / 3 * 2 : std::size_t{2});
            decoder->feed(bytes.substr(0, take), text);
            bytes.remove_prefix(take);
            if (text.size() > max_binding_payload) {
                cut_payload();
                return;
            }
        }
    }
    void end_payload() {
        if (body.binding_payload_cut) {
            // What came after the kept byte was thrown away, perhaps in the middle of a code unit.
        } else if (decoder && !decoder->finish(*text_target)) {
            body.binding_payload.reset(); // not text: as if there were no payload
        } else if (text_target->size() > max_binding_payload) {
            cut_payload();
        }
        decoder.reset();
        text_target = nullptr;
    }
};

DevToolsConnection::DevToolsConnection(int read_fd, int write_fd, Format format)
    : read_fd_(duplicate_nonblocking(read_fd)), write_fd_(duplicate_nonblocking(write_fd)), format_(format) {
    closed_ = read_fd_ < 0 || write_fd_ < 0;
    empty_object_parser_ = std::make_unique<dom::parser>();
    [[maybe_unused]] auto error = empty_object_parser_->parse("{}", 2).get(empty_object_);
}

// Clearing the shared flag tells read and dispatch calls still on the stack not to touch members
// again. Commands still waiting get no reply from here.
DevToolsConnection::~DevToolsConnection() {
    *alive_ = false;
    if (read_fd_ >= 0)
        close(read_fd_);
    if (write_fd_ >= 0)
        close(write_fd_);
}

std::uint64_t DevToolsConnection::send(std::string_view method, std::string params_json,
                                       std::string session_id, ReplyHandler on_reply) {
    const std::uint64_t id = next_id_++;
    if (closed_) {
        if (on_reply)
            on_reply(Reply(std::unexpect, ProtocolError{0, std::string(connection_closed_message), {}}));
        return id;
    }
    if (out_sent_ == out_.size()) {
        out_.clear();
        out_sent_ = 0;
    }
    if (format_ == Format::Cbor) {
        // The body of an answer to an intercepted request is the one binary field the shell sends.
        const std::string_view binary = method == "Fetch.fulfillRequest" ? "body" : "";
        const std::size_t before = out_.size();
        out_.reserve(before + params_json.size() + method.size() + session_id.size() + 64);
        CborWriter writer(out_);
        const std::size_t envelope = writer.begin_map();
        writer.string("id");
        writer.unsigned_integer(id);
        writer.string("method");
        writer.string(method);
        writer.string("params");
        dom::element params;
        const std::string_view text = params_json.empty() ? std::string_view("{}") : std::string_view(params_json);
        if (send_parser_.parse(text.data(), text.size()).get(params) || !params.is_object() ||
            !writer.value(params, binary)) {
            // What the engine would refuse as JSON is refused here, as it would answer.
            out_.resize(before);
            if (on_reply)
                on_reply(Reply(std::unexpect, ProtocolError{-32700, "the message could not be written for the engine", {}}));
            return id;
        }
        if (!session_id.empty()) {
            writer.string("sessionId");
            writer.string(session_id);
        }
        writer.end_map(envelope);
        if (on_reply)
            pending_.emplace(id, std::move(on_reply));
        flush();
        return id;
    }
    out_.reserve(out_.size() + params_json.size() + method.size() + session_id.size() + 64);
    out_ += "{\"id\":";
    out_ += std::to_string(id);
    out_ += ",\"method\":";
    append_json_string(out_, method);
    out_ += ",\"params\":";
    out_ += params_json.empty() ? std::string_view("{}") : std::string_view(params_json);
    if (!session_id.empty()) {
        out_ += ",\"sessionId\":";
        append_json_string(out_, session_id);
    }
    out_ += '}';
    out_ += '\0';
    if (on_reply)
        pending_.emplace(id, std::move(on_reply));
    flush();
    return id;
}

// A reply that arrives later finds no entry and is dropped by dispatch(). An unknown id does
// nothing.
void DevToolsConnection::cancel(std::uint64_t id) {
    pending_.erase(id);
}

void DevToolsConnection::on_writable() {
    if (!closed_)
        flush();
}

// Writes until the buffer is empty or the pipe is full; what is left waits for on_writable() or
// the next send().
void DevToolsConnection::flush() {
    bool broken = false;
    {
        SigpipeBlock block;
        while (out_sent_ < out_.size()) {
            const ssize_t written = write(write_fd_, out_.data() + out_sent_, out_.size() - out_sent_);
            if (written > 0) {
                out_sent_ += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (written < 0 && errno == EPIPE)
                block.discard_raised();
            broken = true;
            break;
        }
    }
    // Closing waits until the signal block is out of scope, so that the handlers it calls run with
    // the thread's usual signal mask.
    if (broken) {
        close_connection();
        return;
    }
    if (out_sent_ == out_.size()) {
        out_.clear();
        out_sent_ = 0;
        if (out_.capacity() > keep_limit)
            out_.shrink_to_fit();
    } else if (out_sent_ > out_.size() / 2) {
        // Compacting only past the halfway mark means fewer bytes are moved than were sent: with
        // 60 of 100 sent, 40 move to the front; with 40 sent, nothing moves yet.
        out_.erase(0, out_sent_);
        out_sent_ = 0;
    }
}

void DevToolsConnection::on_readable() {
    if (closed_)
        return;
    const std::shared_ptr<bool> alive = alive_;
    read_available();
    dispatch_complete_messages();
    if (!*alive)
        return;
    // Only the outermost call with no unparsed bytes left rewinds the buffer or gives it back.
    if (depth_ == 0 && in_begin_ == in_end_) {
        in_begin_ = in_end_ = in_scanned_ = 0;
        if (in_capacity_ > keep_limit) {
            in_.reset();
            in_capacity_ = 0;
        }
    }
    // Checked last, so that complete messages which arrived ahead of the end of the stream are
    // still delivered before everything pending fails.
    if (saw_end_)
        close_connection();
}

// Makes space for `wanted` bytes after in_end_ plus the padding simdjson may read past a message.
// Moving the unparsed bytes is tried before growing: begin 100, scanned and end 150 become 0, 50
// and 50. Growth at least doubles the buffer and starts at 256 KiB. Pointers into the buffer do
// not survive this call.
void DevToolsConnection::ensure_room(std::size_t wanted) {
    if (in_capacity_ >= in_end_ + wanted + padding)
        return;
    // Dispatch loops find their place through the members only, so moving the unparsed bytes to the front
    // is safe at any nesting level.
    if (in_begin_ > 0) {
        std::memmove(in_.get(), in_.get() + in_begin_, in_end_ - in_begin_);
        in_end_ -= in_begin_;
        in_scanned_ -= in_begin_;
        in_begin_ = 0;
        if (in_capacity_ >= in_end_ + wanted + padding)
            return;
    }
    const std::size_t capacity =
        std::max({in_capacity_ * 2, in_end_ + wanted + padding, std::size_t{256 * 1024}});
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (in_end_ > 0)
        std::memcpy(bigger.get(), in_.get(), in_end_);
    in_ = std::move(bigger);
    in_capacity_ = capacity;
}

void DevToolsConnection::read_available() {
    std::size_t total = 0;
    while (total < read_budget) {
        ensure_room(min_read_room);
        const ssize_t got = read(read_fd_, in_.get() + in_end_, in_capacity_ - in_end_ - padding);
        if (got > 0) {
            in_end_ += static_cast<std::size_t>(got);
            total += static_cast<std::size_t>(got);
            if (format_ == Format::Cbor)
                absorb_cbor();
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        saw_end_ = true; // end of file, or a read error that leaves the stream unusable
        break;
    }
}

void DevToolsConnection::dispatch_complete_messages() {
    const std::shared_ptr<bool> alive = alive_;
    while (!closed_ && in_scanned_ < in_end_) {
        if (format_ == Format::Cbor) {
            std::string json;
            std::unique_ptr<Incoming> message;
            if (!next_cbor_message(json, message))
                break;
            if (json.empty())
                continue; // not a message the connection can read: dropped
            TakenStringsScope scope(message && !message->holes.empty() ? &message->body : nullptr);
            dispatch_text(json.data(), json.size(), false);
            if (!*alive)
                return;
            continue;
        }
        char* const base = in_.get();
        const void* nul = std::memchr(base + in_scanned_, '\0', in_end_ - in_scanned_);
        if (nul == nullptr) {
            in_scanned_ = in_end_;
            break;
        }
        const std::size_t start = in_begin_;
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nul) - base) - start;
        in_begin_ = start + length + 1;
        in_scanned_ = in_begin_;
        // The NUL, any later input and the spare padding follow the message, so it is parsed in place.
        dispatch_text(base + start, length, true);
        if (!*alive)
            return;
    }
}

void DevToolsConnection::absorb_cbor() {
    if (!incoming_) {
        // The engine ends each message with a NUL in this mode too.
        while (in_begin_ < in_end_ && in_.get()[in_begin_] == '\0')
            ++in_begin_;
        in_scanned_ = in_begin_;
        const std::optional<std::size_t> size =
            cbor_envelope_size(std::string_view(in_.get() + in_begin_, in_end_ - in_begin_));
        if (!size || *size == 0)
            return; // its head is not in yet, or it is no message (next_cbor_message skips it)
        incoming_ = std::make_unique<Incoming>();
        incoming_->total = *size;
    }
    Incoming& message = *incoming_;
    while (true) {
        if (message.divert_left > 0) {
            // The string's bytes that are in: to their own buffer, and out of the input.
            const std::size_t start = in_begin_ + message.divert_at;
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(in_end_ - start, message.divert_left));
            if (take == 0)
                return;
            char* const from = in_.get() + start;
            if (message.target)
                message.target->bytes.insert(message.target->bytes.end(), reinterpret_cast<std::uint8_t*>(from),
                                             reinterpret_cast<std::uint8_t*>(from + take));
            if (message.text_target)
                message.take_payload(std::string_view(from, take));
            std::memmove(from, from + take, in_end_ - start - take);
            in_end_ -= take;
            message.divert_left -= take;
            if (message.divert_left > 0)
                return;
            if (message.text_target)
                message.end_payload();
            continue;
        }
        if (!message.scanning)
            return;
        const std::size_t expected = message.total - static_cast<std::size_t>(message.removed);
        const std::string_view kept(in_.get() + in_begin_, std::min(in_end_ - in_begin_, expected));
        const BodyStringScanner::Step step = message.scanner.scan(kept);
        using Kind = BodyStringScanner::Step::Kind;
        if (step.kind == Kind::More)
            return;
        if (step.kind == Kind::Done || step.kind == Kind::Invalid || step.length > expected - step.at) {
            // A string longer than its message is left in, for the reader to refuse.
            message.scanning = false;
            return;
        }
        message.holes.push_back({step.at, step.length});
        message.removed += step.length;
        message.divert_at = step.at;
        message.divert_left = step.length;
        message.target = nullptr;
        message.text_target = nullptr;
        message.decoder.reset();
        TakenStrings& body = message.body;
        if (step.kind == Kind::PayloadText || step.kind == Kind::PayloadUtf16) {
            // UTF-16 has at least one byte of UTF-8 for each of its code units, and at most three. Room for
            // the most it can be is reserved at once (pages it does not fill are never touched).
            const bool utf16 = step.kind == Kind::PayloadUtf16;
            const std::uint64_t least = utf16 ? step.length / 2 : step.length;
            body.binding_payload.emplace();
            body.binding_payload_cut = least > max_binding_payload;
            if (!body.binding_payload_cut)
                body.binding_payload->reserve(static_cast<std::size_t>(
                    utf16 ? std::min<std::uint64_t>(3 * least + 8, max_binding_payload + 16) : least));
            message.text_target = &*body.binding_payload;
            if (utf16)
                message.decoder.emplace();
            if (step.length == 0)
                message.end_payload();
        } else if (step.kind == Kind::BodyText) {
            body.post_data = OutOfLineString{step.length, {}, step.length <= max_call_body};
            if (body.post_data->kept) {
                body.post_data->bytes.reserve(static_cast<std::size_t>(step.length));
                message.target = &*body.post_data;
            }
        } else {
            // The entries hold the same bytes as postData, which is no longer needed.
            if (body.post_data && body.post_data->kept) {
                body.post_data->bytes = std::vector<std::uint8_t>(); // released, not just emptied
                body.post_data->kept = false;
            }
            const bool keep = message.entries_kept + step.length <= max_call_body;
            message.entries_kept += step.length;
            if (!keep) {
                // The body is over the limit: none of it is kept.
                for (auto& entry : body.entries) {
                    entry.second.bytes = std::vector<std::uint8_t>();
                    entry.second.kept = false;
                }
            }
            body.entries.emplace_back(step.entry, OutOfLineString{step.length, {}, keep});
            if (keep) {
                body.entries.back().second.bytes.reserve(static_cast<std::size_t>(step.length));
                message.target = &body.entries.back().second;
            }
        }
    }
}

bool DevToolsConnection::next_cbor_message(std::string& json, std::unique_ptr<Incoming>& message) {
    absorb_cbor();
    if (!incoming_) {
        const std::string_view rest(in_.get() + in_begin_, in_end_ - in_begin_);
        const std::optional<std::size_t> size = cbor_envelope_size(rest);
        if (!size || *size != 0)
            return false;
        // Not the start of a message: skip to the next NUL, where the next one starts.
        const void* nul = std::memchr(rest.data(), '\0', rest.size());
        in_begin_ = nul == nullptr ? in_end_ : static_cast<std::size_t>(static_cast<const char*>(nul) - in_.get());
        in_scanned_ = in_begin_;
        json.clear();
        return true;
    }
    Incoming& incoming = *incoming_;
    const std::size_t expected = incoming.total - static_cast<std::size_t>(incoming.removed);
    if (incoming.divert_left > 0 || in_end_ - in_begin_ < expected)
        return false;
    const std::string_view kept(in_.get() + in_begin_, expected);
    in_begin_ += expected;
    in_scanned_ = in_begin_;
    json = cbor_to_json(kept, incoming.holes).value_or(std::string());
    message = std::move(incoming_);
    return true;
}

void DevToolsConnection::dispatch_text(const char* text, std::size_t length, bool padded) {
    if (parsers_.size() <= depth_)
        parsers_.push_back(std::make_unique<dom::parser>());
    dom::parser& parser = *parsers_[depth_];
    dom::element message;
    if (parser.parse(text, length, !padded).get(message))
        return; // not JSON: no handler can be told, so the message is dropped
    ++depth_;
    const std::shared_ptr<bool> alive = alive_;
    dispatch(message);
    if (!*alive)
        return;
    --depth_;
    if (length > keep_limit)
        parsers_[depth_] = std::make_unique<dom::parser>();
}

// A message with an id is a reply, one without is an event. The elements and views passed to
// handlers last only for the call, because the parser is reused afterwards; a handler has to copy
// what it keeps.
void DevToolsConnection::dispatch(dom::element message) {
    dom::object fields;
    if (message.get_object().get(fields))
        return;
    dom::element id_field;
    if (!fields["id"].get(id_field)) {
        std::uint64_t id = 0;
        if (id_field.get_uint64().get(id))
            return;
        const auto found = pending_.find(id);
        if (found == pending_.end())
            return;
        // Taken out of the map before the call, since the handler may send, cancel or destroy the
        // connection, and so that it runs once only.
        const ReplyHandler handler = std::move(found->second);
        pending_.erase(found);
        dom::element error;
        if (!fields["error"].get(error)) {
            handler(Reply(std::unexpect, protocol_error_from(error)));
            return;
        }
        dom::element result;
        if (fields["result"].get(result))
            result = empty_object_;
        handler(Reply(result));
        return;
    }
    std::string_view method;
    if (fields["method"].get_string().get(method) || !on_event_)
        return;
    dom::element params;
    if (fields["params"].get(params))
        params = empty_object_;
    std::string_view session_id;
    if (fields["sessionId"].get_string().get(session_id))
        session_id = {};
    // A copy, so that the handler may replace itself while it runs.
    const EventHandler handler = on_event_;
    handler(method, params, session_id);
}

// Fails each pending command, then reports the closing. A second call returns at once, and
// commands sent by the handlers are answered immediately because closed_ is already set. The
// descriptors stay open until the destructor.
void DevToolsConnection::close_connection() {
    if (closed_)
        return;
    closed_ = true;
    out_.clear();
    out_sent_ = 0;
    // Everything to call is moved out first: the handlers may destroy the connection.
    auto pending = std::move(pending_);
    pending_.clear();
    auto on_closed = std::move(on_closed_);
    on_closed_ = nullptr;
    std::vector<std::uint64_t> ids;
    ids.reserve(pending.size());
    for (const auto& entry : pending)
        ids.push_back(entry.first);
    // Ids rise with each send, so sorting them answers the commands in the order they were sent.
    std::sort(ids.begin(), ids.end());
    const Reply closed_reply(std::unexpect, ProtocolError{0, std::string(connection_closed_message), {}});
    for (std::uint64_t id : ids)
        pending[id](closed_reply);
    if (on_closed)
        on_closed();
}

// Handlers run inside this call, and the connection must outlive it.
Result<void> pump_until(DevToolsConnection& connection, const std::function<bool()>& done,
                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A pump nested in a handler may find its answer already read into the buffer, where poll() cannot
    // see it: dispatch what is buffered first.
    connection.on_readable();
    while (true) {
        // Asked before the closed and timeout checks, so an answer that came together with the end
        // of the stream, or just at the deadline, still counts.
        if (done())
            return {};
        if (connection.closed())
            return fail(std::string(connection_closed_message));
        // Rounded up, so that a remaining 0.4 ms waits for 1 ms instead of counting as expired.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return fail("timed out waiting for the engine");
        pollfd fds[2] = {{connection.read_fd(), POLLIN, 0}, {connection.write_fd(), POLLOUT, 0}};
        const nfds_t count = connection.wants_write() ? 2 : 1;
        const int ready = poll(fds, count, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::string("waiting for the engine failed: ") + std::strerror(errno));
        }
        // Any event counts, not just POLLIN: a hang-up or an error is noticed by the read that
        // follows.
        if (fds[0].revents != 0)
            connection.on_readable();
        if (count == 2 && fds[1].revents != 0 && !connection.closed())
            connection.on_writable();
    }
}

Result<std::string> call_blocking(DevToolsConnection& connection, std::string_view method,
                                  std::string params_json, std::string session_id,
                                  std::chrono::milliseconds timeout) {
    // Shared with the handler, which stores the result as text because the parsed element does not
    // outlast the callback. On a closed connection it is filled before send() returns.
    auto outcome = std::make_shared<std::optional<Result<std::string>>>();
    const std::uint64_t id =
        connection.send(method, std::move(params_json), std::move(session_id), [outcome](const Reply& reply) {
            if (reply)
                *outcome = simdjson::to_string(*reply);
            else
                *outcome = fail(reply.error().message);
        });
    auto pumped = pump_until(
        connection, [&outcome] { return outcome->has_value(); }, timeout);
    if (outcome->has_value())
        return std::move(**outcome);
    // Without this the handler would stay registered and a late reply would still be delivered to
    // it.
    connection.cancel(id);
    if (!pumped && pumped.error().message == connection_closed_message)
        return fail(std::string(connection_closed_message));
    return fail("timed out waiting for the engine's reply to " + std::string(method));
}

} // namespace orv::platform::chromium
