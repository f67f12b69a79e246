#pragma once
// The look conditional formatting gives one cell when it is drawn or printed.
// Figures over all the values a rule covers are computed once per rule and kept
// for the drawing of one sheet.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/addr.h"
#include "model/features.h"
#include "model/style.h"

namespace model::workbook {
class Workbook;
}

namespace engine::cf {

using core::addr::CellRef;

struct RuleStats {
  std::vector<double> numbers;  // ascending
  std::unordered_map<std::string, std::uint64_t> counts;  // lower-case text -> occurrences
  double mean = 0;
  double deviation = 0;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Icon {
  std::string set;
  std::uint32_t index = 0;
  friend bool operator==(const Icon&, const Icon&) = default;
};

// How an icon of an icon set is drawn, in a square box 12 units wide at the cell's left,
// 2 units in: the same on screen and on paper.
struct IconShape {
  enum class Kind : std::uint8_t { Dot, ArrowUp, ArrowDown, ArrowSide, Rating };
  Kind kind = Kind::Dot;
  Rgb color;
  float level = 0;  // Rating: the part of the box filled from below, 0..1
};
IconShape icon_shape(const Icon& icon);
inline constexpr float kIconBox = 12;   // units
inline constexpr float kIconLead = 15;  // units the cell's text moves right
inline constexpr Rgb kRatingRing{0xA0, 0xA0, 0xA0};
inline constexpr Rgb kRatingFill{0x2B, 0x7C, 0xD3};

struct Bar {
  float length = 0;  // fraction of the cell width
  Rgb color;
  bool gradient = false;
  friend bool operator==(const Bar&, const Bar&) = default;
};

struct CfLook {
  std::optional<model::style::Style> combined_style;
  std::optional<Icon> icon;
  std::optional<Bar> bar;
  std::optional<Rgb> scale;
  bool hide_value = false;
};

class CfCache {
 public:
  // The cell's look, or nothing when conditional formatting contributes nothing.
  std::optional<CfLook> look(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row,
                             std::uint32_t col);

 private:
  const RuleStats& stats_for(const model::workbook::Workbook& wb, std::size_t sheet, std::size_t index);
  std::map<std::size_t, RuleStats> stats_;
};

// The formula text moved from the anchor cell to `cell` (relative parts only).
std::string relative(std::string_view formula, CellRef anchor, CellRef cell);
double threshold(const model::workbook::Workbook& wb, std::size_t sheet, CellRef cell, const RuleStats& stats,
                 const model::features::CfValueKind& kind);

}  // namespace engine::cf
