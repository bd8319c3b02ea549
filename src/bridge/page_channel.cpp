#include "bridge/page_channel.h"

#include <charconv>

#include "bridge/reply.h"

namespace orv {

namespace {

constexpr std::string_view run_callback = "window.__FENRA_INTERNALS__.runCallback(";

void append_decimal(std::string& out, std::uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

std::string channel_message_script(ChannelDataQueue& queue, CallbackId callback, std::uint64_t index,
                                   InvokePayload message, std::string owner) {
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
    append_decimal(script, count);
    script += " })";
    return script;
}

struct PageChannel::State {
    State(BridgeHost& h, ChannelDataQueue& q, std::string w, CallbackId c)
        : host(h), queue(q), webview(std::move(w)), callback(c) {}
    // The last copy is gone: the page hears of the end (a web view that is gone hears nothing).
    ~State() { host.run_script(webview, channel_end_script(callback, next_index.load())); }

    BridgeHost& host;
    ChannelDataQueue& queue;
    std::string webview;
    CallbackId callback;
    std::atomic<std::uint64_t> next_index{0};
};

PageChannel::PageChannel(BridgeHost& host, ChannelDataQueue& queue, std::string webview, CallbackId callback)
    : state_(std::make_shared<State>(host, queue, std::move(webview), callback)) {}

CallbackId PageChannel::callback() const { return state_->callback; }

Result<void> PageChannel::send(InvokePayload message) const {
    const std::uint64_t index = state_->next_index.fetch_add(1);
    State& state = *state_;
    bool ran = false;
    const bool called = state.host.call_on_main([&] {
        if (!state.host.has_webview(state.webview))
            return;
        state.host.run_script(state.webview,
                              channel_message_script(state.queue, state.callback, index, std::move(message),
                                                     state.webview));
        ran = true;
    });
    if (!called || !ran)
        return fail("webview `" + state.webview + "` not found");
    return {};
}

} // namespace orv
