#include "linux/web_window.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <libsoup/soup.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "lib/bridge.hpp"
#include "lib/navigation.hpp"
#include "lib/request.hpp"
#include "lib/zoom.hpp"

// The icons resource generated at build time (glib-compile-resources --c-name ombrix_icons).
extern "C" void ombrix_icons_register_resource(void);

namespace ombrix::gtk {
namespace {

// The application icon in the icon theme for the window's display, from the resource built
// into the program; an installed copy in the hicolor theme serves the same name.
void add_application_icon() {
  static const bool registered = [] {
    ombrix_icons_register_resource();
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                     "/app/taluse/desktop/icons");
    return true;
  }();
  (void)registered;
}

// The bridge's message handler lives in an isolated script world that only the top frame gets,
// so neither page scripts nor subframes can post to it directly; it relays the main world's
// "ombrix:host-call" events of the host's own origin.
constexpr const char* kBridgeWorld = "ombrix-host";

std::string relay_script(std::string_view origin) {
  std::string script = R"JS((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.host;
  if (!handler || window.top !== window || location.origin !== ORIGIN) return;
  document.addEventListener("ombrix:host-call", (event) => {
    if (typeof event.detail !== "string") return;
    let id;
    try { id = JSON.parse(event.detail).id; } catch { return; }
    const reply = (answer) => document.dispatchEvent(new CustomEvent("ombrix:host-reply",
      { detail: JSON.stringify(Object.assign({ id }, answer)) }));
    handler.postMessage(event.detail).then(
      (value) => reply({ ok: true, value }),
      (error) => reply({ ok: false, error: String(error && error.message ? error.message : error) }));
  });
})();)JS";
  std::string quoted = "\"";
  quoted += origin;
  quoted += '"';
  script.replace(script.find("ORIGIN"), 6, quoted);
  return script;
}

void finish(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::span<const std::uint8_t> body, const std::optional<std::string>& policy) {
  const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(body.data(), body.size()),
                                                                &g_bytes_unref);
  const ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const ObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  if (content_type) webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (content_type) soup_message_headers_append(headers, "Content-Type", content_type);
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond(WebKitURISchemeRequest* request, const Response& response) {
  finish(request, response.status, response.content_type.empty() ? nullptr : response.content_type.c_str(),
         response.body, response.security_policy);
}

// How long a page request waits for the keyring's answer before it goes unmarked.
constexpr guint kStoredSessionWaitMs = 300;

// A page request held until the keyring has said whether a session token is stored.
struct WaitingPage {
  ObjectPtr<WebKitURISchemeRequest> request;
  Response response;
  guint timer = 0;
  bool sent = false;

  void send(std::optional<bool> stored) {
    if (sent) return;
    sent = true;
    if (stored) mark_stored_session(response, *stored);
    respond(request.get(), response);
  }
};

// GTK 4 has no placement API: Wayland compositors place new windows themselves, and on X11 the
// host asks for the centre of the monitor before the window is mapped.
void centre_on_monitor(GtkWidget* widget, gpointer) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (!GDK_IS_X11_DISPLAY(display) || !surface) return;
  // Both ways of finding the monitor give an owned reference, released when this returns.
  ObjectPtr<GdkMonitor> monitor(gdk_display_get_monitor_at_surface(display, surface));
  if (monitor) {
    g_object_ref(monitor.get());  // the display's own reference is not ours
  } else {
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) return;
    monitor.reset(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
  }
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor.get(), &area);
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(widget), &width, &height);
  const int x = area.x + std::max(0, (area.width - width) / 2);
  const int y = area.y + std::max(0, (area.height - height) / 2);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const Window xid = gdk_x11_surface_get_xid(surface);
  XSizeHints hints{};
  hints.flags = PPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(xdisplay, xid, &hints);
  XMoveWindow(xdisplay, xid, x, y);
#else
  (void)widget;
#endif
}

std::filesystem::path unique_destination(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::path candidate = dir / name;
  const std::filesystem::path stem = candidate.stem();
  const std::filesystem::path ext = candidate.extension();
  std::error_code ec;
  for (int n = 1; std::filesystem::exists(candidate, ec); ++n) {
    candidate = dir / (stem.string() + " (" + std::to_string(n) + ")" + ext.string());
  }
  return candidate;
}

// A bridge call's reply, held until the command handler answers.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const CommandResult& result) {
    if (!result.ok) {
      webkit_script_message_reply_return_error_message(reply_, result.error.c_str());
      return;
    }
    const std::string json = encode_result(result.value);
    const ObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), json.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  ObjectPtr<JSCContext> context_;
};

// GLib and WebKit give null for an absent text; std::string must never be built from one.
std::string text_of(const char* value) { return value ? value : ""; }

}  // namespace

WindowOptions default_window_options(std::string_view app_id) {
  WindowOptions options;
  options.data_dir = std::filesystem::path(g_get_user_data_dir()) / app_id;
  options.cache_dir = std::filesystem::path(g_get_user_cache_dir()) / app_id;
  options.download_dir = [] {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return dir ? std::filesystem::path(dir) : std::filesystem::path(g_get_home_dir()) / "Downloads";
  };
  options.open_externally = [](const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
  };
  return options;
}

WebWindow::WebWindow(const AppConfig& config, CommandHandler& commands, WindowOptions options)
    : config_(config), commands_(commands), options_(std::move(options)) {
  // The web process inherits this environment. In its mini mode JavaScriptCore collects before
  // its heap has grown far, which keeps a window left open for hours at a steady size instead of
  // a saw-tooth that climbs for an hour; it costs some CPU. A value set by the user wins.
  g_setenv("JSC_forceMiniVMMode", "true", FALSE);
  context_.reset(webkit_web_context_new());
  if (config_.bundle) {
    const std::string scheme(kPrivateScheme);
    // The bundle and the command handler live as long as the program; what the context keeps
    // goes with the context, which may outlive this window.
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &WebWindow::serve,
                                           new Served{config_.bundle, &commands_},
                                           [](gpointer served) { delete static_cast<Served*>(served); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&WebWindow::on_automation_started),
                     this);
  }

  session_.reset(webkit_network_session_new(options_.data_dir.c_str(), options_.cache_dir.c_str()));
  const auto cookies = (options_.data_dir / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session_.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_signal_connect(session_.get(), "download-started", G_CALLBACK(&WebWindow::on_download_started), this);

  content_.reset(webkit_user_content_manager_new());
  const std::string page(config_.page_script);
  WebKitUserScript* main_world = webkit_user_script_new(
      page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), main_world);
  webkit_user_script_unref(main_world);
  const std::string relay = relay_script(config_.source.origin);
  WebKitUserScript* relay_world = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), relay_world);
  webkit_user_script_unref(relay_world);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "host",
                                                                         kBridgeWorld);
  g_signal_connect(content_.get(), "script-message-with-reply-received::host",
                   G_CALLBACK(&WebWindow::on_script_message), this);

  const ObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);  // voice messages record the microphone
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  if (!options_.hardware_acceleration) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
#ifdef OMBRIX_DEV_SERVER
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "network-session", session_.get(), "user-content-manager",
                                       content_.get(), "settings", settings.get(),
                                       "is-controlled-by-automation", static_cast<gboolean>(options_.automation),
                                       nullptr));
  if (options_.automation) {
    // A WebDriver "close window" asks the view to close: end the program as the window's close
    // button does. Outside automation the page's own window.close() stays without effect.
    g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](WebWindow* self) { self->close(); }), this);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebWindow::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&WebWindow::on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&WebWindow::on_permission), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebWindow::on_web_process_ended), this);

  // Dark frame whatever the system theme is.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  window_ = GTK_WINDOW(gtk_window_new());
  const std::string title(config_.identity.title);
  gtk_window_set_title(window_, title.c_str());
  add_application_icon();
  const std::string icon(config_.identity.app_id);
  gtk_window_set_icon_name(window_, icon.c_str());
  gtk_window_set_default_size(window_, config_.identity.width, config_.identity.height);
  gtk_window_set_resizable(window_, TRUE);
  gtk_widget_set_size_request(GTK_WIDGET(view_), config_.identity.min_width,
                              config_.identity.min_height);
  gtk_window_set_child(window_, GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&WebWindow::on_destroy), this);
  g_signal_connect(window_, "realize", G_CALLBACK(centre_on_monitor), nullptr);

  // Page zoom: Ctrl with plus, minus or zero, and Ctrl with the mouse wheel. Captured before
  // the web view so the page cannot swallow them.
  keys_ = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys_, GTK_PHASE_CAPTURE);
  g_signal_connect(keys_, "key-pressed", G_CALLBACK(&WebWindow::on_key), this);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys_);
  GtkEventController* wheel = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
  gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
  g_signal_connect(wheel, "scroll", G_CALLBACK(&WebWindow::on_scroll), this);
  gtk_widget_add_controller(GTK_WIDGET(window_), wheel);

  const std::string start(config_.source.start_url);
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_window_present(window_);
}

WebWindow::~WebWindow() {
  g_signal_handlers_disconnect_by_data(context_.get(), this);
  g_signal_handlers_disconnect_by_data(session_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(window_);
  }
}

void WebWindow::close() {
  if (window_) gtk_window_close(window_);
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->window_ = nullptr;  // the view goes with it
  window->view_ = nullptr;
  if (window->options_.on_closed) window->options_.on_closed();
}

void WebWindow::on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                    : reason == WEBKIT_WEB_PROCESS_CRASHED         ? "crashed"
                                                                    : "was ended";
  const auto decision = window->web_process_.on_ended(why, WebProcessWatch::Clock::now());
  g_printerr("%s\n", decision.message.c_str());
  if (decision.action == WebProcessWatch::Action::reload) {
    webkit_web_view_reload(view);
  } else if (window->options_.on_gave_up) {
    window->options_.on_gave_up();
  }
}

void WebWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self) {
  // The driver finds the program by this name: it must equal the capability "browserName".
  const std::string name(static_cast<WebWindow*>(self)->config_.identity.title);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&WebWindow::on_automation_view), self);
}

WebKitWebView* WebWindow::on_automation_view(WebKitAutomationSession*, gpointer self) {
  // The host has one window; a session that asks for a view gets that one.
  return static_cast<WebWindow*>(self)->view_;
}

void WebWindow::serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& served = *static_cast<const Served*>(data);
  GError* raw = nullptr;
  const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, &raw), &g_uri_unref);
  const ErrorPtr error(raw);
  if (!uri || g_strcmp0(g_uri_get_host(uri.get()), std::string(kPrivateHost).c_str()) != 0) {
    finish(request, 404, nullptr, {}, std::nullopt);
    return;
  }
  Response response = answer_request(*served.bundle, g_uri_get_path(uri.get()));
  if (!is_page(response)) return respond(request, response);
  // The page waits for the stored-token lookup the host started at launch (it has usually
  // answered by the time the web process asks), so that it knows at once which face to show.
  // A keyring that waits for its password does not hold the page up: it goes unmarked and asks.
  auto page = std::make_shared<WaitingPage>();
  page->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  page->response = std::move(response);
  page->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kStoredSessionWaitMs,
      [](gpointer held) {
        const auto& waiting = *static_cast<std::shared_ptr<WaitingPage>*>(held);
        waiting->timer = 0;
        waiting->send(std::nullopt);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<WaitingPage>(page), [](gpointer held) { delete static_cast<std::shared_ptr<WaitingPage>*>(held); });
  served.commands->when_prefetched([page](std::optional<bool> stored) {
    if (page->timer) g_source_remove(std::exchange(page->timer, 0));
    page->send(stored);
  });
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  const char* page = window->view_ ? webkit_web_view_get_uri(window->view_) : nullptr;
  if (!page || !is_on_origin(page, window->config_.source.origin)) {
    webkit_script_message_reply_return_error_message(reply, "refused: not the host's page");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message: not a string");
    return TRUE;
  }
  const CharPtr text(jsc_value_to_string(value));
  // The answer may come later (the keyring answers asynchronously): the reply and its script
  // context are kept until then, and released however the call ends.
  const auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  handle_bridge_message(window->commands_, text ? text.get() : "", [pending](const CommandResult& result) {
    pending->answer(result);
  });
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The window shows pages only; any other main-frame response (an image, a file) is saved.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      const char* mime = webkit_uri_response_get_mime_type(
          webkit_response_policy_decision_get_response(response));
      if (g_strcmp0(mime, "text/html") != 0) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
    }
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = text_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  const NavigationRequest request{
      uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED};
  switch (decide_navigation(request, window->config_.source.origin)) {
    case Navigation::allow:
      webkit_policy_decision_use(decision);
      break;
    case Navigation::download:
      webkit_policy_decision_download(decision);
      break;
    case Navigation::open_externally:
      if (window->options_.open_externally) window->options_.open_externally(uri);
      webkit_policy_decision_ignore(decision);
      break;
    case Navigation::refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open: web addresses go to the system's browser; the host never opens a second window.
  auto* window = static_cast<WebWindow*>(self);
  const std::string uri = text_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  if (decide_navigation({uri, true, true}, window->config_.source.origin) == Navigation::open_externally &&
      window->options_.open_externally) {
    window->options_.open_externally(uri);
  }
  return nullptr;
}

gboolean WebWindow::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  // The microphone for voice messages on the host's own page; everything else is denied.
  const char* page = webkit_web_view_get_uri(view);
  if (page && is_on_origin(page, static_cast<WebWindow*>(self)->config_.source.origin) &&
      WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
      webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
      !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void WebWindow::on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
  // A download may outlive the window, so its handler owns what it needs instead of pointing
  // back at the window; the copy goes with the download.
  auto folder = std::make_unique<DownloadFolder>(static_cast<WebWindow*>(self)->options_.download_dir);
  g_signal_connect_data(download, "decide-destination", G_CALLBACK(&WebWindow::on_decide_destination),
                        folder.release(),
                        [](gpointer data, GClosure*) { std::unique_ptr<DownloadFolder>(static_cast<DownloadFolder*>(data)); },
                        static_cast<GConnectFlags>(0));
}

gboolean WebWindow::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer folder) {
  const auto& download_dir = *static_cast<DownloadFolder*>(folder);
  const std::filesystem::path dir = download_dir ? download_dir() : std::filesystem::path(g_get_home_dir());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const auto target = unique_destination(dir, safe_download_name(suggested ? suggested : ""));
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, target.c_str());
  return TRUE;
}

gboolean WebWindow::on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                           gpointer self) {
  if (!(state & GDK_CONTROL_MASK)) return FALSE;
  auto* window = static_cast<WebWindow*>(self);
  switch (keyval) {
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add:
      window->zoom(1);
      return TRUE;
    case GDK_KEY_minus: case GDK_KEY_underscore: case GDK_KEY_KP_Subtract:
      window->zoom(-1);
      return TRUE;
    case GDK_KEY_0: case GDK_KEY_KP_0:
      window->zoom(0);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean WebWindow::on_scroll(GtkEventControllerScroll* controller, double, double dy, gpointer self) {
  const auto state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
  if (!(state & GDK_CONTROL_MASK) || dy == 0) return FALSE;
  static_cast<WebWindow*>(self)->zoom(dy < 0 ? 1 : -1);
  return TRUE;
}

void WebWindow::zoom(int direction) {
  if (!view_) return;
  const ZoomStep step = direction > 0 ? ZoomStep::in : direction < 0 ? ZoomStep::out : ZoomStep::reset;
  webkit_web_view_set_zoom_level(view_, next_zoom(webkit_web_view_get_zoom_level(view_), step));
}

}  // namespace ombrix::gtk
