/*
 * Parks payloads under numeric ids until the page they belong to collects them with the `fetch`
 * command. A body is handed out once, and only to a caller whose owner record equals the one
 * stored with it; discarding by web view clears what was left uncollected. One mutex guards the
 * table.
 */
#include "bridge/channel_queue.h"

namespace orv {

DataOwner DataOwner::of(const Call& call) {
    return DataOwner{call.webview_label, call.message.origin.origin(), call.document};
}

std::uint32_t ChannelDataQueue::park(InvokePayload body, DataOwner owner) {
    // Relaxed order is enough: the counter only has to give out distinct numbers, while the mutex
    // orders access to the entries.
    std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    // If an id is still in the table, the newer body replaces the older one.
    entries_.insert_or_assign(id, Entry{std::move(body), std::move(owner)});
    return id;
}

void ChannelDataQueue::discard(std::string_view webview) {
    std::lock_guard lock(mutex_);
    // Matches on the label alone, so entries of every origin and document in that web view go.
    std::erase_if(entries_, [webview](const auto& entry) { return entry.second.owner.webview == webview; });
}

std::optional<InvokePayload> ChannelDataQueue::take(std::uint32_t id, const DataOwner& requester) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    // Someone else's entry answers exactly as a missing one, so that ids tell a stranger nothing.
    if (found == entries_.end() || !(found->second.owner == requester))
        return std::nullopt;
    // The body must be moved out before the erase, which destroys the entry.
    InvokePayload body = std::move(found->second.body);
    entries_.erase(found);
    return body;
}

std::size_t ChannelDataQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

namespace {

void fetch(ChannelDataQueue& queue, Call& call) {
    const std::string* header = call.message.header(channel_id_header);
    std::optional<std::uint32_t> id;
    // An absent header and a refused text both leave `id` empty and share one rejection.
    if (header && is_visible_header_text(*header))
        id = parse_decimal_u32(*header);
    if (!id) {
        call.reply(InvokeReply::reject("missing channel id header"));
        return;
    }
    std::optional<InvokePayload> body = queue.take(*id, DataOwner::of(call));
    if (!body) {
        call.reply(InvokeReply::reject("data not found"));
        return;
    }
    call.reply(InvokeReply::success(std::move(*body)));
}

} // namespace

CommandModule channel_module(ChannelDataQueue& queue) {
    // The handler keeps a reference, so the queue must outlive the module.
    return CommandModule{std::string(channel_module_name), [&queue](Call& call) {
                             if (call.message.command != "fetch")
                                 return false;
                             fetch(queue, call);
                             return true;
                         }};
}

} // namespace orv
