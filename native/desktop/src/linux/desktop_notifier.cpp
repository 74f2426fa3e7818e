/*
 * Shows a desktop notification over the session D-Bus without blocking: show packs the Notify
 * parameters, g_bus_get fetches the bus asynchronously, on_bus sends the call and on_notified
 * collects the reply. A failure at either step is only printed on standard error.
 */
#include "linux/desktop_notifier.hpp"

#include <gio/gio.h>

#include <memory>

#include "linux/gobject.hpp"

namespace ombrix::gtk {
namespace {

struct VariantUnref {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};

// The Notify call's parameters, kept until the session bus connection is at hand.
struct PendingNotification {
  std::unique_ptr<GVariant, VariantUnref> parameters;
};

void report(const char* what, const GError* error) {
  g_printerr("Ombrix: notification not shown: %s: %s\n", what,
             error && error->message ? error->message : "unknown error");
}

void on_notified(GObject* source, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  const ErrorPtr error(raw);
  if (reply) g_variant_unref(reply);
  if (error) report("the notification service failed", error.get());
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GError* raw = nullptr;
  const ObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
  const ErrorPtr error(raw);
  if (!bus) return report("no session bus", error.get());
  // pending's parameters are not floating, so the call takes its own reference and pending may
  // free them when on_bus returns; on_notified only releases the "(u)" reply, so the
  // notification's id is not kept.
  g_dbus_connection_call(bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", pending->parameters.get(),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_notified, nullptr);
}

}  // namespace

void DesktopNotifier::show(std::string_view title, std::string_view body) {
  const std::string summary(title);
  const std::string text(body);  // an empty body shows the title alone
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id_.c_str()));
  // The tuple is app name, replaces-id 0, icon (app_id_ again), summary, body, no actions, the
  // hints and timeout -1.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_id_.c_str(), 0u, app_id_.c_str(), summary.c_str(),
                                       text.c_str(), nullptr, &hints, -1);
  auto pending = std::make_unique<PendingNotification>();
  // g_variant_ref_sink takes over the floating reference, so the parameters stay owned by pending
  // until on_bus finishes, whatever happens on the bus.
  pending->parameters.reset(g_variant_ref_sink(parameters));
  // release hands ownership to the callback's user data; on_bus takes it back in a unique_ptr, so
  // it is freed on both its success and failure paths.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, pending.release());
}

}  // namespace ombrix::gtk
