#include <nlohmann/json.hpp>

#include "ui/sheet_app.h"
#include "tab_kit.h"

namespace ui::ribbon {

using widgets::Area;
using widgets::Response;

void draw(SheetApp& app, Area& area) {
  const engine::Session& s = app.session;
  std::size_t pen = 0;
  for (const Control& c : draw_controls()) {
    if (c.kind == Ctl::Sep) {
      sep(area);
      continue;
    }
    Response r = kit::button(app, area, c);
    if (c.id == "draw.pen") {
      const Pen& p = pens()[pen++];
      app.ribbon_inspect.controls.push_back({"draw.pen/" + std::string(p.color), r.rect});
      if (pen_active(s.ink_tool, s.pen_color, p)) kit::outline(area, r.rect, 2, true);
      if (r.clicked) app.run_or_alert("draw.pen", nlohmann::json::parse(pen_args(p)));
      continue;
    }
    if (c.id == "draw.eraser" && s.ink_tool == "eraser") kit::outline(area, r.rect, 2, true);
    if (r.clicked) kit::act(app, control_action(c));
  }
}

}  // namespace ui::ribbon
