// Which page draws which dialog.
#include "pages.h"

#include <imgui.h>

#include "ui/platform/fonts.h"

namespace ui::dialogs::pages {

PageFn page_for(std::string_view id) {
  struct Row {
    std::string_view id;
    PageFn fn;
  };
  static constexpr Row kRows[] = {
      {"start", start_page},
      {"saveChanges", save_changes_page},
      {"saveCopy", save_copy_page},
      {"insertPicture", insert_picture_page},
      {"goalSeek", goal_seek_page},
      {"pickList", pick_list_page},
      {"agents", agents_page},
      {"journal", journal_page},
      {"statistics", report_page},
      {"accessibility", report_page},
      {"errorChecking", report_page},
      {"evaluateFormula", report_page},
      {"sort", sort_page},
      {"goTo", go_to_page},
      {"find", find_page},
      {"solver", solver_page},
      {"solverResults", solver_results_page},
      {"selectData", select_data_page},
      {"nameManager", name_manager_page},
      {"commandSearch", command_search_page},
      {"insertFunction", insert_function_page},
      {"analysisToolPak", analysis_tools_page},
      {"macros", macros_page},
      {"formatCells", format_cells_page},
      {"manageRules", manage_rules_page},
      {"recommendedCharts", recommended_charts_page},
      {"spelling", spelling_page},
      {"about", about_page},
  };
  for (const auto& r : kRows)
    if (r.id == id) return r.fn;
  return nullptr;
}

bool push_family(std::string_view family) {
  auto* atlas = platform::FontAtlas::current();
  if (!atlas) return false;
  float size = ImGui::GetFontSize();
  atlas->want(family, size);
  ImFont* font = atlas->font(family, size);
  if (!font) return false;
  ImGui::PushFont(font);
  return true;
}

void bold_text(std::string_view text) {
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(text);
  bool pushed = push_family("ui-bold");
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (pushed) ImGui::PopFont();
}

}  // namespace ui::dialogs::pages
