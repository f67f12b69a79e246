#pragma once
// Ink strokes: shapes of kind Ink whose text holds their points.
#include <string_view>

#include "model/features.h"
#include <utility>
#include <vector>

namespace engine::cmd::draw {

// The points of an ink stroke's text ("x,y;x,y;…", offsets from the shape's top-left
// corner in sheet points). A piece without a comma, or with a half that is not a
// finite number written without blanks, is skipped.
std::vector<std::pair<float, float>> parse_points(std::string_view text);

// How a stroke's pen draws, on screen and on paper alike: its width in sheet points (from
// the fill's red byte, 2 when it has none, at least 1), and whether it is a highlighter's
// (wider than 8), whose colour shows at `kHighlight` of its strength.
struct Pen {
  float width = 2;
  bool highlighter = false;
};
inline constexpr double kHighlight = 0.45;
Pen pen(const model::features::Shape& stroke);

}  // namespace engine::cmd::draw
