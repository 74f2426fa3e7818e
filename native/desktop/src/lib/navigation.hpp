#pragma once
#include <string>
#include <string_view>

// Where a navigation of the window may go: the window never leaves the host's origin.
namespace ombrix {

enum class Navigation {
  allow,            // stays on the host's origin
  open_externally,  // a link or new window to a web or mail address: the system's browser
  download,         // a blob: or data: address (a link with a download name)
  refuse,
};

struct NavigationRequest {
  std::string_view uri;
  bool new_window;    // target="_blank" or window.open
  bool link_clicked;  // the user followed a link
};

Navigation decide_navigation(const NavigationRequest& request, std::string_view origin) noexcept;

// A page's request for a new window (target="_blank", window.open): never a second window;
// a web or mail address opens in the system's handler only when a user's gesture asked for it,
// so a timer or an onload handler cannot start the browser again and again. Gives
// open_externally or refuse.
Navigation decide_new_window(std::string_view uri, bool user_initiated, std::string_view origin) noexcept;

// Which file system's naming rules a download name must satisfy.
enum class NameRules {
  posix,
  windows,  // also no <>:"|?* (":" would name an alternate stream), no trailing dots or spaces,
            // no device names such as CON or NUL, with or without an extension
#ifdef _WIN32
  native = windows,
#else
  native = posix,
#endif
};

// A file name that is safe to create inside the download folder: the last path component of
// `suggested` with control characters (and on Windows its reserved characters) replaced;
// "download" when nothing usable is left.
std::string safe_download_name(std::string_view suggested, NameRules rules = NameRules::native);

}  // namespace ombrix
