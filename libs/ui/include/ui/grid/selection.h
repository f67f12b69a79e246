#pragma once
// The selection over a pane: tint, outline, active cell, fill handle, reference boxes
// of an edited formula, drag previews and the copy marquee; the outline's glide between
// frames; and the freeze-drag boundary.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/selection.h"
#include "ui/grid/geo.h"

namespace ui::theme {
struct Tokens;
}

namespace ui::selection_glide {

using platform::Rect;

struct Input {
  std::pair<std::uint64_t, std::size_t> identity;  // document id, sheet index
  core::addr::RangeRef range;
  Rect target;
  Rect visible;
  double now = 0;  // seconds
  std::uint64_t frame = 0;
  bool animate = true;
};

struct SelectionGlide {
  bool has_previous = false;
  std::pair<std::uint64_t, std::size_t> identity{0, 0};
  core::addr::RangeRef range;
  Rect shown;
  std::array<float, 4> offset{0, 0, 0, 0};  // left, top, right, bottom
  double start = 0;
  std::uint64_t last_frame = 0;
  bool animating = false;

  // The rectangle to draw this frame.
  Rect frame(const Input& in);
};

}  // namespace ui::selection_glide

namespace ui::grid {

// A reference of the formula being edited, with its colour index (0 to 7).
struct RefBox {
  RangeRef range;
  std::uint8_t color = 0;
};

// What besides the selection the painter shows.
struct SelectionExtras {
  bool editing = false;
  std::vector<RefBox> refs;
  std::optional<RangeRef> fill_target;   // a fill drag's target range
  std::optional<CellRef> move_target;    // a move drag's target cell
  std::optional<std::uint32_t> column_target;  // a column drag's target column
  std::vector<RangeRef> copied;          // the copy marquee's ranges (on this sheet)
  float marquee_phase = 0;
  bool dark = false;
};

// The colour of a formula reference box.
Color ref_color(std::uint8_t index) noexcept;
// Dashes along a path: `on` long with `off` gaps, starting `phase` into the pattern.
void dashed(platform::Painter& p, const std::vector<Vec2>& points, bool closed, float on, float off, float phase,
            platform::Stroke stroke);

void paint_selection(platform::Painter& p, const Geo& geo, const model::sheet::Sheet& sheet,
                     const engine::selection::Selection& sel, Rect glided, const theme::Tokens& tk,
                     const SelectionExtras& extras, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0,
                     std::uint32_t c1);

// The number of columns (or rows) a freeze drag at (x, y) freezes.
std::uint32_t freeze_boundary(const Geo& geo, bool columns, float x, float y);

}  // namespace ui::grid
