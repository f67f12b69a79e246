#pragma once
// Drawing the formula bar and the in-cell editor straight into the window, with the
// pointer read from the frame's events, until the main frame hands out areas.
#include <functional>
#include <optional>
#include <string_view>

#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace ui::platform {
class Window;
}

namespace ui {
class SheetApp;
}
namespace ui::grid {
struct CellEditor;
}

namespace ui::formula_bar {

// The bar across `rect` into `painter`; popups are painted into `popup`.
void draw_bar(SheetApp& app, platform::Window& window, platform::Rect rect, platform::Painter& painter,
              platform::Painter& popup);
// The in-cell editor over its cell (the grid's visible cells in `visible`), into `painter`;
// `place` gives its box, font and fill for a text.
void draw_cell_editor(SheetApp& app, platform::Window& window,
                      const std::function<grid::CellEditor(std::string_view text, std::optional<float> text_width)>& place,
                      platform::Rect visible,
                      platform::Painter& painter, platform::Painter& popup);
// Copied editor text to the clipboard, and the popups over everything.
void finish_frame(platform::Window& window, platform::Painter& popup);

}  // namespace ui::formula_bar
