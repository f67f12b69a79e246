#pragma once
// The grid's pointer step: the frame's pointer input over the worksheet view turned
// into selection changes, gestures, edits, menus and commands, then the keyboard step.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/frame.h"
#include "ui/grid/geo.h"
#include "ui/grid_input/keyboard.h"
#include "ui/grid_input/state.h"
#include "ui/platform/events.h"

namespace model::sheet {
class Sheet;
}

namespace ui {
class SheetApp;
}

namespace ui::grid {

// What the pointer did in this frame, as the grid widget sees it.
struct PointerFrame {
  std::optional<Vec2> pos;        // none when the pointer is not over the window
  std::optional<Vec2> press_pos;  // where the held (or just released) button went down
  bool hovered = false;
  bool clicked = false;            // the primary button pressed and released without a drag
  bool double_clicked = false;     // the second primary click on the same place in time
  bool secondary_clicked = false;
  bool drag_started = false;
  bool dragging = false;
  bool drag_stopped = false;
  bool held = false;  // the primary button is down
  bool pressed = false;  // the primary button went down in this frame
  int mods = 0;
};

// Turns the frame's pointer events into a PointerFrame. Button events inside `grid`
// are taken from the input; moves stay for the toolkit. A press that `covers` owns (a
// pop-up over the grid, or any press while a menu is open) stays for the toolkit, and
// the pointer over a cover does not hover the grid.
PointerFrame read_pointer(PointerTracker& t, platform::FrameInput& in, const Rect& grid, double now_ms,
                          const frame::Covers& covers = {});

enum class Cursor : std::uint8_t { Default, Cell, Crosshair, Move, ResizeColumn, ResizeRow, ResizeCorner };

struct PointerOutcome {
  Cursor cursor = Cursor::Default;
  std::optional<std::string> tooltip;
  bool focus = false;  // the grid asks for the keyboard focus
  bool keys = false;   // the keyboard step ran
  std::vector<Vec2> ink_stroke;  // the pen stroke being drawn, screen points
};

// One frame of pointer (and keyboard) handling over the geometry `geo` of the active sheet.
PointerOutcome interact(SheetApp& app, const PointerFrame& pf, platform::FrameInput& in, const Geo& geo,
                        const model::sheet::Sheet& sheet, const KeyFrame& keys, double now_ms);

// The number of columns (rows) a freeze drag released at x (y) freezes: the boundary
// nearest the pointer.
std::uint32_t freeze_count(const Geo& geo, Axis axis, float x, float y);

}  // namespace ui::grid
