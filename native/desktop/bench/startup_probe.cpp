// Benchmark probe: the real window, bundle, keyring and notifier, plus a timer that reads the
// page's paint timing. Prints one JSON line once the sign-in form is on screen, then keeps the
// window open until SIGTERM so the caller can sample memory.
#include <glib-unix.h>

#include <cstdio>
#include <csignal>

#include "linux/desktop_notifier.hpp"
#include "linux/secret_store.hpp"
#include "linux/web_window.hpp"

namespace {

constexpr const char* kProbe = R"JS(
  const fcp = performance.getEntriesByName("first-contentful-paint")[0];
  const signIn = !!document.querySelector("input[type=password]");
  if (!fcp || !signIn) return null;
  return JSON.stringify({ timeOrigin: performance.timeOrigin, firstContentfulPaint: fcp.startTime,
                          signInShownAt: Date.now() });)JS";

struct Probe {
  WebKitWebView* view;
  const char* snapshot;  // optional PNG path for a picture of the sign-in page
  bool reported = false;
  bool pending = false;
};

void save_snapshot(Probe* probe) {
  webkit_web_view_get_snapshot(
      probe->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer path) {
        GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!texture) return;
        gdk_texture_save_to_png(texture, static_cast<const char*>(path));
        g_object_unref(texture);
      },
      const_cast<char*>(probe->snapshot));
}

gboolean poll(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (probe->reported) return G_SOURCE_REMOVE;
  if (probe->pending) return G_SOURCE_CONTINUE;
  probe->pending = true;
  webkit_web_view_call_async_javascript_function(
      probe->view, kProbe, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        auto* self = static_cast<Probe*>(p);
        self->pending = false;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          std::printf("%s\n", text);
          std::fflush(stdout);
          g_free(text);
          self->reported = true;
          if (self->snapshot) save_snapshot(self);
        }
        if (value) g_object_unref(value);
      },
      probe);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check()) return 101;
  ombrix::gtk::SecretServiceStore store;
  ombrix::gtk::DesktopNotifier notifier("app.taluse.desktop");
  ombrix::CommandHandler commands(store, notifier);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto options = ombrix::gtk::default_window_options("app.taluse.desktop");
  options.on_closed = [loop] { g_main_loop_quit(loop); };
  ombrix::gtk::WebWindow window(ombrix::make_config(ombrix::embedded_bundle()), commands, std::move(options));
  Probe probe{window.view(), argc > 1 ? argv[1] : nullptr};
  g_timeout_add(10, poll, &probe);
  g_unix_signal_add(SIGTERM, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
