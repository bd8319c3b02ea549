/*
 * Lets a page release a resource by its id and replies null once a table has dropped it.
 */
#include "bridge/commands/resources_module.h"

#include "bridge/args.h"

namespace orv {

CommandModule resources_module(ResourceTables& tables) {
    return CommandModule{"resources", [&tables](Call& call) {
                             if (call.message.command != "close")
                                 return false;
                             ArgumentBinder args("close", call.message.payload);
                             auto rid = args.required<std::uint32_t>("rid");
                             if (!rid) {
                                 call.reply(InvokeReply::reject(rid.error().message));
                                 return true;
                             }
                             // The search stops at the first table that reports a close, so one
                             // call drops at most one entry, the nearest to the caller. When all
                             // three tables refuse, the page gets the invalid-resource text with
                             // its id.
                             const bool closed = tables.webview(call.webview_label)->close(*rid) ||
                                                 tables.window(call.window_label)->close(*rid) ||
                                                 tables.app().close(*rid);
                             call.reply(closed ? InvokeReply::json("null")
                                               : InvokeReply::reject(invalid_resource_text(*rid)));
                             return true;
                         }};
}

} // namespace orv
