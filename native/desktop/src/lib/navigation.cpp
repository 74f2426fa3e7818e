#include "lib/navigation.hpp"

#include <algorithm>
#include <cctype>

#include "lib/identity.hpp"
#include "lib/text.hpp"

namespace ombrix {
namespace {

std::string lower_scheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

bool is_windows_device_name(std::string_view name) {
  // "nul.txt" and "COM1.tar.gz" open the device too: only the part before the first dot counts.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

}  // namespace

Navigation decide_navigation(const NavigationRequest& request, std::string_view origin) noexcept {
  if (is_on_origin(request.uri, origin)) {
    // Same origin: load in place; never a second window.
    return request.new_window ? Navigation::refuse : Navigation::allow;
  }
  const std::string scheme = lower_scheme(request.uri);
  if (scheme == "blob" || scheme == "data") return Navigation::download;
  // Only web and mail addresses go to the system: a page must not be able to start arbitrary
  // URI handlers (file:, custom schemes) on the user's machine.
  const bool external = scheme == "http" || scheme == "https" || scheme == "mailto";
  if (external && (request.new_window || request.link_clicked)) return Navigation::open_externally;
  return Navigation::refuse;
}

Navigation decide_new_window(std::string_view uri, bool user_initiated, std::string_view origin) noexcept {
  if (!user_initiated) return Navigation::refuse;
  return decide_navigation({uri, true, true}, origin) == Navigation::open_externally ? Navigation::open_externally
                                                                                      : Navigation::refuse;
}

std::string safe_download_name(std::string_view suggested, NameRules rules) {
  const bool windows = rules == NameRules::windows;
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : strip_bidi_controls(suggested)) {
    const bool reserved = windows && std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    name += static_cast<unsigned char>(c) < 0x20 || c == 0x7F || reserved ? '_' : c;
  }
  // Windows drops trailing dots and spaces, so "a.exe." would become "a.exe".
  if (windows) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  }
  if (name.empty() || name == "." || name == "..") return "download";
  if (name.front() == '.') name.insert(name.begin(), '_');  // no hidden files
  if (windows && is_windows_device_name(name)) name.insert(name.begin(), '_');
  return name;
}

}  // namespace ombrix
