#pragma once
// The grid's input in the window: the frame's geometry, pointer and keys, the pointer
// cursor and tip, and the context menus the pointer and keys opened.
#include "ui/grid/geo.h"

namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace ui::grid {

// Runs one frame of the grid's input over `area`; gives the geometry it used.
Geo input_frame(SheetApp& app, platform::Window& window, Rect area);

}  // namespace ui::grid
