/*
 * Draws the Insert tab by walking the rows of insert_controls() once per call and acting on the
 * clicks found on the way. A row is drawn as a button first, and its Response then decides whether
 * a menu, a popup or a command follows. The charts row is the exception, since it is replaced by a
 * block of buttons with menus of their own. Popup bodies run as callbacks of dropdown, report a
 * choice by returning true, and send their command through run_or_alert with JSON arguments.
 */
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/buttons.h"
#include "tab_kit.h"

namespace ui::ribbon {

using widgets::Area;
using widgets::Response;

namespace tab_insert_detail {

// The icon gallery: 260 points wide, tiles of 36 × 36, six to a row.
bool icon_gallery(SheetApp& app, Area& p) {
  const theme::Tokens& t = theme::Tokens::get();
  // Tiles are placed from this fixed corner, because the loop overwrites the cursor for each tile.
  const widgets::Vec2 origin = p.cursor;
  const auto names = icons::gallery_names();
  bool chosen = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Column is i % 6 and row is i / 6, so tile 8 lands at column 2, row 1, which is 72 right and
    // 36 down. The division must stay in integers until the cast, or rows would slope.
    p.cursor = {origin.x + 36 * static_cast<float>(i % 6), origin.y + 36 * static_cast<float>(i / 6)};
    Response r = p.allocate({36, 36}, widgets::Sense::Click, "icon_lib/" + std::to_string(i));
    if (r.hovered) {
      p.painter.rect_filled(r.rect, t.hover, 4);
      if (ImGui::GetCurrentContext()) data_label::tooltip(names[i]);
    }
    // A name that resolves to no icon still keeps its tile, which hovers and clicks like the
    // others.
    if (auto icon = icons::from_gallery_name(names[i])) icons::paint(p.painter, widgets::shrink(r.rect, 6), *icon, t.text);
    if (r.clicked) {
      app.run_or_alert("insert.icons", nlohmann::json{{"name", names[i]}});
      // The loop carries on after a click, so the remaining tiles are still drawn in this frame.
      chosen = true;
    }
  }
  // Adding 5 rounds the row count up: 13 names give 18 / 6 = 3 rows, or 108 points, and an empty
  // list gives 0.
  p.cursor = {origin.x + 260, origin.y + 36 * static_cast<float>((names.size() + 5) / 6)};
  return chosen;
}

// The symbol palette: 260 points wide, one plain button per character, wrapping.
bool symbol_palette(SheetApp& app, Area& p) {
  const theme::Tokens& t = theme::Tokens::get();
  const widgets::Vec2 origin = p.cursor;
  bool chosen = false;
  float x = origin.x, y = origin.y;
  for (std::string_view c : symbol_chars()) {
    // Buttons are 28 wide on a pitch of 30. The eighth starts at 210 and ends at 238; a ninth at
    // 240 would end at 268, past 260, so it wraps.
    if (x + 28 > origin.x + 260) x = origin.x, y += 30;
    p.cursor = {x, y};
    Response r = p.allocate({28, 28}, widgets::Sense::Click, std::string("sym/") + std::string(c));
    if (r.hovered) p.painter.rect_filled(r.rect, t.hover, 4);
    const float w = p.measure(c, "ui", 14);
    p.painter.text({widgets::centre(r.rect).x - w / 2, r.rect.min.y + 7}, std::string(c), 14, t.text, w, "ui");
    if (r.clicked) {
      app.run_or_alert("insert.symbol", nlohmann::json{{"char", c}});
      chosen = true;
    }
    x += 30;
  }
  // y is the top of the last row, so one more pitch reaches below it.
  p.cursor = {origin.x + 260, y + 30};
  return chosen;
}

// Two rows of three icon buttons, each opening its chart menu (also on its key tip).
void chart_block(SheetApp& app, Area& area) {
  Column col(area, 10);
  const auto buttons = chart_buttons();
  for (std::size_t row = 0; row < 2; ++row) {
    col.row(24);
    // Row 0 takes buttons 0 to 2 and row 1 takes 3 to 5. The index is not checked, so
    // chart_buttons() must hold at least six entries.
    for (std::size_t i = row * 3; i < row * 3 + 3; ++i) {
      const ChartButton& b = buttons[i];
      Response r = widgets::small_button(area, b.icon, "", b.tooltip, true);
      control(app, r, b.id);
      const bool open_now = take_keytip_control(app, b.id);
      dropdown(area, {std::string(b.id) + "/popup", r.rect, r.clicked, open_now, false, std::nullopt},
               [&app, &b](Area& p) {
                 const theme::Tokens& t = theme::Tokens::get();
                 for (const ChartItem& item : b.items) {
                   // Rows are at least 180 wide and grow for long labels: a label measuring 200
                   // gives 220.
                   const float w = std::max(180.f, p.measure(item.label, "ui", 12.5f) + 20);
                   const widgets::Vec2 at = p.cursor;
                   Response row = p.allocate({w, 22}, widgets::Sense::Click, item.label);
                   if (row.hovered) p.painter.rect_filled(row.rect, t.hover, 3);
                   p.painter.text({row.rect.min.x + 8, row.rect.min.y + 5}, std::string(item.label), 12.5f, t.text,
                                  w - 16, "ui");
                   p.cursor = {at.x, at.y + 24};
                   // Recorded before the click test, so the row that is chosen is recorded too.
                   app.ribbon_inspect.row(std::string(item.label), row.rect);
                   if (row.clicked) {
                     app.run_or_alert("insert.chart", nlohmann::json::parse(chart_args(item.type, item.subtype)));
                     // Leaves at once, so the rows below the chosen one are not drawn in this
                     // frame.
                     return true;
                   }
                 }
                 return false;
               });
    }
  }
  col.end();
}

}  // namespace tab_insert_detail

void insert(SheetApp& app, Area& area) {
  namespace d = tab_insert_detail;
  for (const Control& c : insert_controls()) {
    if (c.kind == Ctl::Sep) {
      sep(area);
      continue;
    }
    // Caught before kit::button, which would otherwise draw a button for the row itself.
    if (c.id == "insert.charts") {
      d::chart_block(app, area);
      continue;
    }
    Response r = kit::button(app, area, c);
    if (c.id == "insert.pictures")
      widgets::report(area.memory, r.id, {widgets::Role::Button, "Pictures", widgets::toolkit_enabled(), std::nullopt},
                      r.rect);
    // Tested ahead of the ids, so a row marked as a menu opens its menu whatever its id.
    if (c.act == Act::Menu) {
      kit::menu(app, area, c, r);
    } else if (c.id == "insert.icons") {
      dropdown(area, {"insert.icons/popup", r.rect, r.clicked, false, false, 260.f},
               [&app](Area& p) { return d::icon_gallery(app, p); });
    } else if (c.id == "insert.symbol") {
      dropdown(area, {"insert.symbol/popup", r.rect, r.clicked, false, false, 260.f},
               [&app](Area& p) { return d::symbol_palette(app, p); });
    } else if (c.id == "insert.headerFooter") {
      if (r.clicked) {
        if (auto a = header_footer_button(app.session)) kit::act(app, *a);
        // Set on every click, even when header_footer_button yields no action to run.
        app.grid.hf_request = true;
      }
    } else if (r.clicked) {
      kit::act(app, control_action(c));
    }
  }
}

}  // namespace ui::ribbon
