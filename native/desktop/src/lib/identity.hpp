#pragma once
#include <string_view>

namespace ombrix {

// Fixed at build time: the host has no run-time configuration.
struct Identity {
  std::string_view title;
  std::string_view version;
  std::string_view app_id;
  int width;
  int height;
  int min_width;
  int min_height;
};

const Identity& identity() noexcept;

// The operating system the host tells the page it runs on (the page names its platform after it).
#ifdef _WIN32
inline constexpr std::string_view kHostOs = "windows";
#else
inline constexpr std::string_view kHostOs = "linux";
#endif

// Where the window's page comes from. Release builds serve the embedded bundle from the private
// origin; development builds (OMBRIX_DEV_SERVER) load the web client's development server instead.
struct PageSource {
  std::string_view origin;     // "ombrix://app" on Linux, "http://ombrix.localhost" on Windows
  std::string_view start_url;  // first page the window loads
  bool embedded;               // true when the private origin serves the bundle
};

const PageSource& page_source() noexcept;

// The private origin's URI scheme and host on Linux.
inline constexpr std::string_view kPrivateScheme = "ombrix";
inline constexpr std::string_view kPrivateHost = "app";

// True when `uri` is on `origin` (same scheme, host and port), e.g. "ombrix://app/x" on "ombrix://app".
bool is_on_origin(std::string_view uri, std::string_view origin) noexcept;

}  // namespace ombrix
