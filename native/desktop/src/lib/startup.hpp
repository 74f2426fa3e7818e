#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/bundle.hpp"
#include "lib/commands.hpp"
#include "lib/identity.hpp"

// Start-up order shared by every platform: build the configuration on a worker thread with a
// large stack, build the application from it, run the event loop.
namespace ombrix {

inline constexpr std::size_t kConfigThreadStack = 8u * 1024u * 1024u;
inline constexpr int kFailureStatus = 101;

struct AppConfig {
  Identity identity;
  PageSource source;
  std::string_view page_script;  // added to the page before any page script
  const Bundle* bundle = nullptr;  // served on the private origin (embedded builds)
};

// The configuration of this build; `bundle` is served on the private origin (embedded builds).
AppConfig make_config(const Bundle& bundle);

// A running application: the window exists; run() blocks until it closes and gives the status.
class HostApp {
 public:
  virtual ~HostApp() = default;
  virtual int run() = 0;
};

struct BuildResult {
  std::unique_ptr<HostApp> app;
  std::string error;  // set when app is null
};

// What start-up needs from a platform backend.
class Platform {
 public:
  virtual ~Platform() = default;
  // Runs `job` on a new thread with `stack_bytes` of stack and waits for it;
  // false when the thread cannot be started.
  virtual bool run_on_worker(std::size_t stack_bytes, const std::function<void()>& job) = 0;
  // Creates the main window and starts loading the first page.
  virtual BuildResult build_app(const AppConfig& config, CommandHandler& commands) = 0;
};

// Returns the process exit status; failures are reported on `err` only.
int run_host(Platform& platform, CommandHandler& commands, std::ostream& err,
             const std::function<AppConfig()>& build_config);

}  // namespace ombrix
