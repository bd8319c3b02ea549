// Menus of the headless window system: a window's menu bar, its open context menu and the about dialog are
// kept as data, and tests act as the user would (clicking an entry, pressing an accelerator, closing the
// context menu). Activations travel through the loop as event::MenuActivated, as on a desktop.
#include "platform/headless/headless_window_system.h"

#include <cmath>

#include "support/mime.h"

namespace orv::platform {

namespace {

// The bar's height in logical pixels, as a common desktop theme draws it.
constexpr double menu_bar_logical_height = 24.0;

const MenuEntry* find_entry(const std::vector<MenuEntry>& entries, std::uint64_t handle) {
    for (const MenuEntry& entry : entries) {
        if (entry.handle == handle && entry.kind != MenuEntry::Kind::Submenu)
            return &entry;
        // A disabled submenu does not open: nothing below it can be reached.
        if (entry.kind == MenuEntry::Kind::Submenu && entry.enabled)
            if (const MenuEntry* found = find_entry(entry.children, handle))
                return found;
    }
    return nullptr;
}

const MenuEntry* find_accelerator(const std::vector<MenuEntry>& entries, const Accelerator& accelerator) {
    for (const MenuEntry& entry : entries) {
        if (!entry.enabled)
            continue;
        if (entry.kind == MenuEntry::Kind::Submenu) {
            if (const MenuEntry* found = find_accelerator(entry.children, accelerator))
                return found;
        } else if (entry.accelerator == accelerator) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

void HeadlessWindowSystem::set_menu_bar(WindowId id, std::vector<MenuEntry> entries) {
    auto it = windows_.find(id);
    if (it != windows_.end())
        it->second.menu_bar = std::move(entries);
}

std::uint32_t HeadlessWindowSystem::menu_bar_height(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end() || it->second.menu_bar.empty())
        return 0;
    const double scale = window_monitor(id).value_or(Monitor{}).scale_factor;
    return static_cast<std::uint32_t>(std::lround(menu_bar_logical_height * scale));
}

Result<void> HeadlessWindowSystem::popup_menu(WindowId id, std::vector<MenuEntry> entries,
                                              std::optional<PhysicalPosition> at) {
    // Without a choice callback, activations go to the event handler.
    return popup_menu_with_choice(id, std::move(entries), at, nullptr);
}

Result<void> HeadlessWindowSystem::popup_menu_with_choice(WindowId id, std::vector<MenuEntry> entries,
                                                          std::optional<PhysicalPosition> at, MenuChoice on_chosen) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return fail("window not found");
    if (!it->second.visible || it->second.minimized)
        return fail("the window is not shown");
    it->second.popup = WindowState::Popup{std::move(entries), at, std::move(on_chosen)};
    ++it->second.popups_shown;
    return {};
}

void HeadlessWindowSystem::set_clipboard_text(const std::string& text) {
    clipboard_ = Clipboard{text, std::nullopt};
}

Result<void> HeadlessWindowSystem::set_clipboard_image(const std::vector<std::uint8_t>& encoded) {
    // Only what names itself as an image file is taken, as a desktop's decoder would refuse the rest.
    const auto type = sniff_mime_type(encoded);
    if (!type || !type->starts_with("image/"))
        return fail("the image could not be decoded");
    clipboard_ = Clipboard{std::nullopt, encoded};
    return {};
}

void HeadlessWindowSystem::choose_save_path(WindowId id, const std::string& title, const std::string& suggested_name,
                                            SaveChoice done) {
    auto it = windows_.find(id);
    if (it == windows_.end()) {
        post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    if (auto previous = std::move(it->second.save_chooser)) {
        it->second.save_chooser.reset();
        post([done = std::move(previous->done)] { done(std::nullopt); });
    }
    it->second.save_chooser = WindowState::SaveChooser{title, suggested_name, std::move(done)};
}

void HeadlessWindowSystem::show_failure(WindowId id, const std::string& text) {
    auto it = windows_.find(id);
    if (it != windows_.end())
        it->second.failures_shown.push_back(text);
}

void HeadlessWindowSystem::user_answer_save_chooser(WindowId id, std::optional<std::string> path) {
    post([this, id, path = std::move(path)] {
        auto it = windows_.find(id);
        if (it == windows_.end() || !it->second.save_chooser)
            return;
        SaveChoice done = std::move(it->second.save_chooser->done);
        it->second.save_chooser.reset();
        if (done)
            done(path);
    });
}

void HeadlessWindowSystem::show_about_dialog(WindowId id, const AboutDialog& about) {
    auto it = windows_.find(id);
    if (it != windows_.end())
        it->second.about = about;
}

void HeadlessWindowSystem::set_notice(WindowId id, std::string text) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    if (!text.empty())
        it->second.notices_shown.push_back(text);
    it->second.notice = std::move(text);
}

void HeadlessWindowSystem::user_activate_menu_entry(WindowId id, std::uint64_t handle) {
    post([this, id, handle] {
        auto it = windows_.find(id);
        if (it == windows_.end())
            return;
        WindowState& window = it->second;
        const MenuEntry* entry = nullptr;
        bool from_popup = false;
        if (window.popup) {
            entry = find_entry(window.popup->entries, handle);
            from_popup = entry != nullptr;
        }
        if (entry == nullptr)
            entry = find_entry(window.menu_bar, handle);
        if (entry == nullptr || !entry->enabled || entry->kind == MenuEntry::Kind::Separator)
            return;
        // A context menu closes with the click on one of its entries.
        MenuChoice on_chosen;
        if (from_popup) {
            on_chosen = std::move(window.popup->on_chosen);
            window.popup.reset();
        }
        if (on_chosen)
            on_chosen(handle);
        else if (handler_)
            handler_(id, event::MenuActivated{handle});
    });
}

void HeadlessWindowSystem::user_press_accelerator(WindowId id, Accelerator accelerator) {
    post([this, id, accelerator = std::move(accelerator)] {
        auto it = windows_.find(id);
        // Keys reach the window that has the keyboard; its bar's accelerators see them first.
        if (it == windows_.end() || focused_ != id)
            return;
        const MenuEntry* entry = find_accelerator(it->second.menu_bar, accelerator);
        if (entry != nullptr && handler_)
            handler_(id, event::MenuActivated{entry->handle});
    });
}

void HeadlessWindowSystem::user_dismiss_popup(WindowId id) {
    post([this, id] {
        if (auto it = windows_.find(id); it != windows_.end())
            it->second.popup.reset();
    });
}

} // namespace orv::platform
