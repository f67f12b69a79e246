#pragma once
// Services of chart layout shared by every chart kind and by sparklines.
#include <optional>
#include <span>
#include <vector>

#include "chart/prim.h"

namespace chart::render {

// A rectangle of the layout, in chart units.
struct Bx {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Bx&, const Bx&) = default;
};

// Values not finite become absent; the others are clamped to +-1e300.
std::vector<std::optional<double>> sanitize_vals(std::span<const std::optional<double>> values);

// The last pass over a primitive list: drops what has non-finite geometry or nothing to
// show and clips the rest to the box (0, 0)-(w, h); the order is kept.
std::vector<Prim> finalize(std::vector<Prim> prims, float w, float h);

}  // namespace chart::render
