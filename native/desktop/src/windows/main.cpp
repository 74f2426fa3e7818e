// The desktop host on Windows: one Win32 window with a WebView2 view of the embedded interface.
#include <shobjidl.h>
#include <windows.h>

#include <iostream>
#include <mutex>
#include <string_view>
#include <vector>

#include "lib/arguments.hpp"
#include "lib/startup.hpp"
#include "windows/credential_store.hpp"
#include "windows/platform.hpp"
#include "windows/toast_notifier.hpp"
#include "windows/wide.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ombrix::Arguments arguments = ombrix::parse_arguments(args, /*test_build=*/false);
  // When answer_without_window yields a status, the process exits with it before any app
  // identifier, store or notifier is set up.
  if (const auto status = ombrix::answer_without_window(arguments, std::cout, std::cerr)) return *status;

  const auto& id = ombrix::identity();
#ifdef OMBRIX_DEV_SERVER
  constexpr bool development_build = true;
#else
  constexpr bool development_build = false;
#endif
  const ombrix::win::ToastSender sender = ombrix::win::toast_sender(development_build, *ombrix::win::widen(id.app_id));
  // When sender.own is false, the process's app identifier and toast registration are left
  // untouched.
  if (sender.own) {
    // Toasts, the taskbar and jump lists group the process under the application identifier.
    SetCurrentProcessExplicitAppUserModelID(sender.app_id.c_str());
    ombrix::win::register_toast_sender(sender.app_id, *ombrix::win::widen(id.title));
  }

  static std::mutex log_lock;  // toasts report from thread-pool threads
  // The lambda captures nothing and locks the static mutex, so the copies held by the notifier and
  // the window options all share one lock.
  const auto log = [](const std::string& line) {
    const std::lock_guard lock(log_lock);
    std::cerr << line << std::endl;
  };
  ombrix::win::CredentialManagerStore store;
  ombrix::win::ToastNotifier notifier(sender.app_id, [log](const std::string& line) { log("Ombrix: " + line); });
  ombrix::CommandHandler commands(store, notifier);
  ombrix::win::WindowOptions options;
  options.folders = ombrix::win::default_folders(id.app_id);
  options.log = log;
  ombrix::win::WindowsPlatform platform(std::move(options));
  // The config is passed as a callback, so the embedded bundle is turned into a config inside
  // run_host rather than before it starts.
  return ombrix::run_host(platform, commands, std::cerr,
                          [] { return ombrix::make_config(ombrix::embedded_bundle()); });
}
