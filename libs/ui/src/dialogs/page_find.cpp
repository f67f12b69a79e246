// Find and Replace: the commands run from the buttons; the dialog stays open.
#include <imgui.h>

#include "../data_label.h"

#include <nlohmann/json.hpp>

#include "page_logic.h"
#include "pages.h"
#include "ui/control.h"
#include "ui/dialogs/state.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/widgets/accessible.h"

namespace ui::dialogs::pages {

namespace find_page_detail {

// Keeps the search fields in the dialog's values, turns them into one parameter object per frame
// and lets each button run an engine command with it. Find All stores its answer in the dialog's
// data, and the match list at the bottom is drawn from there on later frames. A click on a match
// activates its sheet and selects its cell. Replace mode adds a second text field and two more
// buttons to the same flow.
bool mode_button(const char* label, bool selected) {
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  bool clicked = ImGui::Button(label);
  if (selected) ImGui::PopStyleColor();
  return clicked;
}

// Fills the app's message box, with the engine's error passed through clean_error first.
void refuse(SheetApp& app, const std::string& error) {
  app.message = MessageBox{"Find and Replace", clean_error(error), false, std::nullopt};
}

}  // namespace find_page_detail

void find_page(Frame& f) {
  using nlohmann::json;
  using namespace find_page_detail;
  json& v = *f.d.values;
  // Read before the mode buttons, so a click on one changes the page but this frame is still laid
  // out in the old mode.
  const bool replace = f.d.page == "Replace";
  if (mode_button("Find", f.d.page == "Find")) f.d.page = "Find";
  widgets::report_item(f.window.memory(), "find/mode:Find", widgets::Role::Button, "Find", !replace);
  ImGui::SameLine();
  if (mode_button("Replace", replace)) f.d.page = "Replace";
  widgets::report_item(f.window.memory(), "find/mode:Replace", widgets::Role::Button, "Replace", replace);

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Find what:");
  ImGui::SameLine();
  std::string what = text_of(v, "what");
  text_box("##what", what, 260, BoxKind::Line, RefKind::None, widgets::kMaxNameChars);
  // The fields reported for agents as "find/what" and "find/with".
  widgets::report_item(f.window.memory(), "find/what", widgets::Role::Label, "Find what:");
  // Stored on every frame, so find_params below works with the text as it stands now.
  v["what"] = what;
  if (replace) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Replace with:");
    ImGui::SameLine();
    std::string with = text_of(v, "with");
    text_box("##with", with, 244, BoxKind::Line, RefKind::None, widgets::kMaxNameChars);
    widgets::report_item(f.window.memory(), "find/with", widgets::Role::Label, "Replace with:");
    v["with"] = with;
  }
  // Only "workbook" ticks the box; a missing or different "within" shows as unticked and is
  // written back as "sheet".
  bool match_case = flag_of(v, "matchCase"), whole = flag_of(v, "wholeCell"),
       workbook = text_of(v, "within") == "workbook";
  ImGui::Checkbox("Match case", &match_case);
  ImGui::SameLine();
  ImGui::Checkbox("Match entire cell contents", &whole);
  ImGui::Checkbox("Within workbook", &workbook);
  v["matchCase"] = match_case;
  v["wholeCell"] = whole;
  v["within"] = workbook ? "workbook" : "sheet";
  // Built after all fields are stored. The buttons copy it before adding "with" or "all", so the
  // plain search stays usable for Find Next.
  const json search = find_params(v);

  auto& app = f.app;
  // Each button reported for agents as "find/<label>".
  auto button = [&](const char* label) {
    const bool hit = ImGui::Button(label);
    widgets::report_item(f.window.memory(), std::string("find/") + label, widgets::Role::Button, label);
    return hit;
  };
  if (replace) {
    if (button("Replace All")) {
      json p = search;
      p["with"] = v["with"];
      p["all"] = true;
      if (auto r = app.run("edit.replace", p)) {
        // Points into the result r, so it is valid only inside this branch. A count of 1 gives "We
        // made 1 replacement.", 3 gives "3 replacements.", and an answer with no count prints
        // "null".
        const json* n = r->is_object() && r->contains("replaced") ? &(*r)["replaced"] : nullptr;
        const bool one = n && *n == 1;
        app.toast = std::pair{"All done. We made " + (n ? n->dump() : std::string("null")) +
                                  (one ? " replacement." : " replacements."),
                              control::now_ms()};
      } else {
        refuse(app, r.error());
      }
    }
    ImGui::SameLine();
    if (button("Replace")) {
      // The replace runs first, then the find with the plain search, which carries neither "with"
      // nor "all".
      json p = search;
      p["with"] = v["with"];
      p["all"] = false;
      (void)app.run("edit.replace", p);
      (void)app.run("edit.find", search);
    }
    ImGui::SameLine();
  }
  if (button("Find All")) {
    json p = search;
    p["all"] = true;
    auto r = app.run("edit.find", p);
    // Moved into the dialog so the list outlives this frame; a failed search clears the previous
    // list.
    f.d.data = r ? std::make_unique<json>(std::move(*r)) : nullptr;
  }
  ImGui::SameLine();
  // Enter acts as Find Next in both modes. The button must stay on the left of the ||, or the
  // short circuit would leave it undrawn on the frame Enter is pressed.
  if (button("Find Next") || f.enter) {
    if (auto r = app.run("edit.find", search); !r) refuse(app, r.error());
    app.grid_input.reveal = true;
  }

  const json* results = f.d.data && f.d.data->is_object() && f.d.data->contains("results") ? &(*f.d.data)["results"]
                                                                                           : nullptr;
  if (!results || !results->is_array()) return;
  ImGui::Separator();
  ImGui::Text("%zu cell(s) found", results->size());
  float rows = float(results->size()) * ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("matches", ImVec2(0, std::min(180.f, rows + 4)), false);
  // The click is only noted here and handled after EndChild, so no command runs while the list is
  // being drawn.
  std::optional<std::size_t> picked;
  // Only the rows in view are built, so matches scrolled out of view are not reported as items
  // either.
  ImGuiListClipper clip;
  clip.Begin(static_cast<int>(results->size()));
  while (clip.Step())
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      ImGui::PushID(i);
      const std::string label = find_result_label((*results)[std::size_t(i)]);
      if (data_label::button(label)) picked = std::size_t(i);
      widgets::report_item(f.window.memory(), "find/match:" + label, widgets::Role::Button, label);
      ImGui::PopID();
    }
  clip.End();
  ImGui::EndChild();
  if (picked) {
    // A copy, so the commands below do not depend on the stored results.
    json entry = (*results)[*picked];
    // The sheet goes first, so that the selection that follows lands on it. An entry without a
    // sheet name leaves the active sheet alone, and one without a cell passes null.
    if (entry.is_object() && entry.contains("sheet") && entry["sheet"].is_string())
      (void)app.run("sheet.activate", json{{"sheet", entry["sheet"]}});
    (void)app.run("selection.set", json{{"cell", entry.is_object() && entry.contains("cell") ? entry["cell"] : json()}});
    app.grid_input.reveal = true;
  }
}

}  // namespace ui::dialogs::pages
