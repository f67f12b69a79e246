// Go To: the workbook's names as shortcuts, a typed reference, and Go To Special.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "model/workbook.h"
#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

// Name buttons and typing both fill the one "reference" value, which OK passes to edit.goTo. The
// buttons come before the text box is read, so a clicked name appears in it on the same frame.
void go_to_page(Frame& f) {
  using nlohmann::json;
  json& v = *f.d.values;
  if (const auto* doc = f.app.session.doc(); doc && doc->workbook) {
    int n = 0;
    for (const auto& name : doc->workbook->names) {
      // A running number as ID keeps buttons with equal names apart.
      ImGui::PushID(n++);
      if (ImGui::Button(name.name.c_str())) v["reference"] = name.name;
      ImGui::PopID();
    }
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Reference:");
  ImGui::SameLine();
  std::string reference = text_of(v, "reference");
  // Typing always goes to the reference.
  query_box("##reference", "", reference, 260, RefKind::Cells, widgets::kMaxNameChars);
  v["reference"] = reference;
  // Returns before OK and Cancel are drawn, so this page accepts nothing on the frame that opens
  // the other dialog.
  if (ImGui::Button("Special\u2026")) {
    f.app.open_dialog("goToSpecial", json::object());
    return;
  }
  bool keep = true;
  ok_cancel(f.accept, keep, f.enter, f.ctrl);
  if (f.accept) {
    f.app.run_or_alert("edit.goTo", json{{"reference", reference}});
    f.app.grid_input.reveal = true;
  }
  // Set after the check above, so leaving through a false keep ends the page without running
  // edit.goTo.
  if (!keep) f.accept = true;
}

}  // namespace ui::dialogs::pages
