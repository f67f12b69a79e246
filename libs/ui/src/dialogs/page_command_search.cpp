// Command search: type part of a command's name, Enter or a click runs it with {}.
#include <imgui.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "pages.h"
#include "ui/command_search.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/state.h"
#include "ui/platform/events.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

// Filters the session's commands by the typed text, moves the highlight with the arrow keys and
// runs the accepted row. The order within a frame matters: the query is edited first, the rows are
// built from it, and the highlight is then stepped against the new row count. Enter and a click
// meet in the same accept path at the end.
void command_search_page(Frame& f) {
  Dialog& d = f.d;
  const char* hint = "Type a command, e.g. freeze, chart, bold\xE2\x80\xA6";
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(hint);
  query_box("##query", hint, d.search, std::min(480.f, f.width - 24));

  auto rows = command_search_rows(f.app.session, d.search);
  // Flags, not counts: two Down presses within one frame are passed to search_step as one.
  bool down = false, up = false;
  for (const auto& e : f.window.input().events)
    if (const auto* k = std::get_if<platform::KeyEvent>(&e); k && k->pressed) {
      if (k->key == platform::key::kDown) down = true;
      if (k->key == platform::key::kUp) up = true;
    }
  d.selected_row = search_step(d.selected_row, rows.size(), down, up);

  bool accept = f.enter;
  // With rows 23 high, five rows give 5 * 23 + 8 = 123; fourteen would give 330 and are held at
  // 320, where the list scrolls.
  ImGui::BeginChild("results", ImVec2(0, std::min(320.f, rows.size() * ImGui::GetFrameHeightWithSpacing() + 8)));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string label = rows[i][1] + "    " + rows[i][2];
    if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(label);
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(label.c_str(), i == d.selected_row)) {
      d.selected_row = i;
      accept = true;
    }
    if (ImGui::IsItemHovered()) data_label::tooltip(rows[i][0]);
    ImGui::PopID();
  }
  ImGui::EndChild();

  if (!accept) return;
  // The dialog closes first, so a command that opens a dialog of its own replaces it.
  f.accept = true;
  f.keep_open = false;
  // Without an accepted id the dialog still closes, but no command runs.
  if (auto id = search_accepted(rows, d.selected_row)) f.app.run_or_alert(*id, nlohmann::json::object());
}

}  // namespace ui::dialogs::pages
