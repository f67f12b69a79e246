#pragma once
// The interface settings kept in ui.json.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/i18n.h"

namespace ui {

struct UiState {
  bool dark = false;
  bool system_theme = false;
  std::string ribbon_tab = "Home";
  bool ribbon_collapsed = false;
  bool formula_bar_expanded = false;
  bool status_bar = true;
  bool animations = true;
  std::vector<std::string> recent;
  i18n::Language language = i18n::Language::En;
  std::uint16_t interface_scale = 100;

  friend bool operator==(const UiState&, const UiState&) = default;
};

// The reading of "interfaceScale": a finite number rounded half away from zero and held
// to 75..200; any other value gives 100.
std::uint16_t lenient_interface_scale_number(double v) noexcept;

// The state as a JSON value for the control channel: the keys of ui.json (in byte
// order, as values keep them) and the language as its two-letter tag.
nlohmann::json ui_state_value(const UiState& s);

}  // namespace ui
