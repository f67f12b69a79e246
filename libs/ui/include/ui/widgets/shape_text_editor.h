#pragma once
// The in-place editor of a text box shape, drawn by the grid over the shape while its
// text is edited: a multi-line field in the cell font that edits the edit's draft.
#include <optional>
#include <string>

#include "ui/grid/geo.h"
#include "ui/widgets/area.h"

namespace model::sheet {
class Sheet;
}
namespace ui {
class SheetApp;
}

namespace ui::text_box {

// Draws the editor of the open text box edit over its shape on the active sheet and
// feeds it the frame's keys while it has the focus; the edit's draft follows. Ends an
// edit whose shape is gone; runs Ctrl+S / Ctrl+Shift+S (which commit the edit first).
// Returns text the editor copied for the clipboard.
std::optional<std::string> show(SheetApp& app, widgets::Area& area, const grid::Geo& geo,
                                const model::sheet::Sheet& sheet);

// A text box is edited, its editor has a rectangle and `pointer` lies in it (edges included).
bool contains_pointer(const SheetApp& app, std::optional<platform::Vec2> pointer);

}  // namespace ui::text_box
