#pragma once

#include "bridge/invoke.h"
#include "bridge/module_registry.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace orv {

// Channel messages too large to travel inside a script wait here until the page fetches them. Data ids come
// from one process-wide counter, starting at 0, shared by every channel and reply; the map has its own lock,
// held only to insert or remove one entry. A parked entry leaves the queue only by being fetched.
class ChannelDataQueue {
  public:
    // Parks `body` under the next data id and returns that id.
    std::uint32_t park(InvokePayload body);
    // Removes and returns the entry under `id`; nothing when no such entry is parked.
    std::optional<InvokePayload> take(std::uint32_t id);
    std::size_t size() const;

  private:
    std::atomic<std::uint32_t> next_id_{0};
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, InvokePayload> entries_;
};

inline constexpr std::string_view channel_module_name = "__FENRA_CHANNEL__";
inline constexpr std::string_view channel_id_header = "Fenra-Channel-Id";

// The channel module: its one command, fetch, hands the page the entry named by the "Fenra-Channel-Id"
// header and removes it from the queue. Fails with "missing channel id header" when the header is absent or
// not an unsigned 32-bit decimal number, and with "data not found" when nothing is parked under the id.
CommandModule channel_module(ChannelDataQueue& queue);

} // namespace orv
