// Conditional formatting rules manager: the active sheet's rules, moved or deleted at once.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "pages.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/state.h"
#include "ui/platform/fonts.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

void manage_rules_page(Frame& f) {
  // Read from the document, not through the command: a journal entry per frame drawn
  // would push the history out and fill recordings.
  auto rows = rule_rows(f.app.session);
  if (rows.empty()) {
    ImGui::TextUnformatted("There are no conditional formatting rules on this sheet.");
    return;
  }
  auto* atlas = platform::FontAtlas::current();
  if (atlas) atlas->need_text("\xE2\x96\xB2\xE2\x96\xBC");
  const float row_h = ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("rules", ImVec2(0, std::min(360.f, rows.size() * row_h + 8)));
  // Only the visible rows are laid out: the list may hold thousands of rules.
  ImGuiListClipper clip;
  clip.Begin(static_cast<int>(rows.size()), row_h);
  std::optional<std::pair<const char*, std::size_t>> run;
  while (clip.Step())
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      const auto& r = rows[static_cast<std::size_t>(i)];
      ImGui::PushID(i);
      ImGui::AlignTextToFramePadding();
      data_label::text(r.label);
      ImGui::SameLine();
      if (ImGui::Button("\xE2\x96\xB2")) run = {"moveUp", std::size_t(i)};
      ImGui::SameLine();
      if (ImGui::Button("\xE2\x96\xBC")) run = {"moveDown", std::size_t(i)};
      ImGui::SameLine();
      if (ImGui::Button("Delete")) run = {"delete", std::size_t(i)};
      ImGui::PopID();
    }
  ImGui::EndChild();
  if (run) f.app.run_or_alert("home.manageRules", nlohmann::json{{run->first, run->second}});
}

}  // namespace ui::dialogs::pages
