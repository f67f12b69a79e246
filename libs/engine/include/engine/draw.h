#pragma once
// Ink strokes: shapes of kind Ink whose text holds their points.
#include <string_view>
#include <utility>
#include <vector>

namespace engine::cmd::draw {

// The points of an ink stroke's text ("x,y;x,y;…", offsets from the shape's top-left
// corner in sheet points). A piece without a comma, or with a half that is not a
// finite number written without blanks, is skipped.
std::vector<std::pair<float, float>> parse_points(std::string_view text);

}  // namespace engine::cmd::draw
