// A stand-in notification service for tests: owns org.freedesktop.Notifications on the session
// bus and appends every notification it receives to a file, one JSON object per line.
//
//   notification_double <record-file> [--never-answer]
// With --never-answer it records each notification but never replies, as a hung service would.
#include <gio/gio.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Introspection XML for the one interface main registers. These signatures fix the argument shapes
// on_call receives, for example child 6 of Notify being the a{sv} hints dictionary.
constexpr const char* kInterface = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

// Set once from argv before the main loop starts. Each Notify reopens the file in append mode, so
// lines from earlier notifications are kept.
std::string record_file;
bool never_answer = false;
// Id returned by the next answered Notify. It starts at 1 and rises by one per reply, so with
// --never-answer it never advances.
guint32 next_id = 1;

// Single handler for every method call on the registered object. It dispatches on the method name
// only; the connection, sender, path and interface arguments are ignored.
void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name(method);
  if (name == "Notify") {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    // "&s" borrows the string from params instead of copying it, so these pointers stay valid only
    // for this call. The replaces and icon values are read but never recorded.
    g_variant_get_child(params, 0, "&s", &app);
    g_variant_get_child(params, 1, "u", &replaces);
    g_variant_get_child(params, 2, "&s", &icon);
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    const char* desktop_entry = nullptr;
    // g_variant_get_child_value returns a new reference. desktop_entry borrows from hints, so the
    // JSON line must be built before the unref that follows.
    GVariant* hints = g_variant_get_child_value(params, 6);
    // If the hint is missing, desktop_entry stays null, and the line below records an empty string
    // in its place.
    g_variant_lookup(hints, "desktop-entry", "&s", &desktop_entry);
    nlohmann::json line{{"app", app}, {"summary", summary}, {"body", body},
                        {"desktopEntry", desktop_entry ? desktop_entry : ""}};
    g_variant_unref(hints);
    // A temporary stream opens, writes and closes for each notification, so the line is flushed
    // before the reply is sent.
    std::ofstream(record_file, std::ios::app) << line.dump() << '\n';
    if (never_answer) return;  // the invocation is kept (leaked) so no reply is ever sent
    // Post-increment: the first answered Notify gets 1 and the second gets 2.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else if (name == "GetCapabilities") {
    // "^as" needs a null-terminated array; the only capability advertised is "body".
    const char* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "double", "ombrix", "1", "1.2"));
  } else {
    // CloseNotification and any other method get an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means a wrong argument count; 1 means the XML could not be parsed or the session
  // bus was unreachable.
  if (argc < 2 || argc > 3) return 2;
  record_file = argv[1];
  // A third argument other than the exact flag is ignored, and the double answers normally.
  never_answer = argc == 3 && std::string(argv[2]) == "--never-answer";
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, &error);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!info || !bus) return 1;
  // Static so the table outlives the registration; only the method-call slot is filled.
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                    &vtable, nullptr, nullptr, &error);
  // No acquired or lost callbacks are passed, so the process carries on whether or not it gets the
  // name.
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Blocks until the process is killed.
  g_main_loop_run(loop);
  return 0;
}
