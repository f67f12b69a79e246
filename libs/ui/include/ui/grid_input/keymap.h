#pragma once
// The grid's keyboard map: a pure table from a key chord to an action, and the step
// that carries the action out. Keys it does not use go on to the grid's own key table.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/platform/events.h"
#include "ui/platform/painter.h"

namespace model::sheet {
class Sheet;
}

namespace ui {
class SheetApp;
}

namespace ui::keymap {

// GLFW codes of the punctuation keys the map names (US positions).
namespace key {
inline constexpr int kQuote = 39, kComma = 44, kMinus = 45, kPeriod = 46, kSemicolon = 59, kEquals = 61,
                     kBacktick = 96, kPlus = 334 /* keypad add */;
}  // namespace key

enum class Kind : std::uint8_t {
  Command,
  Dialog,
  InsertDate,
  InsertTime,
  FormulaFromAbove,
  ValueFromAbove,
  SelectToStart,
  SelectToLastCell,
  SelectToRowStart,
  ScreenRight,
  ScreenLeft,
  EditCell,
  CellMenu,
  ListPicker,
  Zoom,
};

struct Action {
  Kind kind = Kind::Command;
  std::string id;              // command or dialog identifier
  std::string params = "{}";   // its parameters as JSON text
  int step = 0;                // Zoom: percent
  friend bool operator==(const Action&, const Action&) = default;
};

// The action of a chord; `mods` are ui::platform's modifier bits (Super is the Mac
// Command key). Navigation keys are matched by their logical key, the others by the
// physical key when the event has one.
std::optional<Action> lookup(int key, std::optional<int> physical, int mods, bool mac);

Action number_format(std::string_view code);
Action borders(std::string_view preset);

// What the map needs of this frame's geometry.
struct View {
  platform::Rect cells;    // the cells area on screen
  float frozen_w = 0;      // width of the frozen columns on screen
  float scale = 0.8f;      // screen units per sheet point
  // The screen rectangle of a cell (as the pane geometry gives it).
  std::function<platform::Rect(std::uint32_t row, std::uint32_t col)> cell_rect;
};

// The day serial of the wall clock (UTC, 1900 system); 46302.5 before 1970.
double now_serial(double epoch_ms);
// Columns one screen moves: the visible width of the scrolled pane in default columns, at least 1.
std::uint32_t screen_columns(const View& view, float default_col_width);
// A cell's stored value, else what a spilled array shows there, as General text.
std::string general_text(const model::sheet::Sheet& sheet, bool date1904, std::uint32_t row, std::uint32_t col);

// Carries out the action of a key press; true when the map used the key.
// `frame_has_text`: this frame's input holds typed text.
bool dispatch(SheetApp& app, const platform::KeyEvent& key, bool frame_has_text, const View& view, bool mac);

}  // namespace ui::keymap
