#pragma once
// Limits and small helpers every drawing routine of the chart kinds shares.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "chart/render.h"

namespace chart::render::shared {

inline constexpr std::size_t kMaxLabelled = 200;   // data labels drawn per chart
inline constexpr std::size_t kMaxMeasured = 2000;  // texts measured for one layout
inline constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

// Too small a box to draw anything useful in.
inline bool drawable(const Bx& b) { return std::isfinite(b.w) && std::isfinite(b.h) && b.w > 4 && b.h > 4; }

// A positive finite size, capped so later arithmetic stays finite.
inline double extent(double v) { return std::isfinite(v) && v > 0 ? std::min(v, 1e9) : 0.0; }

}  // namespace chart::render::shared
