// Report pages: the JSON a command gave when the dialog opened.
#include <algorithm>

#include <imgui.h>

#include <nlohmann/json.hpp>

#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/state.h"

namespace ui::dialogs::pages {

void report_page(Frame& f) {
  const std::string text = report_text(f.d.data.get());
  float lines = float(1 + std::count(text.begin(), text.end(), '\n'));
  ImGui::BeginChild("report", ImVec2(0, std::min(360.f, ImGui::GetTextLineHeightWithSpacing() * lines + 8)), false);
  bool mono = push_family("mono");
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  if (mono) ImGui::PopFont();
  ImGui::EndChild();
}

}  // namespace ui::dialogs::pages
