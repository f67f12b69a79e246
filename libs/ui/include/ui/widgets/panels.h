#pragma once
// The two fixed-height strips at the bottom of the window: the status bar and, above
// it, the sheet-tab strip. Each takes its height from the bottom of the space left and
// returns the rectangle its row of content is laid out in.
#include "ui/widgets/area.h"

namespace ui::tabs {

inline constexpr float kStatusBarHeight = 26;
inline constexpr float kSheetTabsHeight = 32;

struct Panel {
  platform::Rect rect;     // the whole strip
  platform::Rect content;  // inside the inner margins
  float row_centre = 0;    // items are centred vertically on it
};

// Carves the status bar from the bottom of `remaining` (which shrinks) and paints it.
Panel status_bar(widgets::Area& area, platform::Rect& remaining);
// Carves the sheet-tab strip from the bottom of `remaining` and paints it with the
// line along its top edge.
Panel sheet_tabs(widgets::Area& area, platform::Rect& remaining);

}  // namespace ui::tabs
