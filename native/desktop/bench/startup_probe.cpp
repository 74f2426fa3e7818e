// Benchmark probe: the real window, bundle, keyring and notifier, with the renderer chosen as
// the host chooses it (OMBRIX_RENDERER), plus a timer that reads the page's paint timing.
// Prints one JSON line once the sign-in form is on screen, then keeps the window open until
// SIGTERM so the caller can sample CPU and memory. Argument: an optional PNG path for a picture.
#include <glib-unix.h>

#include <chrono>
#include <csignal>
#include <iostream>

#include "page_probe.hpp"
#include "linux/desktop_notifier.hpp"
#include "linux/render_mode.hpp"
#include "linux/secret_store.hpp"
#include "linux/web_window.hpp"

int main(int argc, char** argv) {
  const auto detect_start = std::chrono::steady_clock::now();
  const auto mode = ombrix::gtk::settle_render_mode(std::cerr);
  const std::chrono::duration<double, std::milli> detect = std::chrono::steady_clock::now() - detect_start;
  if (!gtk_init_check()) return 101;
  ombrix::gtk::SecretServiceStore store;
  ombrix::gtk::DesktopNotifier notifier("app.taluse.desktop");
  ombrix::CommandHandler commands(store, notifier);
  commands.prefetch_token(ombrix::kSessionTokenKey);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto options = ombrix::gtk::default_window_options("app.taluse.desktop");
  options.hardware_acceleration = mode == ombrix::gtk::RenderMode::gpu;
  options.on_closed = [loop] { g_main_loop_quit(loop); };
  ombrix::gtk::WebWindow window(ombrix::make_config(ombrix::embedded_bundle()), commands, std::move(options));
  ombrix::bench::PageProbe probe{window.view(), argc > 1 ? argv[1] : nullptr,
                                 "\"renderer\":\"" + std::string(ombrix::gtk::to_string(mode)) +
                                     "\",\"detectMs\":" + std::to_string(detect.count())};
  probe.start();
  g_unix_signal_add(SIGTERM, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
