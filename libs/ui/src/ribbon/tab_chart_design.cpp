/*
 * Draws the chart tab while the selected object is a chart on the active sheet, and draws nothing
 * otherwise. A shared helper walks the control table, and the callback here picks the response to
 * each control by its id. Two controls open dropdowns filled by chart_menu; the others act on a
 * click.
 */
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"
#include "draw_util.h"
#include "ui/widgets/popup_place.h"
#include "tab_kit.h"

namespace ui::ribbon {

using widgets::Area;
using widgets::Response;

void chart_design(SheetApp& app, Area& area) {
  const engine::DocState* doc = app.session.doc();
  if (!app.selected_object || !doc || !doc->workbook) return;
  const auto& wb = *doc->workbook;
  if (wb.active_sheet >= wb.sheets.size() || !wb.sheets[wb.active_sheet]) return;
  const auto& charts = wb.sheets[wb.active_sheet]->charts;
  const std::uint64_t id = *app.selected_object;
  // The selected object need not be a chart, so its id must be found among this sheet's charts
  // before any control is drawn.
  if (std::ranges::none_of(charts, [&](const auto& ch) { return ch.id == id; })) return;
  const nlohmann::json chart_arg{{"chart", id}};
  kit::table(app, area, chart_design_controls(), [&](const Control& c, const Response* r) {
    if (!r) return;
    if (c.id == "chart.elements" || c.id == "chart.types") {
      // The row callback copies these rows, and their labels view static text, so it does not
      // depend on locals of this call.
      const auto rows = chart_menu(c.id, id);
      // Chart type labels are shown as written; element labels go through the translations.
      const bool translated = c.id == "chart.elements";
      dropdown(area, {std::string(c.id) + "/popup", r->rect, r->clicked, false, false, std::nullopt},
               [&app, rows, translated](Area&) {
                 for (const auto& [label, action] : rows) {
                   if (label == "-") {
                     ImGui::Separator();
                     continue;
                   }
                   std::string text(translated ? i18n::tr(app.state.language, label) : label);
                   bool picked = ImGui::Selectable(text.c_str(), false, 0, ImVec2(220, 22));
                   // menu_row stands first so that it runs for each row, even one that Selectable
                   // already reports as picked.
                   picked = widgets::menu_row() || picked;
                   // Recorded under the untranslated label, which stays the same in each language.
                   app.ribbon_inspect.row(std::string(label), draw_util::item_rect());
                   if (picked) {
                     kit::act(app, action);
                     return true;
                   }
                 }
                 return false;
               });
    } else if (c.id == "chart.switchRowColumn") {
      if (r->clicked) app.run_or_alert(c.id, chart_arg);
    } else if (c.id == "chart.selectData") {
      if (r->clicked) app.open_dialog("selectData", chart_arg);
    } else if (c.id == "chart.formatPane") {
      if (r->clicked) app.task_pane = "formatChart";
    } else if (c.id == "chart.title") {
      if (r->clicked) app.open_dialog("chartTitle", chart_arg);
    } else if (c.id == "chart.delete") {
      if (r->clicked) {
        app.run_or_alert("chart.delete", chart_arg);
        app.selected_object.reset();  // whatever the outcome
      }
    }
  });
}

}  // namespace ui::ribbon
