#include "lib/identity.hpp"

namespace ombrix {

const Identity& identity() noexcept {
  static constexpr Identity id{"Ombrix", "1.0.0", "app.taluse.desktop", 1240, 820, 940, 600};
  return id;
}

const PageSource& page_source() noexcept {
#ifdef OMBRIX_DEV_SERVER
  static constexpr PageSource source{"http://127.0.0.1:5173", "http://127.0.0.1:5173/", false};
#elif defined(_WIN32)
  // WebView2 answers this plain-HTTP host itself (it never reaches the network); a ".localhost"
  // host keeps the page a secure context.
  static constexpr PageSource source{"http://ombrix.localhost", "http://ombrix.localhost/index.html", true};
#else
  static constexpr PageSource source{"ombrix://app", "ombrix://app/index.html", true};
#endif
  return source;
}

bool is_on_origin(std::string_view uri, std::string_view origin) noexcept {
  if (!uri.starts_with(origin)) return false;
  // "ombrix://app.evil" or "ombrix://app:81" must not pass as "ombrix://app".
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace ombrix
