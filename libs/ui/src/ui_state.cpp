/*
 * Puts the interface state into a JSON object and turns a loosely given scale into a whole number
 * from 75 to 200.
 */
#include "ui/ui_state.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace ui {

std::uint16_t lenient_interface_scale_number(double v) noexcept {
  // NaN and the infinities give 100; the rest is rounded before it is limited, so 74.6 gives 75
  // and 1e9 gives 200.
  if (!std::isfinite(v)) return 100;
  double r = std::round(v);  // halves away from zero
  if (r < 75) return 75;
  if (r > 200) return 200;
  return static_cast<std::uint16_t>(r);
}

nlohmann::json ui_state_value(const UiState& s) {
  nlohmann::json v = nlohmann::json::object();
  v["dark"] = s.dark;
  v["systemTheme"] = s.system_theme;
  v["ribbonTab"] = s.ribbon_tab;
  v["ribbonCollapsed"] = s.ribbon_collapsed;
  v["formulaBarExpanded"] = s.formula_bar_expanded;
  v["statusBar"] = s.status_bar;
  v["animations"] = s.animations;
  v["recent"] = s.recent;
  v["language"] = std::string(i18n::tag(s.language));
  v["interfaceScale"] = static_cast<std::uint64_t>(s.interface_scale);
  return v;
}

}  // namespace ui
