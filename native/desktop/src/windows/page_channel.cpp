/*
 * Builds the text that passes between the page and the host over WebView2: a relay script fixed to
 * one origin, the JSON reply to a bridge call, the id read from a call, and the path of a
 * private-origin request. None of these functions touches a window or a view.
 */
#include "windows/page_channel.hpp"

#include "lib/bridge.hpp"

namespace ombrix::win {

std::string relay_script(std::string_view origin) {
  std::string script = R"JS((() => {
  "use strict";
  const channel = window.chrome && window.chrome.webview;
  if (!channel || window.top !== window || location.origin !== ORIGIN) return;
  document.addEventListener("ombrix:host-call", (event) => {
    if (typeof event.detail === "string") channel.postMessage(event.detail);
  });
  channel.addEventListener("message", (event) => {
    if (typeof event.data === "string") {
      document.dispatchEvent(new CustomEvent("ombrix:host-reply", { detail: event.data }));
    }
  });
})();)JS";
  script.replace(script.find("ORIGIN"), 6, nlohmann::json(std::string(origin)).dump());
  return script;
}

std::string reply_text(const nlohmann::json& id, const CommandResult& result) {
  nlohmann::json reply{{"id", id}, {"ok", result.ok}};
  if (result.ok) {
    reply["value"] = encode_result(result.value);
  } else {
    reply["error"] = result.error;
  }
  // The text is compact, and invalid UTF-8 in any string is replaced with U+FFFD instead of making
  // dump throw.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json message_id(std::string_view message) {
  const auto parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  // A parse failure, an array or a scalar all give null. An object without "id" also gives null.
  if (!parsed.is_object()) return nullptr;
  const auto id = parsed.find("id");
  return id == parsed.end() ? nlohmann::json() : *id;
}

std::string request_path(std::string_view uri, std::string_view origin) {
  // The first origin.size() characters are dropped without being compared. If the address is
  // shorter than the origin, the path is empty and "/" is returned.
  std::string_view path = uri.substr(std::min(origin.size(), uri.size()));
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path.empty() ? "/" : path);
}

}  // namespace ombrix::win
