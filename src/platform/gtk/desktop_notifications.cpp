#include "platform/gtk/desktop_notifications.h"

#include "platform/desktop_identity.h"
#include "platform/gtk/settings_portal.h"

#include <gio/gio.h>
#include <string>
#include <utility>

namespace orv::platform::gtk {

namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
constexpr std::string_view no_service_message = "no notification service is running on the session bus";

// Whether the error says that no one owns the service's name (and none could be started for it).
bool no_owner(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED);
}

} // namespace

// One Notify call on its way: what to do with its answer, and who is still there to hear it (the
// call's cancellable is cancelled when the notifications go, so the answer then reports the cancel).
struct DesktopNotifications::Call {
    DesktopNotifications* owner = nullptr;
    WindowId window = 0;
    NotificationHandlers handlers;
    WindowSystem::NotificationShown shown;
};

DesktopNotifications::DesktopNotifications(std::function<void(WindowId)> raise, GDBusConnection* bus)
    : raise_(std::move(raise)), cancellable_(g_cancellable_new()) {
    if (bus != nullptr) {
        bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
        bus_asked_ = true;
    }
}

DesktopNotifications::~DesktopNotifications() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (bus_ != nullptr) {
        for (unsigned subscription : subscriptions_) {
            if (subscription != 0)
                g_dbus_connection_signal_unsubscribe(bus_, subscription);
        }
        g_object_unref(bus_);
    }
}

bool DesktopNotifications::connect() {
    if (!bus_asked_) {
        // Asked once, on the first notification: a bus that is not there then is not started for it.
        bus_asked_ = true;
        bus_ = reachable_session_bus();
    }
    if (bus_ == nullptr)
        return false;
    if (subscriptions_[0] == 0) {
        subscriptions_[0] = g_dbus_connection_signal_subscribe(
            bus_, service_name, service_interface, "ActionInvoked", service_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
                    return;
                guint32 id = 0;
                const gchar* action = nullptr;
                g_variant_get(parameters, "(u&s)", &id, &action);
                static_cast<DesktopNotifications*>(data)->on_action(id, action);
            },
            this, nullptr);
        subscriptions_[1] = g_dbus_connection_signal_subscribe(
            bus_, service_name, service_interface, "NotificationClosed", service_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)")))
                    return;
                guint32 id = 0;
                guint32 reason = 0;
                g_variant_get(parameters, "(uu)", &id, &reason);
                static_cast<DesktopNotifications*>(data)->on_closed(id);
            },
            this, nullptr);
    }
    return true;
}

void DesktopNotifications::show(WindowId id, const DesktopNotification& notification, NotificationHandlers handlers,
                                WindowSystem::NotificationShown shown) {
    if (!connect()) {
        if (shown)
            shown(fail(std::string(no_service_message)));
        return;
    }
    gone_.erase(id);
    waiting_.push_back({id, notification, std::move(handlers), std::move(shown)});
    if (capabilities_ == Capabilities::Unknown) {
        ask_capabilities();
        return;
    }
    if (capabilities_ == Capabilities::Known) {
        std::vector<Pending> ready = std::move(waiting_);
        waiting_.clear();
        for (Pending& pending : ready)
            notify(std::move(pending));
    }
}

void DesktopNotifications::ask_capabilities() {
    capabilities_ = Capabilities::Asking;
    g_dbus_connection_call(
        bus_, service_name, service_path, service_interface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            auto* self = static_cast<DesktopNotifications*>(data);
            bool markup = false;
            bool service = true;
            if (reply != nullptr) {
                GVariantIter* names = nullptr;
                const gchar* name = nullptr;
                g_variant_get(reply, "(as)", &names);
                while (g_variant_iter_next(names, "&s", &name))
                    markup = markup || std::string_view(name) == "body-markup";
                g_variant_iter_free(names);
                g_variant_unref(reply);
            } else {
                service = !no_owner(error);
                g_error_free(error);
            }
            // Without a service nothing is known yet: the next notification asks again (one may have started).
            self->body_markup_ = markup;
            self->capabilities_ = service ? Capabilities::Known : Capabilities::Unknown;
            std::vector<Pending> ready = std::move(self->waiting_);
            self->waiting_.clear();
            for (Pending& pending : ready)
                self->notify(std::move(pending));
        },
        this);
}

void DesktopNotifications::notify(Pending pending) {
    if (gone_.contains(pending.window))
        return;
    const DesktopNotification& notification = pending.notification;
    std::string body = notification.body;
    if (body_markup_) {
        gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
        body = escaped;
        g_free(escaped);
    }
    // Activating the notification is its only action: the service shows no buttons for it.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_desktop_id));
    if (!notification.image_path.empty()) {
        if (gchar* uri = g_filename_to_uri(notification.image_path.c_str(), nullptr, nullptr)) {
            g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(uri));
            g_free(uri);
        }
    }
    if (notification.silent)
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    // One that waits for the user never expires; otherwise the service decides how long it stays.
    const gint32 expire_timeout = notification.require_interaction ? 0 : -1;
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_display_name, notification.replaces, app_desktop_id,
                                         notification.title.c_str(), body.c_str(), &actions, &hints, expire_timeout);

    auto* call = new Call{this, pending.window, std::move(pending.handlers), std::move(pending.shown)};
    g_dbus_connection_call(
        bus_, service_name, service_path, service_interface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            std::string text;
            bool missing = false;
            if (error != nullptr) {
                missing = no_owner(error);
                g_dbus_error_strip_remote_error(error);
                text = error->message;
                g_error_free(error);
            }
            call->owner->notified(*call, reply, reply != nullptr ? nullptr : text.c_str(), missing);
            if (reply != nullptr)
                g_variant_unref(reply);
        },
        call);
}

void DesktopNotifications::notified(Call& call, GVariant* reply, const char* error_text, bool no_service) {
    WindowSystem::NotificationShown shown = std::move(call.shown);
    if (reply == nullptr) {
        // The service went away between the capabilities and the notification: asked again next time.
        if (no_service)
            capabilities_ = Capabilities::Unknown;
        if (shown)
            shown(fail(no_service ? std::string(no_service_message) : std::string(error_text)));
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    // A notification that replaces another takes its id, and its handlers are the ones heard from now on.
    if (!gone_.contains(call.window))
        open_[id] = Open{call.window, std::move(call.handlers)};
    if (shown)
        shown(id);
}

void DesktopNotifications::on_action(std::uint32_t id, const char* action) {
    if (std::string_view(action) != "default")
        return;
    auto found = open_.find(id);
    if (found == open_.end())
        return;
    const WindowId window = found->second.window;
    // Once only: the service usually closes it after an activation, but need not.
    std::function<void()> activated = std::move(found->second.handlers.on_activated);
    found->second.handlers.on_activated = nullptr;
    if (raise_)
        raise_(window);
    if (activated)
        activated();
}

void DesktopNotifications::on_closed(std::uint32_t id) {
    auto found = open_.find(id);
    if (found == open_.end())
        return;
    std::function<void()> closed = std::move(found->second.handlers.on_closed);
    open_.erase(found);
    if (closed)
        closed();
}

void DesktopNotifications::close(std::uint32_t id) {
    if (bus_ == nullptr || !open_.contains(id))
        return;
    // The service answers with NotificationClosed; one that no longer has it answers with an error, and
    // it counts as closed then.
    struct Closing {
        DesktopNotifications* owner;
        std::uint32_t id;
    };
    g_dbus_connection_call(
        bus_, service_name, service_path, service_interface, "CloseNotification", g_variant_new("(u)", id), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Closing> closing(static_cast<Closing*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply != nullptr) {
                g_variant_unref(reply);
                return;
            }
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            if (!cancelled)
                closing->owner->on_closed(closing->id);
        },
        new Closing{this, id});
}

void DesktopNotifications::window_gone(WindowId id) {
    gone_.insert(id);
    std::erase_if(waiting_, [id](const Pending& pending) { return pending.window == id; });
    std::erase_if(open_, [id](const auto& entry) { return entry.second.window == id; });
}

} // namespace orv::platform::gtk
