// The desktop host on Linux: one GTK window with the embedded interface.
#include <glib.h>

#include <iostream>
#include <string_view>

#include "lib/startup.hpp"
#include "linux/desktop_notifier.hpp"
#include "linux/platform.hpp"
#include "linux/secret_store.hpp"

int main(int argc, char** argv) {
  // --automation lets WebKitWebDriver drive the window (end-to-end tests); off unless given.
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation = automation || std::string_view(argv[i]) == "--automation";

  const auto& id = ombrix::identity();
  const std::string app_id(id.app_id);
  const std::string title(id.title);
  g_set_prgname(app_id.c_str());
  g_set_application_name(title.c_str());

  ombrix::gtk::SecretServiceStore store;
  ombrix::gtk::DesktopNotifier notifier(app_id);
  ombrix::CommandHandler commands(store, notifier);
  ombrix::gtk::LinuxPlatform platform([&] {
    auto options = ombrix::gtk::default_window_options(id.app_id);
    options.automation = automation;
    return options;
  });
  return ombrix::run_host(platform, commands, std::cerr,
                          [] { return ombrix::make_config(ombrix::embedded_bundle()); });
}
