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

std::string safe_download_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : strip_bidi_controls(suggested)) {
    name += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '_' : c;
  }
  if (name.empty() || name == "." || name == "..") return "download";
  if (name.front() == '.') name.insert(name.begin(), '_');  // no hidden files
  return name;
}

}  // namespace ombrix
