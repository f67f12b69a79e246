#include "tabs.h"

namespace ui::ribbon {

// The Automate tab's body; empty until its controls are built.
void automate(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
