#include "tabs.h"

namespace ui::ribbon {

// The Table Design tab's body; empty until its controls are built.
void table_design(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
