#include "tabs.h"

namespace ui::ribbon {

// The Header & Footer tab's body; empty until its controls are built.
void header_footer(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
