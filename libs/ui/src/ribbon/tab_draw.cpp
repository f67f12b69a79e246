#include "tabs.h"

namespace ui::ribbon {

// The Draw tab's body; empty until its controls are built.
void draw(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
