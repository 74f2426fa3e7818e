#pragma once
#include <string_view>

namespace ombrix {

// Fixed at build time: the host has no run-time configuration.
struct Identity {
  std::string_view title;
  std::string_view app_id;
  int width;
  int height;
  int min_width;
  int min_height;
};

const Identity& identity() noexcept;

}  // namespace ombrix
