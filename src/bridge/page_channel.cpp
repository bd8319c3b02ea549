/*
 * Streams messages from native code to one page callback by running scripts in the web view. A
 * send takes the next index, moves to the main thread, checks that the page holding the callback
 * is still shown, then runs a script that carries the message or fetches it from the queue. Copies
 * of a channel share one state, whose destruction tells the page that the stream is over.
 */
#include "bridge/page_channel.h"

#include <charconv>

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

std::string channel_message_script(ChannelDataQueue& queue, CallbackId callback, std::uint64_t index,
                                   InvokePayload message, DataOwner owner) {
    std::string script(run_callback);
    append_decimal(script, callback);
    // Both limits are exclusive: a message of exactly the limit is parked. Callback 7, index 2 and
    // JSON 5 give runCallback(7, { message: 5, index: 2 }).
    if (!message.is_raw() && message.json.size() < inline_json_limit) {
        script += ", { message: ";
        script += message.json;
    } else if (message.is_raw() && message.raw.size() < inline_raw_limit) {
        script += ", { message: new Uint8Array(";
        script += json_byte_array(message.raw);
        script += ").buffer";
    } else {
        const std::uint32_t data_id = queue.park(std::move(message), std::move(owner));
        // The text is pasted into the fetch script's arrow function, so it must use that
        // function's parameter name, response.
        std::string delivered = "{ message: response, index: ";
        append_decimal(delivered, index);
        delivered += " }";
        return channel_fetch_script(callback, data_id, delivered);
    }
    script += ", index: ";
    append_decimal(script, index);
    script += " })";
    return script;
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

struct PageChannel::State {
    State(BridgeHost& h, ChannelDataQueue& q, DataOwner o, CallbackId c)
        : host(h), queue(q), owner(std::move(o)), callback(c) {}
    // The last copy is gone: the page hears of the end (a web view that is gone hears nothing).
    ~State() { host.run_script(owner.webview, channel_end_script(callback, next_index.load())); }

    BridgeHost& host;
    ChannelDataQueue& queue;
    DataOwner owner;
    CallbackId callback;
    // Both the next index and the final count; failed sends are counted too.
    std::atomic<std::uint64_t> next_index{0};
};

PageChannel::PageChannel(BridgeHost& host, ChannelDataQueue& queue, DataOwner owner, CallbackId callback)
    : state_(std::make_shared<State>(host, queue, std::move(owner), callback)) {}

PageChannel PageChannel::bind(BridgeHost& host, ChannelDataQueue& queue, const Call& call, CallbackId callback) {
    return PageChannel(host, queue, DataOwner::of(call), callback);
}

CallbackId PageChannel::callback() const { return state_->callback; }

Result<void> PageChannel::send(InvokePayload message) const {
    const std::uint64_t index = state_->next_index.fetch_add(1);
    State& state = *state_;
    const std::string& webview = state.owner.webview;
    bool ran = false;
    bool document_gone = false;
    // The lambda writes to locals by reference that are read right after the call, so call_on_main
    // must not return before the lambda has finished.
    const bool called = state.host.call_on_main([&] {
        const auto shown = state.host.document_id(webview);
        if (!shown)
            return;
        // The page that holds the callback has been replaced: nobody is left to receive or fetch the
        // message, so nothing is run or parked.
        if (*shown != state.owner.document) {
            document_gone = true;
            return;
        }
        state.host.run_script(webview,
                              channel_message_script(state.queue, state.callback, index, std::move(message),
                                                     state.owner));
        ran = true;
    });
    // Tested first, because ran is false in this case too and the web view would be reported as
    // not found.
    if (document_gone)
        return fail("the document of webview `" + webview + "` that opened the channel has been replaced");
    if (!called || !ran)
        return fail("webview `" + webview + "` not found");
    return {};
}

} // namespace orv
