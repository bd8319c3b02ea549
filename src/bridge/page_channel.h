#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "bridge/bridge_host.h"
#include "bridge/channel_queue.h"
#include "bridge/invoke.h"
#include "support/error.h"

namespace orv {

// An ordered stream of messages from one native operation to one page callback. Every message carries its
// index (0, 1, 2, ... shared by all copies); small messages travel inside the delivery script, large ones
// are parked in the queue and fetched by the page. When the last copy goes, the page is told the stream
// ended, with the number of messages sent. The host and the queue must outlive every copy.
class PageChannel {
  public:
    // A channel to callback `callback` of the owner's document; large messages are parked for the owner.
    PageChannel(BridgeHost& host, ChannelDataQueue& queue, DataOwner owner, CallbackId callback);
    // The channel a call hands over: to the calling document, in the calling web view.
    static PageChannel bind(BridgeHost& host, ChannelDataQueue& queue, const Call& call, CallbackId callback);

    // Sends one message (JSON text or raw bytes); fails when the web view is gone or shows another document
    // than the one that holds the callback. The index is used up either way.
    Result<void> send(InvokePayload message) const;
    CallbackId callback() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The delivery script of message `index` (inline, or parked and fetched).
std::string channel_message_script(ChannelDataQueue& queue, CallbackId callback, std::uint64_t index,
                                   InvokePayload message, DataOwner owner = {});
// The end-of-stream script after `count` messages.
std::string channel_end_script(CallbackId callback, std::uint64_t count);

} // namespace orv
