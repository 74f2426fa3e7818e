// The Linux backend against real components: a GTK window with WebKitGTK showing the fixture
// bundle, the Secret Service of an unlocked GNOME keyring and a notification service on the
// session bus. Run through run-in-session.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <map>
#include <csignal>

#include "lib/startup.hpp"
#include "lib/text.hpp"
#include "linux/desktop_notifier.hpp"
#include "linux/secret_store.hpp"
#include "linux/web_window.hpp"
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace fs = std::filesystem;
using nlohmann::json;
using namespace ombrix;
using namespace ombrix::gtk;

namespace {

// Drains every pending event of the default GLib main context, then sleeps 5 ms so the poll does
// not spin the CPU, until `done` holds or the deadline passes. The condition is checked before the
// deadline, so one that already holds returns true even with zero seconds. Returns false on
// timeout, which callers wrap in ASSERT or EXPECT.
bool spin_until(const std::function<bool()>& done, double seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
  return true;
}

// The condition never holds, so spin_until always runs to its deadline and its false result is
// dropped; the main loop keeps dispatching events for the whole time. Used where a test waits to
// see that something does not happen.
void spin_for(double seconds) {
  spin_until([] { return false; }, seconds);
}

// Runs `body` as an async function in the page's main world and returns its result as JSON.
json js(WebKitWebView* view, const std::string& body) {
  // Filled in by the completion callback through the user-data pointer; `done` is what the wait
  // loop below watches.
  struct State {
    bool done = false;
    json value;
    std::string error;
  } state;
  // The length -1 means the body is NUL-terminated; no arguments, no script world name (the page's
  // main world), no source URI and no cancellable are passed. The async variant lets the body use
  // await.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          s->error = error->message;
          g_error_free(error);
        } else {
          // A body that returns nothing leaves `value` as JSON null, and so does a null from
          // jsc_value_to_json; anything else goes through its JSON text.
          if (!jsc_value_is_undefined(value)) {
            const CharPtr text(jsc_value_to_json(value, 0));
            s->value = text ? json::parse(text.get()) : json();
          }
          g_object_unref(value);
        }
        s->done = true;
      },
      &state);
  // A timeout or a thrown script error is recorded as a test failure, but the function still
  // returns, then with null.
  EXPECT_TRUE(spin_until([&] { return state.done; })) << body;
  EXPECT_EQ(state.error, "") << body;
  return state.value;
}

// Calls a host command through the page's bridge: {"ok": true, "value": …} or {"ok": false, "error": …}.
json invoke(WebKitWebView* view, const std::string& command, const json& args) {
  // The command name and the arguments are embedded as JSON literals, so quotes in them cannot
  // break the script. A rejected bridge promise is caught and returned as {ok: false, error}, not
  // thrown, which js() would report as a failure.
  return js(view, "const c = " + json(command).dump() + "; const a = " + args.dump() +
                      ";\ntry { return { ok: true, value: await __HOST_BRIDGE__.invoke(c, a) }; }"
                      " catch (e) { return { ok: false, error: e }; }");
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The store's asynchronous calls, waited for on the main loop.
std::optional<std::string> write_secret(CredentialStore& store, const Credential& c,
                                        std::span<const std::uint8_t> secret) {
  // Two layers of optional: the outer one stays empty until the store calls back, the inner one is
  // the store's error, nullopt meaning success. The shared pointer keeps the slot alive for a
  // callback that arrives after a timed-out wait has returned.
  auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
  store.write(c, secret, [answer](std::optional<std::string> error) { *answer = std::move(error); });
  EXPECT_TRUE(spin_until([&] { return answer->has_value(); }));
  // Success returns nullopt, a failure its error text, and a store that never called back "no
  // answer".
  return answer->value_or("no answer");
}
ReadOutcome read_secret(CredentialStore& store, const Credential& c) {
  auto answer = std::make_shared<std::optional<ReadOutcome>>();
  store.read(c, [answer](ReadOutcome outcome) { *answer = std::move(outcome); });
  EXPECT_TRUE(spin_until([&] { return answer->has_value(); }));
  // A read that never answered comes back as a failed outcome, so callers never mistake it for a
  // found secret.
  return answer->value_or(ReadOutcome{ReadOutcome::Kind::failed, {}, "no answer"});
}
void remove_secret(CredentialStore& store, const Credential& c) {
  auto done = std::make_shared<bool>(false);
  // The outcome is ignored: this is used for setup and cleanup, where an entry that is already
  // gone is fine.
  store.remove(c, [done](const std::optional<std::string>&) { *done = true; });
  EXPECT_TRUE(spin_until([&] { return *done; }));
}

// The process that owns a name on the session bus.
pid_t bus_name_owner_pid(const char* name) {
  // Asks the bus daemon for the process id behind a bus name. A null reply, from a name with no
  // owner or a failed call, leaves 0, which callers reject with ASSERT_GT.
  const ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, nullptr);
  guint32 pid = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
  }
  return static_cast<pid_t>(pid);
}

// The WebKit web content process among the descendants of `parent` (0 when there is none).
pid_t web_process_of(pid_t parent) {
  // Collects the parent pid and the command name of every process from /proc/<pid>/stat, then
  // walks each web process's ancestry.
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    // The command name sits between the first '(' and the last ')', and it may itself contain
    // parentheses or spaces, hence rfind. The state and the parent pid follow ") ": for "1234
    // (name) S 1200 …" the state is S and the parent 1200.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    const pid_t pid = std::stoi(name);
    parents[pid] = ppid;
    names[pid] = stat.substr(open + 1, close - open - 1);
  }
  for (const auto& [pid, comm] : names) {
    // The prefix has 15 characters because the kernel cuts a command name to 15 bytes.
    if (!comm.starts_with("WebKitWebProces")) continue;
    // Walks up the parent links. operator[] gives 0 for a pid that was never recorded, and any
    // value up to 1 ends the walk, so it stops even when a parent exited between reads.
    for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
      if (up == parent) return pid;
    }
  }
  return 0;
}

bool bus_name_has_owner(const char* name) {
  // The same kind of bus-daemon query as bus_name_owner_pid; here the connection reference is
  // dropped by hand. A failed call counts as no owner.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

// The notification service double, started and stopped by the test.
class NotificationService {
 public:
  // Deletes the old record first, so received() only sees notifications of this service's run.
  // When never_answer is false, the nullptr in its place ends the argument list early. The wait
  // for the bus name makes sure that notifications sent right after construction reach the double.
  explicit NotificationService(fs::path record, bool never_answer = false) : record_(std::move(record)) {
    fs::remove(record_);
    process_.reset(g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, NOTIFICATION_DOUBLE, record_.c_str(),
                                    never_answer ? "--never-answer" : nullptr, nullptr));
    EXPECT_TRUE(spin_until([] { return bus_name_has_owner("org.freedesktop.Notifications"); }));
  }
  ~NotificationService() { stop(); }
  // Kills and reaps the double, then waits until the bus name is released, so the calls that
  // follow find no service. process_ is reset, so a second call or the destructor does nothing.
  void stop() {
    if (!process_) return;
    g_subprocess_force_exit(process_.get());
    g_subprocess_wait(process_.get(), nullptr, nullptr);
    process_.reset();
    spin_until([] { return !bus_name_has_owner("org.freedesktop.Notifications"); });
  }
  // The double writes one JSON object per line for each notification it got; the whole record is
  // reread on every call, and callers poll it with spin_until.
  std::vector<json> received() const {
    std::vector<json> lines;
    std::istringstream in(read_file(record_));
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

 private:
  fs::path record_;
  ObjectPtr<GSubprocess> process_;
};

// The store, notifier, handler and window are made once and shared by every test of the suite, so
// each test leaves the page loaded and removes the keyring entries it creates.
class HostTest : public ::testing::Test {
 protected:
  // Without a display gtk_init_check fails and the suite stops here. Every path hangs off the user
  // data directory; downloads go to root/Downloads, and external opens and window closing are
  // recorded in the static fields for the tests to check.
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    root = fs::path(g_get_user_data_dir()) / "host-test";
    WindowOptions options;
    options.data_dir = root / "data";
    options.cache_dir = root / "cache";
    options.download_dir = [] { return root / "Downloads"; };
    options.open_externally = [](const std::string& uri) { opened.push_back(uri); };
    options.on_closed = [] { closed = true; };
    store = std::make_unique<SecretServiceStore>();
    notifier = std::make_unique<DesktopNotifier>("app.taluse.desktop");
    commands = std::make_unique<CommandHandler>(*store, *notifier);
    // Built in dependency order (store and notifier, then the handler over them, then the window
    // over the handler); TearDownTestSuite resets them in reverse, window first.
    window = std::make_unique<WebWindow>(make_config(embedded_bundle()), *commands, std::move(options));
    // Waits until loading ended and the window is on screen, so every test starts from a shown
    // page.
    ASSERT_TRUE(spin_until([] {
      return !webkit_web_view_is_loading(window->view()) && gtk_widget_get_mapped(GTK_WIDGET(window->window()));
    }));
    // The module script sets this flag; later tests compare it again to show that the page was not
    // reloaded.
    ASSERT_EQ(js(window->view(), "return window.moduleRan === true;"), true);
  }
  static void TearDownTestSuite() {
    window.reset();
    commands.reset();
    notifier.reset();
    store.reset();
  }

  WebKitWebView* view() { return window->view(); }

  static inline fs::path root;
  static inline std::vector<std::string> opened;
  static inline bool closed = false;
  static inline std::unique_ptr<SecretServiceStore> store;
  static inline std::unique_ptr<DesktopNotifier> notifier;
  static inline std::unique_ptr<CommandHandler> commands;
  static inline std::unique_ptr<WebWindow> window;
};

TEST_F(HostTest, WindowHasItsTitleSizeMinimumAndDarkFrame) {
  GtkWindow* w = window->window();
  EXPECT_STREQ(gtk_window_get_title(w), "Ombrix");
  int width = 0, height = 0;
  gtk_window_get_default_size(w, &width, &height);
  EXPECT_EQ(width, 1240);
  EXPECT_EQ(height, 820);
  EXPECT_TRUE(gtk_window_get_resizable(w));
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(view())), 1240);
  EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(view())), 820);
  // The window can never be made smaller than its content's minimum.
  int min_width = 0, min_height = 0;
  // Measures the window's minimum size in each direction; checked as ranges, not exact values.
  gtk_widget_measure(GTK_WIDGET(w), GTK_ORIENTATION_HORIZONTAL, -1, &min_width, nullptr, nullptr, nullptr);
  gtk_widget_measure(GTK_WIDGET(w), GTK_ORIENTATION_VERTICAL, -1, &min_height, nullptr, nullptr, nullptr);
  EXPECT_GE(min_width, 940);
  EXPECT_LT(min_width, 1000);
  EXPECT_GE(min_height, 600);
  EXPECT_LT(min_height, 700);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
  // Only the main window exists as a toplevel.
  GList* toplevels = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(toplevels), 1u);
  g_list_free(toplevels);
  // The icon comes with the program: nothing is installed in this test's private home.
  EXPECT_STREQ(gtk_window_get_icon_name(w), "app.taluse.desktop");
  EXPECT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(w))),
                                      "app.taluse.desktop"));
#ifdef GDK_WINDOWING_X11
  // On X11 only: the window's top-left corner in root coordinates must equal the monitor's origin
  // plus half the spare room, e.g. a monitor 1920 wide at x = 0 gives (1920 − 1240) / 2 = 340.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  if (GDK_IS_X11_DISPLAY(display)) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(xdisplay, gdk_x11_surface_get_xid(surface), DefaultRootWindow(xdisplay), 0, 0, &x,
                          &y, &child);
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor_at_surface(display, surface), &area);
    EXPECT_EQ(x, area.x + (area.width - 1240) / 2);
    EXPECT_EQ(y, area.y + (area.height - 820) / 2);
  }
#endif
}

TEST_F(HostTest, ServesTheBundleUnderTheSecurityPolicy) {
  const json page = js(view(), R"JS(
    const s = document.createElement("script");
    s.textContent = "window.dynamicInlineRan = true";
    document.body.append(s);
    const chats = await fetch("/chats");
    const png = await fetch("/icons/pixel.png");
    const svgLike = await fetch("/icon%2Esvg/");
    return {
      origin: location.origin, secure: isSecureContext, root: document.getElementById("root").textContent,
      inline: window.inlineRan === true, dynamicInline: window.dynamicInlineRan === true,
      chatsType: chats.headers.get("content-type"), chatsIsPage: (await chats.text()).includes('id="root"'),
      pngType: png.headers.get("content-type"), pngSize: (await png.arrayBuffer()).byteLength,
      policy: chats.headers.get("content-security-policy"), svgStatus: svgLike.status,
    };)JS");
  // The custom scheme's origin counts as a secure context.
  EXPECT_EQ(page["origin"], "ombrix://app");
  EXPECT_EQ(page["secure"], true);
  EXPECT_EQ(page["root"], "ready");  // the module script ran
  // The policy allows same-origin scripts and listed hashes: neither the page's own inline script
  // nor one added at run time ran.
  EXPECT_EQ(page["inline"], false);
  EXPECT_EQ(page["dynamicInline"], false);
  // "/chats" is no file of the bundle, yet it is answered with the page itself.
  EXPECT_EQ(page["chatsIsPage"], true);
  EXPECT_EQ(page["pngType"], "image/png");
  EXPECT_EQ(page["pngSize"], fs::file_size(fs::path(FIXTURE_DIR) / "icons/pixel.png"));
  EXPECT_NE(page["policy"].get<std::string>().find("script-src 'self' 'sha256-"), std::string::npos);
}

TEST_F(HostTest, BridgeAndNotificationExistBeforePageScripts) {
  const json seen = js(view(), R"JS(
    let message = null;
    try { Notification.permission = "denied"; } catch (e) { message = e.message; }
    const frame = document.getElementById("frame").contentWindow;
    return {
      bridgeAtStart: window.bridgeAtStart, permissionAtStart: window.permissionAtStart,
      permission: Notification.permission, assignError: message,
      requested: await Notification.requestPermission(),
      pageSeesHandler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.host),
      frameLoaded: frame.frameLoaded === true, frameBridge: typeof frame.__HOST_BRIDGE__,
      frameSeesHandler: !!(frame.webkit && frame.webkit.messageHandlers && frame.webkit.messageHandlers.host),
    };)JS");
  // The page recorded the bridge and the notification permission from its first script, before any
  // of its own code could set them.
  EXPECT_EQ(seen["bridgeAtStart"], "object");
  EXPECT_EQ(seen["permissionAtStart"], "granted");
  EXPECT_EQ(seen["permission"], "granted");
  EXPECT_EQ(seen["assignError"], "Readonly property");
  EXPECT_EQ(seen["requested"], "granted");
  // Only the host's own page can reach the host: not page scripts directly, not subframes.
  EXPECT_EQ(seen["pageSeesHandler"], false);
  EXPECT_EQ(seen["frameLoaded"], true);
  EXPECT_EQ(seen["frameBridge"], "undefined");
  EXPECT_EQ(seen["frameSeesHandler"], false);

  // Bad calls are rejected with a text, and the bridge keeps answering afterwards: an argument of
  // the wrong type fails, and the following read of an unset key still gives null.
  const json unknown = invoke(view(), "open_window", json::object());
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "unknown command: open_window");
  const json missing = invoke(view(), "secure_get_token", json::object());
  EXPECT_EQ(missing["error"], "missing argument: key");
  const json wrong_type = invoke(view(), "secure_get_token", {{"key", 1}});
  EXPECT_EQ(wrong_type["ok"], false);
  const json after = invoke(view(), "secure_get_token", {{"key", "never-set"}});  // still answering
  EXPECT_EQ(after, (json{{"ok", true}, {"value", nullptr}}));
}

TEST_F(HostTest, SecretCommandsUseTheKeyring) {
  const std::string key = "taluse-session";
  // Entries another writer left under the same target name, with other user names: after a
  // write, the key has exactly one entry, the one just written.
  for (const char* user : {"someone-else", "another"}) {
    // Seeds two entries under the target name the handler uses for this key, each with a user name
    // of its own.
    ASSERT_TRUE(secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, "old", "old",
                                           nullptr, nullptr, "target", "taluse-session.app.Ombrix.desktop",
                                           "user", user, nullptr));
  }
  ASSERT_EQ(invoke(view(), "secure_set_token", {{"key", key}, {"value", "first"}})["ok"], true);
  ASSERT_EQ(invoke(view(), "secure_set_token", {{"key", key}, {"value", "second"}})["ok"], true);
  EXPECT_EQ(invoke(view(), "secure_get_token", {{"key", key}})["value"], "second");
  // SECRET_SEARCH_ALL returns every matching entry, not only the first, so a count of one shows
  // that both seeded entries and the first write were replaced.
  GList* items = secret_password_search_sync(credential_schema(), SECRET_SEARCH_ALL, nullptr, nullptr,
                                             "target", "taluse-session.app.Ombrix.desktop", nullptr);
  EXPECT_EQ(g_list_length(items), 1u);
  g_list_free_full(items, g_object_unref);

  // 1281 ASCII characters are 1281 UTF-16 units, over the value limit; the failed write leaves the
  // earlier value. The next value's 1284 UTF-8 bytes are more than that, yet it is stored, so the
  // limit counts UTF-16 units, not bytes.
  const json too_long = invoke(view(), "secure_set_token", {{"key", key}, {"value", std::string(1281, 'x')}});
  EXPECT_EQ(too_long["ok"], false);
  EXPECT_EQ(invoke(view(), "secure_get_token", {{"key", key}})["value"], "second");
  const std::string emoji_value = "\xF0\x9F\x94\x91 \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 " + std::string(1270, 'x');  // 1278 units
  ASSERT_EQ(invoke(view(), "secure_set_token", {{"key", key}, {"value", emoji_value}})["ok"], true);
  EXPECT_EQ(invoke(view(), "secure_get_token", {{"key", key}})["value"], emoji_value);

  // Each of the three commands refuses the over-long key, and its error names the number 513.
  const std::string long_key(514, 'k');
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"secure_set_token", {{"key", long_key}, {"value", "v"}}},
           {"secure_get_token", {{"key", long_key}}},
           {"secure_delete_token", {{"key", long_key}}}}) {
    const json result = invoke(view(), command, args);
    EXPECT_EQ(result["ok"], false) << command;
    EXPECT_NE(result["error"].get<std::string>().find("513"), std::string::npos);
  }

  // Deleting answers null, reading a deleted key gives null rather than an error, and deleting
  // again still succeeds.
  EXPECT_EQ(invoke(view(), "secure_delete_token", {{"key", key}}), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke(view(), "secure_get_token", {{"key", key}}), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke(view(), "secure_delete_token", {{"key", key}})["ok"], true);

  // A deletion removes every entry under the target name.
  ASSERT_TRUE(secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, "old", "old", nullptr,
                                         nullptr, "target", "taluse-session.app.Ombrix.desktop", "user", "x",
                                         nullptr));
  // The entry seeded just above and the handler's own write share the target name; one delete must
  // clear both.
  ASSERT_EQ(invoke(view(), "secure_set_token", {{"key", key}, {"value", "v"}})["ok"], true);
  ASSERT_EQ(invoke(view(), "secure_delete_token", {{"key", key}})["ok"], true);
  items = secret_password_search_sync(credential_schema(), SECRET_SEARCH_ALL, nullptr, nullptr, "target",
                                      "taluse-session.app.Ombrix.desktop", nullptr);
  EXPECT_EQ(g_list_length(items), 0u);
  g_list_free_full(items, g_object_unref);

  // Another program left an odd number of bytes under the same target name.
  const std::uint8_t odd[] = {'a', 0, 'b'};
  // Written straight through the store; ASSERT_FALSE holds because success is nullopt. Three bytes
  // cannot be UTF-16 text, so the read command fails instead of giving a value.
  ASSERT_FALSE(write_secret(*store, credential_for("foreign"), odd));
  EXPECT_EQ(invoke(view(), "secure_get_token", {{"key", "foreign"}})["ok"], false);
  remove_secret(*store, credential_for("foreign"));
}

TEST_F(HostTest, NotifyHandsNotificationsToTheService) {
  // A fresh double records each notification it receives as one JSON line.
  NotificationService service(root / "notifications.jsonl");
  EXPECT_EQ(invoke(view(), "notify", {{"title", "Анна"}, {"body", "Привет! <b>x</b> & y"}}), (json{{"ok", true}, {"value", true}}));
  EXPECT_EQ(invoke(view(), "notify", {{"title", "Только заголовок"}, {"body", ""}})["value"], true);
  // The page's Notification constructor goes the same way as the notify command, so three
  // notifications are expected, in order.
  js(view(), R"(new Notification("Из страницы", { body: "текст", tag: "t" }); return null;)");
  ASSERT_TRUE(spin_until([&] { return service.received().size() == 3; }));
  const auto got = service.received();
  EXPECT_EQ(got[0]["summary"], "Анна");
  // The body is markup to some services: a message's tags arrive as text.
  EXPECT_EQ(got[0]["body"], "Привет! &lt;b&gt;x&lt;/b&gt; &amp; y");
  // The app name and the desktop-entry hint both carry the app id.
  EXPECT_EQ(got[0]["app"], "app.taluse.desktop");
  EXPECT_EQ(got[0]["desktopEntry"], "app.taluse.desktop");
  EXPECT_EQ(got[1]["body"], "");
  EXPECT_EQ(got[2]["summary"], "Из страницы");
  EXPECT_EQ(got[2]["body"], "текст");

  // The page's options object itself gets the title and is frozen.
  const json options = js(view(), R"JS(
    const options = { body: "b" };
    new Notification("T", options);
    options.body = "changed";  // ignored: the object is frozen
    return { title: options.title, body: options.body, frozen: Object.isFrozen(options) };)JS");
  EXPECT_EQ(options, json::parse(R"({"title": "T", "body": "b", "frozen": true})"));
  // The frozen options still produce a fourth notification.
  ASSERT_TRUE(spin_until([&] { return service.received().size() == 4; }));

  // Without a service the notification is still handed over; only showing it fails.
  service.stop();
  // With no service, the hand-over still succeeds, and the bridge goes on answering other
  // commands.
  EXPECT_EQ(invoke(view(), "notify", {{"title", "t"}, {"body", "b"}}), (json{{"ok", true}, {"value", true}}));
  EXPECT_EQ(invoke(view(), "secure_get_token", {{"key", "never-set"}})["ok"], true);
}

// A notification service that takes the calls and never answers: each notify is answered at
// once and the page goes on being served. (Waiting for the service would hold each call for
// the bus's 25 s timeout, longer than the test waits for any answer.)
TEST_F(HostTest, AHungNotificationServiceNeverHoldsTheWindowUp) {
  NotificationService service(root / "hung.jsonl", /*never_answer=*/true);
  const json answers = js(view(), R"JS(
    const first = await __HOST_BRIDGE__.invoke("notify", { title: "1", body: "a" });
    const second = await __HOST_BRIDGE__.invoke("notify", { title: "2", body: "b" });
    new Notification("3", { body: "c" });
    return [first, second, await __HOST_BRIDGE__.invoke("secure_get_token", { key: "never-set" })];)JS");
  // Both notify calls resolve true and the token read resolves null while the double holds every
  // call unanswered.
  EXPECT_EQ(answers, json::parse("[true, true, null]"));
  ASSERT_TRUE(spin_until([&] { return service.received().size() == 3; }));  // delivered, never answered
  EXPECT_EQ(service.received()[2]["summary"], "3");
  // The page is still the loaded one, serving scripts.
  EXPECT_EQ(js(view(), "return document.getElementById('root').textContent;"), "ready");
}

TEST_F(HostTest, WindowNeverLeavesTheHostsOrigin) {
  const std::string start = webkit_web_view_get_uri(view());
  // `opened` is shared by the suite; cleared so the counts below start at zero.
  opened.clear();
  // Clicked links to another origin are handed to open_externally and are not followed in the
  // window.
  js(view(), R"(document.getElementById("external").click(); return null;)");
  ASSERT_TRUE(spin_until([] { return opened.size() == 1; }));
  EXPECT_EQ(opened[0], "https://example.org/page");
  js(view(), R"(document.getElementById("blank").click(); return null;)");
  ASSERT_TRUE(spin_until([] { return opened.size() == 2; }));
  EXPECT_EQ(opened[1], "https://example.org/new");
  // Scripts run by the test carry no user gesture, so the pop-up blocker is lifted for this call.
  WebKitSettings* settings = webkit_web_view_get_settings(view());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // The page opened to another origin is handed out; the one on the page's own path opens nothing,
  // so the count rises by one.
  js(view(), R"(window.open("https://example.org/popup"); window.open("/index.html"); return null;)");
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  ASSERT_TRUE(spin_until([] { return opened.size() == 3; }));
  EXPECT_EQ(opened[2], "https://example.org/popup");

  // Script redirects and other schemes are refused outright.
  js(view(), R"(location.href = "https://example.org/redirect"; return null;)");
  js(view(), R"(location.href = "file:///etc/passwd"; return null;)");
  // A refused navigation gives no event to wait for, so the test waits a second and then checks
  // that nothing changed.
  spin_for(1.0);
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_EQ(webkit_web_view_get_uri(view()), start);
  EXPECT_EQ(js(view(), "return window.moduleRan === true;"), true);  // same page, not reloaded
  GList* toplevels = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(toplevels), 1u);
  g_list_free(toplevels);
}

TEST_F(HostTest, DownloadsGoToTheDownloadFolderUnderTheirNames) {
  const fs::path dir = root / "Downloads";
  js(view(), R"(document.getElementById("download").click(); return null;)");
  const fs::path image = dir / "Картинка.png";
  // 70 bytes is the fixture image's size; waiting for the size as well as the file waits out a
  // download still being written.
  ASSERT_TRUE(spin_until([&] { return fs::exists(image) && fs::file_size(image) == 70; })) << image;
  EXPECT_EQ(read_file(image), read_file(fs::path(FIXTURE_DIR) / "icons/pixel.png"));

  // A blob download whose suggested name climbs a directory with "../": only the last part of the
  // name is kept, so the file lands in the download folder itself.
  js(view(), R"(
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob(["hello"], { type: "text/plain" }));
    a.download = "../notes.txt";
    document.body.append(a);
    a.click();
    return null;)");
  const fs::path notes = dir / "notes.txt";
  ASSERT_TRUE(spin_until([&] { return fs::exists(notes) && fs::file_size(notes) == 5; }));
  EXPECT_EQ(read_file(notes), "hello");
  EXPECT_EQ(js(view(), "return window.moduleRan === true;"), true);  // the page stayed
}

TEST_F(HostTest, MicrophoneIsAllowedAndCameraRefused) {
  // Mock capture devices let getUserMedia succeed without hardware, so the outcome for each kind
  // comes from the window's permission handling alone.
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view()), TRUE);
  const json media = js(view(), R"JS(
    const ask = (constraints) => navigator.mediaDevices.getUserMedia(constraints).then(
      (stream) => { stream.getTracks().forEach((t) => t.stop()); return "allowed"; }, (e) => e.name);
    return { audio: await ask({ audio: true }), video: await ask({ video: true }) };)JS");
  EXPECT_EQ(media["audio"], "allowed");
  EXPECT_EQ(media["video"], "NotAllowedError");
}

TEST_F(HostTest, CtrlPlusMinusZeroZoomThePage) {
  // Emits key-pressed on the window's key controller as a real key press would, with keycode 0;
  // the returned flag says whether the handler took the key.
  auto press = [&](guint keyval, GdkModifierType state) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(window->key_controller(), "key-pressed", keyval, 0u, state, &handled);
    return handled != FALSE;
  };
  EXPECT_TRUE(press(GDK_KEY_plus, GDK_CONTROL_MASK));
  // The zoom moves in steps of 0.1: 1.0 to 1.1, two steps down to 0.9, and Ctrl+0 back to 1.0.
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view()), 1.1);
  EXPECT_TRUE(press(GDK_KEY_minus, GDK_CONTROL_MASK));
  EXPECT_TRUE(press(GDK_KEY_minus, GDK_CONTROL_MASK));
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view()), 0.9);
  EXPECT_TRUE(press(GDK_KEY_0, GDK_CONTROL_MASK));
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view()), 1.0);
  EXPECT_FALSE(press(GDK_KEY_plus, static_cast<GdkModifierType>(0)));  // plain "+" is typing
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view()), 1.0);
}

// The real executable (with the fixture bundle): local storage survives a restart, and
// SIGTERM closes the window with exit status 0.
TEST_F(HostTest, LocalStorageSurvivesARestartOfTheExecutable) {
  const Credential launches = credential_for("fixture-launches");
  // The fixture page keeps a launch count and stores it under this key. With the entry removed,
  // the first launch writes 1; a 2 from the second can only come from the count kept across the
  // restart.
  remove_secret(*store, launches);
  for (const std::string expected : {"1", "2"}) {
    const ObjectPtr<GSubprocess> host(g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, FIXTURE_HOST, nullptr));
    ASSERT_TRUE(host);
    std::string seen;
    spin_until([&] {
      const ReadOutcome r = read_secret(*store, launches);
      // The secret is UTF-16LE text; one that does not decode becomes "?", which never matches.
      seen = r.kind == ReadOutcome::Kind::found ? decode_utf16le_to_utf8(r.secret).value_or("?") : "";
      return seen == expected;
    }, 30);
    EXPECT_EQ(seen, expected);
    // SIGTERM must close the window and end the process with status 0.
    g_subprocess_send_signal(host.get(), SIGTERM);
    ASSERT_TRUE(g_subprocess_wait(host.get(), nullptr, nullptr));
    EXPECT_TRUE(g_subprocess_get_if_exited(host.get()));
    EXPECT_EQ(g_subprocess_get_exit_status(host.get()), 0);
  }
  remove_secret(*store, launches);
}

TEST_F(HostTest, TwoLaunchesRunSideBySide) {
  const Credential launches = credential_for("fixture-launches");
  remove_secret(*store, launches);
  const ObjectPtr<GSubprocess> first(g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, FIXTURE_HOST, nullptr));
  const ObjectPtr<GSubprocess> second(g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, FIXTURE_HOST, nullptr));
  ASSERT_TRUE(first && second);
  // A page has loaded, and neither process handed over to the other and quit.
  EXPECT_TRUE(spin_until([&] { return read_secret(*store, launches).kind == ReadOutcome::Kind::found; }, 30));
  // One more second catches a process that quits only after its page loaded.
  spin_for(1.0);
  for (GSubprocess* host : {first.get(), second.get()}) {
    // GLib gives a null identifier once the process has ended.
    EXPECT_NE(g_subprocess_get_identifier(host), nullptr);  // still running
    g_subprocess_send_signal(host, SIGTERM);
    ASSERT_TRUE(g_subprocess_wait(host, nullptr, nullptr));
    EXPECT_TRUE(g_subprocess_get_if_exited(host));
    EXPECT_EQ(g_subprocess_get_exit_status(host), 0);
  }
  remove_secret(*store, launches);
}

// A keyring that stops answering: the page's call waits for it while the window goes on
// serving other calls, and resolves once the keyring answers again.
TEST_F(HostTest, ASlowKeyringAnswersLaterWithoutBlockingTheWindow) {
  // Stored while the keyring still answers, so the slow read below has a value to return.
  ASSERT_EQ(invoke(view(), "secure_set_token", {{"key", "slow"}, {"value", "later"}})["ok"], true);
  const pid_t keyring = bus_name_owner_pid("org.freedesktop.secrets");
  ASSERT_GT(keyring, 0);
  // SIGSTOP freezes the keyring's process, so Secret Service calls hang without failing.
  ASSERT_EQ(kill(keyring, SIGSTOP), 0);
  js(view(), R"JS(
    window.slowAnswer = null;
    __HOST_BRIDGE__.invoke("secure_get_token", { key: "slow" }).then(
      (value) => { window.slowAnswer = { value }; }, (error) => { window.slowAnswer = { error }; });
    return null;)JS");
  // notify answers while the read is pending: the window's main loop is not held by the keyring.
  EXPECT_EQ(invoke(view(), "notify", {{"title", "t"}, {"body", "b"}})["value"], true);
  spin_for(0.5);
  EXPECT_EQ(js(view(), "return window.slowAnswer;"), nullptr);  // still waiting for the keyring
  // SIGCONT resumes the keyring, and the pending read resolves with the stored value.
  ASSERT_EQ(kill(keyring, SIGCONT), 0);
  json answer;
  EXPECT_TRUE(spin_until([&] {
    answer = js(view(), "return window.slowAnswer;");
    return !answer.is_null();
  }));
  EXPECT_EQ(answer, (json{{"value", "later"}}));
  EXPECT_EQ(invoke(view(), "secure_delete_token", {{"key", "slow"}})["ok"], true);
}

// A window whose handler looked the session token up at launch serves its page marked with what
// the keyring held; a keyring that does not answer holds the page only briefly, and unmarked.
TEST_F(HostTest, ThePageIsMarkedWithWhetherTheKeyringHoldsASession) {
  const Credential session = credential_for(kSessionTokenKey);
  // The token is stored as UTF-16LE, two bytes per character, and the page reads it back as the
  // text checked below.
  const std::vector<std::uint8_t> token{'t', 0, 'o', 0, 'k', 0};
  struct Case {
    const char* what;
    bool stored;
    bool stopped;
    json mark;
  };
  const pid_t keyring = bus_name_owner_pid("org.freedesktop.secrets");
  ASSERT_GT(keyring, 0);
  // No entry marks the page "no", a stored one "yes", and a stopped keyring leaves it unmarked
  // (null).
  for (const auto& c : {Case{"none stored", false, false, "no"}, Case{"one stored", true, false, "yes"},
                        Case{"a keyring that does not answer", true, true, nullptr}}) {
    if (c.stored) {
      ASSERT_EQ(write_secret(*store, session, token), std::nullopt);
    } else {
      remove_secret(*store, session);
    }
    if (c.stopped) {
      ASSERT_EQ(kill(keyring, SIGSTOP), 0);
    }
    // A fresh handler per case; prefetch_token starts the lookup before the window exists.
    CommandHandler launched(*store, *notifier);
    launched.prefetch_token(kSessionTokenKey);
    WindowOptions options;
    options.data_dir = root / "marked" / "data";
    options.cache_dir = root / "marked" / "cache";
    WebWindow marked(make_config(embedded_bundle()), launched, std::move(options));
    // The 5 s bound shows that a lookup which never answers does not hold the page's loading for
    // long.
    EXPECT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(marked.view()); }, 5)) << c.what;
    EXPECT_EQ(js(marked.view(), "return document.documentElement.dataset.storedSession ?? null;"), c.mark) << c.what;
    if (c.stopped) {
      // Resumed before the page's own read, which otherwise would wait for the keyring.
      ASSERT_EQ(kill(keyring, SIGCONT), 0);
    }
    // The page's own read gets the token, from the lookup at launch or from the keyring.
    EXPECT_EQ(invoke(marked.view(), "secure_get_token", {{"key", kSessionTokenKey}})["value"],
              c.stored ? json("tok") : json(nullptr))
        << c.what;
  }
  remove_secret(*store, session);
}

// The real executable when its page's web process is killed: it says so on standard error and
// reloads the page; killed again right after, it gives up with status 101.
TEST_F(HostTest, AKilledWebProcessReloadsThePageThenGivesUp) {
  const Credential launches = credential_for("fixture-launches");
  remove_secret(*store, launches);
  // Standard error is piped so the messages can be checked after exit.
  const ObjectPtr<GSubprocess> host(
      g_subprocess_new(G_SUBPROCESS_FLAGS_STDERR_PIPE, nullptr, FIXTURE_HOST, nullptr));
  ASSERT_TRUE(host);
  // GLib gives the child's process id as a decimal string.
  const pid_t pid = static_cast<pid_t>(std::stoi(g_subprocess_get_identifier(host.get())));
  const auto page_loaded = [&] { return read_secret(*store, launches).kind == ReadOutcome::Kind::found; };

  // The first kill must bring a reload, the second one right after must end the host with status
  // 101.
  for (int death = 1; death <= 2; ++death) {
    ASSERT_TRUE(spin_until(page_loaded, 30)) << "death " << death;  // the page ran (again)
    // Removing the entry makes the next page_loaded wait for a fresh run of the page.
    remove_secret(*store, launches);
    pid_t web = 0;
    // Polls /proc until a web process below the host is found.
    ASSERT_TRUE(spin_until([&] { return (web = web_process_of(pid)) != 0; }));
    ASSERT_EQ(kill(web, SIGKILL), 0);
    if (death == 1) {
      EXPECT_TRUE(spin_until(page_loaded, 30)) << "the page was not reloaded";
      EXPECT_NE(g_subprocess_get_identifier(host.get()), nullptr);  // still running
    }
  }
  char* out = nullptr;
  char* err = nullptr;
  // Reads standard error to its end and waits for the process to exit, so the exit status below is
  // final.
  ASSERT_TRUE(g_subprocess_communicate_utf8(host.get(), nullptr, nullptr, &out, &err, nullptr));
  const std::string stderr_text = err ? err : "";
  g_free(out);
  g_free(err);
  EXPECT_TRUE(g_subprocess_get_if_exited(host.get()));
  EXPECT_EQ(g_subprocess_get_exit_status(host.get()), 101);
  EXPECT_NE(stderr_text.find("web process crashed; reloading the page"), std::string::npos) << stderr_text;
  EXPECT_NE(stderr_text.find("error while running Ombrix: the page's web process crashed again"),
            std::string::npos) << stderr_text;
  remove_secret(*store, launches);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The real executable draws its page in both modes, whatever OMBRIX_RENDERER says; a value it
// does not know is reported and the choice made automatically.
TEST_F(HostTest, TheExecutableShowsItsPageInEitherRendererMode) {
  const Credential launches = credential_for("fixture-launches");
  // "metal" is no known value, so it must be reported while the page is still shown and the host
  // still exits with 0.
  for (const std::string setting : {"gpu", "software", "metal"}) {
    remove_secret(*store, launches);
    const ObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE));
    // Set only in the child's environment, not in this test's.
    g_subprocess_launcher_setenv(launcher.get(), "OMBRIX_RENDERER", setting.c_str(), TRUE);
    const ObjectPtr<GSubprocess> host(g_subprocess_launcher_spawn(launcher.get(), nullptr, FIXTURE_HOST, nullptr));
    ASSERT_TRUE(host);
    EXPECT_TRUE(spin_until([&] { return read_secret(*store, launches).kind == ReadOutcome::Kind::found; }, 30))
        << setting;
    g_subprocess_send_signal(host.get(), SIGTERM);
    char* errors = nullptr;
    // Collects all of standard error up to the exit caused by SIGTERM.
    ASSERT_TRUE(g_subprocess_communicate_utf8(host.get(), nullptr, nullptr, nullptr, &errors, nullptr));
    const std::string said(errors ? errors : "");
    g_free(errors);
    EXPECT_EQ(g_subprocess_get_exit_status(host.get()), 0) << setting;
    const bool reported = said.find("OMBRIX_RENDERER must be auto, gpu or software, not \"metal\"") != std::string::npos;
    EXPECT_EQ(reported, setting == "metal") << said;
  }
  remove_secret(*store, launches);
}
