#include "tabs.h"

namespace ui::ribbon {

// The View tab's body; empty until its controls are built.
void view(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
