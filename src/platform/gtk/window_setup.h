#pragma once

#include "platform/gtk/gtk_window_system.h"
#include "support/error.h"

#include <gtk/gtk.h>

// How the parts of a window description act on a GtkWindow; shared by window creation and the setters.
namespace orv::platform::gtk {

// Holds the keys of the window's menu bar, the engine's own keys (browser_keys.h) and the media keys with
// passive key grabs on its top-level X window; called once the window is realized and whenever its menu bar
// changes.
void update_key_grabs(GtkWindowSystem& system, NativeWindow& native);

// The integer GDK scale that windows of this display get (one for the whole X screen).
int screen_scale();

// Writes the inner-size limits of `native` as WM_NORMAL_HINTS minimum and maximum sizes.
void apply_size_limits(NativeWindow& native);

// `size` within the window's inner-size limits.
PhysicalSize clamp_to_limits(const NativeWindow& native, PhysicalSize size);

// Puts a fixed light or dark theme on the window's _GTK_THEME_VARIANT property (window managers draw
// the frame from it); a window that follows the desktop keeps what GTK writes there.
void apply_theme_variant(const NativeWindow& native, std::optional<Theme> app_theme);

// The window icon from RGBA bytes, or an error when the bytes do not match the size.
Result<GdkPixbuf*> make_icon_pixbuf(const Icon& icon);

// The window manager functions (_MOTIF_WM_HINTS) that the window allows: move always, resize, minimize,
// maximize and close as described. Must run after the window is realized.
void apply_window_functions(GtkWidget* window, const WindowDescription& description);

// The same for a window whose functions change after it was made: written even when all are allowed, so
// that a function taken away earlier comes back.
struct WindowFunctions {
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool closable = true;
};
void apply_window_functions(GtkWidget* window, WindowFunctions allowed);

// Shows, hides and places the resize borders of an undecorated resizable window (window_borders.cpp).
void update_resize_borders(NativeWindow& native);

// The pointer shape the window shows over its client area: its cursor icon, or none while the cursor is
// hidden (window_cursor.cpp).
void apply_cursor(const NativeWindow& native);

// The CSS cursor name GDK knows an icon by.
const char* cursor_name(CursorIcon icon);

} // namespace orv::platform::gtk
