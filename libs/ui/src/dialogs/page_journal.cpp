// Action Journal: the session's commands, newest first.
#include <cstdint>
#include <utility>

#include <imgui.h>

#include "../data_label.h"
#include "page_logic.h"
#include "pages.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

void journal_page(Frame& f) {
  // Parameters can be huge (a file opened from its bytes): the lines are made once per
  // change of the journal, cut short, and only the visible ones are drawn.
  static std::optional<std::pair<std::uint64_t, std::size_t>> key;
  static std::vector<std::string> lines;
  const auto& s = f.app.session;
  std::pair<std::uint64_t, std::size_t> now{s.journal_appended(), s.journal.size()};
  if (key != now) {
    lines = journal_lines(s);
    key = now;
  }
  ImGui::BeginChild("journal", ImVec2(0, 360), false);
  bool mono = push_family("mono");
  ImGuiListClipper clip;
  clip.Begin(static_cast<int>(lines.size()));
  while (clip.Step())
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) data_label::text(lines[std::size_t(i)]);
  clip.End();
  if (mono) ImGui::PopFont();
  ImGui::EndChild();
}

}  // namespace ui::dialogs::pages
