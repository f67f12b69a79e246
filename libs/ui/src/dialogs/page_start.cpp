// Start page: a blank or sample workbook, a recent file or the open picker, one click each.
#include <imgui.h>

#include "../data_label.h"

#include <nlohmann/json.hpp>

#include "pages.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

// Offers ways to begin: a new blank or sample workbook, a recent path or the open dialog. A click
// that is acted on clears keep_open, and each action first checks that flag, so once one choice
// has been taken the rest of the frame starts no other.
void start_page(Frame& f) {
  using nlohmann::json;
  bold_text("Start a new workbook");
  struct New {
    const char* label;
    json params;
  };
  // The params go to "file.new" as they stand; the blank workbook sends an empty object.
  const New kinds[] = {{"Blank workbook", json::object()},
                       {"Household Budget", {{"sample", "budget"}}},
                       {"Quarterly Sales Dashboard", {{"sample", "sales"}}},
                       {"Gradebook", {{"sample", "grades"}}}};
  bool first = true;
  for (const auto& k : kinds) {
    if (wrapping_button(k.label, first) && f.keep_open) {
      f.app.run_or_alert("file.new", k.params);
      f.keep_open = false;
    }
    first = false;
  }
  ImGui::Separator();
  bold_text("Recent");
  // Copied: opening a file changes the list.
  const std::vector<std::string> recent = f.app.state.recent;
  int n = 0;
  for (const auto& path : recent) {
    // Numbered ids keep two entries with the same text apart.
    ImGui::PushID(n++);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    bool clicked = data_label::selectable(path, false);
    ImGui::PopStyleColor();
    ImGui::PopID();
    if (clicked && f.keep_open) {
      f.keep_open = false;
      f.app.open_path(path);
    }
  }
  if (ImGui::Button("Open\u2026") && f.keep_open) {
    f.keep_open = false;
    f.app.open_dialog("open", json::object());
  }
}

}  // namespace ui::dialogs::pages
