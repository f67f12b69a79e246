#pragma once
// What the grid's pointer and keyboard handling keeps between frames: the gesture in
// progress, the hovered cell and the menus and popups the grid view opens next frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "ui/platform/painter.h"

namespace model::workbook {
class Workbook;
}

namespace ui::grid {

using core::addr::CellRef;
using core::addr::RangeRef;
using platform::Vec2;

enum class Axis : std::uint8_t { Rows, Columns };

namespace drag {
struct Cells {
  friend bool operator==(const Cells&, const Cells&) = default;
};
struct Rows {
  std::uint32_t anchor = 0;
  friend bool operator==(const Rows&, const Rows&) = default;
};
struct Columns {
  std::uint32_t anchor = 0;
  friend bool operator==(const Columns&, const Columns&) = default;
};
struct MoveColumns {
  std::uint32_t first = 0, last = 0;
  bool valid = false;
  std::optional<std::uint32_t> target;
  friend bool operator==(const MoveColumns&, const MoveColumns&) = default;
};
struct ColumnWidth {
  std::uint32_t col = 0;
  float press_x = 0;
  float start = 0;  // sheet points
  friend bool operator==(const ColumnWidth&, const ColumnWidth&) = default;
};
struct RowHeight {
  std::uint32_t row = 0;
  float press_y = 0;
  float start = 0;
  friend bool operator==(const RowHeight&, const RowHeight&) = default;
};
struct Fill {
  std::optional<RangeRef> target;
  friend bool operator==(const Fill&, const Fill&) = default;
};
struct Freeze {
  Axis axis = Axis::Columns;
  std::optional<std::uint32_t> target;
  friend bool operator==(const Freeze&, const Freeze&) = default;
};
struct MoveSelection {
  CellRef grabbed;
  std::optional<CellRef> target;
  friend bool operator==(const MoveSelection&, const MoveSelection&) = default;
};
struct Object {
  bool resizing = false;
  std::uint64_t id = 0;
  Vec2 press;
  CellRef cell;  // the anchor at the start: cell, offsets and size in sheet points
  double dx = 0, dy = 0, width = 0, height = 0;
  std::string kind;
  friend bool operator==(const Object&, const Object&) = default;
};
}  // namespace drag

using Drag = std::variant<std::monostate, drag::Cells, drag::Rows, drag::Columns, drag::MoveColumns,
                          drag::ColumnWidth, drag::RowHeight, drag::Fill, drag::Freeze, drag::MoveSelection,
                          drag::Object>;

// The undo and journal entries a gesture's per-frame command left behind, so that the
// next frame's entry folds into them and nothing older.
struct DragTrail {
  std::shared_ptr<model::workbook::Workbook> undo_snapshot;  // the gesture's one undo entry
  std::shared_ptr<const nlohmann::json> journal_params;      // the gesture's one journal entry
};

// The pointer as the grid's events have shown it so far.
struct PointerTracker {
  std::optional<Vec2> pos;
  std::optional<Vec2> press_pos;
  bool down = false;
  bool dragging = false;
  int mods = 0;
  std::optional<std::pair<Vec2, double>> last_press;  // place and time (ms)
};

struct InputState {
  PointerTracker pointer;
  Drag drag;
  DragTrail trail;
  std::optional<CellRef> hover;
  // Bring the active cell into view on the next frame.
  bool reveal = false;
  std::optional<Vec2> cell_menu;
  std::optional<std::pair<Vec2, Axis>> header_menu;
  std::optional<std::pair<CellRef, Vec2>> filter_menu;  // header cell, anchor
  std::optional<CellRef> list_picker;
  bool selecting = false;
  std::optional<std::pair<CellRef, double>> last_click;  // cell, time in ms
  std::vector<std::pair<float, float>> ink_points;
};

}  // namespace ui::grid
