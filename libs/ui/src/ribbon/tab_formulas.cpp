#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "model/workbook.h"
#include "ui/formula_bar/formula_locale.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "draw_util.h"
#include "ui/widgets/popup_place.h"
#include "tab_kit.h"

namespace ui::ribbon {

using widgets::Area;
using widgets::Response;

namespace tab_formulas_detail {

using draw_util::item_rect;

// A category's functions in a scroll area at least 420 points high.
bool function_list(SheetApp& app, std::string_view category) {
  const engine::DocState* doc = app.session.doc();
  const model::workbook::Workbook* wb = doc ? doc->workbook.get() : nullptr;
  const std::size_t sheet = wb ? static_cast<std::size_t>(wb->active_sheet) : 0;
  const i18n::Language lang = app.state.language;
  const auto rows = function_menu(category, lang, wb, sheet);
  bool chosen = false;
  ImGui::BeginChild("functions", ImVec2(240, 420), false);
  for (const FunctionRow& r : rows) {
    bool picked = ImGui::Selectable(r.shown.c_str(), false, 0, ImVec2(220, 0));
    picked = widgets::menu_row() || picked;
    app.ribbon_inspect.row(r.name, item_rect());
    if (picked) {
      if (app.edit && app.edit->is_formula()) {
        // A formula being typed takes the function where it goes on, as Use in Formula does.
        std::string start = formula_locale::display_template("=" + r.name + "(", lang == i18n::Language::Es, wb, sheet);
        app.begin_edit(use_in_formula_text(app.edit->text, std::string_view(start).substr(1)), app.edit->formula_bar);
      } else {
        app.run_or_alert("formulas.insertFunction", nlohmann::json{{"name", r.name}});
      }
      chosen = true;
    }
    if (ImGui::IsItemHovered()) {
      std::string tip = formula_locale::description(r.name, lang == i18n::Language::Es).value_or("");
      if (!tip.empty()) data_label::tooltip(tip);
    }
  }
  ImGui::EndChild();
  return chosen;
}

// The workbook's names, hidden ones left out; a click appends the name to the edit.
bool name_list(SheetApp& app) {
  const engine::DocState* doc = app.session.doc();
  for (const std::string& name : formula_names(doc ? doc->workbook.get() : nullptr)) {
    bool picked = data_label::selectable(name, false, 200);
    picked = widgets::menu_row() || picked;
    app.ribbon_inspect.row(name, item_rect());
    if (!picked) continue;
    std::optional<std::string> text;
    bool bar = false;
    if (app.edit) {
      text = app.edit->text;
      bar = app.edit->formula_bar;
    }
    app.begin_edit(use_in_formula_text(text, name), bar);
    return true;
  }
  return false;
}

void trace(SheetApp& app, std::string_view id) {
  if (auto r = app.run(id, nlohmann::json::object()))
    app.grid.trace = std::make_shared<const nlohmann::json>(std::move(*r));
}

}  // namespace tab_formulas_detail

void formulas(SheetApp& app, Area& area) {
  namespace d = tab_formulas_detail;
  const auto cs = formulas_controls();
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const Control& c = cs[i];
    if (c.kind == Ctl::Sep) {
      sep(area);
      continue;
    }
    std::optional<Column> col;
    if (c.column) {
      col.emplace(area, 2);
      for (; i < cs.size() && cs[i].column == c.column; ++i) {
        col->row(23);
        const Control& s = cs[i];
        Response r = kit::button(app, area, s);
        if (s.id == "formulas.useInFormula") {
          dropdown(area, {"formulas.useInFormula/popup", r.rect, r.clicked, false, false, std::nullopt},
                   [&app](Area&) { return d::name_list(app); });
        } else if (s.id == "formulas.tracePrecedents" || s.id == "formulas.traceDependents") {
          if (r.clicked) d::trace(app, s.id);
        } else if (s.id == "formulas.removeArrows") {
          if (r.clicked) app.grid.trace.reset();
        } else if (r.clicked) {
          kit::act(app, control_action(s));
        }
      }
      --i;
      col->end();
      continue;
    }
    Response r = kit::button(app, area, c);
    if (c.act == Act::Menu) {
      kit::menu(app, area, c, r);
    } else if (c.act == Act::Special && c.id == "formulas.watchWindow") {
      if (r.clicked) app.task_pane = "watch";
    } else if (c.act == Act::Special) {  // a function category
      const bool open_now = take_keytip_control(app, c.badge_ids);
      const std::string_view key = c.id;
      dropdown(area, {std::string("formulas.") + std::string(key) + "/popup", r.rect, r.clicked, open_now, false,
                      std::nullopt},
               [&app, key](Area&) { return d::function_list(app, key); });
    } else if (r.clicked) {
      kit::act(app, control_action(c));
    }
  }
}

}  // namespace ui::ribbon
