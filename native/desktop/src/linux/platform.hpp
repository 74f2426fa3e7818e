#pragma once
#include <functional>

#include "lib/startup.hpp"
#include "linux/web_window.hpp"

namespace ombrix::gtk {

// Start-up services of the Linux backend: a POSIX thread for the configuration, GTK for the
// window. SIGINT and SIGTERM close the window, so the process ends as if the user closed it.
class LinuxPlatform final : public Platform {
 public:
  explicit LinuxPlatform(std::function<WindowOptions()> options) : options_(std::move(options)) {}

  bool run_on_worker(std::size_t stack_bytes, const std::function<void()>& job) override;
  BuildResult build_app(const AppConfig& config, CommandHandler& commands) override;

 private:
  std::function<WindowOptions()> options_;
};

}  // namespace ombrix::gtk
