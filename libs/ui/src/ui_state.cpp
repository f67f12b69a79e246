#include "ui/ui_state.h"

#include <cmath>

namespace ui {

std::uint16_t lenient_interface_scale_number(double v) noexcept {
  if (!std::isfinite(v)) return 100;
  double r = std::round(v);  // halves away from zero
  if (r < 75) return 75;
  if (r > 200) return 200;
  return static_cast<std::uint16_t>(r);
}

}  // namespace ui
