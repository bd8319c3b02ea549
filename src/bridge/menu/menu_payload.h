#pragma once

#include "bridge/args.h"
#include "bridge/invoke.h"
#include "bridge/menu/menu_model.h"
#include "bridge/resources.h"
#include "support/error.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// What pages send to describe menu objects (the options of `new`, the elements of "items" lists, icons and
// item references), read from JSON on any thread, and built into menu objects on the main thread. Reading
// failures carry the inner text only; the module puts the invalid-args text before it.
namespace orv::menu {

// An icon as pages pass it: a native icon name or an image argument.
struct IconArgument {
    std::variant<std::string, ImageArgument> value;
    bool operator==(const IconArgument&) const = default;
};

// The "item" member of a predefined item. The About metadata's icon is an image argument, resolved against
// the caller's table when the item is built.
struct PredefinedArgument {
    PredefinedKind kind = PredefinedKind::Separator;
    std::optional<AboutMetadata> about;
    std::optional<ImageArgument> about_icon;
};

// The options of `new`, or one element of an "items" list. `form` says which element form matched; for
// the options of `new` the command's `kind` decides instead.
struct ItemPayload {
    enum class Form { Existing, Predefined, Check, Icon, Submenu, Item };
    Form form = Form::Item;

    // Form::Existing: an object of the caller's table.
    ResourceId rid = 0;
    ItemKind existing_kind = ItemKind::MenuItem;

    std::optional<CallbackId> handler;
    std::optional<std::string> id;
    std::optional<std::string> text;
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<std::string> accelerator;
    std::optional<IconArgument> icon;
    std::optional<PredefinedArgument> item;
    std::vector<ItemPayload> items;
};

inline constexpr std::string_view no_payload_variant_text =
    "data did not match any variant of untagged enum MenuItemPayloadKind";
inline constexpr std::string_view no_icon_variant_text = "data did not match any variant of untagged enum Icon";

// A `kind` argument: "Menu", "MenuItem", "Predefined", "Submenu", "Check" or "Icon".
Result<ItemKind> read_item_kind(std::string_view json);
// The options of `new`: every member optional, members of other names ignored.
Result<ItemPayload> read_new_options(std::string_view json);
// An "items" list. Each element is matched against the forms in order, the first that fits wins: [rid,
// kind]; a predefined item ("item"); a check item ("text", "checked"); an icon item ("text", "icon"); a
// submenu ("text", "items"); a plain item ("text"). A member of the wrong type makes a form not fit.
Result<std::vector<ItemPayload>> read_item_list(std::string_view json);
// An icon argument: a native icon name, an image id or pixels.
Result<IconArgument> read_icon(std::string_view json);
// An item reference [rid, kind].
Result<std::pair<ResourceId, ItemKind>> read_item_reference(std::string_view json);

// Channels that a build asks for: the object (its handle and id) and the page callback its activations
// go to.
struct HandlerRequest {
    std::uint64_t item_handle = 0;
    std::string item_id;
    CallbackId callback = 0;
};

// The object of the caller's table under `rid` when it is of kind `kind`; the invalid-resource text
// otherwise.
Result<std::shared_ptr<Node>> lookup(const ResourceTable& table, ResourceId rid, ItemKind kind);

// The pixels or native name of an icon; image ids are looked up in the caller's table.
Result<ItemIcon> resolve_icon(const IconArgument& icon, const ResourceTable& table);

// Builds a new object of `kind` from `payload`, with its items; existing objects named by [rid, kind] are
// taken from `table`. Handlers of the object and of its items are added to `handlers`. Main thread.
// Failures: the invalid-resource text, or "menu error: " + the engine's text (an accelerator it cannot
// read, an item it cannot hold).
Result<std::shared_ptr<Node>> build_node(ItemKind kind, const ItemPayload& payload, const ResourceTable& table,
                                         std::vector<HandlerRequest>& handlers);
// Builds the elements of an "items" list, in order.
Result<std::vector<std::shared_ptr<Node>>> build_items(const std::vector<ItemPayload>& items,
                                                       const ResourceTable& table,
                                                       std::vector<HandlerRequest>& handlers);

} // namespace orv::menu
