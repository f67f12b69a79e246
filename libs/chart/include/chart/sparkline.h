#pragma once
// In-cell sparklines laid out as chart primitives in a box the size of the cell's
// drawing area, origin at its top-left.
#include <optional>
#include <span>
#include <vector>

#include "chart/prim.h"
#include "model/features.h"

namespace chart::sparkline {

inline constexpr Color kNegativeBar = Color::rgb(214, 79, 69);

// Empty when the box is below 1 or above 1,000,000 units (or not finite) or no value is
// present. At most the first 100,000 values are read.
std::vector<Prim> render_sparkline(model::features::SparklineKind kind, std::span<const std::optional<double>> values,
                                   Color color, bool markers, float width, float height);

}  // namespace chart::sparkline
