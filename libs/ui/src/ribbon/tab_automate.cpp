/*
 * Draws a tab from its control table alone, with an empty callback, because each of its controls
 * is a plain dialog button.
 */
#include "tab_kit.h"

namespace ui::ribbon {

void automate(SheetApp& app, widgets::Area& area) {
  kit::table(app, area, automate_controls(), [](const Control&, const widgets::Response*) {});
}

}  // namespace ui::ribbon
