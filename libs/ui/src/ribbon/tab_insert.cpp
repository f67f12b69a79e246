#include "tabs.h"

namespace ui::ribbon {

// The Insert tab's body; empty until its controls are built.
void insert(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
