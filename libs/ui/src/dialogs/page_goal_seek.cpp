// Goal Seek: three rows; OK runs `data.goalSeek` with the outcome as a toast or a message.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "page_logic.h"
#include "pages.h"
#include "ui/control.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

// Copies the three values into strings, lets goal_seek_rows edit them in place and stores them
// again before OK and Cancel are handled. The seek itself is not run here; the page only reports
// acceptance through the frame.
void goal_seek_page(Frame& f) {
  nlohmann::json& v = *f.d.values;
  std::string texts[3] = {text_of(v, "set"), text_of(v, "to"), text_of(v, "changing")};
  goal_seek_rows(texts[0], texts[1], texts[2]);
  v["set"] = texts[0];
  v["to"] = texts[1];
  v["changing"] = texts[2];
  // OK seeks (dialogs::accept).
  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
}

// Edits the caller's strings directly. If the table cannot be shown it returns early with them
// unchanged, and EndTable must then not be called.
void goal_seek_rows(std::string& set, std::string& to, std::string& changing) {
  if (!ImGui::BeginTable("gs", 2, ImGuiTableFlags_None)) return;
  struct Row {
    const char* label;
    std::string* text;
    RefKind ref;
  };
  const Row rows[] = {{"Set cell:", &set, RefKind::Cells},
                      {"To value:", &to, RefKind::None},
                      {"By changing cell:", &changing, RefKind::Cells}};
  int n = 0;
  for (const auto& [label, text, ref] : rows) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
    // Each row's box is labelled "##v", so the row number tells them apart.
    ImGui::PushID(n++);
    text_box("##v", *text, 0, BoxKind::Line, ref);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

}  // namespace ui::dialogs::pages
