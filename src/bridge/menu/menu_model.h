#pragma once

#include "bridge/resources.h"
#include "context/rgba_image.h"
#include "support/accelerator.h"
#include "support/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The menu engine's objects: menus, submenus and items as pages build them. They are plain data touched on
// the main thread only; what shows them (a menu bar, a context menu) is drawn from them by the host and the
// window system, again whenever they change.
namespace orv::menu {

enum class ItemKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

// "Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon".
std::string_view item_kind_name(ItemKind kind);
std::optional<ItemKind> item_kind_from_name(std::string_view name);

enum class PredefinedKind {
    Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, Hide, HideOthers,
    ShowAll, CloseWindow, Quit, About, Services, BringAllToFront,
};

std::string_view predefined_name(PredefinedKind kind);
std::optional<PredefinedKind> predefined_from_name(std::string_view name);

// What "About" shows; every member optional.
struct AboutMetadata {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> short_version;
    std::optional<std::vector<std::string>> authors;
    std::optional<std::string> comments;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<std::string> website_label;
    std::optional<std::string> credits;
    std::optional<RgbaImage> icon;
    bool operator==(const AboutMetadata&) const = default;
};

// The 56 native icon names ("Add", "Advanced", ..., "UserGuest"), in their listed order.
bool is_native_icon_name(std::string_view name);

// An item's icon: a native icon name or pixels.
struct ItemIcon {
    std::variant<std::string, RgbaImage> value;
    bool operator==(const ItemIcon&) const = default;
};

// A menu, a submenu or an item. One object may sit in several menus and under several resource ids at once;
// every place shows the same state.
class Node final : public Resource {
  public:
    Node(ItemKind kind, std::string id);

    ItemKind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    // A number unique to this object in the process, never reused: how the window system names the object
    // when it reports an activation.
    std::uint64_t handle() const { return handle_; }
    // Whether children can be added (Menu and Submenu).
    bool is_container() const { return kind_ == ItemKind::Menu || kind_ == ItemKind::Submenu; }

    std::string text;
    bool enabled = true;
    bool checked = false;                    // Check items
    std::optional<Accelerator> accelerator;  // MenuItem, Check, Icon
    std::optional<ItemIcon> icon;            // Icon items and submenus
    PredefinedKind predefined = PredefinedKind::Separator; // Predefined items
    std::optional<AboutMetadata> about;      // Predefined "About"
    std::vector<std::shared_ptr<Node>> children; // Menu and Submenu, in order

  private:
    ItemKind kind_;
    std::string id_;
    std::uint64_t handle_;
};

// A new object of `kind` with the given id, or a generated one unique in the process when there is none.
std::shared_ptr<Node> make_node(ItemKind kind, std::optional<std::string> id = std::nullopt);

// The text a predefined item shows when it is given none ("Copy", "Select All", "Close Window", "About
// <name>" ...).
std::string predefined_default_text(PredefinedKind kind, const std::optional<AboutMetadata>& about);

// Children of a menu or submenu. Failures carry the menu engine's text (the commands put "menu error: "
// before it).
Result<void> insert_children(Node& parent, std::size_t position, const std::vector<std::shared_ptr<Node>>& items);
// "This menu item is not a child of this `Menu` or `Submenu`" when `child` is not one of them.
Result<void> remove_child(Node& parent, const Node& child);
// The child that was at `position`; null when there is none.
std::shared_ptr<Node> remove_child_at(Node& parent, std::size_t position);
// The first of `parent`'s own children with `id` (not their children); null when none.
std::shared_ptr<Node> find_child(const Node& parent, std::string_view id);

// Whether the predefined item does something on this platform (the macOS-only ones do not and are not
// shown): Hide, HideOthers, ShowAll, Services and BringAllToFront are not.
bool predefined_shown_here(PredefinedKind kind);

} // namespace orv::menu
