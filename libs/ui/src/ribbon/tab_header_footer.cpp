#include <imgui.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/paper_view_hf.h"
#include "ui/sheet_app.h"
#include "ui/widgets/buttons.h"
#include "draw_util.h"
#include "ui/widgets/popup_place.h"
#include "tab_kit.h"

namespace ui::ribbon {

using widgets::Area;
using widgets::Response;

void header_footer_body(SheetApp& app, Area& area, const HfEditView& edit, const HfEditOps& ops) {
  const engine::DocState* doc = app.session.doc();
  std::string sheet_name, title;
  bool first = false, odd_even = false;
  if (doc && doc->workbook && edit.sheet < doc->workbook->sheets.size() && doc->workbook->sheets[edit.sheet]) {
    const auto& sheet = *doc->workbook->sheets[edit.sheet];
    sheet_name = sheet.name;
    first = sheet.print.different_first;
    odd_even = sheet.print.different_odd_even;
  }
  if (doc) title = doc->display_title();
  const auto presets = hf_presets(app.state.language, sheet_name, title);

  // Group 1: the presets menus.
  for (bool footer : {false, true}) {
    Response r = widgets::big_button(area, footer ? icons::Icon::Footer : icons::Icon::Header,
                                     footer ? "Footer" : "Header", footer ? "Footer" : "Header", true);
    control(app, r, footer ? "hf.footer" : "hf.header", std::string());
    dropdown(area, {footer ? "hf.footer/popup" : "hf.header/popup", r.rect, r.clicked, false, false, std::nullopt},
             [&](Area&) {
               for (const HfPreset& p : presets) {
                 ImGui::PushID(&p);
                 bool picked = data_label::selectable(p.shown, false, 220, 22);
                 picked = widgets::menu_row() || picked;
                 ImGui::PopID();
                 app.ribbon_inspect.row(p.shown, draw_util::item_rect());
                 if (!picked) continue;
                 const std::string args = hf_preset_args(edit.sheet, footer, edit.page_kind, p.code);
                 ops.cancel();
                 app.run_or_alert("pageLayout.headerFooter", nlohmann::json::parse(args));
                 return true;
               }
               return false;
             });
  }
  sep(area);
  for (const HfField& f : hf_fields()) {
    Response r = widgets::big_button(area, f.icon, f.label, f.tooltip, false);
    control(app, r, f.code, std::string());
    if (r.clicked) ops.insert_field(f.code);
  }
  sep(area);
  for (bool footer : {false, true}) {
    Response r = widgets::big_button(area, footer ? icons::Icon::Footer : icons::Icon::Header,
                                     footer ? "Go to\nFooter" : "Go to\nHeader", footer ? "Go to Footer" : "Go to Header",
                                     false);
    control(app, r, footer ? "hf.goToFooter" : "hf.goToHeader", std::string());
    if (r.clicked && edit.footer != footer) ops.go_to(footer);
  }
  sep(area);
  Column col(area, 14);
  col.row(20);
  if (auto [r, changed] = kit::check_box(app, area, "hf.differentFirst", "Different First Page", first); changed)
    ops.set_option("differentFirst", !first);
  col.row(20);
  if (auto [r, changed] = kit::check_box(app, area, "hf.differentOddEven", "Different Odd & Even Pages", odd_even);
      changed)
    ops.set_option("differentOddEven", !odd_even);
  col.end();
}

// The body works on the page-layout view's open edit; without one it stays empty.
void header_footer(SheetApp& app, Area& area) {
  const auto& open = app.grid.hf_edit;
  if (!open) return;
  const HfEditView view{open->sheet, open->footer, static_cast<int>(open->variant)};
  const HfEditOps ops{
      [&app](std::string_view code) { paper_view::insert_field(app, code); },
      [&app](bool footer) { paper_view::go_to(app, footer); },
      [&app](std::string_view option, bool on) { paper_view::set_option(app, option, on); },
      [&app] { paper_view::cancel(app); },
  };
  header_footer_body(app, area, view, ops);
}

}  // namespace ui::ribbon
