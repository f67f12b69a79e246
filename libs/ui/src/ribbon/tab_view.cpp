/*
 * Draws the body of the ribbon's View tab and turns presses on it into commands. `view` walks the
 * tab's control table: three entries draw a whole group themselves, the others react to the
 * Response the table made for them. The groups stack rows with Column and offer lists through
 * `list_combo`, which hands back an index for the caller to turn into a command argument. What is
 * ticked or marked is read from `app` in each frame, so the display follows once a command has
 * changed that state.
 */
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "draw_util.h"
#include "tab_kit.h"

namespace ui::ribbon {

using widgets::Area;
using widgets::Response;

namespace tab_view_detail {

// A closed box showing `text`, `width` wide, whose popup lists `rows`; the chosen row's
// index, once.
std::optional<std::size_t> list_combo(Area& area, std::string_view id, std::string_view text, float width,
                                      const std::vector<std::string>& rows, std::optional<std::size_t> current) {
  const theme::Tokens& t = theme::Tokens::get();
  Response r = area.allocate({width, 22}, widgets::Sense::Click, id);
  area.painter.rect_filled(r.rect, r.hovered ? t.hover : t.pane, 4);
  area.painter.rect_stroke(r.rect, {1, t.input_border}, 4);
  // Of the 24 points taken off, 6 lie before the text and 18 stay free for the arrow: a box 88
  // wide leaves the text 64.
  area.painter.text({r.rect.min.x + 6, r.rect.min.y + 4}, std::string(text), 12.5f, t.text, width - 24, "ui");
  icons::paint(area.painter, widgets::square_at({r.rect.max.x - 10, widgets::centre(r.rect).y}, 10),
               icons::Icon::ChevronDown, t.muted);
  std::optional<std::size_t> chosen;
  // dropdown runs the content before it returns, so `chosen` can be captured by reference and is
  // already set when this function returns it.
  dropdown(area, {std::string(id) + "/popup", r.rect, r.clicked, false, false, std::nullopt}, [&](Area& p) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const widgets::Vec2 at = p.cursor;
      // A narrow box still gets rows 140 wide: under the 88 wide theme box a row's text has 124
      // points.
      Response row = p.allocate({std::max(width, 140.f), 22}, widgets::Sense::Click, rows[i]);
      // An empty `current` equals no index, so a value that isn't in the list leaves the rows
      // unmarked.
      if (current == i)
        p.painter.rect_filled(row.rect, t.accent_soft, 3);
      else if (row.hovered)
        p.painter.rect_filled(row.rect, t.hover, 3);
      p.painter.text({row.rect.min.x + 8, row.rect.min.y + 4}, rows[i], 12.5f, t.text, row.rect.width() - 16, "ui");
      // Sets the cursor by hand, 22 for the row and 2 for the gap, so the row with index 3 starts
      // 72 below the first.
      p.cursor = {at.x, at.y + 24};
      if (row.clicked) chosen = i;
    }
    // True closes the popup in the frame of the click. `chosen` starts empty again in the next
    // frame, so a choice is reported once.
    return chosen.has_value();
  });
  return chosen;
}

void show_group(SheetApp& app, Area& area) {
  const ViewState v = view_state(app.session);
  Column col(area, 0);
  struct Box {
    std::string_view label, id;
    bool checked, enabled;
  };
  // Copied from one reading of the view state, so a command run for an early box doesn't change
  // how the later ones are drawn in this frame.
  const Box boxes[] = {{"Ruler", "view.ruler", v.ruler, v.ruler_enabled},
                       {"Formula Bar", "view.formulaBar", v.formula_bar, true},
                       {"Gridlines", "view.gridlines", v.gridlines, true},
                       {"Headings", "view.headings", v.headings, true}};
  for (const Box& b : boxes) {
    col.row(17);
    auto [r, changed] = kit::check_box(app, area, b.id, b.label, b.checked, b.enabled);
    control(app, r, b.id);
    // The formula bar also answers its key tip, once.
    if (b.id == "view.formulaBar" && take_keytip_control(app, b.id)) changed = true;
    // Asks for the opposite of the state just drawn.
    if (changed) app.run_or_alert(b.id, nlohmann::json::parse(on_args(!b.checked)));
  }
  col.end();
}

void look_column(SheetApp& app, Area& area) {
  Column col(area, 2);
  col.row(18);
  kit::caption(area, "Display theme", true, 11.5f);
  col.row(22);
  std::vector<std::string> rows;
  std::optional<std::size_t> current;
  const std::string_view choice = theme_choice(app.state.system_theme, app.state.dark);
  for (std::size_t i = 0; i < theme_rows().size(); ++i) {
    rows.emplace_back(area.tr(theme_rows()[i].label));
    // Matches the untranslated labels, so the mark doesn't depend on the interface language.
    if (theme_rows()[i].label == choice) current = i;
  }
  if (auto i = list_combo(area, "view.themeCombo", area.tr(choice), 88, rows, current))
    app.run_or_alert("view.theme", nlohmann::json{{"mode", theme_rows()[*i].key}});
  col.row(20);
  auto [r, changed] = kit::check_box(app, area, "view.animationsBox", "Animations", app.state.animations);
  if (r.hovered && ImGui::GetCurrentContext())
    data_label::tooltip(area.tr("Glide the selection outline to the cell you move to instead of jumping there"));
  // Recorded by hand because `control` isn't called here; the entry carries the command's id, not
  // the box's own `view.animationsBox`.
  app.ribbon_inspect.controls.push_back({"view.animations", r.rect});
  if (changed) app.run_or_alert("view.animations", nlohmann::json::parse(on_args(!app.state.animations)));
  col.end();
}

void interface_columns(SheetApp& app, Area& area) {
  // Interface size.
  {
    Column col(area, 2);
    col.row(18);
    kit::caption(area, "Interface size", true, 11.5f);
    col.row(22);
    std::vector<std::string> rows;
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < scale_rows().size(); ++i) {
      rows.push_back(scale_label(scale_rows()[i]));
      // A scale outside the list still shows in the closed box, but no row is marked.
      if (scale_rows()[i] == app.state.interface_scale) current = i;
    }
    if (auto i = list_combo(area, "view.scaleCombo", scale_label(app.state.interface_scale), 120, rows, current))
      app.run_or_alert("view.interfaceScale", nlohmann::json{{"percent", scale_rows()[*i]}});
    col.end();
  }
  // `end` has put the cursor back on the top line, right of the first column; this is the gap
  // before the second.
  area.cursor.x += 8;
  {
    Column col(area, 2);
    col.row(18);
    kit::caption(area, "Interface language", true, 11.5f);
    col.row(22);
    std::vector<std::string> rows;
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < language_rows().size(); ++i) {
      rows.emplace_back(i18n::display_name(language_rows()[i]));
      if (language_rows()[i] == app.state.language) current = i;
    }
    if (auto i = list_combo(area, "view.languageCombo", i18n::display_name(app.state.language), 120, rows, current))
      app.run_or_alert("app.language.set", nlohmann::json{{"language", i18n::tag(language_rows()[*i])}});
    col.end();
  }
}

// Switch Windows: the open workbooks, the one in front checked; a row brings its own
// to the front.
void switch_windows(SheetApp& app, Area& area, const Response& r) {
  // Taking the request clears it, so a key tip opens the list once and not again in the next
  // frame.
  const bool open_now = take_keytip_control(app, "view.switchWindows");
  dropdown(area, {"view.switchWindows/popup", r.rect, r.clicked, open_now, false, std::nullopt}, [&app](Area&) {
    const auto windows = app.open_windows();
    for (std::size_t i = 0; i < windows.size(); ++i) {
      // Two workbooks may share a title, and ImGui derives an item's id from its label; the index
      // keeps their rows apart.
      ImGui::PushID(static_cast<int>(i));
      const bool clicked = ImGui::MenuItem(windows[i].first.c_str(), nullptr, windows[i].second);
      ImGui::PopID();
      app.ribbon_inspect.row(windows[i].first, draw_util::item_rect());
      // menu_row stands first in the test so that it runs for each row, clicked or not.
      if (widgets::menu_row() || clicked) {
        app.run_or_alert("window.activate", nlohmann::json{{"index", i}});
        return true;
      }
    }
    return false;
  });
}

}  // namespace tab_view_detail

void view(SheetApp& app, Area& area) {
  namespace d = tab_view_detail;
  kit::table(app, area, view_controls(), [&](const Control& c, const Response* r) {
    // The three groups come before the null test because they draw themselves and need no
    // Response.
    if (c.id == "view.show") return d::show_group(app, area);
    if (c.id == "view.look") return d::look_column(app, area);
    if (c.id == "view.interface") return d::interface_columns(app, area);
    if (!r) return;
    if (c.id == "view.switchWindows") {
      d::switch_windows(app, area, *r);
    } else if (c.id == "view.zoom") {
      if (r->clicked || take_keytip_control(app, "view.zoom")) app.run_or_alert("view.zoom", nlohmann::json{{"percent", 100}});
    } else if (c.id == "view.zoomToSelection") {
      if (r->clicked) app.run_or_alert("view.zoomToSelection", nlohmann::json::parse(zoom_to_selection_args(app.grid_rect)));
    }
  });
}

}  // namespace ui::ribbon
