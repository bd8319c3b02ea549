// The menu payload readers: what a page sends to describe menu objects (the kind, the options of `new`,
// "items" lists, icons and item references), read from JSON and then built into menu objects against a
// table that holds one object of each kind.
//
// The first byte chooses the reader: 0 read_item_kind, 1 read_new_options, 2 read_item_list, 3 read_icon,
// 4 read_item_reference; the rest is the JSON text. What reads is built: a kind reads back from its own name;
// the options of `new` build as each kind, an items list into a menu; a build that succeeds asks for no
// more channels than the payload has handlers, each for an object of the tree, and a built container holds
// exactly the items given. Nothing may crash, however deep or large the input.

#include "fuzz_check.h"

#include "bridge/menu/menu_payload.h"
#include "support/json_writer.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace orv;
using namespace orv::menu;

namespace {

std::size_t handlers_in(const ItemPayload& payload) {
    std::size_t count = payload.handler ? 1 : 0;
    for (const ItemPayload& child : payload.items)
        count += handlers_in(child);
    return count;
}

void collect_handles(const Node& node, std::set<std::uint64_t>& handles, std::set<const Node*>& seen) {
    if (!seen.insert(&node).second)
        return;
    handles.insert(node.handle());
    for (const auto& child : node.children)
        collect_handles(*child, handles, seen);
}

// A table with one object of each kind, under the ids 1 to 6 as the table gave them.
struct Fixture {
    ResourceTable table;
    std::vector<ResourceId> ids;
    Fixture() {
        for (ItemKind kind : {ItemKind::Menu, ItemKind::MenuItem, ItemKind::Predefined, ItemKind::Submenu,
                              ItemKind::Check, ItemKind::Icon}) {
            if (auto id = table.add(make_node(kind)))
                ids.push_back(*id);
        }
    }
};

void check_handlers(const std::vector<HandlerRequest>& handlers, std::size_t asked,
                    const std::vector<std::shared_ptr<Node>>& built) {
    ORV_FUZZ_CHECK(handlers.size() <= asked);
    std::set<std::uint64_t> handles;
    std::set<const Node*> seen;
    for (const auto& node : built)
        collect_handles(*node, handles, seen);
    for (const HandlerRequest& handler : handlers)
        ORV_FUZZ_CHECK(handles.contains(handler.item_handle));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view json = orv::fuzz::text_of(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        if (auto kind = read_item_kind(json)) {
            auto again = read_item_kind(json_string(item_kind_name(*kind)));
            ORV_FUZZ_CHECK(again.has_value() && *again == *kind);
        }
        break;
    case 1:
        if (auto options = read_new_options(json)) {
            Fixture fixture;
            for (ItemKind kind : {ItemKind::Menu, ItemKind::MenuItem, ItemKind::Predefined, ItemKind::Submenu,
                                  ItemKind::Check, ItemKind::Icon}) {
                std::vector<HandlerRequest> handlers;
                if (auto node = build_node(kind, *options, fixture.table, handlers)) {
                    ORV_FUZZ_CHECK((*node)->kind() == kind);
                    check_handlers(handlers, handlers_in(*options), {*node});
                }
            }
        }
        break;
    case 2:
        if (auto items = read_item_list(json)) {
            Fixture fixture;
            std::vector<HandlerRequest> handlers;
            if (auto built = build_items(*items, fixture.table, handlers)) {
                ORV_FUZZ_CHECK(built->size() == items->size());
                std::size_t asked = 0;
                for (const ItemPayload& item : *items)
                    asked += handlers_in(item);
                check_handlers(handlers, asked, *built);
                auto menu = make_node(ItemKind::Menu);
                // The same object twice in one list is refused by the menu engine, not a crash.
                (void)insert_children(*menu, 0, *built);
            }
        }
        break;
    case 3:
        if (auto icon = read_icon(json)) {
            Fixture fixture;
            (void)resolve_icon(*icon, fixture.table);
        }
        break;
    default:
        if (auto reference = read_item_reference(json)) {
            auto again = read_item_reference("[" + std::to_string(reference->first) + "," +
                                             json_string(item_kind_name(reference->second)) + "]");
            ORV_FUZZ_CHECK(again.has_value() && *again == *reference);
        }
        break;
    }
    return 0;
}
