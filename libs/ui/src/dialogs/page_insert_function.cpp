// Insert Function: search the function catalogue, see a function's signature, start a call.
#include <imgui.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include "pages.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/formula_bar/formula_locale.h"
#include "ui/formula_bar/functions.h"
#include "ui/platform/fonts.h"
#include "ui/sheet_app.h"
#include "model/workbook.h"

namespace ui::dialogs::pages {

// Filters the function catalogue by the search text, shows the signature and description of the
// selected function and, on OK or a double click, starts a cell edit with a call to it. Rows are
// rebuilt each frame from the query, while the selection persists in the dialog, so it is checked
// against the row count before each use as an index.
void insert_function_page(Frame& f) {
  Dialog& d = f.d;
  SheetApp& app = f.app;
  const bool spanish = app.state.language == i18n::Language::Es;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Search:");
  ImGui::SameLine();
  query_box("##query", "e.g. lookup, average, date", d.search, std::min(300.f, f.width - 90));

  const auto& catalogue = formula_bar::function_catalogue();
  auto rows = function_rows(catalogue, d.search, spanish);
  auto* atlas = platform::FontAtlas::current();

  bool accept = false;
  // At least 20, the height of the items below; the clipper counts on one fixed height to work out
  // which rows are in view.
  const float row_h = std::max(20.f, ImGui::GetTextLineHeightWithSpacing());
  ImGui::BeginChild("functions", ImVec2(0, std::min(260.f, rows.size() * row_h + 8)));
  ImGuiListClipper clip;
  clip.Begin(static_cast<int>(rows.size()), row_h);
  while (clip.Step())
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      std::string label = function_row_label(rows[static_cast<std::size_t>(i)]);
      if (atlas) atlas->need_text(label);
      ImGui::PushID(i);
      if (ImGui::Selectable(label.c_str(), d.selected_row == std::size_t(i), ImGuiSelectableFlags_AllowDoubleClick,
                            ImVec2(std::max(480.f, ImGui::GetContentRegionAvail().x), 20))) {
        d.selected_row = std::size_t(i);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) accept = true;
      }
      ImGui::PopID();
    }
  ImGui::EndChild();

  if (d.selected_row < rows.size()) {
    // The selection indexes the filtered rows, and a row's entry indexes the catalogue: with row 2
    // selected and its entry 57, catalogue[57] is read.
    const auto& e = catalogue[rows[d.selected_row].entry];
    // An entry without a text name gives an empty string, and missing texts are shown empty too.
    auto name = e.is_object() && e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : std::string();
    std::string sig = formula_locale::signature(name, spanish).value_or("");
    std::string desc = formula_locale::description(name, spanish).value_or("");
    if (atlas) atlas->need_text(sig + desc);
    ImGui::Separator();
    ImGui::TextWrapped("%s", sig.c_str());
    ImGui::TextWrapped("%s", desc.c_str());
  }

  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
  if (!(f.accept || accept)) return;
  f.accept = true;  // closes; there is no command to run
  f.keep_open = false;
  // An accept with no valid row still closes the dialog, but starts no edit.
  if (d.selected_row >= rows.size()) return;
  const auto& e = catalogue[rows[d.selected_row].entry];
  auto it = e.is_object() ? e.find("name") : e.end();
  if (!e.is_object() || it == e.end() || !it->is_string()) return;
  std::string name = it->get<std::string>();
  // Without a workbook the plain catalogue name is inserted.
  if (const auto* doc = app.session.doc(); doc && doc->workbook)
    name = formula_locale::completion_name(name, spanish, doc->workbook.get(), doc->workbook->active_sheet);
  // Points into the edit in progress, or is null if there is none. function_start finishes with it
  // before begin_edit is called, and that order must stay, since begin_edit may replace the edit.
  const std::string* editing = app.edit ? &app.edit->text : nullptr;
  app.begin_edit(function_start(name, editing));
}

}  // namespace ui::dialogs::pages
