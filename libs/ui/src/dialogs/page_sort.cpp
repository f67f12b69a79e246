// Sort: levels of column, what is compared and order; OK runs `data.sort` (ok.cpp).
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

// Edits the sort levels in the dialog's values, one row for each level with its column, what is
// compared and the order. The page works on a copy of the levels, lets the rows change it, then
// applies a removal or an added level and stores the copy back in every frame. Missing fields are
// therefore mostly filled in just by drawing the page.
void sort_page(Frame& f) {
  using nlohmann::json;
  json& v = *f.d.values;
  // Headers are assumed unless a boolean says otherwise.
  bool header = !(v.contains("header") && v["header"].is_boolean()) || v["header"].get<bool>();
  ImGui::Checkbox("My list has headers", &header);
  v["header"] = header;

  json levels = v.contains("levels") && v["levels"].is_array() ? v["levels"] : json::array();
  std::optional<std::size_t> remove;
  static constexpr std::pair<const char*, const char*> kBy[] = {
      {"values", "Cell Values"}, {"cellColor", "Cell Color"}, {"fontColor", "Font Color"}};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    json& level = levels[i];
    // A level that is no object becomes an empty one, which shows as column A, Cell Values, A to
    // Z.
    if (!level.is_object()) level = json::object();
    // The rows repeat the same labels, so the index keeps their ids apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(i == 0 ? "Sort by" : "Then by");
    ImGui::SameLine();
    std::string column = level.contains("column") ? text_of(level, "column") : std::string("A");
    text_box("##column", column, 50, BoxKind::Capitals, RefKind::Column);
    level["column"] = sort_column_text(column);
    ImGui::SameLine();
    std::string by = text_of(level, "by");
    // An unknown or missing "by" shows as Cell Values, but the key is not written until an entry
    // is picked.
    const char* shown = by == "cellColor" ? "Cell Color" : by == "fontColor" ? "Font Color" : "Cell Values";
    ImGui::SetNextItemWidth(110);
    if (ImGui::BeginCombo(("##by" + std::to_string(i)).c_str(), shown)) {
      for (const auto& [value, label] : kBy)
        if (ImGui::Selectable(label, label == std::string_view(shown))) level["by"] = value;
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    bool desc = text_of(level, "order") == "desc";
    if (ImGui::RadioButton("A to Z", !desc)) desc = false;
    ImGui::SameLine();
    if (ImGui::RadioButton("Z to A", desc)) desc = true;
    level["order"] = desc ? "desc" : "asc";
    ImGui::SameLine();
    // The cross is drawn, not typed: the interface font may have no glyph for it.
    const float side = ImGui::GetFrameHeight();
    if (ImGui::Button("##remove", ImVec2(side, side))) remove = i;
    {
      const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
      // With a side of 20 the inset is 6, so each stroke runs from 6 to 14 both ways.
      const float inset = side * 0.3f;
      const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->AddLine(ImVec2(lo.x + inset, lo.y + inset), ImVec2(hi.x - inset, hi.y - inset), ink, 1.5f);
      dl->AddLine(ImVec2(hi.x - inset, lo.y + inset), ImVec2(lo.x + inset, hi.y - inset), ink, 1.5f);
    }
    ImGui::PopID();
  }
  // Done after the loop: erasing a level inside it would shift the rows still to be drawn.
  if (remove) sort_remove_level(levels, *remove);
  if (ImGui::Button("+ Add Level")) levels.push_back(sort_new_level());
  v["levels"] = levels;

  // OK runs the sort (dialogs::accept).
  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
}

}  // namespace ui::dialogs::pages
