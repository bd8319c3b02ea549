/*
 * Keeps the menu tree's data rules: it maps enum values to names and back, creates nodes, and
 * edits a container's ordered list of children. A node gets its handle from one process-wide
 * counter when constructed, and make_node draws missing ids from a second one. Nodes hold their
 * children through shared pointers, so one object can sit under several parents, and
 * insert_children refuses whatever would make a node its own descendant. The counters are atomic,
 * but the tree has no lock, so edits must stay on one thread. Failures come back as a Result with
 * the parent's list unchanged.
 */
#include "bridge/menu/menu_model.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <unordered_set>

namespace orv::menu {

namespace {

// Indexed by the value of ItemKind, in both directions: index 3 is "Submenu" because
// ItemKind::Submenu has the value 3. Reordering the enum or inserting a kind means changing this
// table in the same way.
constexpr std::string_view kind_names[] = {"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"};

// Follows the declaration order of PredefinedKind, since the lookups below cast between index and
// enum value: "CloseWindow" at index 13 stands for PredefinedKind::CloseWindow. A kind added to
// the enum needs its name at the same place here.
constexpr std::string_view predefined_names[] = {
    "Separator", "Copy",     "Cut",        "Paste",   "SelectAll",   "Undo",  "Redo",
    "Minimize",  "Maximize", "Fullscreen", "Hide",    "HideOthers",  "ShowAll", "CloseWindow",
    "Quit",      "About",    "Services",   "BringAllToFront",
};

// Searched by exact, case-sensitive text, so unlike the two tables above, the order has no effect
// on the lookup.
constexpr std::string_view native_icon_names[] = {
    "Add",          "Advanced",       "Bluetooth",         "Bookmarks",
    "Caution",      "ColorPanel",     "ColumnView",        "Computer",
    "EnterFullScreen", "Everyone",    "ExitFullScreen",    "FlowView",
    "Folder",       "FolderBurnable", "FolderSmart",       "FollowLinkFreestanding",
    "FontPanel",    "GoLeft",         "GoRight",           "Home",
    "IChatTheater", "IconView",       "Info",              "InvalidDataFreestanding",
    "LeftFacingTriangle", "ListView", "LockLocked",        "LockUnlocked",
    "MenuMixedState", "MenuOnState",  "MobileMe",          "MultipleDocuments",
    "Network",      "Path",           "PreferencesGeneral", "QuickLook",
    "RefreshFreestanding", "Refresh", "Remove",            "RevealFreestanding",
    "RightFacingTriangle", "Share",   "Slideshow",         "SmartBadge",
    "StatusAvailable", "StatusNone",  "StatusPartiallyAvailable", "StatusUnavailable",
    "StopProgressFreestanding", "StopProgress", "TrashEmpty", "TrashFull",
    "User",         "UserAccounts",   "UserGroup",         "UserGuest",
};
// Stops the build when a name is dropped or added by accident; a misspelled name still passes.
static_assert(std::size(native_icon_names) == 56);

// Starts at 1, so the first node gets handle 1 and 0 is not handed out. It is separate from the id
// counter, because a node with an id supplied by the page still needs a handle.
std::atomic<std::uint64_t> next_handle{1};
std::atomic<std::uint64_t> next_generated_id{1};

// Whether `target` is `root` or lies anywhere below it. Objects can be shared between menus, so the walk
// remembers what it has seen rather than trusting the tree to be one.
bool reaches(const Node& root, const Node* target) {
    // Holds the nodes already expanded. A submenu reachable along two paths is walked once, which
    // bounds the work by the number of distinct nodes.
    std::unordered_set<const Node*> seen;
    std::vector<const Node*> pending{&root};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        // Tested before expansion, so `root` itself counts as reached; that is how inserting a
        // submenu directly into itself is caught.
        if (node == target)
            return true;
        if (!seen.insert(node).second)
            continue;
        for (const auto& child : node->children)
            pending.push_back(child.get());
    }
    return false;
}

} // namespace

std::string_view item_kind_name(ItemKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

std::optional<ItemKind> item_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kind_names); ++i)
        if (kind_names[i] == name)
            return static_cast<ItemKind>(i);
    return std::nullopt;
}

std::string_view predefined_name(PredefinedKind kind) {
    return predefined_names[static_cast<std::size_t>(kind)];
}

std::optional<PredefinedKind> predefined_from_name(std::string_view name) {
    for (std::size_t i = 0; i < std::size(predefined_names); ++i)
        if (predefined_names[i] == name)
            return static_cast<PredefinedKind>(i);
    return std::nullopt;
}

bool is_native_icon_name(std::string_view name) {
    return std::find(std::begin(native_icon_names), std::end(native_icon_names), name) != std::end(native_icon_names);
}

Node::Node(ItemKind kind, std::string id) : kind_(kind), id_(std::move(id)), handle_(next_handle.fetch_add(1)) {}

// Passing an id leaves the counter alone: with the counter at 4, make_node(kind, "open") keeps
// "open" and the next node without an id becomes "4". An empty string counts as a given id.
std::shared_ptr<Node> make_node(ItemKind kind, std::optional<std::string> id) {
    // Generated ids are plain decimal numbers from one process-wide counter, so two generated ids never
    // meet; a page that chooses numbers of its own for ids may meet one, which is its choice to make.
    if (!id)
        id = std::to_string(next_generated_id.fetch_add(1));
    return std::make_shared<Node>(kind, std::move(*id));
}

std::string predefined_default_text(PredefinedKind kind, const std::optional<AboutMetadata>& about) {
    switch (kind) {
    case PredefinedKind::Separator:
        return "";
    case PredefinedKind::Copy:
        return "Copy";
    case PredefinedKind::Cut:
        return "Cut";
    case PredefinedKind::Paste:
        return "Paste";
    case PredefinedKind::SelectAll:
        return "Select All";
    case PredefinedKind::Undo:
        return "Undo";
    case PredefinedKind::Redo:
        return "Redo";
    case PredefinedKind::Minimize:
        return "Minimize";
    case PredefinedKind::Maximize:
        return "Maximize";
    case PredefinedKind::Fullscreen:
        return "Toggle Full Screen";
    case PredefinedKind::Hide:
        return "Hide";
    case PredefinedKind::HideOthers:
        return "Hide Others";
    case PredefinedKind::ShowAll:
        return "Show All";
    case PredefinedKind::CloseWindow:
        return "Close Window";
    case PredefinedKind::Quit:
        return "Quit";
    case PredefinedKind::About:
        // An absent or empty name falls back to plain "About", which avoids a label with a
        // trailing space.
        if (about && about->name && !about->name->empty())
            return "About " + *about->name;
        return "About";
    case PredefinedKind::Services:
        return "Services";
    case PredefinedKind::BringAllToFront:
        return "Bring All to Front";
    }
    return "";
}

Result<void> insert_children(Node& parent, std::size_t position, const std::vector<std::shared_ptr<Node>>& items) {
    if (!parent.is_container())
        return fail("This menu item is not a `Menu` or `Submenu`; only they can hold items");
    // Everything is checked before anything is inserted, so a refusal leaves the menu as it was.
    for (const auto& item : items) {
        // Must come first, as the checks after it dereference the item.
        if (!item)
            return fail("An item to insert is missing");
        if (item->kind() == ItemKind::Menu)
            return fail("A `Menu` cannot be an item of another menu; use a `Submenu` instead");
        // A menu shown inside itself would never end: whatever draws it would loop forever.
        if (reaches(*item, &parent))
            return fail("A `Submenu` cannot be inserted into itself or into one of its own descendants");
    }
    // A position past the end appends, as Array.prototype.splice does for the pages that call this.
    position = std::min(position, parent.children.size());
    // Checking the items one by one beforehand is enough: only `parent` gains children, and no
    // item reaches `parent`, so the insertion cannot alter what any item reaches. With three
    // children, a position of 10 was clamped to 3, which is the end iterator.
    parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                           items.end());
    return {};
}

Result<void> remove_child(Node& parent, const Node& child) {
    // Matches by object identity, not id. If the same object was inserted twice, this takes out
    // the first occurrence and leaves the second.
    auto it = std::find_if(parent.children.begin(), parent.children.end(),
                           [&](const std::shared_ptr<Node>& held) { return held.get() == &child; });
    if (it == parent.children.end())
        return fail("This menu item is not a child of this `Menu` or `Submenu`");
    parent.children.erase(it);
    return {};
}

std::shared_ptr<Node> remove_child_at(Node& parent, std::size_t position) {
    if (position >= parent.children.size())
        return nullptr;
    // Taken out before the erase, which shifts later children down over this slot; the caller's
    // pointer then keeps the node alive even if this was its last parent.
    auto removed = std::move(parent.children[position]);
    parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(position));
    return removed;
}

std::shared_ptr<Node> find_child(const Node& parent, std::string_view id) {
    for (const auto& child : parent.children) {
        if (child->id() == id)
            return child;
    }
    return nullptr;
}

bool predefined_shown_here(PredefinedKind kind) {
    switch (kind) {
    case PredefinedKind::Hide:
    case PredefinedKind::HideOthers:
    case PredefinedKind::ShowAll:
    case PredefinedKind::Services:
    case PredefinedKind::BringAllToFront:
        return false;
    // A kind added to the enum is shown unless it is listed above.
    default:
        return true;
    }
}

} // namespace orv::menu
