#pragma once
// Trendlines: least-squares fits and moving averages of a series' points, the equation
// and R² texts charts show, and the automatic legend names.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/data.h"

namespace chart::trend {

using XY = std::pair<double, double>;

struct TrendFit {
  std::optional<double> r2;       // in the space the model was fitted in
  std::vector<double> coefs;      // in the fitting variable (x, or ln x), lowest power first
  std::vector<double> unit_coefs;  // in u = (t - center) / scale, lowest power first
  model::features::TrendlineKind kind;
  double center = 0;
  double scale = 1;

  std::string equation() const;
  std::string r_squared() const;
};

// Nothing for a moving average and whenever the points cannot be fitted.
std::optional<TrendFit> fit_trendline(const TrendlineData& t, std::span<const XY> points);

// A coefficient: 4 decimals, or scientific outside 1e-4 to 1e11.
std::string num_text(double v);
std::string trim_zeros(std::string_view text);
// "y = " and the polynomial of (coefficient, power label) pairs in the given order.
std::string terms(std::span<const std::pair<double, std::string_view>> pairs);
// One point per window of `period` (raised to 2, capped at 255) consecutive finite points.
std::vector<XY> moving_average(std::span<const XY> points, std::uint32_t period);
// The legend name of a trendline without a name of its own.
std::string auto_name(const model::features::TrendlineKind& kind, std::string_view series_name);

// The polynomial degree a kind is fitted with, and the moving-average period in use.
int degree(const model::features::TrendlineKind& kind);
std::uint32_t ma_period(std::uint32_t stored);

}  // namespace chart::trend
