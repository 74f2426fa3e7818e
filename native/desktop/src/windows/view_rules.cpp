/*
 * Decides, as plain functions, what the web view's event handlers do, with no dependence on the
 * COM objects that deliver the events. host_of pulls the host out of a request address and out of
 * the origin, and comparing the two decides whether a request is for the private host. Requests on
 * the exact origin are answered from the bundle and packed into a ResourceAnswer with CR LF
 * headers and a reason phrase; other schemes or ports of that host get a body-less error. The same
 * host extraction builds the request filters. The remaining functions choose permissions, download
 * paths and the reaction to a failed process, where a WebProcessWatch passed in by reference keeps
 * state from one failure to the next.
 */
#include "windows/view_rules.hpp"

#include <algorithm>
#include <cctype>

#include "lib/identity.hpp"
#include "lib/navigation.hpp"
#include "lib/request.hpp"
#include "windows/page_channel.hpp"
#include "windows/wide.hpp"

namespace ombrix::win {
namespace {

// Uses std::tolower byte by byte. The cast to unsigned char keeps bytes above 0x7F from reaching
// std::tolower as negative values. UTF-8 multi-byte sequences pass through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host of "scheme://[user@]host[:port]/…", lower-cased, without a trailing dot.
std::string host_of(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  // Without "://" there is no authority to read, so the host is empty; callers treat an empty host
  // as matching nothing.
  if (scheme_end == std::string_view::npos) return {};
  std::string_view authority = uri.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  authority = authority.substr(0, authority.find(':'));
  if (authority.ends_with('.')) authority.remove_suffix(1);
  return lower(authority);
}

// Only fields the bundle's response carries become header lines. Cache-Control: no-store is always
// added last, with no CR LF after it.
std::string headers_for(const Response& response) {
  std::string headers;
  if (!response.content_type.empty()) headers += "Content-Type: " + response.content_type + "\r\n";
  if (response.security_policy) headers += "Content-Security-Policy: " + *response.security_policy + "\r\n";
  headers += "Cache-Control: no-store";
  return headers;
}

// An error answer has no body and only the no-store header, so a 404 or 500 shows no content from
// the bundle.
ResourceAnswer error_answer(int status) {
  return {status, std::wstring(reason_phrase(status)), "Cache-Control: no-store", {}};
}

// A file name in `dir` that does not exist yet: "name.ext", then "name (1).ext" and so on.
std::filesystem::path unique_destination(const std::filesystem::path& dir, const std::string& name) {
  // u8path reads the name as UTF-8, the form download_target passes in.
  const std::filesystem::path base = std::filesystem::u8path(name);
  std::filesystem::path candidate = dir / base;
  // The counter stops at 9999, which bounds how many exists checks are made.
  for (int n = 1; std::filesystem::exists(candidate) && n < 10000; ++n) {
    // stem and extension split at the last dot, so "report.tar.gz" becomes "report.tar (1).gz".
    candidate = dir / (base.stem().wstring() + L" (" + std::to_wstring(n) + L")" + base.extension().wstring());
  }
  return candidate;
}

}  // namespace

bool is_for_private_host(std::string_view uri, std::string_view origin) {
  const std::string host = host_of(origin);
  // An origin with no host matches nothing, which keeps two host-less strings from comparing
  // equal.
  return !host.empty() && host_of(uri) == host;
}

std::optional<ResourceAnswer> answer_resource(const Bundle& bundle, std::string_view uri, std::string_view origin) {
  // The order matters. The host test decides whether the request belongs to this handler at all;
  // only then does the origin test separate a request to be served from another scheme or port of
  // the same host.
  if (!is_for_private_host(uri, origin)) return std::nullopt;
  if (!is_on_origin(uri, origin)) return error_answer(404);
  // request_path turns the address into a bundle path relative to the origin. Any status other
  // than 200 from the bundle becomes a body-less error answer.
  Response response = answer_request(bundle, request_path(uri, origin));
  if (response.status != 200) return error_answer(response.status);
  return ResourceAnswer{200, std::wstring(reason_phrase(200)), headers_for(response), std::move(response.body)};
}

ResourceAnswer unreadable_request_answer() { return error_answer(500); }

std::wstring_view reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 404: return L"Not Found";
    case 500: return L"Internal Server Error";
    default: return L"Error";
  }
}

std::vector<std::wstring> private_host_filters(std::string_view origin) {
  // An origin with no host, or a host that is not valid UTF-8, yields no filters, so no request is
  // routed to the handler.
  const std::wstring host = widen(host_of(origin)).value_or(L"");
  if (host.empty()) return {};
  // Every address that names the host anywhere (any scheme, port, user name or trailing dot);
  // the handler answers those that are for it and leaves the others alone.
  return {L"*" + host + L"*"};
}

bool grants_permission(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view uri, std::string_view origin) {
  // Every kind other than the microphone is refused, and so is the microphone on any other origin.
  return kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE && is_on_origin(uri, origin);
}

std::filesystem::path download_target(const std::filesystem::path& downloads, const std::filesystem::path& suggested) {
  // An empty downloads folder gives an empty path, which cancels the download.
  if (downloads.empty()) return {};
  std::error_code ignored;
  // Errors from creating the folder are ignored here, and an existing folder is left as it is.
  std::filesystem::create_directories(downloads, ignored);
  // filename() keeps only the last component of the suggested path, so any directory parts are
  // dropped. The name is then narrowed to UTF-8 and cleaned under Windows naming rules.
  const std::string name = safe_download_name(narrow(suggested.filename().wstring()), NameRules::windows);
  return unique_destination(downloads, name);
}

FailureResponse respond_to_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind, WebProcessWatch& watch,
                                   WebProcessWatch::Clock::time_point now) {
  using Action = FailureResponse::Action;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The whole web view is gone; there is nothing left to reload.
      return {Action::exit, running_error("the WebView2 browser process ended")};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: {
      // The choice between reload and exit is left to watch. It is passed by reference so its
      // state carries over from earlier failures, and its message is passed on for logging.
      const auto decision = watch.on_ended("ended", now);
      return {decision.action == WebProcessWatch::Action::reload ? Action::reload : Action::exit, decision.message};
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // WebView2 repeats this every few seconds while the page is busy; the page may still finish.
      return {Action::ignore, "Ombrix: the page's web process is not responding; waiting for it"};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      return {Action::ignore, "Ombrix: the web process of a frame inside the page ended"};
    // Any kind not listed above is ignored, and its numeric value is logged.
    default:
      return {Action::ignore, "Ombrix: a helper process of the web view ended (kind " +
                                  std::to_string(static_cast<int>(kind)) + "); WebView2 restarts it"};
  }
}

}  // namespace ombrix::win
