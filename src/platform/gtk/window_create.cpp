#include "platform/gtk/gtk_units.h"
#include "platform/gtk/focus_forwarding.h"
#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/window_setup.h"
#include "platform/window_bounds.h"

#include <gdk/gdkx.h>

#include <algorithm>

namespace orv::platform::gtk {

namespace {

// The properties that X reads when the window is created or first mapped: class, visual, decorations,
// stacking band, taskbar presence and focus behaviour.
void describe_window(GtkWindow* window, const WindowDescription& description) {
    gtk_window_set_title(window, description.title.c_str());
    // Both halves of WM_CLASS carry the class name; GTK reads them when the window is realized.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, description.class_name.c_str(), description.class_name.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (description.transparent) {
        // Without a compositing window manager the RGBA visual still exists, the background is then black.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)))) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
            gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        }
    }
    gtk_window_set_decorated(window, description.decorations);
    gtk_window_set_deletable(window, description.closable);
    gtk_window_set_resizable(window, description.resizable);
    gtk_window_set_keep_above(window, description.always_on_top);
    gtk_window_set_keep_below(window, description.always_on_bottom && !description.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, description.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, description.skip_taskbar);
    gtk_window_set_accept_focus(window, description.focusable);
    gtk_window_set_focus_on_map(window, description.focus && description.focusable);
    if (description.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
    // Content protection (exclusion from screen capture) has no X11 counterpart; the value is only kept
    // by the host. The frame shadow is drawn by the window manager or compositor, not by us.
}

// Size and position in GDK's application pixels. A window the user cannot resize is held at its size
// by the size request of its content, because GTK sizes such a window to what its content asks for.
void place_window(NativeWindow& native, const WindowDescription& description, int scale) {
    const int width = bounded_scaled_extent(description.inner_size.width, largest_window_extent, scale);
    const int height = bounded_scaled_extent(description.inner_size.height, largest_window_extent, scale);
    gtk_window_set_default_size(GTK_WINDOW(native.window), width, height);
    if (!description.resizable) {
        gtk_widget_set_size_request(native.content, width, height);
    }
    apply_size_limits(native);
    if (description.outer_position) {
        // With the default north-west gravity GTK asks the window manager to put the frame's top-left
        // corner there.
        gtk_window_move(GTK_WINDOW(native.window),
                        bounded_scaled_coordinate(description.outer_position->x, scale),
                        bounded_scaled_coordinate(description.outer_position->y, scale));
    }
}

// The notice as centred, wrapped text in the window's own text colour, a third of the way down.
void draw_notice(GtkWidget* widget, GtkStyleContext* style, cairo_t* cr, const std::string& text, int width,
                 int height) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    const int margin = std::min(24, width / 8);
    pango_layout_set_width(layout, std::max(1, width - 2 * margin) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    int text_width = 0;
    int text_height = 0;
    pango_layout_get_pixel_size(layout, &text_width, &text_height);
    gtk_render_layout(style, cr, margin, std::max(0, height / 3 - text_height / 2), layout);
    g_object_unref(layout);
}

} // namespace

Result<WindowId> GtkWindowSystem::create_window(const WindowDescription& given) {
    if (!on_main_thread()) {
        return fail("failed to create window");
    }
    // Title, sizes, limits and position as X and the engine can take them.
    const WindowDescription description = bounded_description(given);
    GdkPixbuf* icon = nullptr;
    if (description.icon) {
        auto pixbuf = make_icon_pixbuf(*description.icon);
        if (!pixbuf) {
            return fail("failed to create window: " + pixbuf.error().message);
        }
        icon = *pixbuf;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) {
        if (icon != nullptr) {
            g_object_unref(icon);
        }
        return fail("failed to create window");
    }
    auto native = std::make_unique<NativeWindow>();
    native->id = next_id_++;
    native->window = window;
    native->fixed_theme = description.theme;
    native->resizable = description.resizable;
    native->maximizable = description.maximizable;
    native->minimizable = description.minimizable;
    native->closable = description.closable;
    native->always_on_top = description.always_on_top;
    native->always_on_bottom = description.always_on_bottom && !description.always_on_top;
    native->shadow = description.shadow;
    native->content_protected = description.content_protected;
    native->min_inner_size = description.min_inner_size;
    native->max_inner_size = description.max_inner_size;

    describe_window(GTK_WINDOW(window), description);
    if (icon != nullptr) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        native->default_icon = icon; // kept: a removed icon falls back to it
    }

    // The container is a widget with a native X window of its own, packed to fill the client area, so
    // GTK moves and resizes it with the window and the engine window reparented into it follows.
    native->container = gtk_drawing_area_new();
    gtk_widget_set_hexpand(native->container, TRUE);
    gtk_widget_set_vexpand(native->container, TRUE);
    native->content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(native->content), native->container, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), native->content);
    gtk_widget_show(native->content);
    // The container shows the window's background (the theme's, or the colour a page chose) until the
    // hosted engine window covers it, with the window's notice in its middle; a drawing area of its own
    // paints nothing.
    g_signal_connect(native->container, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer data) {
                         const auto* native = static_cast<const NativeWindow*>(data);
                         GtkStyleContext* style = gtk_widget_get_style_context(native->window);
                         const int width = gtk_widget_get_allocated_width(widget);
                         const int height = gtk_widget_get_allocated_height(widget);
                         gtk_render_background(style, cr, 0, 0, width, height);
                         if (!native->notice.empty())
                             draw_notice(widget, style, cr, native->notice, width, height);
                         return gboolean{FALSE};
                     }),
                     native.get());
    gtk_widget_show(native->container);

    gtk_widget_realize(native->container); // realizes the window first
    GdkWindow* container_window = gtk_widget_get_window(native->container);
    if (gtk_widget_get_window(window) == nullptr || container_window == nullptr ||
        !gdk_window_ensure_native(container_window)) {
        gtk_widget_destroy(window);
        return fail("failed to create window");
    }
    const int scale = gtk_widget_get_scale_factor(window);
    place_window(*native, description, scale);
    apply_window_functions(window, description);
    apply_theme_variant(*native, app_theme_);

    // The size the host asked for is what it already knows; the first configure reports only a change.
    native->requested_size = clamp_to_limits(
        *native,
        PhysicalSize{
            physical_extent(bounded_scaled_extent(description.inner_size.width, largest_window_extent, scale),
                            scale),
            physical_extent(
                bounded_scaled_extent(description.inner_size.height, largest_window_extent, scale), scale)});
    native->reported_size = native->requested_size;
    const WindowId id = native->id;
    NativeWindow& added = *windows_.emplace(id, std::move(native)).first->second;
    added.reported_scale_factor = scale_factor_of(added);
    connect_signals(added);
    update_resize_borders(added);
    if (description.file_drops) {
        accept_file_drops(*this, added);
    }

    if (description.maximized) {
        gtk_window_maximize(GTK_WINDOW(window));
    }
    if (description.fullscreen) {
        gtk_window_fullscreen(GTK_WINDOW(window));
    }
    if (description.visible) {
        gtk_widget_show(window);
    }
    // Showing wrote the window manager hints; the focus model of windows that host the engine clears one.
    take_focus_offers(window);
    // The engine's own keys are held from the start: the engine's window may be embedded at any moment.
    update_key_grabs(*this, added);
    // The container's X window must exist on the server before anyone else (the engine, on its own
    // connection) reparents a window into it.
    gdk_display_sync(gtk_widget_get_display(window));
    return id;
}

void GtkWindowSystem::report_close_request(WindowId id) {
    if (find(id) != nullptr) {
        emit(id, event::CloseRequested{});
    }
}

void GtkWindowSystem::destroy_window(WindowId id) {
    if (NativeWindow* native = find(id)) {
        // The "destroy" handler removes the record and reports event::Destroyed before this returns.
        gtk_widget_destroy(native->window);
    }
}

} // namespace orv::platform::gtk
