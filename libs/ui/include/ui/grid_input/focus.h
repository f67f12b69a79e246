#pragma once
// Who has the keyboard while the grid is shown: the grid takes the focus back from an
// editor once no edit is open, and while it has the keyboard it keeps the navigation
// keys from moving the toolkit's focus away.
#include "ui/input_filter.h"
#include "ui/platform/events.h"
#include "ui/platform/memory.h"

namespace ui {
class SheetApp;
}

namespace ui::grid {

// Takes the focus back from an editor when no cell or shape text edit is open, and tells
// whether the grid handles this frame's keys: no edit, dialog or message box is open and
// the focus is on nothing (the grid's own) or on an editor.
bool grid_focus(platform::Memory& memory, const SheetApp& app);

// The grid asks for the keyboard (after a click): a field that held it lets it go.
void request_focus(platform::Memory& memory);

// Takes the locked keys' presses and releases out of the frame's input, so the toolkit's
// keyboard navigation never sees them.
void hold_navigation_keys(platform::FrameInput& in, const input::FocusLock& lock = input::kGridFocusLock);

}  // namespace ui::grid
