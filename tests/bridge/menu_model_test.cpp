/*
 * Checks the menu tree on its own, without commands or a shell: names are turned into kinds and
 * back, nodes are made, and children are inserted, removed and found. Nodes are held by shared
 * pointer, so one object can sit under several parents, and children are compared by object, not
 * by id. Changes to the tree answer with a result whose error carries a message, and a refused
 * change must leave the parent's list as it was. The later tests build their trees from one
 * fixture of five unconnected nodes.
 */
#include "bridge/menu/menu_model.h"

#include <gtest/gtest.h>

#include <set>

namespace orv::menu {
namespace {

// Lists one level only, in the order held, and keeps repeats: a menu holding b and then a gives
// {"b", "a"}. Tests of order compare against this list.
std::vector<std::string> ids(const Node& parent) {
    std::vector<std::string> out;
    for (const auto& child : parent.children)
        out.push_back(child->id());
    return out;
}

TEST(MenuNames, KindsAndPredefinedItemsRoundTripAndUnknownNamesAreRefused) {
    for (std::string_view name : {"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"}) {
        auto kind = item_kind_from_name(name);
        ASSERT_TRUE(kind) << name;
        EXPECT_EQ(item_kind_name(*kind), name);
    }
    for (std::string_view name :
         {"Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo", "Minimize", "Maximize", "Fullscreen",
          "Hide", "HideOthers", "ShowAll", "CloseWindow", "Quit", "About", "Services", "BringAllToFront"}) {
        auto kind = predefined_from_name(name);
        ASSERT_TRUE(kind) << name;
        EXPECT_EQ(predefined_name(*kind), name);
    }
    // Names are matched with their case, so "menu" is refused although "Menu" is a kind. An empty
    // name is no kind either.
    for (std::string_view name : {"menu", "Item", "", "Normal"})
        EXPECT_FALSE(item_kind_from_name(name)) << name;
    // The whole name must match: a space inside "Select All" or after "About " is enough to refuse
    // it.
    for (std::string_view name : {"copy", "Select All", "About "})
        EXPECT_FALSE(predefined_from_name(name)) << name;
}

TEST(MenuNames, NativeIconsAreTheFiftySixListedNames) {
    for (std::string_view name : {"Add", "Advanced", "IChatTheater", "StatusPartiallyAvailable", "UserGuest",
                                  "StopProgressFreestanding", "TrashFull"})
        EXPECT_TRUE(is_native_icon_name(name)) << name;
    // Near misses: "Trash" is only the start of "TrashFull", and "UserGuests" is "UserGuest" with
    // one letter more, so matching by prefix in either direction would fail here. A file path is
    // no icon name.
    for (std::string_view name : {"add", "", "Trash", "UserGuests", "/usr/share/icons/a.png"})
        EXPECT_FALSE(is_native_icon_name(name)) << name;
}

TEST(MenuNodes, GeneratedIdsAndHandlesNeverRepeatAndGivenIdsAreKept) {
    // Both sets span the two kinds made in turn, so ids and handles must differ across kinds as
    // well as within one. The handle set is used again below for the node with a given id.
    std::set<std::string> generated;
    std::set<std::uint64_t> handles;
    for (int i = 0; i < 100; ++i) {
        auto node = make_node(i % 2 ? ItemKind::MenuItem : ItemKind::Submenu);
        EXPECT_FALSE(node->id().empty());
        EXPECT_TRUE(generated.insert(node->id()).second) << node->id();
        EXPECT_TRUE(handles.insert(node->handle()).second);
    }
    auto named = make_node(ItemKind::Check, "play");
    EXPECT_EQ(named->id(), "play");
    EXPECT_EQ(named->kind(), ItemKind::Check);
    EXPECT_TRUE(named->enabled);
    EXPECT_FALSE(named->checked);
    EXPECT_TRUE(handles.insert(named->handle()).second);
    EXPECT_TRUE(make_node(ItemKind::Menu)->is_container());
    EXPECT_TRUE(make_node(ItemKind::Submenu)->is_container());
    EXPECT_FALSE(make_node(ItemKind::Icon)->is_container());
}

TEST(MenuNodes, PredefinedDefaultTextsAndWhichOnesShowHere) {
    EXPECT_EQ(predefined_default_text(PredefinedKind::SelectAll, std::nullopt), "Select All");
    EXPECT_EQ(predefined_default_text(PredefinedKind::CloseWindow, std::nullopt), "Close Window");
    EXPECT_EQ(predefined_default_text(PredefinedKind::Separator, std::nullopt), "");
    EXPECT_EQ(predefined_default_text(PredefinedKind::About, std::nullopt), "About");
    AboutMetadata about;
    about.name = "Orvendale Music";
    EXPECT_EQ(predefined_default_text(PredefinedKind::About, about), "About Orvendale Music");
    // Walks the kinds by number, which relies on BringAllToFront being the last one and on the
    // values running from 0 without gaps. A kind added after it would not be reached. The
    // separator is left out because its default text is empty.
    for (int i = 0; i <= static_cast<int>(PredefinedKind::BringAllToFront); ++i) {
        const auto kind = static_cast<PredefinedKind>(i);
        if (kind != PredefinedKind::Separator) {
            EXPECT_FALSE(predefined_default_text(kind, std::nullopt).empty()) << predefined_name(kind);
        }
    }
    for (PredefinedKind hidden : {PredefinedKind::Hide, PredefinedKind::HideOthers, PredefinedKind::ShowAll,
                                  PredefinedKind::Services, PredefinedKind::BringAllToFront})
        EXPECT_FALSE(predefined_shown_here(hidden)) << predefined_name(hidden);
    for (PredefinedKind shown : {PredefinedKind::Copy, PredefinedKind::Quit, PredefinedKind::About,
                                 PredefinedKind::Separator, PredefinedKind::Fullscreen})
        EXPECT_TRUE(predefined_shown_here(shown)) << predefined_name(shown);
}

// Holds five nodes with no links between them. GoogleTest builds the fixture anew for each test,
// so a tree made in one test is not seen by the next.
class MenuChildren : public ::testing::Test {
  protected:
    std::shared_ptr<Node> menu = make_node(ItemKind::Menu, "menu");
    std::shared_ptr<Node> a = make_node(ItemKind::MenuItem, "a");
    std::shared_ptr<Node> b = make_node(ItemKind::Check, "b");
    std::shared_ptr<Node> c = make_node(ItemKind::Icon, "c");
    std::shared_ptr<Node> sub = make_node(ItemKind::Submenu, "sub");
};

TEST_F(MenuChildren, InsertKeepsOrderAndAPositionPastTheEndAppends) {
    ASSERT_TRUE(insert_children(*menu, 0, {a, c}));
    // Position 1 lies between a and c, which gives a, b, c.
    ASSERT_TRUE(insert_children(*menu, 1, {b}));
    EXPECT_EQ(ids(*menu), (std::vector<std::string>{"a", "b", "c"}));
    // The menu holds three children, so 99 is past the end and sub becomes the fourth. It is not
    // an error.
    ASSERT_TRUE(insert_children(*menu, 99, {sub}));
    EXPECT_EQ(ids(*menu), (std::vector<std::string>{"a", "b", "c", "sub"}));
    // Inserting an empty list succeeds and leaves the four children in place.
    ASSERT_TRUE(insert_children(*menu, 0, {}));
    EXPECT_EQ(menu->children.size(), 4u);
}

TEST_F(MenuChildren, OneObjectCanSitInSeveralMenusAndShowsOneState) {
    auto other = make_node(ItemKind::Submenu, "other");
    ASSERT_TRUE(insert_children(*menu, 0, {a, other}));
    ASSERT_TRUE(insert_children(*other, 0, {a}));
    // Both menus hold a pointer to the same node, so one write shows in both places and no copy
    // has to be kept in step.
    a->text = "Play";
    EXPECT_EQ(menu->children[0]->text, "Play");
    EXPECT_EQ(other->children[0]->text, "Play");
}

TEST_F(MenuChildren, RefusalsLeaveTheMenuAsItWas) {
    // Builds menu > sub > inner, so the cycle cases can try a direct parent as well as a deeper
    // descendant.
    ASSERT_TRUE(insert_children(*menu, 0, {sub}));
    auto inner = make_node(ItemKind::Submenu, "inner");
    ASSERT_TRUE(insert_children(*sub, 0, {inner}));
    struct Case {
        std::shared_ptr<Node> parent;
        std::vector<std::shared_ptr<Node>> items;
        std::string expected;
    };
    const std::string cycle = "A `Submenu` cannot be inserted into itself or into one of its own descendants";
    // Where a case lists two items, the first one, a, would be accepted alone. It must not stay
    // behind when the second is refused, so the whole list has to be checked before the parent is
    // changed.
    const Case cases[] = {
        {menu, {a, make_node(ItemKind::Menu)}, "A `Menu` cannot be an item of another menu; use a `Submenu` instead"},
        {sub, {a, sub}, cycle},
        {inner, {sub}, cycle},
        {inner, {a, inner}, cycle},
        {a, {b}, "This menu item is not a `Menu` or `Submenu`; only they can hold items"},
    };
    for (const Case& c : cases) {
        // A copy of the pointers, so the comparison after the refusal checks that the same objects
        // stand in the same order.
        const auto before = c.parent->children;
        auto inserted = insert_children(*c.parent, 0, c.items);
        ASSERT_FALSE(inserted) << c.expected;
        EXPECT_EQ(inserted.error().message, c.expected);
        EXPECT_EQ(c.parent->children, before) << c.expected;
    }
    // Siblings may hold each other: that is sharing, not a cycle.
    auto sibling = make_node(ItemKind::Submenu, "sibling");
    ASSERT_TRUE(insert_children(*sibling, 0, {inner}));
    EXPECT_TRUE(insert_children(*menu, 0, {sibling}));
}

TEST_F(MenuChildren, RemoveTakesTheFirstPlaceOfTheChildOrSaysItIsNoChild) {
    ASSERT_TRUE(insert_children(*menu, 0, {a, b, a}));
    // From a, b, a only the first a goes, leaving b, a; one call takes out one place.
    ASSERT_TRUE(remove_child(*menu, *a));
    EXPECT_EQ(ids(*menu), (std::vector<std::string>{"b", "a"}));
    auto refused = remove_child(*menu, *c);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "This menu item is not a child of this `Menu` or `Submenu`");
    // An object with the same id is not the same object.
    auto twin = make_node(ItemKind::MenuItem, "b");
    EXPECT_FALSE(remove_child(*menu, *twin));
    EXPECT_EQ(menu->children.size(), 2u);
}

TEST_F(MenuChildren, RemoveAtGivesTheChildOrNullPastTheEnd) {
    ASSERT_TRUE(insert_children(*menu, 0, {a, b, c}));
    EXPECT_EQ(remove_child_at(*menu, 1), b);
    EXPECT_EQ(ids(*menu), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(remove_child_at(*menu, 2), nullptr);
    // The largest size_t, where adding one wraps to 0. A bounds check written as position + 1 <=
    // size would let it through.
    EXPECT_EQ(remove_child_at(*menu, static_cast<std::size_t>(-1)), nullptr);
    EXPECT_EQ(menu->children.size(), 2u);
}

TEST_F(MenuChildren, FindLooksAtTheParentsOwnChildrenOnly) {
    auto deep = make_node(ItemKind::MenuItem, "x");
    auto shallow = make_node(ItemKind::MenuItem, "x");
    auto second = make_node(ItemKind::MenuItem, "x");
    // deep has the same id as shallow and lies under sub, which comes first in the menu. A search
    // that went down into submenus would meet deep before shallow.
    ASSERT_TRUE(insert_children(*sub, 0, {deep, c}));
    ASSERT_TRUE(insert_children(*menu, 0, {sub, shallow, second}));
    EXPECT_EQ(find_child(*menu, "x"), shallow) << "the first child of the id";
    EXPECT_EQ(find_child(*menu, "sub"), sub);
    EXPECT_EQ(find_child(*menu, "c"), nullptr) << "a grandchild is not found";
    EXPECT_EQ(find_child(*sub, "x"), deep);
    EXPECT_EQ(find_child(*sub, "c"), c);
    EXPECT_EQ(find_child(*menu, "menu"), nullptr) << "nor the parent itself";
    EXPECT_EQ(find_child(*menu, "nothing"), nullptr);
}

} // namespace
} // namespace orv::menu
