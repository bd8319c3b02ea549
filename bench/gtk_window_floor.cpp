// The least a GTK 3 window costs in memory: GTK started as the shell starts it (X11, no OpenGL, core input
// events), one window of the shell's size and title shown, and nothing else. bench/launch_bench.py
// measures its resident set beside the shell's, so that the shell's own share can be told from GTK's.
// Runs until it is ended.
#include <cstdlib>
#include <gtk/gtk.h>

int main() {
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GDK_GL", "disable", 0);
    gdk_disable_multidevice();
    if (!gtk_init_check(nullptr, nullptr))
        return 1;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Orvendale Music");
    gtk_window_set_default_size(GTK_WINDOW(window), 430, 820);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
