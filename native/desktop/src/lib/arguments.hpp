#pragma once
#include <iosfwd>
#include <optional>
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

// What the command line answers without opening a window: the version on `out` (status 0), or a
// refused argument on `err` (kUsageStatus). Nothing when the program should go on.
std::optional<int> answer_without_window(const Arguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace ombrix
