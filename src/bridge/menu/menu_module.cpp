/*
 * Serves the "menu" commands that pages send, in two stages. A binder from the command table first
 * checks the arguments and returns a Work closure, or a failure that is rejected at once. The
 * closure is then posted to the main thread, where it looks up nodes by resource id in the calling
 * webview's table, reads or changes them, and produces the JSON text of the reply. Commands that
 * edit a node or its children tell the host afterwards, so that it can bring shown menus up to
 * date. Activation channels are registered once the objects they belong to exist.
 */
#include "bridge/menu/menu_module.h"

#include "bridge/channel_queue.h"
#include "bridge/event_target.h"
#include "bridge/menu/menu_payload.h"
#include "bridge/page_channel.h"
#include "support/json_writer.h"

#include <map>

namespace orv {

namespace {

using menu::HandlerRequest;
using menu::ItemKind;
using menu::ItemPayload;
using menu::Node;

constexpr std::string_view unexpected_kind_text = "unexpected menu item kind";

// Carries an error from a Result of one type into a function returning another. The error is moved
// out, so `result` must not be used for its message afterwards.
template <typename T> std::unexpected<Error> failed(Result<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// With key "options", command "new" and inner text "missing field `item`", the page reads: invalid
// args `options` for command `new`: missing field `item`.
std::unexpected<Error> invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
                std::string(inner));
}

// Used for refusals from the menu engine, whose messages carry no prefix of their own. Failures of
// binding and lookup go through failed() unchanged.
std::unexpected<Error> menu_error(const Error& error) { return fail("menu error: " + error.message); }

// What a command does on the main thread once its arguments are bound: the reply's JSON text, or a failure.
using Work = std::function<Result<std::string>()>;

// Holds references, not owners: the five objects behind them must outlive the module and every
// closure it has posted.
struct Services {
    MenuCommandHost& host;
    ResourceTables& tables;
    menu::MenuItemChannels& channels;
    BridgeHost& bridge;
    ChannelDataQueue& queue;

    // Channels of objects that now exist go to the page that asked for them.
    void register_handlers(const std::vector<HandlerRequest>& handlers, const DataOwner& owner) const {
        // The owner is the page that made the call, captured while the call was still at hand. Run
        // this after the step that can fail, because entries in the channel map stay for the life
        // of the application.
        for (const HandlerRequest& handler : handlers)
            channels.add(handler.item_handle, handler.item_id, PageChannel(bridge, queue, owner, handler.callback));
    }
};

// Arguments and the caller's table, as every command binder sees them.
struct Request {
    std::shared_ptr<const Services> services;
    // This reference and `args` are valid only while the binder runs. A Work closure runs later,
    // so it must copy what it needs, such as DataOwner::of(call), and must not capture the
    // Request.
    const Call& call;
    const ArgumentBinder& args;
    // Shared, so a closure waiting for the main thread keeps the table object alive.
    std::shared_ptr<ResourceTable> table;
};

// Two steps that fail differently: a missing argument gives the binder's own error, while a value
// that is not a known kind is wrapped with the argument and command name.
Result<ItemKind> bind_kind(const ArgumentBinder& args) {
    auto json = args.required<JsonText>("kind");
    if (!json)
        return failed(json);
    auto kind = menu::read_item_kind(json->text);
    if (!kind)
        return invalid_args("kind", args.command(), kind.error().message);
    return *kind;
}

// Together with the three below, these decide which kinds a command accepts; bind_target takes one
// of them as its filter. They must agree with the fields that Node documents for each kind.
bool is_container(ItemKind kind) { return kind == ItemKind::Menu || kind == ItemKind::Submenu; }
bool has_text(ItemKind kind) { return kind != ItemKind::Menu; }
bool has_accelerator(ItemKind kind) {
    return kind == ItemKind::MenuItem || kind == ItemKind::Check || kind == ItemKind::Icon;
}
bool has_icon(ItemKind kind) { return kind == ItemKind::Icon || kind == ItemKind::Submenu; }

// The `rid` and `kind` of a command on one object, refused at once when the command does not apply to the
// kind.
struct Target {
    ResourceId rid = 0;
    ItemKind kind = ItemKind::Menu;
};
// The kind is the page's claim about the object, checked here against the command alone; the
// object is looked up later, on the main thread, with this same kind. A null `applies` accepts any
// kind.
Result<Target> bind_target(const ArgumentBinder& args, bool (*applies)(ItemKind)) {
    auto rid = args.required<std::uint32_t>("rid");
    if (!rid)
        return failed(rid);
    auto kind = bind_kind(args);
    if (!kind)
        return failed(kind);
    if (applies && !applies(*kind))
        return fail(std::string(unexpected_kind_text));
    return Target{*rid, *kind};
}

// Adds the node to the page's table so that the page has a resource id to name it by. A node with
// id "main" stored under 7 gives [7,"main"].
Result<std::string> menu_reference(ResourceTable& table, const std::shared_ptr<Node>& node) {
    auto rid = table.add(node);
    if (!rid)
        return failed(rid);
    return "[" + std::to_string(*rid) + "," + json_string(node->id()) + "]";
}

// Also tells the page the kind, which it cannot know for a child it did not create and must send
// back with later commands: [8,"open","MenuItem"].
Result<std::string> item_reference(ResourceTable& table, const std::shared_ptr<Node>& node) {
    auto rid = table.add(node);
    if (!rid)
        return failed(rid);
    return "[" + std::to_string(*rid) + "," + json_string(node->id()) + "," +
           json_string(menu::item_kind_name(node->kind())) + "]";
}

Result<Work> new_object(const Request& r) {
    auto kind = bind_kind(r.args);
    if (!kind)
        return failed(kind);
    auto options_json = r.args.optional<JsonText>("options");
    if (!options_json)
        return failed(options_json);
    ItemPayload options;
    // The Result was checked above; this tests the optional inside it. Without options the payload
    // keeps its defaults.
    if (*options_json) {
        auto read = menu::read_new_options((*options_json)->text);
        if (!read)
            return invalid_args("options", r.args.command(), read.error().message);
        options = std::move(*read);
    }
    // Checked after the options are read, so that it covers both options without an `item` and no
    // options at all.
    if (*kind == ItemKind::Predefined && !options.item)
        return invalid_args("options", r.args.command(), "missing field `item`");
    auto handler = r.args.optional<ChannelReference>("handler");
    if (!handler)
        return failed(handler);
    // The separate `handler` argument takes precedence over a handler given inside the options.
    if (*handler)
        options.handler = (*handler)->callback;
    // Everything is captured by value or shared pointer because the call and its binder are gone
    // when this runs. Building waits for the main thread, since it works on nodes and the resource
    // table.
    return Work([services = r.services, table = r.table, kind = *kind, options = std::move(options),
                 owner = DataOwner::of(r.call)]() -> Result<std::string> {
        std::vector<HandlerRequest> handlers;
        auto node = menu::build_node(kind, options, *table, handlers);
        if (!node)
            return failed(node);
        auto reference = menu_reference(*table, *node);
        // If the table refuses the node, the page gets no id for it, and registering channels
        // would leave entries for an object nobody can use.
        if (reference)
            services->register_handlers(handlers, owner);
        return reference;
    });
}

// Fills `children` directly instead of calling insert_children: the nodes are brand new, so no
// cycle or misplaced kind can arise.
std::shared_ptr<Node> submenu(std::string text, std::initializer_list<menu::PredefinedKind> items) {
    auto node = menu::make_node(ItemKind::Submenu);
    node->text = std::move(text);
    for (menu::PredefinedKind kind : items) {
        auto item = menu::make_node(ItemKind::Predefined);
        item->predefined = kind;
        item->text = menu::predefined_default_text(kind, std::nullopt);
        node->children.push_back(std::move(item));
    }
    return node;
}

// The menu a desktop application usually starts from: File, Edit, View, Window and Help, each with the
// predefined items that work on this platform.
std::shared_ptr<Node> default_menu() {
    using P = menu::PredefinedKind;
    auto menu = menu::make_node(ItemKind::Menu);
    // Each call builds fresh nodes with generated ids. CloseWindow appears under both File and
    // Window as two separate objects, so changing one leaves the other as it is.
    menu->children = {
        submenu("File", {P::CloseWindow, P::Separator, P::Quit}),
        submenu("Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::Separator, P::SelectAll}),
        submenu("View", {P::Fullscreen}),
        submenu("Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}),
        submenu("Help", {P::About}),
    };
    return menu;
}

// Takes no arguments, so binding cannot fail. The host is not told of a change, because the new
// menu is not attached to anything yet.
Result<Work> create_default(const Request& r) {
    return Work([table = r.table]() { return menu_reference(*table, default_menu()); });
}

enum class Where { Append, Prepend, Insert };

// Shared by append, prepend and insert, which differ only in the position handed to
// insert_children. `position` is required for insert and not read for the other two.
Result<Work> add_items(const Request& r, Where where) {
    auto target = bind_target(r.args, is_container);
    if (!target)
        return failed(target);
    auto items_json = r.args.required<JsonText>("items");
    if (!items_json)
        return failed(items_json);
    auto items = menu::read_item_list(items_json->text);
    if (!items)
        return invalid_args("items", r.args.command(), items.error().message);
    std::uint64_t position = 0;
    if (where == Where::Insert) {
        auto at = r.args.required<std::uint64_t>("position");
        if (!at)
            return failed(at);
        position = *at;
    }
    return Work([services = r.services, table = r.table, target = *target, items = std::move(*items), where,
                 position, owner = DataOwner::of(r.call)]() -> Result<std::string> {
        auto parent = menu::lookup(*table, target.rid, target.kind);
        if (!parent)
            return failed(parent);
        std::vector<HandlerRequest> handlers;
        auto built = menu::build_items(items, *table, handlers);
        if (!built)
            return failed(built);
        // Worked out here and not while binding, since work that ran earlier on the main thread
        // may have changed the number of children. Prepending [A, B] to [C] gives [A, B, C], as
        // the whole list goes in at 0. For insert, a position past the end is clamped by
        // insert_children.
        const std::size_t at = where == Where::Append    ? (*parent)->children.size()
                               : where == Where::Prepend ? 0
                                                         : static_cast<std::size_t>(position);
        if (auto inserted = menu::insert_children(**parent, at, *built); !inserted)
            return menu_error(inserted.error());
        // Comes after the insertion, so a refused command leaves no channels behind, and before
        // the host is told, so the handlers are in place by then.
        services->register_handlers(handlers, owner);
        services->host.menu_changed();
        return std::string("null");
    });
}

// Both the container and the item are named by resource id and kind. The item is then matched by
// identity among the container's direct children, so another item with the same id text is not
// removed by mistake.
Result<Work> remove(const Request& r) {
    auto target = bind_target(r.args, is_container);
    if (!target)
        return failed(target);
    auto item_json = r.args.required<JsonText>("item");
    if (!item_json)
        return failed(item_json);
    auto item = menu::read_item_reference(item_json->text);
    if (!item)
        return invalid_args("item", r.args.command(), item.error().message);
    return Work([services = r.services, table = r.table, target = *target, item = *item]() -> Result<std::string> {
        auto parent = menu::lookup(*table, target.rid, target.kind);
        if (!parent)
            return failed(parent);
        auto child = menu::lookup(*table, item.first, item.second);
        if (!child)
            return failed(child);
        // A failure returns before menu_changed, as the list is untouched.
        if (auto removed = menu::remove_child(**parent, **child); !removed)
            return menu_error(removed.error());
        services->host.menu_changed();
        return std::string("null");
    });
}

Result<Work> remove_at(const Request& r) {
    auto target = bind_target(r.args, is_container);
    if (!target)
        return failed(target);
    auto position = r.args.required<std::uint64_t>("position");
    if (!position)
        return failed(position);
    return Work([services = r.services, table = r.table, target = *target,
                 position = *position]() -> Result<std::string> {
        auto parent = menu::lookup(*table, target.rid, target.kind);
        if (!parent)
            return failed(parent);
        auto removed = menu::remove_child_at(**parent, static_cast<std::size_t>(position));
        // A position past the last child is answered with null, not an error, and the host is not
        // told because nothing changed.
        if (!removed)
            return std::string("null");
        services->host.menu_changed();
        // `removed` holds the node after it left the container, so the page gets a reference to it
        // and can insert it elsewhere.
        return item_reference(*table, removed);
    });
}

Result<Work> items(const Request& r) {
    auto target = bind_target(r.args, is_container);
    if (!target)
        return failed(target);
    return Work([table = r.table, target = *target]() -> Result<std::string> {
        auto parent = menu::lookup(*table, target.rid, target.kind);
        if (!parent)
            return failed(parent);
        std::string out = "[";
        for (const auto& child : (*parent)->children) {
            // Listing also adds each child to the caller's table, which gives the page an id for
            // children it never created itself.
            auto reference = item_reference(*table, child);
            if (!reference)
                return failed(reference);
            // The text starts as "[", one character long, so a longer text means an entry is
            // already there and a comma is due. Two children give
            // [[5,"a","MenuItem"],[6,"b","Check"]]; none give [].
            if (out.size() > 1)
                out += ',';
            out += *reference;
        }
        return out + "]";
    });
}

Result<Work> get(const Request& r) {
    auto target = bind_target(r.args, is_container);
    if (!target)
        return failed(target);
    auto id = r.args.required<std::string>("id");
    if (!id)
        return failed(id);
    return Work([table = r.table, target = *target, id = std::move(*id)]() -> Result<std::string> {
        auto parent = menu::lookup(*table, target.rid, target.kind);
        if (!parent)
            return failed(parent);
        // Looks at direct children only, and the first match wins when ids repeat. To reach a
        // nested item, the page asks the submenu in turn.
        auto found = menu::find_child(**parent, id);
        if (!found)
            return std::string("null");
        return item_reference(*table, found);
    });
}

// The `window` argument: a window label, the caller's window when absent.
Result<std::string> bind_window(const Request& r) {
    auto window = r.args.optional<std::string>("window");
    if (!window)
        return failed(window);
    return window->value_or(r.call.window_label);
}

// Accepts a submenu as well as a menu. An absent `at` is passed on empty, leaving the place to the
// host.
Result<Work> popup(const Request& r) {
    auto target = bind_target(r.args, is_container);
    if (!target)
        return failed(target);
    auto window = bind_window(r);
    if (!window)
        return failed(window);
    auto at = r.args.optional<PositionArgument>("at");
    if (!at)
        return failed(at);
    return Work([services = r.services, table = r.table, target = *target, window = std::move(*window),
                 at = *at]() -> Result<std::string> {
        auto menu = menu::lookup(*table, target.rid, target.kind);
        if (!menu)
            return failed(menu);
        if (auto shown = services->host.popup_menu(window, *menu, at); !shown)
            return failed(shown);
        return std::string("null");
    });
}

// Takes no `kind` argument, since the lookup asks for a Menu outright.
Result<Work> set_as_app_menu(const Request& r) {
    auto rid = r.args.required<std::uint32_t>("rid");
    if (!rid)
        return failed(rid);
    return Work([services = r.services, table = r.table, rid = *rid]() -> Result<std::string> {
        auto menu = menu::lookup(*table, rid, ItemKind::Menu);
        if (!menu)
            return failed(menu);
        auto previous = services->host.set_app_menu(*menu);
        // Null means there was no application menu before. Otherwise the replaced menu goes back
        // to the page as a reference, so that it can be put back later.
        if (!previous)
            return std::string("null");
        return menu_reference(*table, previous);
    });
}

Result<Work> set_as_window_menu(const Request& r) {
    auto rid = r.args.required<std::uint32_t>("rid");
    if (!rid)
        return failed(rid);
    auto window = bind_window(r);
    if (!window)
        return failed(window);
    return Work([services = r.services, table = r.table, rid = *rid,
                 window = std::move(*window)]() -> Result<std::string> {
        auto menu = menu::lookup(*table, rid, ItemKind::Menu);
        if (!menu)
            return failed(menu);
        auto previous = services->host.set_window_menu(window, *menu);
        // Two different outcomes are told apart here: a failed Result is an error for the page,
        // while a successful one holding a null pointer means that the window had no menu and is
        // answered with null.
        if (!previous)
            return failed(previous);
        if (!*previous)
            return std::string("null");
        return menu_reference(*table, *previous);
    });
}

// The application menu's special submenus of another desktop: nothing to do here.


// A command that reads or changes one object: the object is looked up on the main thread and handed to
// `act`.
using Act = std::function<Result<std::string>(Node&)>;
// The common path for commands on a single object. `act` may keep no reference to the node past
// its return, since the pointer found here is released when the closure ends. With `changes` set,
// the host is told after any success, even if the new value equals the old one.
Work on_object(const Request& r, Target target, Act act, bool changes) {
    return [services = r.services, table = r.table, target, act = std::move(act), changes]() -> Result<std::string> {
        auto node = menu::lookup(*table, target.rid, target.kind);
        if (!node)
            return failed(node);
        auto outcome = act(**node);
        if (outcome && changes)
            services->host.menu_changed();
        return outcome;
    };
}

// Callers spell out T, as in setter<bool>, because it cannot be deduced from a lambda. `store` is
// a plain function pointer, so that lambda must capture nothing.
template <typename T> Result<Work> setter(const Request& r, bool (*applies)(ItemKind), std::string_view key,
                                          void (*store)(Node&, T)) {
    auto target = bind_target(r.args, applies);
    if (!target)
        return failed(target);
    auto value = r.args.required<T>(key);
    if (!value)
        return failed(value);
    return on_object(r, *target,
                     [store, value = std::move(*value)](Node& node) -> Result<std::string> {
                         // The captured value is const inside this closure, so `store` receives a
                         // copy that it is free to move from.
                         store(node, value);
                         return std::string("null");
                     },
                     true);
}

// The submenu named is looked up like any other command's object, and then nothing is done with it.
Result<Work> macos_only(const Request& r) {
    auto rid = r.args.required<std::uint32_t>("rid");
    if (!rid)
        return failed(rid);
    // The lookup still runs, so a resource id it refuses gives the page an error on this platform
    // too.
    return on_object(r, Target{*rid, ItemKind::Submenu}, [](Node&) -> Result<std::string> { return std::string("null"); },
                     false);
}

// `read` must return finished JSON text, as its result becomes the reply unchanged: strings go
// through json_string and flags through bool_json.
Result<Work> reader(const Request& r, bool (*applies)(ItemKind), std::string (*read)(const Node&)) {
    auto target = bind_target(r.args, applies);
    if (!target)
        return failed(target);
    return on_object(r, *target, [read](Node& node) -> Result<std::string> { return read(node); }, false);
}

std::string bool_json(bool value) { return value ? "true" : "false"; }

Result<Work> is_checked(const Request& r) {
    auto rid = r.args.required<std::uint32_t>("rid");
    if (!rid)
        return failed(rid);
    // The kind is fixed to Check, so the page sends just the `rid`; there is no kind filter to
    // apply while binding.
    return on_object(r, Target{*rid, ItemKind::Check},
                     [](Node& node) -> Result<std::string> { return bool_json(node.checked); }, false);
}

Result<Work> set_checked(const Request& r) {
    auto rid = r.args.required<std::uint32_t>("rid");
    if (!rid)
        return failed(rid);
    auto checked = r.args.required<bool>("checked");
    if (!checked)
        return failed(checked);
    // Stores the state given by the page and does not toggle: sending true twice leaves the item
    // checked.
    return on_object(r, Target{*rid, ItemKind::Check},
                     [checked = *checked](Node& node) -> Result<std::string> {
                         node.checked = checked;
                         return std::string("null");
                     },
                     true);
}

Result<Work> set_accelerator(const Request& r) {
    auto target = bind_target(r.args, has_accelerator);
    if (!target)
        return failed(target);
    auto text = r.args.optional<std::string>("accelerator");
    if (!text)
        return failed(text);
    return on_object(r, *target,
                     [text = std::move(*text)](Node& node) -> Result<std::string> {
                         // No accelerator in the arguments means removing the current one. This is
                         // a success, so the host is told.
                         if (!text) {
                             node.accelerator.reset();
                             return std::string("null");
                         }
                         // Parsed into a local first: text that does not parse leaves the old
                         // accelerator in place, and the failure keeps on_object from telling the
                         // host.
                         auto accelerator = parse_accelerator(*text);
                         if (!accelerator)
                             return menu_error(accelerator.error());
                         node.accelerator = std::move(*accelerator);
                         return std::string("null");
                     },
                     true);
}

Result<Work> set_icon(const Request& r) {
    auto target = bind_target(r.args, has_icon);
    if (!target)
        return failed(target);
    auto json = r.args.optional<JsonText>("icon");
    if (!json)
        return failed(json);
    std::optional<menu::IconArgument> icon;
    // An absent icon leaves `icon` empty, which the closure takes as a request to clear it.
    // Malformed JSON is refused here, before anything is posted.
    if (*json) {
        auto read = menu::read_icon((*json)->text);
        if (!read)
            return invalid_args("icon", r.args.command(), read.error().message);
        icon = std::move(*read);
    }
    return on_object(r, *target,
                     [table = r.table, icon = std::move(icon)](Node& node) -> Result<std::string> {
                         if (!icon) {
                             node.icon.reset();
                             return std::string("null");
                         }
                         // Reading the argument needed only its text, but resolving it takes the
                         // page's resource table, so it waits for the main thread. If it fails,
                         // the node keeps its present icon.
                         auto resolved = menu::resolve_icon(*icon, *table);
                         if (!resolved)
                             return failed(resolved);
                         node.icon = std::move(*resolved);
                         return std::string("null");
                     },
                     true);
}

using Binder = std::function<Result<Work>(const Request&)>;

// Built once, on first use, and constant afterwards, so concurrent lookups need no lock.
// std::less<> allows a search by other string types without first making a std::string.
const std::map<std::string, Binder, std::less<>>& commands() {
    static const std::map<std::string, Binder, std::less<>> table = {
        {"new", new_object},
        {"create_default", create_default},
        {"append", [](const Request& r) { return add_items(r, Where::Append); }},
        {"prepend", [](const Request& r) { return add_items(r, Where::Prepend); }},
        {"insert", [](const Request& r) { return add_items(r, Where::Insert); }},
        {"remove", remove},
        {"remove_at", remove_at},
        {"items", items},
        {"get", get},
        {"popup", popup},
        {"set_as_app_menu", set_as_app_menu},
        {"set_as_window_menu", set_as_window_menu},
        {"set_as_windows_menu_for_nsapp", macos_only},
        {"set_as_help_menu_for_nsapp", macos_only},
        {"text", [](const Request& r) {
             // Empty text still yields valid JSON, a pair of quotes.
             return reader(r, has_text, [](const Node& node) { return json_string(node.text); });
         }},
        {"set_text", [](const Request& r) {
             return setter<std::string>(r, has_text, "text", [](Node& node, std::string text) {
                 node.text = std::move(text);
             });
         }},
        {"is_enabled", [](const Request& r) {
             return reader(r, has_text, [](const Node& node) { return bool_json(node.enabled); });
         }},
        {"set_enabled", [](const Request& r) {
             return setter<bool>(r, has_text, "enabled", [](Node& node, bool enabled) { node.enabled = enabled; });
         }},
        {"set_accelerator", set_accelerator},
        {"is_checked", is_checked},
        {"set_checked", set_checked},
        {"set_icon", set_icon},
    };
    return table;
}

} // namespace

CommandModule menu_module(MenuCommandHost& host, ResourceTables& tables, menu::MenuItemChannels& channels,
                          BridgeHost& bridge, ChannelDataQueue& queue) {
    // Shared by the module's handler and the closures it posts, so the bundle lasts until the last
    // of them is gone.
    auto services = std::make_shared<Services>(Services{host, tables, channels, bridge, queue});
    return CommandModule{"menu", [services](Call& call) {
                             const auto& known = commands();
                             auto command = known.find(call.message.command);
                             // Returns false without replying, which leaves the call unanswered by
                             // this module. The paths below return true and reply exactly once.
                             if (command == known.end())
                                 return false;
                             const ArgumentBinder args(call.message.command, call.message.payload);
                             // Binding runs right here, on the thread that delivered the call, so
                             // it must not touch any node. The table is chosen by the calling
                             // webview's label, which means resource ids are read in that page's
                             // own table.
                             auto work = command->second(
                                 Request{services, call, args, services->tables.webview(call.webview_label)});
                             if (!work) {
                                 // A binding failure is answered at once and nothing is posted, so
                                 // bad arguments cost the main thread no work.
                                 call.reply(InvokeReply::reject(work.error().message));
                                 return true;
                             }
                             // Menu objects live on the main thread; the reply is made there too.
                             services->host.post_to_main([reply = call.reply, work = std::move(*work)] {
                                 // Runs the bound work exactly once and turns its Result into the
                                 // reply: JSON text on success, the error's message as a rejection
                                 // otherwise.
                                 auto outcome = work();
                                 reply(outcome ? InvokeReply::json(std::move(*outcome))
                                               : InvokeReply::reject(outcome.error().message));
                             });
                             // Means that the command was taken on, not that it succeeded; the
                             // reply may still be waiting for the main thread.
                             return true;
                         }};
}

} // namespace orv
