#pragma once

#include "platform/gtk/gtk_window_system.h"
#include "support/error.h"

#include <gtk/gtk.h>

// How the parts of a window description act on a GtkWindow; shared by window creation and the setters.
namespace orv::platform::gtk {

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

} // namespace orv::platform::gtk
