#pragma once
// Value axes: a readable range and step for the data, the ticks of that range, and the
// texts of axis and data labels.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "numfmt/numfmt.h"

namespace chart::axis {

struct Scale {
  double min = 0;
  double max = 1;
  double step = 0.2;
  // Ascending multiples of the step from min to max (2 to 51 of them), or min alone when
  // the range or the step is unusable.
  std::vector<double> ticks() const;
  friend bool operator==(const Scale&, const Scale&) = default;
};

// The scale shown for data from a to b (either order); with include_zero the range
// always reaches 0. Bounds that are not finite count as 0.
Scale nice_scale(bool include_zero, double a, double b);

// A value formatter: a number-format code, or the compact General form whose decimals
// follow the axis step. Dates render in the workbook's date system.
struct Fmt {
  numfmt::NumberFormat number_format;  // the parsed code
  bool general = true;
  core::date::DateSystem date_system = core::date::DateSystem::D1900;

  Fmt() = default;
  explicit Fmt(std::string_view code, core::date::DateSystem ds = core::date::DateSystem::D1900);

  std::string format(double v, std::optional<double> step = std::nullopt) const;
};

}  // namespace chart::axis
