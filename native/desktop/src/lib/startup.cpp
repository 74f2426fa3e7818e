/*
 * Builds the application's configuration and starts the host. run_host builds the configuration on
 * a worker with a large stack, turns it into an app through the platform and runs its event loop,
 * reporting each failure on err and returning kFailureStatus.
 */
#include "lib/startup.hpp"

#include <exception>
#include <optional>

#include "lib/bridge.hpp"
#include "lib/web_process.hpp"

namespace ombrix {

AppConfig make_config(const Bundle& bundle) {
  const PageSource& source = page_source();
  return AppConfig{identity(), source, page_script(), source.embedded ? &bundle : nullptr};
}

int run_host(Platform& platform, CommandHandler& commands, std::ostream& err,
             const std::function<AppConfig()>& build_config) {
  std::optional<AppConfig> config;
  std::string config_error;
  // config and config_error are captured by reference and read only after run_on_worker returns,
  // which waits for the job; catching everything keeps exceptions from leaving the worker thread.
  const bool started = platform.run_on_worker(kConfigThreadStack, [&] {
    try {
      config = build_config();
    } catch (const std::exception& e) {
      config_error = e.what();
    } catch (...) {
      config_error = "unknown error";
    }
  });
  if (!started) {
    err << "unable to create thread with 8MiB stack\n";
    return kFailureStatus;
  }
  if (!config) {
    err << "error while building the configuration of Ombrix: " << config_error << '\n';
    return kFailureStatus;
  }

  BuildResult built = platform.build_app(*config, commands);
  if (!built.app) {
    err << running_error(built.error) << '\n';
    return kFailureStatus;
  }
  return built.app->run();
}

}  // namespace ombrix
