// Baseline for the start-up figures: a bare WebKitGTK program (a GTK window of the host's size
// with a default web view, nothing else) showing a tiny sign-in page. `--software` uses the
// same drawing as the host's software mode (GTK's cairo renderer, no compositing in WebKit).
// Prints the same JSON line as startup_probe and stays open until SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

#include "page_probe.hpp"

namespace {

constexpr const char* kTinyPage = R"(<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>Ombrix</title></head>
<body><h1>Вход</h1><form><input name="login" autocomplete="username">
<input name="password" type="password" autocomplete="current-password"><button>Войти</button></form></body></html>)";

}  // namespace

int main(int argc, char** argv) {
  const bool software = argc > 1 && std::string_view(argv[1]) == "--software";
  if (software) setenv("GSK_RENDERER", "cairo", 0);
  if (!gtk_init_check()) return 101;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, 1240, 820);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_window_set_child(window, GTK_WIDGET(view));
  webkit_web_view_load_html(view, kTinyPage, "https://bare.invalid/");
  gtk_window_present(window);
  ombrix::bench::PageProbe probe{view, nullptr, {}};
  probe.start();
  g_unix_signal_add(SIGTERM, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
