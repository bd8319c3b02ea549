// The shell's menus: the application menu and the windows' own menus drawn as menu bars by the window
// system, context menus, and what an activation does (a check item toggles, a predefined item acts on its
// window or page, and the item's channel tells the page).
#include "host/shell_bridge.h"
#include "host/window_host.h"

namespace orv {

namespace {

platform::Icon to_icon(const RgbaImage& image) { return platform::Icon{image.width, image.height, image.rgba}; }

} // namespace

// Recursive with menu_entries, so drawing one menu enters its whole visible subtree in
// shown_menu_nodes_. on_menu_activated can find only handles entered here; an item drawn by
// another route would do nothing when chosen.
platform::MenuEntry ShellBridge::menu_entry(const std::shared_ptr<menu::Node>& object) {
    const menu::Node& node = *object;
    // The map holds a weak reference: being drawn does not keep a menu object alive. Drawing the
    // same object again overwrites its own entry, so repeated refreshes add no duplicates.
    shown_menu_nodes_[node.handle()] = object;
    platform::MenuEntry entry;
    entry.handle = node.handle();
    entry.text = node.text;
    entry.enabled = node.enabled;
    switch (node.kind()) {
    case menu::ItemKind::Menu:
    case menu::ItemKind::Submenu:
        entry.kind = platform::MenuEntry::Kind::Submenu;
        entry.children = menu_entries(node);
        break;
    case menu::ItemKind::Check:
        entry.kind = platform::MenuEntry::Kind::Check;
        entry.checked = node.checked;
        break;
    case menu::ItemKind::Predefined:
        // A separator loses whatever text its object carries. Other predefined items keep a text
        // of their own and get the default one, which may draw on the about data, only when theirs
        // is empty.
        if (node.predefined == menu::PredefinedKind::Separator) {
            entry.kind = platform::MenuEntry::Kind::Separator;
            entry.text.clear();
        } else if (entry.text.empty()) {
            entry.text = menu::predefined_default_text(node.predefined, node.about);
        }
        break;
    case menu::ItemKind::MenuItem:
    case menu::ItemKind::Icon:
        break;
    }
    // Predefined items are handed over without a shortcut, even if the object has one.
    if (node.kind() != menu::ItemKind::Predefined)
        entry.accelerator = node.accelerator;
    // The icon value is either a name, passed on for the window system to look up, or an image
    // whose pixels are copied. One of icon_name and icon is filled, not both.
    if (node.icon) {
        if (const auto* name = std::get_if<std::string>(&node.icon->value))
            entry.icon_name = *name;
        else
            entry.icon = to_icon(std::get<RgbaImage>(node.icon->value));
    }
    return entry;
}

std::vector<platform::MenuEntry> ShellBridge::menu_entries(const menu::Node& menu) {
    std::vector<platform::MenuEntry> entries;
    // Children keep their order. A skipped child never reaches menu_entry, so it gets no handle
    // entry either.
    for (const auto& child : menu.children) {
        // The macOS-only predefined items do nothing here, and are not shown.
        if (child->kind() == menu::ItemKind::Predefined && !menu::predefined_shown_here(child->predefined))
            continue;
        entries.push_back(menu_entry(child));
    }
    return entries;
}

// Redraws the bars of all windows rather than working out which one changed. Before the window
// host is set there is nothing to draw on, and a menu set by then is merely stored.
void ShellBridge::refresh_menus() {
    if (windows_ == nullptr)
        return;
    // Handles of objects no longer alive are forgotten; those still shown are entered again below.
    std::erase_if(shown_menu_nodes_, [](const auto& item) { return item.second.expired(); });
    for (const std::string& label : windows_->labels()) {
        const HostWindow* window = windows_->find(label);
        if (window == nullptr)
            continue;
        // A window's own menu replaces the application menu entirely; the two are not merged. With
        // neither, an empty list is passed.
        auto own = window_menus_.find(label);
        const std::shared_ptr<menu::Node>& shown = own != window_menus_.end() ? own->second : app_menu_;
        // The height is read before and after the change because the bar takes its space from the
        // web views. They are refitted only when it differs, so toggling a check item normally
        // moves no page.
        const std::uint32_t height_before = system_.menu_bar_height(window->native);
        system_.set_menu_bar(window->native, shown ? menu_entries(*shown) : std::vector<platform::MenuEntry>{});
        if (system_.menu_bar_height(window->native) != height_before)
            webviews_.refit_webviews(window->native);
    }
}

// Null removes the application menu. After the swap the parameter holds the previous menu, which
// goes back to the caller, so the old object stays alive through the redraw.
std::shared_ptr<menu::Node> ShellBridge::set_app_menu(std::shared_ptr<menu::Node> menu) {
    std::swap(app_menu_, menu);
    refresh_menus();
    return menu;
}

Result<std::shared_ptr<menu::Node>> ShellBridge::set_window_menu(const std::string& window,
                                                                std::shared_ptr<menu::Node> menu) {
    // Refusing an unknown window here keeps window_menus_ from gaining an entry for a label that
    // has no window.
    if (windows_ == nullptr || windows_->find(window) == nullptr)
        return fail("window not found");
    std::shared_ptr<menu::Node> previous;
    if (auto it = window_menus_.find(window); it != window_menus_.end()) {
        previous = std::move(it->second);
        window_menus_.erase(it);
    }
    // A null menu leaves no entry at all, so the lookup in refresh_menus falls back to the
    // application menu instead of finding an empty pointer.
    if (menu)
        window_menus_.emplace(window, std::move(menu));
    refresh_menus();
    return previous;
}

Result<void> ShellBridge::popup_menu(const std::string& window, std::shared_ptr<menu::Node> menu,
                                     std::optional<PositionArgument> at) {
    const HostWindow* host_window = windows_ != nullptr ? windows_->find(window) : nullptr;
    if (host_window == nullptr || menu == nullptr)
        return fail("window not found");
    // Stays empty when the caller gives no position, and is passed on that way.
    std::optional<platform::PhysicalPosition> position;
    if (at) {
        double x = at->x;
        double y = at->y;
        if (at->logical) {
            // Logical coordinates are multiplied by the scale of the window's monitor: (100, 50)
            // at 1.5 becomes (150, 75). If the monitor is unknown, the default Monitor's factor is
            // used. The cast below drops fractions, so 41.25 becomes 41.
            const double scale = system_.window_monitor(host_window->native).value_or(platform::Monitor{}).scale_factor;
            x *= scale;
            y *= scale;
        }
        position = platform::PhysicalPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }
    // Building the entries also registers the context menu's items, so choosing one takes the same
    // path through on_menu_activated as an item of a bar.
    auto shown = system_.popup_menu(host_window->native, menu_entries(*menu), position);
    if (!shown)
        return fail("menu error: " + shown.error().message);
    return {};
}

void ShellBridge::menu_changed() { refresh_menus(); }

void ShellBridge::on_menu_activated(const std::string& window, std::uint64_t handle) {
    auto it = shown_menu_nodes_.find(handle);
    std::shared_ptr<menu::Node> node = it != shown_menu_nodes_.end() ? it->second.lock() : nullptr;
    if (node == nullptr)
        return;
    if (node->kind() == menu::ItemKind::Check) {
        node->checked = !node->checked;
        refresh_menus();
    }
    if (node->kind() == menu::ItemKind::Predefined)
        run_predefined(window, *node);
    (void)menu_channels_.activate(node->handle());
}

void ShellBridge::run_predefined(const std::string& window, const menu::Node& node) {
    const HostWindow* host_window = windows_ != nullptr ? windows_->find(window) : nullptr;
    if (host_window == nullptr)
        return;
    using Edit = platform::EngineWebview::EditCommand;
    // Does nothing when the window has no web view, or when the first label no longer has an
    // engine behind it.
    auto edit = [&](Edit command) {
        // The window's page: its first web view (the one that has the keyboard in a one-page window).
        if (!host_window->webview_labels.empty())
            if (auto* engine = webviews_.engine_webview(host_window->webview_labels.front()))
                engine->run_edit_command(command);
    };
    const platform::WindowId native = host_window->native;
    using Action = platform::change::Action;
    switch (node.predefined) {
    case menu::PredefinedKind::Copy:
        return edit(Edit::Copy);
    case menu::PredefinedKind::Cut:
        return edit(Edit::Cut);
    case menu::PredefinedKind::Paste:
        return edit(Edit::Paste);
    case menu::PredefinedKind::SelectAll:
        return edit(Edit::SelectAll);
    case menu::PredefinedKind::Undo:
        return edit(Edit::Undo);
    case menu::PredefinedKind::Redo:
        return edit(Edit::Redo);
    case menu::PredefinedKind::Minimize:
        (void)system_.change_window(native, platform::change::Do{Action::Minimize});
        return;
    case menu::PredefinedKind::Maximize:
        (void)system_.change_window(native, platform::change::Do{Action::ToggleMaximize});
        return;
    case menu::PredefinedKind::Fullscreen: {
        // Fullscreen has no toggle action of its own here, so the current state is read and its
        // opposite set. A window without a snapshot counts as having the default state.
        const bool fullscreen = system_.snapshot(native).value_or(platform::WindowSnapshot{}).fullscreen;
        (void)system_.change_window(native, platform::change::SetFlag{platform::change::Flag::Fullscreen, !fullscreen});
        return;
    }
    case menu::PredefinedKind::CloseWindow:
        windows_->close_window(window);
        return;
    case menu::PredefinedKind::Quit:
        windows_->request_exit(0);
        return;
    case menu::PredefinedKind::About: {
        platform::AboutDialog about;
        // Fields absent from the item's metadata are filled one by one: name and version come from
        // the package identity, the rest become empty. An item without metadata therefore still
        // shows the application's name and version.
        const menu::AboutMetadata metadata = node.about.value_or(menu::AboutMetadata{});
        about.name = metadata.name.value_or(app_.package_identity.name);
        about.version = metadata.version.value_or(app_.package_identity.version.to_string());
        about.comments = metadata.comments.value_or("");
        about.copyright = metadata.copyright.value_or("");
        about.license = metadata.license.value_or("");
        about.website = metadata.website.value_or("");
        about.website_label = metadata.website_label.value_or("");
        about.authors = metadata.authors.value_or(std::vector<std::string>{});
        about.credits = metadata.credits.value_or("");
        // The item's own icon comes first, then the default window icon unless its width is zero,
        // which stands for no icon; otherwise the dialog gets none.
        if (metadata.icon)
            about.icon = to_icon(*metadata.icon);
        else if (app_.default_window_icon.width != 0)
            about.icon = to_icon(app_.default_window_icon);
        system_.show_about_dialog(native, about);
        return;
    }
    // These have no action here, but on_menu_activated still notifies the item's channel
    // afterwards.
    case menu::PredefinedKind::Separator:
    case menu::PredefinedKind::Hide:
    case menu::PredefinedKind::HideOthers:
    case menu::PredefinedKind::ShowAll:
    case menu::PredefinedKind::Services:
    case menu::PredefinedKind::BringAllToFront:
        return;
    }
}

} // namespace orv
