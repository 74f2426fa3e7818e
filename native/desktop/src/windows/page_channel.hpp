#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/commands.hpp"

// The Windows side of the page's host bridge, apart from WebView2 itself: the relay script that
// carries the page script's "ombrix:host-call" events over chrome.webview and its replies back,
// the reply format, and the request path of a private-origin address.
namespace ombrix::win {

// Runs only in the top frame of `origin`: forwards each call's JSON text with
// chrome.webview.postMessage and turns each message from the host into an "ombrix:host-reply".
std::string relay_script(std::string_view origin);

// The reply text for the call whose message carried `id`, as the page script expects it:
// {"id", "ok": true, "value": <the result as JSON text>} or {"id", "ok": false, "error"}.
std::string reply_text(const nlohmann::json& id, const CommandResult& result);

// The id a page message carries (null when it has none or is not JSON).
nlohmann::json message_id(std::string_view message);

// The path of a request on the private origin, without query or fragment:
// "http://ombrix.localhost/a/b?x#y" -> "/a/b"; the origin alone -> "/".
std::string request_path(std::string_view uri, std::string_view origin);

}  // namespace ombrix::win
