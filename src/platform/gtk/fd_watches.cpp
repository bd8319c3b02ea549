#include "platform/gtk/gtk_window_system.h"

#include <glib-unix.h>

#include "support/fatal.h"

namespace orv::platform::gtk {

namespace {

// A GLib source that watches one descriptor; its interest can change without making a new source.
struct FdSource {
    GSource source;
    gpointer tag;
    WindowSystem::FdCallback* on_ready;
};

GIOCondition condition_for(WindowSystem::FdInterest interest) {
    // Hang-ups and errors are always reported by poll; asking for them keeps the intent visible.
    const int read = G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR;
    return static_cast<GIOCondition>(interest == WindowSystem::FdInterest::ReadWrite ? read | G_IO_OUT
                                                                                     : read);
}

gboolean dispatch_fd(GSource* source, GSourceFunc, gpointer) {
    auto* watch = reinterpret_cast<FdSource*>(source);
    const GIOCondition ready = g_source_query_unix_fd(source, watch->tag);
    const WindowSystem::FdReady what{(ready & (G_IO_IN | G_IO_PRI)) != 0, (ready & G_IO_OUT) != 0,
                                     (ready & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) != 0};
    // A copy: the callback may unwatch the descriptor, which frees the stored one.
    const WindowSystem::FdCallback on_ready = *watch->on_ready;
    try {
        if (on_ready) {
            on_ready(what);
        }
    } catch (...) {
        // Nothing may unwind through GLib; a failure nobody handled is the main thread's, and fatal.
        fatal_unhandled_exception();
    }
    return G_SOURCE_CONTINUE;
}

void finalize_fd(GSource* source) {
    auto* watch = reinterpret_cast<FdSource*>(source);
    delete watch->on_ready;
    watch->on_ready = nullptr;
}

GSourceFuncs fd_source_funcs = {nullptr, nullptr, dispatch_fd, finalize_fd, nullptr, nullptr};

} // namespace

std::uint64_t GtkWindowSystem::watch_fd(int fd, FdInterest interest, FdCallback on_ready) {
    if (!on_main_thread() || fd < 0) {
        return 0;
    }
    GSource* source = g_source_new(&fd_source_funcs, sizeof(FdSource));
    auto* watch = reinterpret_cast<FdSource*>(source);
    watch->on_ready = new FdCallback(std::move(on_ready));
    watch->tag = g_source_add_unix_fd(source, fd, condition_for(interest));
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_attach(source, nullptr);
    const std::uint64_t id = next_watch_++;
    fd_watches_.emplace(id, source);
    return id;
}

void GtkWindowSystem::set_fd_interest(std::uint64_t watch, FdInterest interest) {
    if (!on_main_thread()) {
        return;
    }
    if (auto it = fd_watches_.find(watch); it != fd_watches_.end()) {
        g_source_modify_unix_fd(it->second, reinterpret_cast<FdSource*>(it->second)->tag,
                                condition_for(interest));
    }
}

void GtkWindowSystem::unwatch_fd(std::uint64_t watch) {
    if (!on_main_thread()) {
        return;
    }
    if (auto node = fd_watches_.extract(watch)) {
        g_source_destroy(node.mapped());
        g_source_unref(node.mapped());
    }
}

} // namespace orv::platform::gtk
