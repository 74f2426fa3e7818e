/*
 * Steps a zoom factor along thirteen fixed levels, clamping at the first and last.
 */
#include "lib/zoom.hpp"

#include <array>

namespace ombrix {

double next_zoom(double current, ZoomStep step) noexcept {
  static constexpr std::array<double, 13> levels{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                                 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
  // The tolerance lets a stored 1.0999 count as level 1.1, so "in" moves to 1.25 instead of
  // returning 1.1; from an off-level 1.2, in gives 1.25 and out gives 1.1.
  constexpr double eps = 0.001;
  switch (step) {
    case ZoomStep::reset:
      return 1.0;
    case ZoomStep::in:
      for (const double level : levels) {
        if (level > current + eps) return level;
      }
      return levels.back();
    case ZoomStep::out:
      for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (*it < current - eps) return *it;
      }
      return levels.front();
  }
  return current;
}

}  // namespace ombrix
