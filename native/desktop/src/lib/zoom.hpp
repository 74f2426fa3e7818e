#pragma once

namespace ombrix {

enum class ZoomStep { in, out, reset };

// The page zoom after one Ctrl+plus / Ctrl+minus / Ctrl+0 (or Ctrl+wheel) step, moving along
// fixed levels from 30 % to 300 % and staying put at either end.
double next_zoom(double current, ZoomStep step) noexcept;

}  // namespace ombrix
