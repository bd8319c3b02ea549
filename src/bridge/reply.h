#pragma once

#include "bridge/bridge_host.h"
#include "bridge/channel_queue.h"
#include "bridge/invoke.h"
#include "support/scheme_types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Adds the two headers that every response of the IPC scheme carries, so that pages of any origin can read
// the reply and its "Fenra-Response" header.
void add_ipc_cors_headers(std::vector<HttpHeader>& headers);

// The IPC scheme's answer to a reply: status 200, "Fenra-Response" "ok" or "error", the content type of the
// body ("application/json" or "application/octet-stream") and the CORS headers.
SchemeResponse scheme_reply_response(const InvokeReply& reply);

// A reply path that completes a pending scheme request.
Responder scheme_responder(SchemeResponder respond);

// The bytes as a compact JSON array of numbers: "[1,2,3]".
std::string json_byte_array(std::span<const std::uint8_t> bytes);

// "window.__FENRA_INTERNALS__.runCallback(<id>, <value>)". A value whose JSON text is longer than
// json_parse_threshold bytes and begins with "{" or "[" is written as JSON.parse('<quoted copy>') instead,
// which the engine reads faster than an object literal of that size.
inline constexpr std::size_t json_parse_threshold = 10240;
std::string callback_script(CallbackId id, std::string_view value_json);

// The script that fetches parked data `data_id` with the channel fetch command and hands the page callback
// `id` the expression `delivered`, in which `response` names the fetched value; a failed fetch goes to
// console.error.
std::string channel_fetch_script(CallbackId id, std::uint32_t data_id, std::string_view delivered = "response");

// Delivery through a one-shot reply channel: raw bytes shorter than this many bytes, and JSON text shorter
// than the other limit, travel inside the script; larger bodies are parked in the queue and fetched.
inline constexpr std::size_t inline_raw_limit = 1024;
inline constexpr std::size_t inline_json_limit = 8192;
// The script that delivers `body` to callback `id`, parking the body first when it is too large to inline.
// A parked body is served only to `owner`.
std::string one_shot_channel_script(ChannelDataQueue& queue, CallbackId id, InvokePayload body,
                                    DataOwner owner = {});

// The reply path of the posted-message route.
struct MessageReplyPath {
    // The calling document: its web view runs the reply script, and parked reply data is served to it alone.
    DataOwner owner;
    CallbackId callback = 0;
    CallbackId error = 0;
    // Channel delivery is allowed unless the command is the channel fetch command or the page said that
    // its custom-scheme requests are blocked.
    bool channel_allowed = true;
};
bool channel_delivery_allowed(std::string_view command, bool custom_protocol_ipc_blocked);

// The script that answers a posted call with `reply` (possibly parking the body in the queue).
std::string message_reply_script(ChannelDataQueue& queue, const MessageReplyPath& path, InvokeReply reply);

// A reply path that runs message_reply_script in the web view; usable from any thread, like run_script.
Responder message_responder(BridgeHost& host, ChannelDataQueue& queue, MessageReplyPath path);

} // namespace orv
