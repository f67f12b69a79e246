#pragma once
// The grid's pointer steps for floating objects: the resize cursor on the selected
// object's corner, the ink pen and eraser, selecting and opening objects, and the
// per-frame move or resize of an object drag.
#include <optional>
#include <vector>

#include "ui/grid/geo.h"
#include "ui/grid_input/interact.h"
#include "ui/grid_input/state.h"

namespace model::sheet {
class Sheet;
}
namespace ui {
class SheetApp;
}

namespace ui::chartview {

using platform::Vec2;

// The pointer lies less than 10 from the bottom-right corner of `rect`.
bool near_resize_corner(const platform::Rect& rect, Vec2 p) noexcept;

// The north-west/south-east resize cursor applies: over the selected object's corner
// with no gesture going on, or while an object drag resizes.
bool resize_hover(const SheetApp& app, const grid::Geo& geo, const model::sheet::Sheet& sheet, Vec2 p);

// A screen point (mirrored already on right-to-left sheets) as a sheet point from the
// sheet's top-left corner, and back; the way back follows frozen panes and scrolling.
Vec2 screen_to_sheet(const grid::Geo& geo, const model::sheet::Sheet& sheet, Vec2 p);
Vec2 ink_point_to_screen(const grid::Geo& geo, const model::sheet::Sheet& sheet, Vec2 point);

// The ink tool over the cells: the eraser deletes ink strokes it touches, the pen
// collects points and sends the stroke when the drag stops. True when the frame's
// pointer work ends here (no presses, no keys). `stroke` receives the stroke drawn so
// far in screen coordinates.
bool ink_step(SheetApp& app, const grid::PointerFrame& pf, std::optional<Vec2> pos, bool over_cells,
              const grid::Geo& geo, const model::sheet::Sheet& sheet, std::vector<Vec2>& stroke);

// Clicks, double-clicks and drag starts on objects: selects the object, opens a text
// box's editor, starts an object drag. True when an object was hit (the frame ends);
// a click or drag start on no object clears the object selection.
bool object_press(SheetApp& app, const grid::PointerFrame& pf, std::optional<Vec2> pos, std::optional<Vec2> press,
                  const grid::Geo& geo, const model::sheet::Sheet& sheet);

// One frame of an object drag at pointer `p`: `object.move` on the engine session,
// folded into the drag's one undo step and journal entry.
void object_drag(SheetApp& app, const grid::drag::Object& d, const grid::Geo& geo, const model::sheet::Sheet& sheet,
                 Vec2 p);

}  // namespace ui::chartview
