#include "lib/identity.hpp"

namespace ombrix {

const Identity& identity() noexcept {
  static constexpr Identity id{"Ombrix", "app.taluse.desktop", 1240, 820, 940, 600};
  return id;
}

}  // namespace ombrix
