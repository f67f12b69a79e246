#pragma once

namespace ui {
class SheetApp;

// Plugs the panels into the frame's regions once: the formula bar, the sheet tabs with the
// status bar, and the worksheet view with its input and the in-cell editor.
void install_panels(SheetApp& app);

}  // namespace ui
