// What the entries of the web engine's context menu use on GTK: the desktop's clipboard (a text, or an
// image decoded by GdkPixbuf), a save-file chooser over the window, and a message that tells the user a
// save failed. The menu itself is drawn like every other context menu (menus.cpp).
#include "platform/gtk/gtk_window_system.h"

#include <cstdio>

namespace orv::platform::gtk {

void GtkWindowSystem::set_clipboard_text(const std::string& text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // Kept by the desktop's clipboard manager, where one runs, after the shell ends.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

Result<void> GtkWindowSystem::set_clipboard_image(const std::vector<std::uint8_t>& encoded) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error) == TRUE;
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr) == TRUE;
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::string reason = error != nullptr ? error->message : "unknown image format";
    if (error != nullptr)
        g_error_free(error);
    if (pixbuf == nullptr) {
        g_object_unref(loader);
        return fail("the image could not be decoded: " + reason);
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_image(clipboard, pixbuf);
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    g_object_unref(loader); // the clipboard holds its own reference to the pixbuf
    return {};
}

void GtkWindowSystem::choose_save_path(WindowId id, const std::string& title, const std::string& suggested_name,
                                       SaveChoice done) {
    NativeWindow* native = find(id);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), native != nullptr ? GTK_WINDOW(native->window) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // The user's downloads folder where the desktop has one, as browsers offer.
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, downloads);
    else
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                              auto* done = static_cast<SaveChoice*>(data);
                              std::optional<std::string> path;
                              if (response == GTK_RESPONSE_ACCEPT) {
                                  if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                                      path = chosen;
                                      g_free(chosen);
                                  }
                              }
                              // Answered once: the dialog goes, and its closure's data with it.
                              SaveChoice answer = std::move(*done);
                              *done = nullptr;
                              gtk_widget_destroy(GTK_WIDGET(dialog));
                              if (answer)
                                  answer(std::move(path));
                          }),
                          new SaveChoice(std::move(done)),
                          +[](gpointer data, GClosure*) {
                              // A dialog destroyed without a response (its window went) cancels.
                              auto* done = static_cast<SaveChoice*>(data);
                              if (*done)
                                  (*done)(std::nullopt);
                              delete done;
                          },
                          GConnectFlags{});
    gtk_widget_show(dialog);
}

void GtkWindowSystem::show_failure(WindowId id, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    NativeWindow* native = find(id);
    GtkWidget* dialog = gtk_message_dialog_new(native != nullptr ? GTK_WINDOW(native->window) : nullptr,
                                               GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

} // namespace orv::platform::gtk
