#pragma once
// Small helpers the grid's painters share.
#include <algorithm>

#include "model/style.h"
#include "pdf/pdf.h"
#include "ui/platform/painter.h"

namespace ui::grid::common {

using platform::Color;
using platform::Rect;

inline constexpr Color kWhite = Color::rgb(255, 255, 255), kBlack = Color::rgb(0, 0, 0);

inline Rect intersect(Rect a, Rect b) noexcept {
  return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)}, {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}
// Overlap with a positive area.
inline bool overlaps(Rect a, Rect b) noexcept {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}
inline bool inside(Rect inner, Rect outer) noexcept {
  return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.max.x <= outer.max.x && inner.max.y <= outer.max.y;
}
inline bool empty(Rect r) noexcept { return !(r.width() > 0) || !(r.height() > 0); }

// Where a cell's text stands across it: General centres truth values and errors and puts
// numbers and a text whose first letter reads right to left at the right.
inline model::style::HAlign shown_align(model::style::HAlign h, bool centred_value, bool number,
                                        std::string_view text) noexcept {
  using H = model::style::HAlign;
  if (h != H::General) return h;
  if (centred_value) return H::Center;
  return number || pdf::right_to_left_text(text) ? H::Right : H::Left;
}

}  // namespace ui::grid::common
