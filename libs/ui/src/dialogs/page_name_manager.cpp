// Name Manager: the workbook's names, read from the engine, with New, Edit and Delete.
#include <cstdint>
#include <tuple>

#include <imgui.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

// Draws the header and the visible rows, and writes a clicked row's index to `selected`. The page
// draws its buttons before this grid, so they follow a new selection one frame later. When
// BeginTable returns false, EndTable must not be called.
void names_grid(const nlohmann::json& list, std::size_t& selected) {
  if (!ImGui::BeginTable("names", 4, ImGuiTableFlags_RowBg)) return;
  ImGui::TableNextRow();
  for (const char* h : {"Name", "Value", "Refers To", "Scope"}) {
    ImGui::TableNextColumn();
    bold_text(h);
  }
  if (!list.is_array() || list.empty()) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextDisabled("No names defined");
    ImGui::EndTable();
    return;
  }
  ImGuiListClipper clip;
  clip.Begin(static_cast<int>(list.size()));
  while (clip.Step())
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      const auto& e = list[std::size_t(i)];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // The row index makes the ImGui id unique, since the same name can occur in several scopes.
      ImGui::PushID(i);
      if (data_label::selectable(text_of(e, "name"), selected == std::size_t(i))) selected = std::size_t(i);
      ImGui::PopID();
      ImGui::TableNextColumn();
      data_label::text(name_value_text(e));
      ImGui::TableNextColumn();
      data_label::text(text_of(e, "refersTo"));
      ImGui::TableNextColumn();
      data_label::text(text_of(e, "scope"));
    }
  clip.End();
  ImGui::EndTable();
}

void close_row(bool& keep_open) {
  const char* label = " Close ";
  // Text width plus padding on both sides is the width ImGui gives the button, which places it
  // flush with the right edge.
  float w = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - w);
  if (ImGui::Button(label)) keep_open = false;
}

void name_manager_page(Frame& f) {
  using nlohmann::json;
  // The query is kept until the workbook changes: many names are slow to list every frame.
  using Key = std::tuple<std::uint64_t, std::uint64_t, const void*>;
  static std::optional<Key> key;
  static json list = json::array();
  const auto* doc = f.app.session.doc();
  std::optional<Key> now;
  if (doc) now = Key{doc->id, doc->revision, doc->workbook.get()};
  // A changed id, revision or workbook pointer runs the query again. Without a document the key is
  // empty, and the query runs each frame.
  if (!now || now != key) {
    auto r = f.app.session.run("formulas.nameManager", json::object());
    // A failed query or an answer that is no array shows as an empty list; the key is stored all
    // the same, so it is not retried until the key changes.
    list = r && r->is_array() ? std::move(*r) : json::array();
    key = now;
  }
  // The selected row can lie past the end after names were deleted; chosen is then null, which
  // disables Edit and Delete. It points into the static list, which stays unchanged for the rest
  // of the frame.
  const json* chosen = f.d.selected_row < list.size() ? &list[f.d.selected_row] : nullptr;
  if (ImGui::Button("New\u2026")) f.app.open_dialog("defineName", json::object());
  ImGui::SameLine();
  if (button_if("Edit\u2026", chosen != nullptr)) f.app.open_dialog("defineName", edit_name_args(*chosen));
  ImGui::SameLine();
  if (button_if("Delete", chosen != nullptr))
    f.app.run_or_alert("formulas.deleteName", json{{"name", text_of(*chosen, "name")}, {"scope", text_of(*chosen, "scope")}});
  ImGui::Dummy(ImVec2(0, 4));
  // The two extra rows leave room for the header and, in an empty list, for its "No names defined"
  // line.
  float rows = float(list.size() + 2) * ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("nameList", ImVec2(0, std::min(260.f, rows)), false);
  names_grid(list, f.d.selected_row);
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 8));
  close_row(f.keep_open);
}

}  // namespace ui::dialogs::pages
