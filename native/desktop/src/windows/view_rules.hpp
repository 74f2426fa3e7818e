#pragma once
// What the web view's event handlers decide, apart from the COM objects that carry the events, so
// each rule is a plain function: the private host's answers, permissions, download paths and what
// a failed web view process calls for.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "lib/bundle.hpp"
#include "lib/web_process.hpp"

namespace ombrix::win {

// The answer to a request for the private host, as WebView2's response wants it.
struct ResourceAnswer {
  int status = 200;
  std::wstring reason;  // the status's reason phrase
  std::string headers;  // "Name: value" lines joined by CR LF
  std::vector<std::uint8_t> body;
};

// Whether `uri` asks for the private host of `origin` ("ombrix.localhost", whatever the scheme or
// port, with or without the host's trailing dot): such a request must never reach the network,
// where it would go to whatever listens on the loopback address.
bool is_for_private_host(std::string_view uri, std::string_view origin);

// The answer to a request for the private host: on the origin itself the bundle's answer (the
// file, the page for an address that names none, 500 when not even the page can be served);
// another scheme or port of the host gets 404. nullopt when `uri` is not for the private host.
std::optional<ResourceAnswer> answer_resource(const Bundle& bundle, std::string_view uri, std::string_view origin);

// The answer when the request cannot even be read: it may be for the private host, so it is
// answered rather than left to the network.
ResourceAnswer unreadable_request_answer();

// "OK", "Not Found", "Internal Server Error"; "Error" for a status not listed.
std::wstring_view reason_phrase(int status);

// WebView2's request filters that send every request for the private host to the handler (and
// some that are not for it, which answer_resource tells apart).
std::vector<std::wstring> private_host_filters(std::string_view origin);

// The page may use the microphone (voice messages) on the host's own origin; nothing else.
bool grants_permission(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view uri, std::string_view origin);

// Where a download is saved: in `downloads` under a safe form of the suggested file's name,
// "name (1).ext" and so on when the name is taken. Empty (cancel the download) when there is no
// downloads folder.
std::filesystem::path download_target(const std::filesystem::path& downloads, const std::filesystem::path& suggested);

// What a failed process of the web view calls for. Only a real end of the browser or of the page's
// renderer counts as a death; an unresponsive page is left to recover, and helper processes
// (GPU, utilities, a subframe's renderer) are restarted by WebView2 itself.
struct FailureResponse {
  enum class Action { ignore, reload, exit } action;
  std::string message;  // a line for standard error
};
FailureResponse respond_to_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind, WebProcessWatch& watch,
                                   WebProcessWatch::Clock::time_point now);

}  // namespace ombrix::win
