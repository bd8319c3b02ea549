// Files dragged onto a window: the container (which fills the client area) is a GTK drag destination for
// URI lists. A drag is reported as Enter (once its paths are known), Over for every later motion, and then
// Drop (with the paths) or Leave. Only local files count: a drag that carries no file path is refused and
// not reported at all.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/gtk/gtk_window_system.h"

namespace orv::platform::gtk {

namespace {

using Kind = event::FileDrag::Kind;


GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// The local file paths of a URI list, in its order; other URIs are skipped.
std::vector<std::string> file_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (uris == nullptr) {
        return paths;
    }
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

event::FileDrag drag_at(GtkWidget* widget, Kind kind, int x, int y, std::vector<std::string> paths = {}) {
    // Widget coordinates are logical pixels; the events speak physical ones.
    const double scale = gtk_widget_get_scale_factor(widget);
    event::FileDrag drag;
    drag.kind = kind;
    drag.paths = std::move(paths);
    drag.x = x * scale;
    drag.y = y * scale;
    return drag;
}

void reset(NativeWindow::FileDragState& state) {
    const unsigned int leave = state.leave_source;
    state = {};
    state.leave_source = leave;
}

// Drops a leave that is waiting to be reported: the drag goes on (another motion) or lands (a drop).
void cancel_pending_leave(NativeWindow::FileDragState& state) {
    if (state.leave_source != 0) {
        g_source_remove(state.leave_source);
        state.leave_source = 0;
    }
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* system = static_cast<GtkWindowSystem*>(data);
    NativeWindow* native = system->find_container(widget);
    if (native == nullptr) {
        return FALSE;
    }
    auto& state = native->file_drag;
    cancel_pending_leave(state); // a leave and a new motion of the same drag: it never left
    if (!state.active) {
        reset(state);
        state.active = true;
        if (gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
            state.rejected = true;
        } else {
            gtk_drag_get_data(widget, context, uri_list(), time);
        }
    }
    if (state.rejected) {
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (state.entered) {
        system->did_drag_files(*native, drag_at(widget, Kind::Over, x, y));
    }
    return TRUE;
}

gboolean report_leave(gpointer data) {
    auto* context = static_cast<std::pair<GtkWindowSystem*, GtkWidget*>*>(data);
    NativeWindow* native = context->first->find_container(context->second);
    if (native != nullptr) {
        auto& state = native->file_drag;
        state.leave_source = 0;
        const bool report = state.entered && !state.dropping;
        reset(state);
        if (report) {
            event::FileDrag drag;
            drag.kind = Kind::Leave;
            context->first->did_drag_files(*native, drag);
        }
    }
    return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* system = static_cast<GtkWindowSystem*>(data);
    NativeWindow* native = system->find_container(widget);
    if (native == nullptr || native->file_drag.leave_source != 0) {
        return;
    }
    // GTK also sends a leave right before a drop; the leave is reported only when no drop follows it.
    auto* context = new std::pair<GtkWindowSystem*, GtkWidget*>(system, widget);
    native->file_drag.leave_source = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, report_leave, context,
        +[](gpointer pair) { delete static_cast<std::pair<GtkWindowSystem*, GtkWidget*>*>(pair); });
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* system = static_cast<GtkWindowSystem*>(data);
    NativeWindow* native = system->find_container(widget);
    if (native == nullptr) {
        return FALSE;
    }
    auto& state = native->file_drag;
    cancel_pending_leave(state);
    if (state.rejected || gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
        reset(state);
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    state.active = true;
    state.dropping = true;
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
             guint time, gpointer user) {
    auto* system = static_cast<GtkWindowSystem*>(user);
    NativeWindow* native = system->find_container(widget);
    if (native == nullptr) {
        return;
    }
    auto& state = native->file_drag;
    std::vector<std::string> paths = file_paths(data);
    if (state.dropping) {
        const bool had_entered = state.entered;
        reset(state);
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        if (!paths.empty() && had_entered) {
            system->did_drag_files(*native, drag_at(widget, Kind::Drop, x, y, std::move(paths)));
        } else if (!paths.empty()) {
            // Dropped before the paths of the first motion arrived: the drag comes in and lands at once.
            system->did_drag_files(*native, drag_at(widget, Kind::Enter, x, y, paths));
            system->did_drag_files(*native, drag_at(widget, Kind::Drop, x, y, std::move(paths)));
        }
        return;
    }
    if (!state.active || state.entered) {
        return;
    }
    if (paths.empty()) {
        state.rejected = true;
        return;
    }
    state.entered = true;
    system->did_drag_files(*native, drag_at(widget, Kind::Enter, x, y, std::move(paths)));
}

} // namespace

void accept_file_drops(GtkWindowSystem& system, NativeWindow& native) {
    GtkWidget* container = native.container;
    // No default handling: motion, drop and data are all answered here.
    gtk_drag_dest_set(container, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(container);
    g_signal_connect(container, "drag-motion", G_CALLBACK(on_motion), &system);
    g_signal_connect(container, "drag-leave", G_CALLBACK(on_leave), &system);
    g_signal_connect(container, "drag-drop", G_CALLBACK(on_drop), &system);
    g_signal_connect(container, "drag-data-received", G_CALLBACK(on_data), &system);
}

} // namespace orv::platform::gtk
