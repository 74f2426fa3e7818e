#pragma once
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lib/startup.hpp"

namespace ombrix::win {

// Where the window keeps the page's data and saves downloads.
struct WindowFolders {
  std::filesystem::path data;       // the web view's per-user data folder
  std::filesystem::path downloads;  // the user's Downloads folder
};

// %LOCALAPPDATA%\<app_id> and the user's Downloads folder.
WindowFolders default_folders(std::string_view app_id);

// Creates the WebView2 environment, the main window and its web view, waiting (with the message
// loop running) until each is ready; the page starts loading. Fails, with the reason, when the
// WebView2 runtime is missing or cannot start.
BuildResult build_web_window(const AppConfig& config, CommandHandler& commands, const WindowFolders& folders);

}  // namespace ombrix::win
