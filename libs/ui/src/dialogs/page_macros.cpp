// Macros: what automation the workbook carries; informational only.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "pages.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/state.h"
#include "ui/platform/fonts.h"
#include "ui/theme.h"

namespace ui::dialogs::pages {

namespace macros_detail {

// The colour is pushed and popped around one text, so the muted tone does not reach the widgets
// drawn after it.
void faint(const std::string& text) {
  const auto c = theme::Tokens::get().muted;
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.r, c.g, c.b, c.a));
  data_label::text(text);
  ImGui::PopStyleColor();
}

}  // namespace macros_detail

void macros_page(Frame& f) {
  const char* intro =
      "Automation in this workbook. Tallymor runs its own scripts; a file's VBA project is preserved but not executed.";
  // Passed through "%s" so that a percent sign in the text could not be read as a format.
  ImGui::TextWrapped("%s", intro);
  ImGui::Dummy(ImVec2(0, 6));
  auto lines = macro_lines(f.d.data ? *f.d.data : nlohmann::json());
  if (lines.empty()) {
    macros_detail::faint("This workbook has no scripts or macros.");
    // Returns before BeginChild, so no EndChild is owed.
    return;
  }
  float row = ImGui::GetTextLineHeightWithSpacing();
  // The box grows with its lines up to 300 and then scrolls: at 20 per row, 10 lines take 208 and
  // 15 are held at 300.
  ImGui::BeginChild("macros", ImVec2(0, std::min(300.f, lines.size() * row + 8)));
  for (const auto& l : lines) {
    data_label::text(l.name);
    ImGui::SameLine();
    macros_detail::faint(l.note);
  }
  ImGui::EndChild();
}

}  // namespace ui::dialogs::pages
