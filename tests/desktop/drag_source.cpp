// A drag source as a file manager offers one: a window "Drag Source" whose one button, when dragged,
// offers the URIs given on the command line as a URI list.
//   drag_source <uri>...
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<gchar*> uris;

void provide(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::vector<gchar*> list = uris;
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    for (int i = 1; i < argc; ++i)
        uris.push_back(argv[i]);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Drag Source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    GtkWidget* button = gtk_button_new_with_label("drag me");
    gtk_drag_source_set(button, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(button);
    g_signal_connect(button, "drag-data-get", G_CALLBACK(provide), nullptr);
    gtk_container_add(GTK_CONTAINER(window), button);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    std::printf("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}
