#include "tabs.h"

namespace ui::ribbon {

// The Data tab's body; empty until its controls are built.
void data(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
