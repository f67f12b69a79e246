#pragma once
// The grid's keyboard step: copy, cut and paste requests, typing that starts a cell
// edit, and key presses (the keyboard map first, then the grid's own key table, then
// the command chords). Also the keys of the open in-cell edit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/grid_input/keymap.h"
#include "ui/platform/events.h"
#include "ui/platform/output.h"

namespace ui {
class SheetApp;
}

namespace ui::grid {

struct KeyFrame {
  keymap::View view;  // cells area, frozen width, scale, cell rectangles
  bool mac = false;
  bool focused = true;  // the grid has the keyboard (ui/grid_input/focus.h)
  // Where a copy hands its text to the system clipboard; none keeps it internal.
  platform::FrameOutput* output = nullptr;
};

// Rows a Page Up/Down moves: the cells area's height in default rows, at least 1.
std::int64_t page_rows(float cells_height, float scale, float default_row_height);

// Handles the frame's events while no edit, dialog or message box is open. Events
// it does not act on stay in `in`.
void keyboard(SheetApp& app, platform::FrameInput& in, const KeyFrame& frame);

// The keys of the open in-cell edit: typed text, Backspace, Escape, Enter, Tab.
void edit_keys(SheetApp& app, platform::FrameInput& in);

}  // namespace ui::grid
