// Data Analysis: the picker of the thirteen tools, a tool's form with its output options,
// and the question when the output range already holds data.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "pages.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/platform/fonts.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

namespace analysis_tools_detail {

using nlohmann::json;

// Each frame draws one of three views, chosen from the dialog's values: the overwrite question,
// the form of the chosen tool, or the list of tools. A pick in the list is kept under "pick" until
// OK or a double click hands it to toolpak_choose. The form leaves through f.accept, as does the
// question after toolpak_replace has changed the values.
bool is_true(const json& v, std::string_view key) {
  auto it = v.find(key);
  return it != v.end() && it->is_boolean() && it->get<bool>();
}

// The value string is both the choice stored in "outputTo" and the key of the row's text. An empty
// "outputTo" shows as "newSheet" without being written back.
void output_row(Dialog& d, const char* label, const char* value) {
  json& v = *d.values;
  std::string to = text_shown(v, "outputTo");
  if (to.empty()) to = "newSheet";
  // Both rows use the label "##box", so the ID scope keeps their text boxes apart.
  ImGui::PushID(value);
  if (ImGui::RadioButton(label, to == value)) v["outputTo"] = value;
  ImGui::SameLine();
  std::string text = text_shown(v, value);
  if (text_box("##box", text, 160)) toolpak_output_typed(v, value, text);
  ImGui::PopID();
}

}  // namespace analysis_tools_detail

void analysis_tools_page(Frame& f) {
  using namespace analysis_tools_detail;
  Dialog& d = f.d;
  json& v = *d.values;
  auto* atlas = platform::FontAtlas::current();

  // Tested first, so the question hides the form; Cancel erases the key and the next frame draws
  // the form again.
  if (is_true(v, "askOverwrite")) {
    ImGui::TextWrapped("The output range already holds data. Replace it with the report?");
    if (ImGui::Button("Replace")) {
      toolpak_replace(v);
      f.accept = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) v.erase("askOverwrite");
    return;
  }

  if (const AnalysisTool* tool = chosen_tool(v)) {
    d.title = std::string(tool->label);
    d.fields = tool_fields(tool->id);
    form_fields(d);
    ImGui::Separator();
    bold_text("Output options");
    output_row(d, "Output Range:", "output");
    output_row(d, "New Worksheet Ply:", "newSheet");
    ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
    return;
  }

  d.title = "Data Analysis";
  d.fields.clear();
  bold_text("Analysis Tools");
  bool accept = false;
  std::string pick = text_shown(v, "pick");
  ImGui::BeginChild("tools", ImVec2(0, std::min(260.f, 13 * ImGui::GetTextLineHeightWithSpacing() + 8)));
  for (const auto& t : analysis_tools()) {
    std::string title(t.label);
    if (atlas) atlas->need_text(title);
    // The first click stores the pick; the second click of a double click also accepts it.
    if (ImGui::Selectable(title.c_str(), pick == t.id, ImGuiSelectableFlags_AllowDoubleClick)) {
      v["pick"] = std::string(t.id);
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) accept = true;
    }
  }
  ImGui::EndChild();
  // OK and Cancel go to locals here, so f.accept stays untouched and only a false keep reaches
  // f.keep_open.
  bool keep = true;
  ok_cancel(accept, keep, f.enter, f.ctrl);
  if (!keep) f.keep_open = false;
  // The picker runs nothing: its OK only turns the pick into the tool's form.
  if (accept) toolpak_choose(d, detail::context(f.app).sel);
}

}  // namespace ui::dialogs::pages
