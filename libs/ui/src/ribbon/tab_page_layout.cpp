#include "tabs.h"

namespace ui::ribbon {

// The Page Layout tab's body; empty until its controls are built.
void page_layout(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
