#pragma once
// Drawing the formula bar and the in-cell editor straight into the window, with the
// pointer read from the frame's events, until the main frame hands out areas.
#include <string_view>

#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace ui::platform {
class Window;
}

namespace ui {
class SheetApp;
}

namespace ui::formula_bar {

// Width of a text in a family's baked font (the atlas's current one; the toolkit's font
// for an unknown family; an estimate without fonts).
float font_width(std::string_view text, std::string_view family, float size);
// The pointer as this frame's events leave it (position, primary button, press point).
widgets::Pointer frame_pointer(platform::Window& window);
// An area over the window's memory and input with the window's text measure.
widgets::Area window_area(platform::Window& window, platform::Painter& painter);

// The bar across `rect` into `painter`; popups are painted into `popup`.
void draw_bar(SheetApp& app, platform::Window& window, platform::Rect rect, platform::Painter& painter,
              platform::Painter& popup);
// The in-cell editor over `cell` (the grid's visible cells in `visible`), into `painter`.
void draw_cell_editor(SheetApp& app, platform::Window& window, platform::Rect cell, platform::Rect visible,
                      platform::Painter& painter, platform::Painter& popup);
// Point mode on the plain grid: a click on a cell inserts its reference.
void point_on_grid(SheetApp& app, platform::Window& window, platform::Rect cells, float col_width, float row_height);
// Copied editor text to the clipboard, and the popups over everything.
void finish_frame(platform::Window& window, platform::Painter& popup);

}  // namespace ui::formula_bar
