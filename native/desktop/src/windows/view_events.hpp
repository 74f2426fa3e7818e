#pragma once
// The web view's event handlers: they read each event's arguments, ask the rules (view_rules,
// the core's navigation and bridge) what to do, and carry it out. Nothing in here may block or
// pump messages inside an event: the system browser is opened, and the window closed, from a job
// posted to the window; the bundle is decoded on a background thread under a deferral.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WebView2.h"
#include "lib/startup.hpp"
#include "lib/web_process.hpp"
#include "windows/com.hpp"

namespace ombrix::win {

// What the handlers need from the window around them.
struct ViewServices {
  // Runs `job` on the window's thread once the current event has returned. Callable from any thread.
  std::function<void(std::function<void()> job)> post_to_window;
  // Runs `job` on a background thread; false when no thread took it.
  std::function<bool(std::function<void()> job)> run_in_background;
  // Hands a web or mail address to the system's handler (called from a posted job).
  std::function<void(const std::string& uri)> open_externally;
  // Ends the program with `status` (called from a posted job).
  std::function<void(int status)> close;
  // One line for standard error.
  std::function<void(const std::string& line)> log;
};

class ViewEvents {
 public:
  ViewEvents(const AppConfig& config, CommandHandler& commands, std::filesystem::path downloads, ViewServices services);
  ViewEvents(const ViewEvents&) = delete;
  ViewEvents& operator=(const ViewEvents&) = delete;
  ~ViewEvents();

  // Adds the page scripts and the private host's request filter and subscribes to the view's events.
  void attach(ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2> view);
  // Removes every subscription attach made; answers still being prepared are dropped.
  void detach();

 private:
  struct Pending;

  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void open_later(const std::string& uri);

  AppConfig config_;
  CommandHandler& commands_;
  std::filesystem::path downloads_;
  ViewServices services_;
  ComPtr<ICoreWebView2> view_;
  std::shared_ptr<Pending> pending_;            // answers being prepared; jobs hold it weakly
  std::vector<std::function<void()>> unsubscribe_;  // one per subscription, in the order made
  WebProcessWatch web_process_;
};

}  // namespace ombrix::win
