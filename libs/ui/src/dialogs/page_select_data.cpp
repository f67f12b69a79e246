// Select Data Source: the chart's range, series to drop and category labels; only
// what changed is sent.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

// Edits a chart's data source in the dialog's values: the range box, the list of series and the
// category labels box. The boxes write their own keys through bound_text_box, while a series is
// only marked for removal and stays listed, so it can be kept again. Nothing is sent from here;
// ok_cancel only sets the flags.
void select_data_page(Frame& f) {
  using nlohmann::json;
  json& v = *f.d.values;
  const float box = std::min(420.f, f.width - 40);
  ImGui::TextUnformatted("Chart data range:");
  bound_text_box("##range", v, "range", box, RefKind::Cells);
  ImGui::Dummy(ImVec2(0, 6));
  bold_text("Legend Entries (Series)");
  // A copy, and an empty list when names is missing or is no array.
  const json names = v.contains("names") && v["names"].is_array() ? v["names"] : json::array();
  float rows = float(names.size()) * ImGui::GetFrameHeightWithSpacing();
  // The list grows with its rows up to 160 pixels and scrolls beyond that.
  ImGui::BeginChild("series", ImVec2(0, std::min(160.f, rows + 4)), false);
  std::optional<std::int64_t> toggle;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    ImGui::PushID(static_cast<int>(i));
    std::string name = names[i].is_string() ? names[i].get<std::string>() : std::string();
    // Unnamed series are numbered from 1: index 0 shows as "Series1".
    if (name.empty()) name = "Series" + std::to_string(i + 1);
    const bool marked = select_data_marked(v, index);
    ImGui::AlignTextToFramePadding();
    if (marked) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      data_label::text(name);
      ImGui::PopStyleColor();
      // Struck through: a line across the middle of the label.
      ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      float y = (a.y + b.y) / 2;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, y), ImVec2(b.x, y), ImGui::GetColorU32(ImGuiCol_TextDisabled));
    } else {
      data_label::text(name);
    }
    ImGui::SameLine();
    if (ImGui::SmallButton(marked ? "Keep" : "Remove")) toggle = index;
    ImGui::PopID();
  }
  ImGui::EndChild();
  // Applied after the loop, so the marks do not change while rows are being drawn.
  if (toggle) select_data_toggle(v, *toggle);
  // Makes sure the key holds an array even when no button was pressed.
  if (!v.contains("remove") || !v["remove"].is_array()) v["remove"] = json::array();

  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("Horizontal (Category) Axis Labels:");
  bound_text_box("##categories", v, "categories", box, RefKind::Cells);

  // OK sends what changed, closing only on success (dialogs::accept).
  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
}

}  // namespace ui::dialogs::pages
