/*
 * Draws the Table Design tab for the session's active table, and nothing when there is none.
 * kit::table walks the rows, and the callback lays out the name box and option columns itself,
 * then handles clicks on the buttons already drawn. Commands name the table by t.name.
 */
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/features.h"
#include "ui/sheet_app.h"
#include "ui/widgets/text_field.h"
#include "gallery.h"
#include "tab_kit.h"

namespace ui::ribbon {

using widgets::Area;
using widgets::Response;

void table_design(SheetApp& app, Area& area) {
  const model::features::Table* found = active_table(app.session);
  if (!found) return;
  // One copy for the whole frame: a command below may replace the workbook.
  const model::features::Table t = *found;
  const nlohmann::json table_arg{{"table", t.name}};
  kit::table(app, area, table_design_controls(), [&](const Control& c, const Response* r) {
    // The two groups are handled before the null check on r, because placeholder rows arrive
    // without a Response.
    if (c.id == "table.name") {
      Column col(area, 14);
      col.row(18);
      kit::caption(area, "Table Name:", false, 12.5f, false);
      col.row(22);
      // A renamed table gets a fresh box.
      const std::string id = "tallymor.table_name/" + t.name;
      // Empty on frames without a commit. A committed name runs a command only if rename_table
      // returns an action for it.
      if (auto text = widgets::committed_text(area, id, t.name, 120.f))
        if (auto a = rename_table(t.name, *text)) kit::act(app, *a);
      col.end();
      return;
    }
    if (c.id == "table.options") {
      // One pass over the options per column, so they need not be sorted by column; those numbered
      // other than 1 or 2 are not drawn.
      for (std::uint8_t n = 1; n <= 2; ++n) {
        Column col(area, 4);
        for (const TableOption& o : table_options()) {
          if (o.column != n) continue;
          col.row(20);
          // Read from the frame's copy, so a command run for one option does not alter the boxes
          // drawn after it.
          const bool checked = table_option_checked(t, o.command);
          auto [box, changed] = kit::check_box(app, area, o.command, o.label, checked);
          app.ribbon_inspect.controls.push_back({std::string(o.command), box.rect});
          if (changed) app.run_or_alert(o.command, nlohmann::json{{"table", t.name}, {"on", !checked}});
        }
        col.end();
        area.cursor.x += 6;
      }
      return;
    }
    if (!r) return;
    if (c.id == "table.convertToRange" || c.id == "table.insertSlicer") {
      if (r->clicked) app.run_or_alert(c.id, table_arg);
    } else if (c.id == "table.styles") {
      dropdown(area, {"table.styles/popup", r->rect, r->clicked, false, false, kTableGalleryWidth},
               [&app](Area& p) { return table_gallery(app, p, "table.style"); });
    }
  });
}

}  // namespace ui::ribbon
