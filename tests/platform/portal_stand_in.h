#pragma once

// A private message bus for one test and a stand-in for the desktop's settings portal on it; shared by the
// portal reader's tests and the GTK window system's.
#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <gio/gio.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orv::testing {

inline constexpr const char* dbus_daemon = "/usr/bin/dbus-daemon";

// A private message bus (dbus-daemon) for one test, and a stand-in for the desktop portal on it that
// answers Read for the colour scheme and can announce a change.
class PortalBus {
  public:
    PortalBus() {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(dbus_daemon, dbus_daemon, "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr);
            _exit(127);
        }
        close(out[1]);
        char buffer[512];
        std::string line;
        ssize_t n;
        while (line.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0)
            line.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
        address_ = line.substr(0, line.find('\n'));
    }
    ~PortalBus() {
        if (service_thread_.joinable()) {
            g_main_loop_quit(service_loop_);
            service_thread_.join();
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& address() const { return address_; }

    // A client connection to the bus (the reader's).
    GDBusConnection* connect() {
        return g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

    // Puts the portal on the bus, answering `scheme` for the colour scheme; returns once it owns its name.
    void start_portal(guint32 scheme) {
        scheme_ = scheme;
        std::promise<void> ready;
        auto started = ready.get_future();
        service_thread_ = std::thread([this, &ready] {
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            service_loop_ = g_main_loop_new(context, FALSE);
            service_ = connect();
            static const char* xml = R"(<node><interface name="org.freedesktop.portal.Settings">
                <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
                <arg type="v" direction="out"/></method>
                <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
                </interface></node>)";
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer data) {
                    const gchar* name_space = nullptr;
                    const gchar* key = nullptr;
                    g_variant_get(parameters, "(&s&s)", &name_space, &key);
                    if (std::string_view(name_space) != "org.freedesktop.appearance" ||
                        std::string_view(key) != "color-scheme") {
                        g_dbus_method_invocation_return_dbus_error(
                            invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
                        return;
                    }
                    // Read answers with the value wrapped once more in a variant.
                    auto* bus = static_cast<PortalBus*>(data);
                    g_dbus_method_invocation_return_value(
                        invocation,
                        g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(bus->scheme_))));
                },
                nullptr, nullptr, {}};
            g_dbus_connection_register_object(service_, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            GVariant* owned = g_dbus_connection_call_sync(
                service_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                nullptr, nullptr);
            if (owned != nullptr)
                g_variant_unref(owned);
            ready.set_value();
            g_main_loop_run(service_loop_);
            g_object_unref(service_);
            g_main_loop_unref(service_loop_);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
        started.wait();
    }

    // The portal announces a setting's new value, as the desktop does when the user changes it.
    void announce(const char* name_space, const char* key, guint32 value) {
        scheme_ = value;
        g_dbus_connection_emit_signal(service_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", name_space, key, g_variant_new_uint32(value)), nullptr);
        g_dbus_connection_flush_sync(service_, nullptr, nullptr);
    }

  private:
    pid_t pid_ = -1;
    std::string address_;
    std::thread service_thread_;
    GMainLoop* service_loop_ = nullptr;
    GDBusConnection* service_ = nullptr;
    std::atomic<guint32> scheme_{0};
};

// Runs the calling thread's main context until `done` holds, or gives up after five seconds.
inline bool iterate_until(const std::function<bool()>& done) {
    bool timed_out = false;
    const guint timer = g_timeout_add_seconds(
        5,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timed_out);
    while (!done() && !timed_out)
        g_main_context_iteration(nullptr, TRUE);
    if (!timed_out)
        g_source_remove(timer);
    return done();
}

} // namespace orv::testing
