#pragma once

#include "bridge/invoke.h"
#include "bridge/module_registry.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orv {

// Who may fetch a parked entry: the document of a web view, and the origin within it, that made the call
// whose reply or channel the entry belongs to. Any page can call the fetch command and data ids are easy
// to guess, so an entry is served only to its owner.
struct DataOwner {
    std::string webview;
    std::string origin; // ASCII serialisation ("http://fenra.localhost")
    std::uint64_t document = 0;

    bool operator==(const DataOwner&) const = default;
    // The owner a call's reply or channel gives its parked data: the call's web view, origin and document.
    static DataOwner of(const Call& call);
};

// Channel messages too large to travel inside a script wait here until the page fetches them. Data ids come
// from one process-wide counter, starting at 0, shared by every channel and reply; the map has its own lock,
// held only to insert or remove one entry. A parked entry leaves the queue by being fetched by its owner,
// or when the web view it was parked for gets a new document or goes (nobody can fetch it then), so that a
// long-running shell does not collect messages that will never be read.
class ChannelDataQueue {
  public:
    // Parks `body` for `owner` under the next data id and returns that id.
    std::uint32_t park(InvokePayload body, DataOwner owner = {});
    // Removes and returns the entry under `id` when `requester` owns it; nothing when no such entry is
    // parked or it belongs to another document or origin (which leaves it in place).
    std::optional<InvokePayload> take(std::uint32_t id, const DataOwner& requester = {});
    // Drops every entry parked for web view `webview`.
    void discard(std::string_view webview);
    std::size_t size() const;

  private:
    struct Entry {
        InvokePayload body;
        DataOwner owner;
    };
    std::atomic<std::uint32_t> next_id_{0};
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, Entry> entries_;
};

inline constexpr std::string_view channel_module_name = "__FENRA_CHANNEL__";
inline constexpr std::string_view channel_id_header = "Fenra-Channel-Id";

// The channel module: its one command, fetch, hands the page the entry named by the "Fenra-Channel-Id"
// header and removes it from the queue. Fails with "missing channel id header" when the header is absent or
// not an unsigned 32-bit decimal number, and with "data not found" when nothing is parked under the id for
// the calling document and origin.
CommandModule channel_module(ChannelDataQueue& queue);

} // namespace orv
