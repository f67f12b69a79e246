#include "tabs.h"

namespace ui::ribbon {

// The Chart Design tab's body; empty until its controls are built.
void chart_design(SheetApp&, widgets::Area&) {}

}  // namespace ui::ribbon
