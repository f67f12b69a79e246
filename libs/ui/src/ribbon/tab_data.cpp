#include "tab_kit.h"

namespace ui::ribbon {

void data(SheetApp& app, widgets::Area& area) {
  kit::table(app, area, data_controls(), [](const Control&, const widgets::Response*) {});
}

}  // namespace ui::ribbon
