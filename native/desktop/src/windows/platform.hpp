#pragma once
#include "lib/startup.hpp"
#include "windows/web_window.hpp"

namespace ombrix::win {

// Start-up services of the Windows backend: a Win32 thread for the configuration, then COM
// (single-threaded apartment, as WebView2 wants) and the window.
class WindowsPlatform final : public Platform {
 public:
  explicit WindowsPlatform(WindowOptions options) : options_(std::move(options)) {}

  bool run_on_worker(std::size_t stack_bytes, const std::function<void()>& job) override;
  BuildResult build_app(const AppConfig& config, CommandHandler& commands) override;

 private:
  WindowOptions options_;
};

}  // namespace ombrix::win
