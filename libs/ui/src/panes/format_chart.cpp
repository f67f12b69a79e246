#include "ui/panes/format_chart.h"

namespace ui::panes {

void format_chart(SheetApp&, platform::Window&) {}

}  // namespace ui::panes
