// Menus on GTK: a window's menu bar above its web views, context menus, the about dialog, and accelerators
// that fire while the page has the keyboard.
//
// The web view's engine draws into an X window of another process, reparented into the window's container.
// While it has the keyboard focus X delivers key presses to that window, and GTK never sees them, so GTK's
// own accelerator groups would only work while no page is focused. Instead every accelerator of a window's
// menu bar is a passive key grab (XGrabKey) on the window's top-level X window: X activates a passive grab
// when the focus window is the grab window or one of its descendants, which the engine's window is, and then
// delivers the press to the grab window before any client below it sees it. An event filter on that window
// takes the press and activates the item; the page never receives the key. The grab is made for each
// combination of Caps Lock and Num Lock, which X counts as modifiers.
#include "platform/browser_keys.h"
#include "platform/gtk/gtk_units.h"
#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/window_setup.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>

namespace orv::platform::gtk {

namespace {

struct NamedKey {
    std::string_view code;
    unsigned int keysym;
};

constexpr NamedKey named_keys[] = {
    {"Space", XK_space},
    {"Tab", XK_Tab},
    {"Enter", XK_Return},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"Backquote", XK_grave},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"PrintScreen", XK_Print},
    {"ScrollLock", XK_Scroll_Lock},
    {"Pause", XK_Pause},
    {"CapsLock", XK_Caps_Lock},
    {"NumLock", XK_Num_Lock},
    {"ContextMenu", XK_Menu},
    {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    {"AudioVolumeDown", XF86XK_AudioLowerVolume},
    {"AudioVolumeMute", XF86XK_AudioMute},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaStop", XF86XK_AudioStop},
    {"MediaTrackNext", XF86XK_AudioNext},
    {"MediaTrackPrevious", XF86XK_AudioPrev},
};

// The X keysym of a key's W3C code; 0 for a code this table does not know.
unsigned int keysym_of(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return XK_a + static_cast<unsigned int>(code[3] - 'A');
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return XK_0 + static_cast<unsigned int>(code[5] - '0');
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
        return XK_KP_0 + static_cast<unsigned int>(code[6] - '0');
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        unsigned int number = 0;
        auto [end, error] = std::from_chars(code.data() + 1, code.data() + code.size(), number);
        if (error == std::errc{} && end == code.data() + code.size() && number >= 1 && number <= 24)
            return XK_F1 + number - 1;
    }
    for (const NamedKey& key : named_keys)
        if (key.code == code)
            return key.keysym;
    return 0;
}

GdkModifierType gdk_modifiers(const Accelerator& accelerator) {
    unsigned int mask = 0;
    if (accelerator.shift)
        mask |= GDK_SHIFT_MASK;
    if (accelerator.control)
        mask |= GDK_CONTROL_MASK;
    if (accelerator.alt)
        mask |= GDK_MOD1_MASK;
    if (accelerator.super)
        mask |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mask);
}

// The core X modifier bits of an accelerator. Super is Mod4 on every common keyboard map.
unsigned int x_modifiers(const Accelerator& accelerator) {
    unsigned int mask = 0;
    if (accelerator.shift)
        mask |= ShiftMask;
    if (accelerator.control)
        mask |= ControlMask;
    if (accelerator.alt)
        mask |= Mod1Mask;
    if (accelerator.super)
        mask |= Mod4Mask;
    return mask;
}

constexpr unsigned int accelerator_modifier_mask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// Caps Lock and Num Lock (Mod2 on every common keyboard map) do not change which accelerator a press means.
constexpr std::array<unsigned int, 4> lock_variants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// The desktop's themed icon for a native icon name, where the freedesktop naming has one.
struct ThemedIcon {
    std::string_view native;
    const char* themed;
};
constexpr ThemedIcon themed_icons[] = {
    {"Add", "list-add"},
    {"Advanced", "preferences-other"},
    {"Bluetooth", "bluetooth"},
    {"Bookmarks", "user-bookmarks"},
    {"Caution", "dialog-warning"},
    {"ColorPanel", "preferences-color"},
    {"Computer", "computer"},
    {"EnterFullScreen", "view-fullscreen"},
    {"Everyone", "system-users"},
    {"ExitFullScreen", "view-restore"},
    {"Folder", "folder"},
    {"FolderBurnable", "media-optical"},
    {"FolderSmart", "folder-saved-search"},
    {"FollowLinkFreestanding", "go-jump"},
    {"FontPanel", "preferences-desktop-font"},
    {"GoLeft", "go-previous"},
    {"GoRight", "go-next"},
    {"Home", "go-home"},
    {"Info", "dialog-information"},
    {"InvalidDataFreestanding", "dialog-error"},
    {"LeftFacingTriangle", "pan-start-symbolic"},
    {"ListView", "view-list"},
    {"LockLocked", "changes-prevent"},
    {"LockUnlocked", "changes-allow"},
    {"MenuOnState", "object-select-symbolic"},
    {"MultipleDocuments", "edit-copy"},
    {"Network", "network-workgroup"},
    {"PreferencesGeneral", "preferences-system"},
    {"QuickLook", "edit-find"},
    {"RefreshFreestanding", "view-refresh"},
    {"Refresh", "view-refresh"},
    {"Remove", "list-remove"},
    {"RevealFreestanding", "system-search"},
    {"RightFacingTriangle", "pan-end-symbolic"},
    {"Share", "emblem-shared"},
    {"Slideshow", "x-office-presentation"},
    {"StatusAvailable", "user-available"},
    {"StatusNone", "user-offline"},
    {"StatusPartiallyAvailable", "user-away"},
    {"StatusUnavailable", "user-busy"},
    {"StopProgressFreestanding", "process-stop"},
    {"StopProgress", "process-stop"},
    {"TrashEmpty", "user-trash"},
    {"TrashFull", "user-trash-full"},
    {"User", "avatar-default"},
    {"UserAccounts", "system-users"},
    {"UserGroup", "system-users"},
    {"UserGuest", "avatar-default"},
};

// What an item's "activate" signal needs to report the activation: to the window's event handler, or to
// the callback of the context menu it belongs to.
struct Activation {
    GtkWindowSystem* system;
    WindowId window;
    std::uint64_t handle;
    std::shared_ptr<WindowSystem::MenuChoice> choice;
};

GtkWidget* icon_image(const MenuEntry& entry) {
    if (entry.icon) {
        auto pixbuf = make_icon_pixbuf(*entry.icon);
        if (!pixbuf)
            return nullptr;
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(*pixbuf, 16, 16, GDK_INTERP_BILINEAR);
        g_object_unref(*pixbuf);
        if (scaled == nullptr)
            return nullptr;
        GtkWidget* image = gtk_image_new_from_pixbuf(scaled);
        g_object_unref(scaled);
        return image;
    }
    for (const ThemedIcon& icon : themed_icons)
        if (icon.native == entry.icon_name && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon.themed))
            return gtk_image_new_from_icon_name(icon.themed, GTK_ICON_SIZE_MENU);
    return nullptr;
}

using Choice = std::shared_ptr<WindowSystem::MenuChoice>;

void fill_menu(GtkWindowSystem& system, WindowId window, GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
               const Choice& choice = nullptr);

GtkWidget* make_item(GtkWindowSystem& system, WindowId window, const MenuEntry& entry, const Choice& choice) {
    if (entry.kind == MenuEntry::Kind::Separator)
        return gtk_separator_menu_item_new();
    GtkWidget* item = nullptr;
    GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    if (entry.kind == MenuEntry::Kind::Check) {
        item = gtk_check_menu_item_new();
        // Before the activation handler is connected: setting the state activates the item.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    } else {
        item = gtk_menu_item_new();
    }
    if (GtkWidget* image = entry.kind == MenuEntry::Kind::Check ? nullptr : icon_image(entry)) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
    } else {
        gtk_container_add(GTK_CONTAINER(item), label);
    }
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    if (entry.accelerator) {
        if (unsigned int keysym = keysym_of(entry.accelerator->key))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keysym, gdk_modifiers(*entry.accelerator));
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuEntry::Kind::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        fill_menu(system, window, GTK_MENU_SHELL(submenu), entry.children, choice);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        return item;
    }
    g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                              const auto* activation = static_cast<const Activation*>(data);
                              if (!activation->choice) {
                                  activation->system->did_activate_menu_entry(activation->window, activation->handle);
                                  return;
                              }
                              // From the loop, as the event handler's reports are: the menu is still
                              // closing inside this signal.
                              activation->system->post([choice = activation->choice, handle = activation->handle] {
                                  if (*choice)
                                      (*choice)(handle);
                              });
                          }),
                          new Activation{&system, window, entry.handle, choice},
                          +[](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
                          GConnectFlags{});
    return item;
}

void fill_menu(GtkWindowSystem& system, WindowId window, GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
               const Choice& choice) {
    for (const MenuEntry& entry : entries)
        gtk_menu_shell_append(shell, make_item(system, window, entry, choice));
}

// Every enabled accelerator of the entries (submenus included), with the entry it activates.
void collect_key_grabs(Display* display, const std::vector<MenuEntry>& entries, std::vector<KeyGrab>& grabs) {
    for (const MenuEntry& entry : entries) {
        if (!entry.enabled)
            continue;
        if (entry.kind == MenuEntry::Kind::Submenu) {
            collect_key_grabs(display, entry.children, grabs);
            continue;
        }
        if (!entry.accelerator)
            continue;
        const unsigned int keysym = keysym_of(entry.accelerator->key);
        const KeyCode keycode = keysym != 0 ? XKeysymToKeycode(display, keysym) : 0;
        if (keycode != 0)
            grabs.push_back(KeyGrab{keycode, x_modifiers(*entry.accelerator), entry.handle});
    }
}

// The X key symbol of an engine key's virtual-key code.
unsigned int keysym_of_key_code(std::uint16_t key_code) {
    if (key_code >= 65 && key_code <= 90)
        return XK_a + (key_code - 65);
    if (key_code >= 48 && key_code <= 57)
        return XK_0 + (key_code - 48);
    if (key_code >= 112 && key_code <= 123)
        return XK_F1 + (key_code - 112);
    switch (key_code) {
    case 9:
        return XK_Tab;
    case 27:
        return XK_Escape;
    case 33:
        return XK_Prior;
    case 34:
        return XK_Next;
    case 36:
        return XK_Home;
    case 46:
        return XK_Delete;
    default:
        return 0;
    }
}

// The engine's own keys, held so that its browser never sees them (a menu accelerator on the same key wins).
void collect_engine_key_grabs(Display* display, std::vector<KeyGrab>& grabs) {
    const std::size_t menu_grabs = grabs.size();
    for (const BrowserKey& key : browser_keys) {
        const unsigned int keysym = keysym_of_key_code(key.key_code);
        const KeyCode keycode = keysym != 0 ? XKeysymToKeycode(display, keysym) : 0;
        if (keycode == 0)
            continue;
        unsigned int modifiers = 0;
        if ((key.modifiers & key_shift) != 0)
            modifiers |= ShiftMask;
        if ((key.modifiers & key_ctrl) != 0)
            modifiers |= ControlMask;
        if ((key.modifiers & key_alt) != 0)
            modifiers |= Mod1Mask;
        if ((key.modifiers & key_meta) != 0)
            modifiers |= Mod4Mask;
        const bool taken = std::any_of(grabs.begin(), grabs.begin() + static_cast<std::ptrdiff_t>(menu_grabs),
                                       [&](const KeyGrab& grab) {
                                           return grab.keycode == keycode && grab.modifiers == modifiers;
                                       });
        if (!taken)
            grabs.push_back(KeyGrab{keycode, modifiers, 0, true, key.modifiers, key.key_code});
    }
}

// The media keys, held like the engine's keys and handed to the window's own media player (a menu
// accelerator on the same key wins). A press acts once: a desktop that takes the media keys itself grabs them
// on the root window, and X activates the passive grab of the window nearest the root first, so the desktop
// gets the press instead of us and then calls the player's methods over the session bus; on a desktop that
// does not, the press comes here and never reaches the engine.
//
// Every key that the keymap turns into a media key is held, alone or with Shift as its level asks: keyboards
// send the same key under several codes (the usual keymap has XF86AudioPlay on three), and some keymaps make
// Shift+Play the Pause key.
void collect_media_key_grabs(Display* display, std::vector<KeyGrab>& grabs) {
    static constexpr std::pair<unsigned int, MediaKey> media_keys[] = {
        {XF86XK_AudioPlay, MediaKey::Play},     {XF86XK_AudioPause, MediaKey::Pause},
        {XF86XK_AudioStop, MediaKey::Stop},     {XF86XK_AudioNext, MediaKey::Next},
        {XF86XK_AudioPrev, MediaKey::Previous},
    };
    int min_keycode = 0;
    int max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    int per_keycode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode),
                                      max_keycode - min_keycode + 1, &per_keycode);
    if (map == nullptr)
        return;
    const std::size_t taken_by_others = grabs.size();
    for (int keycode = min_keycode; keycode <= max_keycode; ++keycode) {
        // The first group's two levels: the key alone, and with Shift.
        for (int level = 0; level < std::min(per_keycode, 2); ++level) {
            const KeySym keysym = map[(keycode - min_keycode) * per_keycode + level];
            const auto media = std::find_if(std::begin(media_keys), std::end(media_keys),
                                            [&](const auto& entry) { return entry.first == keysym; });
            if (media == std::end(media_keys))
                continue;
            const unsigned int modifiers = level == 0 ? 0 : ShiftMask;
            const auto end = grabs.begin() + static_cast<std::ptrdiff_t>(taken_by_others);
            const bool taken = std::any_of(grabs.begin(), end, [&](const KeyGrab& grab) {
                return grab.keycode == static_cast<unsigned int>(keycode) && grab.modifiers == modifiers;
            });
            if (taken)
                continue;
            KeyGrab grab{static_cast<unsigned int>(keycode), modifiers};
            grab.media_key = media->second;
            grabs.push_back(grab);
        }
    }
    XFree(map);
}

GdkFilterReturn filter_accelerator_keys(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != KeyPress && event->type != KeyRelease)
        return GDK_FILTER_CONTINUE;
    auto* native = static_cast<NativeWindow*>(data);
    const unsigned int modifiers = event->xkey.state & accelerator_modifier_mask;
    for (const KeyGrab& grab : native->key_grabs) {
        if (grab.keycode != event->xkey.keycode || grab.modifiers != modifiers)
            continue;
        if (grab.media_key) {
            // Only the press acts; a held key repeats it.
            if (event->type == KeyPress && native->menu_system != nullptr)
                native->menu_system->did_press_media_key(native->id, *grab.media_key);
            return GDK_FILTER_REMOVE;
        }
        if (grab.engine_key) {
            // Handed on to the page, press and release (a held key repeats its press).
            if (native->menu_system != nullptr)
                native->menu_system->did_hold_engine_key(
                    native->id, event::EngineKey{event->type == KeyPress, grab.engine_modifiers, grab.engine_key_code});
            return GDK_FILTER_REMOVE;
        }
        // The release ends the grab; only the press activates.
        if (event->type == KeyPress && native->menu_system != nullptr)
            native->menu_system->did_activate_menu_entry(native->id, grab.handle);
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

} // namespace

void update_key_grabs(GtkWindowSystem& system, NativeWindow& native) {
    GdkWindow* toplevel = gtk_widget_get_window(native.window);
    if (toplevel == nullptr)
        return;
    GdkDisplay* gdk_display = gdk_window_get_display(toplevel);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    const Window xid = GDK_WINDOW_XID(toplevel);
    std::vector<KeyGrab> grabs;
    collect_key_grabs(display, native.menu_entries, grabs);
    collect_engine_key_grabs(display, grabs);
    collect_media_key_grabs(display, grabs);
    gdk_x11_display_error_trap_push(gdk_display);
    for (const KeyGrab& grab : native.key_grabs)
        for (unsigned int locks : lock_variants)
            XUngrabKey(display, grab.keycode, grab.modifiers | locks, xid);
    for (const KeyGrab& grab : grabs)
        for (unsigned int locks : lock_variants)
            XGrabKey(display, grab.keycode, grab.modifiers | locks, xid, False, GrabModeAsync, GrabModeAsync);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    native.key_grabs = std::move(grabs);
    native.menu_system = &system;
    if (!native.key_filter_installed) {
        gdk_window_add_filter(toplevel, filter_accelerator_keys, &native);
        native.key_filter_installed = true;
    }
}

void GtkWindowSystem::set_menu_bar(WindowId id, std::vector<MenuEntry> entries) {
    NativeWindow* native = find(id);
    if (native == nullptr || native->menu_entries == entries)
        return;
    if (native->menu_bar != nullptr) {
        gtk_widget_destroy(native->menu_bar);
        native->menu_bar = nullptr;
    }
    native->menu_entries = std::move(entries);
    if (!native->menu_entries.empty()) {
        native->menu_bar = gtk_menu_bar_new();
        fill_menu(*this, id, GTK_MENU_SHELL(native->menu_bar), native->menu_entries);
        gtk_box_pack_start(GTK_BOX(native->content), native->menu_bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(native->content), native->menu_bar, 0);
        gtk_widget_show_all(native->menu_bar);
    }
    update_key_grabs(*this, *native);
}

std::uint32_t GtkWindowSystem::menu_bar_height(WindowId id) {
    NativeWindow* native = find(id);
    if (native == nullptr || native->menu_bar == nullptr)
        return 0;
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_height(native->menu_bar, &minimum, &natural);
    return physical_extent(natural, gtk_widget_get_scale_factor(native->window));
}

Result<void> GtkWindowSystem::popup_menu(WindowId id, std::vector<MenuEntry> entries,
                                         std::optional<PhysicalPosition> at) {
    return show_popup(id, std::move(entries), at, nullptr);
}

Result<void> GtkWindowSystem::popup_menu_with_choice(WindowId id, std::vector<MenuEntry> entries,
                                                     std::optional<PhysicalPosition> at, MenuChoice on_chosen) {
    if (!on_chosen)
        on_chosen = [](std::uint64_t) {};
    return show_popup(id, std::move(entries), at, std::move(on_chosen));
}

namespace {

// A context menu waiting for the pointer's buttons to be let go. The engine asks for its menu while the
// right button is still down, and the engine's window then holds the pointer (X's implicit grab of the
// press): GTK's menu cannot take the pointer before the release and would not open. Checked every
// `pending_popup_interval`, for at most `pending_popup_attempts` times.
constexpr guint pending_popup_interval_ms = 20;
constexpr int pending_popup_attempts = 500;

struct PendingPopup {
    int attempts_left = pending_popup_attempts;
    std::function<bool()> attempt; // true: done (shown, or no longer possible)
};

} // namespace

Result<void> GtkWindowSystem::show_popup(WindowId id, std::vector<MenuEntry> entries, std::optional<PhysicalPosition> at,
                                         MenuChoice on_chosen) {
    NativeWindow* native = find(id);
    if (native == nullptr)
        return fail("window not found");
    GdkWindow* toplevel = gtk_widget_get_window(native->window);
    if (toplevel == nullptr || !gtk_widget_get_visible(native->window))
        return fail("the window is not shown");
    Choice choice = on_chosen ? std::make_shared<MenuChoice>(std::move(on_chosen)) : nullptr;
    // Opens the menu now; false when it has to wait for the pointer's buttons (engine menus only: a menu
    // of the page's own opens at once, as it always has).
    auto open = [this, id, entries = std::move(entries), at, choice]() -> bool {
        NativeWindow* native = find(id);
        GdkWindow* toplevel = native != nullptr ? gtk_widget_get_window(native->window) : nullptr;
        if (toplevel == nullptr || !gtk_widget_get_visible(native->window))
            return true;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(toplevel));
        GdkModifierType buttons{};
        GdkRectangle rect{0, 0, 1, 1};
        gdk_window_get_device_position(toplevel, gdk_seat_get_pointer(seat), &rect.x, &rect.y, &buttons);
        constexpr unsigned int any_button =
            GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
        if (choice && (buttons & any_button) != 0)
            return false;
        const int scale = gtk_widget_get_scale_factor(native->window);
        if (at) {
            rect.x = logical_coordinate(at->x, scale);
            rect.y = logical_coordinate(at->y, scale);
        }
        GtkWidget* menu = gtk_menu_new();
        fill_menu(*this, id, GTK_MENU_SHELL(menu), entries, choice);
        gtk_menu_attach_to_widget(GTK_MENU(menu), native->window, nullptr);
        // The menu goes once it is closed, after the item's activation (which comes first) has been handled.
        g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                             g_idle_add(+[](gpointer widget) {
                                 gtk_widget_destroy(GTK_WIDGET(widget));
                                 return G_SOURCE_REMOVE;
                             }, shell);
                         }),
                         nullptr);
        gtk_widget_show_all(menu);
        // GTK takes the event that opens a menu (for its grab's time and device) from the one being handled;
        // a menu opened from a page's command or after the pointer's release has none, and GTK would warn
        // of it on standard error. Such a menu is given a press of the pointer at the menu's place, now.
        GdkEvent* trigger = gtk_get_current_event();
        if (trigger == nullptr) {
            trigger = gdk_event_new(GDK_BUTTON_PRESS);
            trigger->button.window = GDK_WINDOW(g_object_ref(toplevel));
            trigger->button.send_event = TRUE;
            trigger->button.time = gdk_x11_get_server_time(toplevel);
            trigger->button.x = rect.x;
            trigger->button.y = rect.y;
            trigger->button.button = GDK_BUTTON_SECONDARY;
            gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
        }
        gtk_menu_popup_at_rect(GTK_MENU(menu), toplevel, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                               trigger);
        gdk_event_free(trigger);
        if (choice && !gtk_widget_get_mapped(menu)) {
            // The pointer or keyboard is still held elsewhere: GTK gave up on this menu. Try again shortly.
            gtk_widget_destroy(menu);
            return false;
        }
        return true;
    };
    if (open())
        return {};
    auto* pending = new PendingPopup{pending_popup_attempts, std::move(open)};
    g_timeout_add_full(G_PRIORITY_DEFAULT, pending_popup_interval_ms,
                       +[](gpointer data) -> gboolean {
                           auto* pending = static_cast<PendingPopup*>(data);
                           if (pending->attempt() || --pending->attempts_left <= 0)
                               return G_SOURCE_REMOVE;
                           return G_SOURCE_CONTINUE;
                       },
                       pending, +[](gpointer data) { delete static_cast<PendingPopup*>(data); });
    return {};
}

void GtkWindowSystem::set_notice(WindowId id, std::string text) {
    NativeWindow* native = find(id);
    if (native == nullptr || native->notice == text)
        return;
    native->notice = std::move(text);
    gtk_widget_queue_draw(native->container);
}

void GtkWindowSystem::show_about_dialog(WindowId id, const AboutDialog& about) {
    NativeWindow* native = find(id);
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* box = GTK_ABOUT_DIALOG(dialog);
    auto text_or_null = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    gtk_about_dialog_set_program_name(box, text_or_null(about.name));
    gtk_about_dialog_set_version(box, text_or_null(about.version));
    gtk_about_dialog_set_comments(box, text_or_null(about.comments));
    gtk_about_dialog_set_copyright(box, text_or_null(about.copyright));
    gtk_about_dialog_set_license(box, text_or_null(about.license));
    gtk_about_dialog_set_website(box, text_or_null(about.website));
    gtk_about_dialog_set_website_label(box, text_or_null(about.website_label));
    if (!about.authors.empty()) {
        std::vector<const char*> authors;
        for (const std::string& author : about.authors)
            authors.push_back(author.c_str());
        authors.push_back(nullptr);
        gtk_about_dialog_set_authors(box, authors.data());
    }
    if (!about.credits.empty()) {
        const char* credits[] = {about.credits.c_str(), nullptr};
        gtk_about_dialog_add_credit_section(box, "Credits", credits);
    }
    if (about.icon) {
        if (auto pixbuf = make_icon_pixbuf(*about.icon)) {
            gtk_about_dialog_set_logo(box, *pixbuf);
            g_object_unref(*pixbuf);
        }
    }
    if (native != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(native->window));
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void GtkWindowSystem::did_hold_engine_key(WindowId id, event::EngineKey key) {
    // From the loop, in the order the keys came, like the menu's activations.
    post([this, id, key] {
        if (find(id) != nullptr)
            emit(id, key);
    });
}

void GtkWindowSystem::did_press_media_key(WindowId id, MediaKey key) {
    post([this, id, key] {
        if (find(id) != nullptr)
            media_player_->press_key(id, key);
    });
}

void GtkWindowSystem::did_activate_menu_entry(WindowId id, std::uint64_t handle) {
    // Reported from the loop, never from inside the signal: the handler may redraw (destroy) the menu whose
    // item is being activated.
    post([this, id, handle] {
        if (find(id) != nullptr)
            emit(id, event::MenuActivated{handle});
    });
}

} // namespace orv::platform::gtk
