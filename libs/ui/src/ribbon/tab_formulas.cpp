#include "tabs.h"

namespace ui::ribbon {

// The Formulas tab's body; empty until its controls are built.
void formulas(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
