#pragma once
// Shared by the benchmark probes: polls a web view until its page has painted and shows a
// password field on screen, then prints one JSON line (paint timing, the moment the form was seen and
// any extra fields) and optionally saves a picture of the view.
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

namespace ombrix::bench {

inline constexpr const char* kFormProbe = R"JS(
  const fcp = performance.getEntriesByName("first-contentful-paint")[0];
  // On screen, not merely in the document: the page may hold a form back until it knows more.
  const field = document.querySelector("input[type=password]");
  const signIn = !!field && field.getClientRects().length > 0;
  if (!fcp || !signIn) return null;
  // Where the time before the paint went: asking for the page, receiving it, parsing it.
  const nav = performance.getEntriesByType("navigation")[0];
  return JSON.stringify({ timeOrigin: performance.timeOrigin, firstContentfulPaint: fcp.startTime,
                          signInShownAt: Date.now(), responseEnd: nav ? nav.responseEnd : null,
                          domInteractive: nav ? nav.domInteractive : null,
                          domContentLoaded: nav ? nav.domContentLoadedEventEnd : null });)JS";

struct PageProbe {
  WebKitWebView* view;
  const char* snapshot = nullptr;  // optional PNG path
  std::string extra;               // `"key":value` pairs added to the JSON line
  bool reported = false;
  bool pending = false;

  void start() { g_timeout_add(10, &PageProbe::poll, this); }

 private:
  static void save_snapshot(PageProbe* probe) {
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

  static void answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<PageProbe*>(data);
    self->pending = false;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (value && jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      std::string line(text);
      g_free(text);
      if (!self->extra.empty()) line.insert(line.size() - 1, "," + self->extra);
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      self->reported = true;
      if (self->snapshot) save_snapshot(self);
    }
    if (value) g_object_unref(value);
  }

  static gboolean poll(gpointer data) {
    auto* self = static_cast<PageProbe*>(data);
    if (self->reported) return G_SOURCE_REMOVE;
    if (self->pending) return G_SOURCE_CONTINUE;
    self->pending = true;
    webkit_web_view_call_async_javascript_function(self->view, kFormProbe, -1, nullptr, nullptr, nullptr,
                                                   nullptr, &PageProbe::answered, self);
    return G_SOURCE_CONTINUE;
  }
};

}  // namespace ombrix::bench
