// Save Changes?: asked before a changed workbook closes.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

void save_changes_page(Frame& f) {
  using nlohmann::json;
  const json* t = f.d.values->contains("title") ? &(*f.d.values)["title"] : nullptr;
  std::string title = t && t->is_string() ? t->get<std::string>() : std::string("this workbook");
  ImGui::TextWrapped("Do you want to save the changes you made to %s?", title.c_str());
  if (ImGui::Button("Don't Save")) {
    f.app.run_or_alert("file.close", json{{"force", true}});
    f.keep_open = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) f.keep_open = false;
  ImGui::SameLine();
  if (ImGui::Button("Save")) {
    // An entry being typed belongs in the saved file; a refused one keeps the question.
    if (!f.app.commit_edit(0, 0)) return;
    f.app.run_or_alert("file.save", json::object());
    if (const auto* doc = f.app.session.doc(); doc && !doc->changed())
      f.app.run_or_alert("file.close", json{{"force", true}});
    f.keep_open = false;
  }
}

}  // namespace ui::dialogs::pages
