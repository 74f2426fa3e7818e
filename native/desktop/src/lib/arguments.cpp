/*
 * Reads the command-line words into Arguments, then decides whether the program answers them
 * itself and exits with a status, or goes on to open its window.
 */
#include "lib/arguments.hpp"

#include <ostream>

#include "lib/identity.hpp"

namespace ombrix {

Arguments parse_arguments(std::span<const std::string_view> args, bool test_build) {
  Arguments parsed;
  for (const auto arg : args) {
    if (arg == "--version") {
      parsed.version = true;
    } else if (arg == "--automation" && test_build) {
      parsed.automation = true;
    } else {
      parsed.error = "unknown argument: " + std::string(arg) + " (usage: ombrix [--version])";
      // The first refused word stops the scan. Because answer_without_window checks the error
      // first, "--version --bogus" exits with kUsageStatus and prints no version.
      break;
    }
  }
  return parsed;
}

std::string version_text() {
  return std::string(identity().title) + ' ' + std::string(identity().version);
}

std::optional<int> answer_without_window(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  if (!arguments.error.empty()) {
    err << arguments.error << '\n';
    return kUsageStatus;
  }
  if (arguments.version) {
    out << version_text() << '\n';
    return 0;
  }
  return std::nullopt;
}

}  // namespace ombrix
