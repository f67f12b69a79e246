#include "tabs.h"

namespace ui::ribbon {

// The Review tab's body; empty until its controls are built.
void review(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
