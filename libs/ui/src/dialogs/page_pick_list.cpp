// Pick From List: the distinct entries above the active cell, one button each.
#include <cstdint>
#include <tuple>

#include <imgui.h>

#include "../data_label.h"

#include <nlohmann/json.hpp>

#include "model/workbook.h"
#include "page_logic.h"
#include "pages.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

void pick_list_page(Frame& f) {
  // Walking a long column every frame is too slow: the list is kept until the document,
  // its revision, the sheet or the active cell change.
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::size_t, std::uint32_t, std::uint32_t>;
  static std::optional<Key> key;
  static std::vector<PickEntry> entries;
  const auto* doc = f.app.session.doc();
  std::optional<Key> now;
  if (doc && doc->workbook)
    now = Key{doc->id, doc->revision, doc->workbook->active_sheet, doc->selection.active.row,
              doc->selection.active.col};
  if (!now || now != key) {
    entries = pick_list_entries(f.app);
    key = now;
  }
  ImGuiListClipper clip;
  clip.Begin(static_cast<int>(entries.size()));
  std::optional<std::string> chosen;
  while (clip.Step())
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      ImGui::PushID(i);
      if (data_label::button(entries[std::size_t(i)].label)) chosen = entries[std::size_t(i)].input;
      ImGui::PopID();
    }
  clip.End();
  if (chosen && f.keep_open) {
    f.app.run_or_alert("cell.set", nlohmann::json{{"input", *chosen}});
    f.keep_open = false;
  }
}

}  // namespace ui::dialogs::pages
