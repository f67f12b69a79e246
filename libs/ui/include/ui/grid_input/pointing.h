#pragma once
// Selection, pointing and drag functions the grid's pointer and keyboard handling
// share. Selections change only through `selection.set` / `selection.move` run on the
// engine session; their results are dropped (a refusal leaves the selection as it was).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "ui/grid_input/state.h"
#include "ui/platform/painter.h"

namespace model::sheet {
class Sheet;
}

namespace ui {
class SheetApp;
}

namespace ui::grid {

using platform::Rect;

// One axis of this frame's geometry: the line under a screen position, the screen
// position where a line starts, and the screen units per sheet point.
struct AxisView {
  std::function<std::uint32_t(float)> at;
  std::function<float(std::uint32_t)> pos;
  float scale = 1;
};

// The column whose right edge lies within 4 of x (the column under x first, then the
// one left of it): (column, edge x).
std::optional<std::pair<std::uint32_t, float>> col_edge(const AxisView& cols, const model::sheet::Sheet& sheet, float x);
// The same for rows, within 3.
std::optional<std::pair<std::uint32_t, float>> row_edge(const AxisView& rows, const model::sheet::Sheet& sheet, float y);

// The active sheet's scroll position moves by (dx, dy) sheet points, never below 0.
void scroll_by(SheetApp& app, float dx, float dy);

// The last range follows the pointer cell: it becomes the rectangle from the anchor to
// `to`; the active cell and the anchor stay.
void extend_selection_to(SheetApp& app, CellRef to);
// The cells area shrunk by 1 on every side clamps (x, y) before the look-up.
CellRef pointer_cell(const Rect& cells, const AxisView& rows, const AxisView& cols, float x, float y);

// Selects `range` alone, or toggles it in the list of ranges (a range that is one of
// several is removed; a lone range stays).
void select_ranges(SheetApp& app, const RangeRef& range, bool toggle, std::uint32_t active_row,
                   std::uint32_t active_col);

// The fill drag's target: the source grown along one axis towards (row, col).
RangeRef fill_target(const RangeRef& source, std::uint32_t row, std::uint32_t col);

// Web and mail links go to the desktop (others only after the user agrees); every
// other target is a reference in the workbook.
void follow_link(SheetApp& app, std::string_view target);

// After a gesture's per-frame command: its new undo entry folds into the gesture's
// first one and its journal entry replaces the gesture's previous one. Entries of
// other commands are never touched.
void fold_drag_step(SheetApp& app, DragTrail& trail, std::size_t undo_before, std::size_t journal_before);
// Runs a gesture's per-frame command on the engine session and folds it into the gesture.
void run_drag_step(SheetApp& app, DragTrail& trail, std::string_view id, const nlohmann::json& params);

// Deletes the selected floating object (chart, picture or shape); false when none.
bool delete_selected_object(SheetApp& app, const model::sheet::Sheet& sheet);

// `selection.move` on the engine session, then the grid reveals the active cell.
void selection_move(SheetApp& app, bool extend, bool jump, std::int64_t dr, std::int64_t dc);

// Pointer tests of the fill handle and the selection border.
bool fill_handle_hit(const Rect& handle, std::span<const Rect> panes, Vec2 p);
bool selection_border_hit(const Rect& range, std::span<const Rect> panes, Vec2 p);
// Some range spans whole rows (columns) and includes the line.
bool whole_line_contains(std::span<const RangeRef> ranges, Axis axis, std::uint32_t index);

struct CommandCall {
  std::string id;
  std::string params;  // JSON text
  friend bool operator==(const CommandCall&, const CommandCall&) = default;
};
// Double-click on a header edge: fits the selected whole lines, or that line alone.
CommandCall autofit_command(std::span<const RangeRef> ranges, Axis axis, std::uint32_t index);

// ------------------------------------------------------------------ drag gestures

// The lines a resize drag sets: every selected whole line range when one contains the
// line ("B:D,F:F", "2:5,7:7"), else the line alone ("C:C", "7:7").
std::string resize_lines(std::span<const RangeRef> ranges, Axis axis, std::uint32_t index);
// The resize tip: "Width: 13.57 (100 pixels)", "Height: 15.00 (20 pixels)".
std::string width_tip(double points);
std::string height_tip(double points);
// Where a dragged block of columns lands: before the column under the pointer, or
// after it past its middle; nothing when that is no move.
struct ColumnDrop {
  std::uint32_t target = 0;
  bool valid = false;
};
ColumnDrop column_drop(std::uint32_t first, std::uint32_t last, std::uint32_t col, float x, float col_x,
                       float col_width, float scale);
// The top-left a moved selection lands on, clamped to the sheet.
CellRef moved_top_left(const RangeRef& source, CellRef grabbed, CellRef pointer);
// The target of a double-click on the fill handle: the source down to the last row
// beside it that holds a value; nothing when the row below is empty.
std::optional<RangeRef> fill_down_target(const model::sheet::Sheet& sheet, const RangeRef& source);

}  // namespace ui::grid
