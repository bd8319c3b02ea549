#pragma once

#include "support/scheme_types.h"
#include "support/json_writer.h"
#include "support/unicode.h"
#include "support/url.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

// Names a page-side callback registered with transformCallback.
using CallbackId = std::uint32_t;

// The body of a call or of a successful reply: JSON text, or raw bytes. Raw payloads only arrive by the
// IPC scheme; the posted-message route always carries JSON.
struct InvokePayload {
    enum class Kind : std::uint8_t { Json, Raw };

    Kind kind = Kind::Json;
    std::string json = "{}";
    std::vector<std::uint8_t> raw;

    static InvokePayload from_json(std::string text) {
        InvokePayload payload;
        payload.json = std::move(text);
        return payload;
    }
    static InvokePayload from_raw(std::vector<std::uint8_t> bytes) {
        InvokePayload payload;
        payload.kind = Kind::Raw;
        payload.json.clear();
        payload.raw = std::move(bytes);
        return payload;
    }

    bool is_raw() const { return kind == Kind::Raw; }
    std::size_t size() const { return is_raw() ? raw.size() : json.size(); }
};

// The value of the first header named `name`, compared without regard to ASCII case; null when absent.
inline const std::string* find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const HttpHeader& header : headers) {
        if (equal_ignoring_ascii_case(header.name, name))
            return &header.value;
    }
    return nullptr;
}

// One page call, as either transport delivers it to routing.
struct InvokeMessage {
    // The full command name as the page sent it ("plugin:window|title"); routing reduces it to the command
    // name ("title") before it hands the call to a module.
    std::string command;
    CallbackId callback = 0;
    CallbackId error = 0;
    Url origin;
    InvokePayload payload;
    std::vector<HttpHeader> headers;
    std::string invoke_key;

    // The value of the first header with this name, compared without regard to ASCII case.
    const std::string* header(std::string_view name) const;
};

inline const std::string* InvokeMessage::header(std::string_view name) const {
    return find_header(headers, name);
}

// The single outcome of a call: success with JSON text or raw bytes, or failure with a JSON value (for
// refusals and most command errors a JSON string).
struct InvokeReply {
    bool ok = true;
    InvokePayload body;     // the success value
    std::string error_json; // the failure value, as JSON text

    static InvokeReply success(InvokePayload body) {
        InvokeReply reply;
        reply.body = std::move(body);
        return reply;
    }
    static InvokeReply json(std::string text) { return success(InvokePayload::from_json(std::move(text))); }
    static InvokeReply bytes(std::vector<std::uint8_t> raw) {
        return success(InvokePayload::from_raw(std::move(raw)));
    }
    static InvokeReply failure(std::string value_json) {
        InvokeReply reply;
        reply.ok = false;
        reply.body.json.clear();
        reply.error_json = std::move(value_json);
        return reply;
    }
    // A failure whose value is the JSON string of `text`, the form of every refusal.
    static InvokeReply reject(std::string_view text) { return failure(json_string(text)); }
};

// The reply path of one call. Copies share one state, so whichever copy replies first, on whichever thread,
// delivers; every later reply is ignored. An empty responder drops what it is given.
class Responder {
  public:
    Responder() = default;
    explicit Responder(std::function<void(InvokeReply)> deliver)
        : state_(std::make_shared<State>(std::move(deliver))) {}

    void operator()(InvokeReply reply) const {
        if (!state_ || state_->done.exchange(true))
            return;
        if (state_->deliver)
            state_->deliver(std::move(reply));
    }
    bool replied() const { return state_ && state_->done.load(); }

  private:
    struct State {
        explicit State(std::function<void(InvokeReply)> d) : deliver(std::move(d)) {}
        std::atomic<bool> done{false};
        std::function<void(InvokeReply)> deliver;
    };
    std::shared_ptr<State> state_;
};

// True when every byte is visible ASCII (0x20 to 0x7E) or a tab: the only header values the bridge reads
// as text.
inline bool is_visible_header_text(std::string_view value) {
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (!(byte == '\t' || (byte >= 0x20 && byte < 0x7F)))
            return false;
    }
    return true;
}

// An unsigned 32-bit decimal number: one optional leading "+", then at least one digit and nothing else.
inline std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace orv
