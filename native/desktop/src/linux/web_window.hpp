#pragma once
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <string>

#include "lib/commands.hpp"
#include "lib/startup.hpp"
#include "lib/web_process.hpp"
#include "linux/gobject.hpp"

namespace ombrix::gtk {

struct WindowOptions {
  std::filesystem::path data_dir;   // local storage, cookies: kept between launches
  std::filesystem::path cache_dir;
  std::function<std::filesystem::path()> download_dir;      // asked when a download starts
  std::function<void(const std::string&)> open_externally;  // the system's browser
  std::function<void()> on_closed;
  std::function<void()> on_gave_up;  // the page's web process died again right after a reload
  bool automation = false;  // let a WebDriver session (WebKitWebDriver) control the view
  // Off: WebKit's non-composited mode, for machines where GL runs on the CPU (see render_mode).
  bool hardware_acceleration = true;
};

// The user's folders under the application identifier, the user's download folder and the
// system's default URI handler.
WindowOptions default_window_options(std::string_view app_id);

// The main window: a GTK window whose whole content is a WebKit web view showing the page,
// with the private origin, the host bridge, zoom shortcuts and the navigation rules.
class WebWindow {
 public:
  WebWindow(const AppConfig& config, CommandHandler& commands, WindowOptions options);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  GtkWindow* window() const noexcept { return window_; }
  WebKitWebView* view() const noexcept { return view_; }
  WebKitNetworkSession* session() const noexcept { return session_.get(); }
  GtkEventController* key_controller() const noexcept { return keys_; }

  void close();

 private:
  // What the private scheme's handler needs: the bundle and the handler holding the token lookup.
  struct Served {
    const Bundle* bundle;
    CommandHandler* commands;
  };
  static void serve(WebKitURISchemeRequest* request, gpointer served);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer self);
  using DownloadFolder = std::function<std::filesystem::path()>;
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer folder);
  static gboolean on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                         gpointer self);
  static gboolean on_scroll(GtkEventControllerScroll* controller, double, double dy, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);

  void zoom(int direction);

  AppConfig config_;
  CommandHandler& commands_;
  WindowOptions options_;
  ObjectPtr<WebKitWebContext> context_;
  ObjectPtr<WebKitNetworkSession> session_;
  ObjectPtr<WebKitUserContentManager> content_;
  GtkWindow* window_ = nullptr;   // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr; // owned by the window
  GtkEventController* keys_ = nullptr;
  WebProcessWatch web_process_;
};

}  // namespace ombrix::gtk
