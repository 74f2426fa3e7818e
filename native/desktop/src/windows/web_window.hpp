#pragma once
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "WebView2.h"
#include "lib/startup.hpp"

namespace ombrix::win {

// Where the window keeps the page's data and saves downloads.
struct WindowFolders {
  std::filesystem::path data;       // the web view's per-user data folder
  std::filesystem::path downloads;  // the user's Downloads folder
};

// %LOCALAPPDATA%\<app_id> and the user's Downloads folder.
WindowFolders default_folders(std::string_view app_id);

// How the window reaches WebView2.
struct WebViewRuntime {
  // nullopt when a runtime is there, otherwise why not.
  std::function<std::optional<std::string>()> check;
  // Starts creating the environment with `data` as the user data folder.
  std::function<HRESULT(const std::filesystem::path& data,
                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed)>
      create_environment;
};

// The installed Evergreen runtime (or the one WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names).
WebViewRuntime installed_runtime();

struct WindowOptions {
  WindowFolders folders;
  WebViewRuntime runtime = installed_runtime();
  // Opens a web or mail address in the system's handler (ShellExecuteW by default).
  std::function<void(const std::string& uri)> open_externally;
  // A line for standard error (std::cerr by default).
  std::function<void(const std::string& line)> log;
};

// Creates the WebView2 environment, the main window and its web view, waiting (with the message
// loop running) until each is ready; the page starts loading. Fails, with the reason, when the
// WebView2 runtime is missing or cannot start. A window closed before its web view was ready
// gives an application whose run() returns 0 at once.
BuildResult build_web_window(const AppConfig& config, CommandHandler& commands, WindowOptions options);

}  // namespace ombrix::win
