#include "bridge/page_channel.h"

#include <charconv>
#include <utility>
#include <mutex>
#include <optional>

#include "bridge/reply.h"

namespace orv {

namespace {

constexpr std::string_view run_callback = "window.__FENRA_INTERNALS__.runCallback(";

void append_decimal(std::string& out, std::uint64_t value) {
    // A 64-bit value has at most 20 decimal digits, and to_chars writes no terminator, so the
    // append goes by the end pointer.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

namespace {

// The delivery script of one message, and the data id it was parked under when it is too large to travel
// inside the script.
struct Delivery {
    std::string script;
    std::optional<std::uint32_t> parked;
    // Under the channel's lock: whether the sender is still in send(), and what the main thread found.
    bool sender_waiting = true;
    std::optional<std::string> failure;
};

Delivery message_delivery(ChannelDataQueue& queue, CallbackId callback, std::uint64_t index,
                          InvokePayload message, DataOwner owner) {
    std::string script(run_callback);
    append_decimal(script, callback);
    if (!message.is_raw() && message.json.size() < inline_json_limit) {
        script += ", { message: ";
        script += message.json;
    } else if (message.is_raw() && message.raw.size() < inline_raw_limit) {
        script += ", { message: new Uint8Array(";
        script += json_byte_array(message.raw);
        script += ").buffer";
    } else {
        const std::uint32_t data_id = queue.park(std::move(message), std::move(owner));
        std::string delivered = "{ message: response, index: ";
        append_decimal(delivered, index);
        delivered += " }";
        return {channel_fetch_script(callback, data_id, delivered), data_id};
    }
    script += ", index: ";
    append_decimal(script, index);
    script += " })";
    return {std::move(script), std::nullopt};
}

} // namespace

std::string channel_message_script(ChannelDataQueue& queue, CallbackId callback, std::uint64_t index,
                                   InvokePayload message, DataOwner owner) {
    return message_delivery(queue, callback, index, std::move(message), std::move(owner)).script;
}

std::string channel_end_script(CallbackId callback, std::uint64_t count) {
    std::string script(run_callback);
    append_decimal(script, callback);
    script += ", { end: true, index: ";
    // The count is one past the last index: after messages 0, 1 and 2 the end carries 3.
    append_decimal(script, count);
    script += " })";
    return script;
}

// What the channel's copies and its messages on their way to the main thread share. It refers to neither
// host nor queue: a message that never runs (the host went first) only lets go of it.
struct Delivered {
    std::mutex mutex;
    std::size_t in_flight = 0;                  // messages posted to the main thread, not yet run there
    std::optional<std::string> end_script;      // the end, held back until the messages before it have run
    std::optional<std::string> undeliverable;   // set once a message could not be delivered after its
                                                // sender had gone on; every later send fails so
};

struct PageChannel::State {
    State(BridgeHost& h, ChannelDataQueue& q, DataOwner o, CallbackId c)
        : host(h), queue(q), owner(std::move(o)), callback(c), delivered(std::make_shared<Delivered>()) {}
    // The last copy is gone: the page hears of the end (a web view that is gone hears nothing), after every
    // message sent before it.
    ~State() {
        std::string end = channel_end_script(callback, next_index.load());
        {
            std::lock_guard lock(delivered->mutex);
            if (delivered->in_flight != 0) {
                delivered->end_script = std::move(end);
                return;
            }
        }
        host.run_script(owner.webview, std::move(end));
    }

    BridgeHost& host;
    ChannelDataQueue& queue;
    DataOwner owner;
    CallbackId callback;
    std::atomic<std::uint64_t> next_index{0};
    std::shared_ptr<Delivered> delivered;
};

PageChannel::PageChannel(BridgeHost& host, ChannelDataQueue& queue, DataOwner owner, CallbackId callback)
    : state_(std::make_shared<State>(host, queue, std::move(owner), callback)) {}

PageChannel PageChannel::bind(BridgeHost& host, ChannelDataQueue& queue, const Call& call, CallbackId callback) {
    return PageChannel(host, queue, DataOwner::of(call), callback);
}

CallbackId PageChannel::callback() const { return state_->callback; }

Result<void> PageChannel::send(InvokePayload message) const {
    State& state = *state_;
    Delivered& delivered = *state.delivered;
    const std::uint64_t index = state.next_index.fetch_add(1);
    {
        std::lock_guard lock(delivered.mutex);
        if (delivered.undeliverable)
            return fail(*delivered.undeliverable);
        ++delivered.in_flight;
    }
    // The script is made, and a large message parked, on the sender's thread; the main thread only checks
    // that the document is still the one that holds the callback and runs the script. The sender does not
    // wait for that, so a stream of messages reaches the page in a few evaluations rather than in one turn
    // of the loop each.
    auto delivery = std::make_shared<Delivery>(
        message_delivery(state.queue, state.callback, index, std::move(message), state.owner));
    const bool posted = state.host.post_to_main(
        [host = &state.host, queue = &state.queue, owner = state.owner, shared = state.delivered, delivery] {
            const auto shown = host->document_id(owner.webview);
            std::optional<std::string> failure;
            if (!shown)
                failure = "webview `" + owner.webview + "` not found";
            // The page that holds the callback has been replaced: nobody is left to receive or fetch the
            // message, so nothing is run and nothing stays parked.
            else if (*shown != owner.document)
                failure = "the document of webview `" + owner.webview + "` that opened the channel has been replaced";
            if (!failure) {
                host->run_script(owner.webview, std::move(delivery->script));
            } else if (delivery->parked) {
                (void)queue->take(*delivery->parked, owner);
            }
            std::optional<std::string> end;
            {
                // A sender still in send() hears of a failure there; one that has gone on hears of it at its
                // next send.
                std::lock_guard lock(shared->mutex);
                if (failure) {
                    if (delivery->sender_waiting)
                        delivery->failure = std::move(failure);
                    else
                        shared->undeliverable = std::move(failure);
                }
                if (--shared->in_flight == 0)
                    end = std::exchange(shared->end_script, std::nullopt);
            }
            if (end)
                host->run_script(owner.webview, std::move(*end));
        });
    std::lock_guard lock(delivered.mutex);
    delivery->sender_waiting = false;
    if (!posted) {
        --delivered.in_flight;
        if (delivery->parked)
            (void)state.queue.take(*delivery->parked, state.owner);
        return fail("webview `" + state.owner.webview + "` not found");
    }
    if (delivery->failure)
        return fail(std::move(*delivery->failure));
    return {};
}

} // namespace orv
