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
  // Asked while the window closes: once this document is dealt with, quitting goes on
  // (and asks about the next changed document, if any).
  const json* q = f.d.values->contains("quit") ? &(*f.d.values)["quit"] : nullptr;
  const bool quitting = q && q->is_boolean() && q->get<bool>();
  auto go_on = [&] {
    if (quitting) (void)f.app.request_quit(false);
  };
  ImGui::TextWrapped("Do you want to save the changes you made to %s?", title.c_str());
  if (ImGui::Button("Don't Save")) {
    f.keep_open = false;
    f.app.run_or_alert("file.close", json{{"force", true}});
    go_on();
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) f.keep_open = false;
  ImGui::SameLine();
  if (ImGui::Button("Save")) {
    // An entry being typed belongs in the saved file; a refused one keeps the question.
    if (!f.app.commit_edit(0, 0)) return;
    f.keep_open = false;
    f.app.run_or_alert("file.save", json::object());
    if (const auto* doc = f.app.session.doc(); doc && !doc->changed()) {
      f.app.run_or_alert("file.close", json{{"force", true}});
      go_on();
    }
  }
}

}  // namespace ui::dialogs::pages
