#include "platform/gtk/gtk_window_system.h"

namespace orv::platform::gtk {

namespace {

// A left-aligned, wrapping label for the dialog's message area.
GtkWidget* message_label() {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    return label;
}

gboolean open_link(GtkLabel*, const gchar* uri, gpointer dialog) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(dialog), uri, gtk_get_current_event_time(), &error)) {
        // Without a browser the link cannot be followed; the dialog stays as it is.
        g_clear_error(&error);
    }
    return TRUE;
}

} // namespace

void GtkWindowSystem::show_error_dialog(const ErrorDialog& dialog) {
    if (!on_main_thread()) {
        return;
    }
    GtkWidget* window = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", dialog.heading.c_str());
    gtk_window_set_title(GTK_WINDOW(window), dialog.title.c_str());
    // GTK no longer shows the message type's icon by itself; the error icon is put in explicitly.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_widget_show(icon);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(window), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (!dialog.text.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(window), "%s", dialog.text.c_str());
    }
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(window));
    if (!dialog.link_url.empty()) {
        GtkWidget* link = message_label();
        const std::string& shown = dialog.link_text.empty() ? dialog.link_url : dialog.link_text;
        gchar* markup =
            g_markup_printf_escaped("<a href=\"%s\">%s</a>", dialog.link_url.c_str(), shown.c_str());
        gtk_label_set_markup(GTK_LABEL(link), markup);
        g_free(markup);
        g_signal_connect(link, "activate-link", G_CALLBACK(open_link), window);
        gtk_box_pack_start(GTK_BOX(area), link, FALSE, FALSE, 0);
    }
    if (!dialog.footer.empty()) {
        GtkWidget* footer = message_label();
        gtk_label_set_text(GTK_LABEL(footer), dialog.footer.c_str());
        gtk_box_pack_start(GTK_BOX(area), footer, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(area);
    // The OK button and Escape both end the dialog's own loop.
    gtk_dialog_run(GTK_DIALOG(window));
    gtk_widget_destroy(window);
}

} // namespace orv::platform::gtk
