// The desktop host on Linux: one GTK window with the embedded interface.
#include <glib.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "lib/arguments.hpp"
#include "lib/startup.hpp"
#include "linux/desktop_notifier.hpp"
#include "linux/platform.hpp"
#include "linux/render_mode.hpp"
#include "linux/secret_store.hpp"

#ifdef OMBRIX_TEST_BUILD
constexpr bool kTestBuild = true;
#else
constexpr bool kTestBuild = false;
#endif

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ombrix::Arguments arguments = ombrix::parse_arguments(args, kTestBuild);
  if (const auto status = ombrix::answer_without_window(arguments, std::cout, std::cerr)) return *status;

  // Before anything else starts a thread or GTK: it may set GTK's renderer variable.
  const auto render_mode = ombrix::gtk::settle_render_mode(std::cerr);
  const auto& id = ombrix::identity();
  const std::string app_id(id.app_id);
  const std::string title(id.title);
  g_set_prgname(app_id.c_str());
  g_set_application_name(title.c_str());

  ombrix::gtk::SecretServiceStore store;
  ombrix::gtk::DesktopNotifier notifier(app_id);
  ombrix::CommandHandler commands(store, notifier);
  // The keyring answers while GTK and the web view start, not after the page has asked.
  commands.prefetch_token(ombrix::kSessionTokenKey);
  ombrix::gtk::LinuxPlatform platform([&] {
    auto options = ombrix::gtk::default_window_options(id.app_id);
    options.automation = arguments.automation;
    options.hardware_acceleration = render_mode == ombrix::gtk::RenderMode::gpu;
    return options;
  });
  return ombrix::run_host(platform, commands, std::cerr,
                          [] { return ombrix::make_config(ombrix::embedded_bundle()); });
}
