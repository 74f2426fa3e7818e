#include "lib/arguments.hpp"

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
      break;
    }
  }
  return parsed;
}

std::string version_text() {
  return std::string(identity().title) + ' ' + std::string(identity().version);
}

}  // namespace ombrix
