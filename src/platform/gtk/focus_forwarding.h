#pragma once

namespace orv::platform::gtk {

class GtkWindowSystem;

// Keyboard input reaches the web view only while the X input focus is on the engine's window inside our
// container, and GTK puts the focus back on its own top-level window on every activation and click. This
// GDK event filter answers each FocusIn of one of our top-level windows, or of GDK's focus window inside
// it (where GDK puts the focus when the window manager offers it), by moving the focus on into the window
// hosted by its container, when there is one.
void install_focus_forwarding(GtkWindowSystem& system);
void remove_focus_forwarding(GtkWindowSystem& system);

} // namespace orv::platform::gtk
