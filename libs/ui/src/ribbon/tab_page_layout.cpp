/*
 * Draws the Page Layout tab from page_layout_controls(), with popups for themes and paper sizes
 * and a group of check boxes placed among the buttons. Check boxes and the right-to-left button
 * read their state from the session through sheet_options and send a command with the opposite
 * value. Nothing is toggled locally, so what is shown follows the session. The popup bodies run
 * inside dropdown and return true once a row is chosen.
 */
#include <nlohmann/json.hpp>

#include "engine/styles.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "tab_kit.h"

namespace ui::ribbon {

using widgets::Area;
using widgets::Response;

namespace tab_page_layout_detail {

// One row per built-in theme: its six accents as 12 × 12 swatches, then its name.
bool theme_gallery(SheetApp& app, Area& p) {
  const theme::Tokens& t = theme::Tokens::get();
  const widgets::Vec2 origin = p.cursor;
  float y = origin.y;
  for (const auto& [name, colours] : engine::cmd::view::themes()) {
    float x = origin.x;
    // Entries 4 to 9 of the theme's colours are the accents, so each theme needs at least ten
    // entries.
    for (std::size_t i = 4; i < 10; ++i) {
      const std::uint32_t c = colours[i];
      // Colours are packed as 0xRRGGBB: 0x4472C4 splits into 68, 114 and 196.
      p.painter.rect_filled(widgets::Rect{{x, y + 5}, {x + 12, y + 17}},
                            platform::Color::rgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF), 1);
      x += 14;
    }
    // Six swatches at a pitch of 14 put x at 84, so the name's row starts 90 from the left. The
    // swatches are painted without being allocated, so the click area is the name's part alone.
    p.cursor = {x + 6, y};
    const float w = std::max(100.f, p.measure(name, "ui", 12.5f) + 16);
    Response r = p.allocate({w, 22}, widgets::Sense::Click, "theme/" + name);
    if (r.hovered) p.painter.rect_filled(r.rect, t.hover, 3);
    p.painter.text({r.rect.min.x + 8, r.rect.min.y + 5}, name, 12.5f, t.text, w - 16, "ui");
    if (r.clicked) {
      app.run_or_alert("pageLayout.theme", nlohmann::json{{"name", name}});
      // Returns before the cursor is moved below the list; the themes after the chosen one are not
      // drawn in this frame.
      return true;
    }
    y += 24;
  }
  p.cursor = {origin.x, y};
  return false;
}

bool paper_list(SheetApp& app, Area& p) {
  const theme::Tokens& t = theme::Tokens::get();
  for (std::string_view paper : paper_names()) {
    const widgets::Vec2 at = p.cursor;
    Response r = p.allocate({160, 22}, widgets::Sense::Click, paper);
    if (r.hovered) p.painter.rect_filled(r.rect, t.hover, 3);
    p.painter.text({r.rect.min.x + 8, r.rect.min.y + 5}, std::string(paper), 12.5f, t.text, 144, "ui");
    // Recorded ahead of the click test, so a chosen paper is in the record as well.
    app.ribbon_inspect.row(std::string(paper), r.rect);
    p.cursor = {at.x, at.y + 24};
    if (r.clicked) {
      app.run_or_alert("pageLayout.size", nlohmann::json{{"paper", paper}});
      return true;
    }
  }
  return false;
}

// The Gridlines and Headings columns: a caption over View and Print boxes.
void sheet_options_group(SheetApp& app, Area& area) {
  // Read once for the whole group, so the four boxes show one consistent state even if a command
  // below changes the sheet.
  const SheetOptions o = sheet_options(app.session);
  const auto boxes = sheet_option_boxes();
  for (std::size_t col = 0; col < 2; ++col) {
    Column c(area, 6);
    c.row(18);
    // The caption comes from the first box of the pair, so boxes must be ordered by column: 0 and
    // 1, then 2 and 3.
    kit::caption(area, boxes[col * 2].column, true, 12.5f, false);
    for (std::size_t i = col * 2; i < col * 2 + 2; ++i) {
      const SheetOptionBox& b = boxes[i];
      c.row(20);
      // The row holds a pointer to a member of SheetOptions, which picks the flag that its box
      // shows.
      const bool checked = o.*b.field;
      auto [r, changed] = kit::check_box(app, area, b.command, b.label, checked);
      control(app, r, b.command);
      // A key tip counts as a change too and joins the same path as a click, so both send the
      // opposite of checked.
      if (take_keytip_control(app, b.command)) changed = true;
      if (changed) app.run_or_alert(b.command, nlohmann::json::parse(on_args(!checked)));
    }
    c.end();
    area.cursor.x += 8;
  }
}

}  // namespace tab_page_layout_detail

void page_layout(SheetApp& app, Area& area) {
  namespace d = tab_page_layout_detail;
  std::size_t separators = 0;
  for (const Control& c : page_layout_controls()) {
    if (c.kind == Ctl::Sep) {
      sep(area);
      // The check box group has no row of its own and is placed by counting: it follows the second
      // separator. Adding or removing an earlier separator in the table moves it.
      if (++separators == 2) d::sheet_options_group(app, area);
      continue;
    }
    Response r = kit::button(app, area, c);
    if (c.act == Act::Menu) {
      kit::menu(app, area, c, r);
    } else if (c.id == "pageLayout.themes") {
      dropdown(area, {"pageLayout.themes/popup", r.rect, r.clicked, false, false, std::nullopt},
               [&app](Area& p) { return d::theme_gallery(app, p); });
    } else if (c.id == "pageLayout.size") {
      dropdown(area, {"pageLayout.size/popup", r.rect, r.clicked, false, false, std::nullopt},
               [&app](Area& p) { return d::paper_list(app, p); });
    } else if (c.id == "view.rightToLeft") {
      // Read before the click is handled, so the outline and the value sent agree on the same
      // state.
      const bool rtl = sheet_options(app.session).right_to_left;
      if (rtl) kit::outline(area, r.rect, 1, false);
      if (r.clicked) app.run_or_alert("view.rightToLeft", nlohmann::json::parse(on_args(!rtl)));
    } else if (r.clicked) {
      kit::act(app, control_action(c));
    }
  }
}

}  // namespace ui::ribbon
