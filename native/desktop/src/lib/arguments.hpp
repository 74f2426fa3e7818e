#pragma once
#include <span>
#include <string>
#include <string_view>

// The host's command line. A release build knows only --version; test builds also accept
// --automation (WebDriver control of the window, with throwaway page storage), which a
// user's program must never offer.
namespace ombrix {

struct Arguments {
  bool version = false;     // print version_text() and exit
  bool automation = false;  // test builds only
  std::string error;        // set for an argument this build does not accept
};

Arguments parse_arguments(std::span<const std::string_view> args, bool test_build);

// "Ombrix 1.0.0"
std::string version_text();

inline constexpr int kUsageStatus = 2;

}  // namespace ombrix
