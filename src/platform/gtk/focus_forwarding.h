#pragma once

#include <gtk/gtk.h>

namespace orv::platform::gtk {

class GtkWindowSystem;

// Keyboard input reaches the web view only while the X input focus is on the engine's window inside our
// container, and GTK puts the focus back on its own top-level window on every activation and click. This
// GDK event filter answers each FocusIn of one of our top-level windows, or of GDK's focus window inside
// it (where GDK puts the focus when the window manager offers it), by moving the focus on into the window
// hosted by its container, when there is one.
//
// The filter also keeps the window manager from moving the focus onto such a window on every click (which
// the page would see as a blur): the window's input hint stays cleared, and the manager's WM_TAKE_FOCUS
// offers are answered by focusing the hosted window.
void install_focus_forwarding(GtkWindowSystem& system);
// Clears the input hint of a realized top-level window at once (the filter keeps it cleared afterwards).
void take_focus_offers(GtkWidget* window);
void remove_focus_forwarding(GtkWindowSystem& system);

} // namespace orv::platform::gtk
