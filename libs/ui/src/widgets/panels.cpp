/*
 * Cuts full-width strips off the bottom of the remaining rectangle and fills their background, so
 * the order of calls sets the stacking: the first strip cut lies lowest.
 */
#include "ui/widgets/panels.h"

#include "ui/theme.h"

namespace ui::tabs {
namespace {

Panel carve(platform::Rect& remaining, float height, float margin) {
  Panel p;
  p.rect = {{remaining.min.x, remaining.max.y - height}, remaining.max};
  p.content = {{p.rect.min.x + margin, p.rect.min.y}, {p.rect.max.x - margin, p.rect.max.y}};
  p.row_centre = (p.rect.min.y + p.rect.max.y) / 2;
  // A strip of 24 cut from a bottom edge at 600 leaves 576 as the next one's bottom edge.
  remaining.max.y = p.rect.min.y;
  return p;
}

}  // namespace

Panel status_bar(widgets::Area& area, platform::Rect& remaining) {
  const auto& t = theme::Tokens::get();
  Panel p = carve(remaining, kStatusBarHeight, 12);
  area.painter.rect_filled(p.rect, t.status_bar, 0);
  return p;
}

Panel sheet_tabs(widgets::Area& area, platform::Rect& remaining) {
  const auto& t = theme::Tokens::get();
  Panel p = carve(remaining, kSheetTabsHeight, 0);
  area.painter.rect_filled(p.rect, t.tab_bar, 0);
  area.painter.line({p.rect.min.x, p.rect.min.y + 0.5f}, {p.rect.max.x, p.rect.min.y + 0.5f}, {1, t.border});
  return p;
}

}  // namespace ui::tabs
