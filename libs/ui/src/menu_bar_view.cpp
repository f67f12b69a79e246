// The menu bar drawn inside the window, for desktops without a global menu bar.
#include <imgui.h>

#include <string>

#include "ui/menu_bar.h"
#include "ui/widgets/popup_place.h"

namespace ui::menu_bar {

namespace {

// The row just drawn, as the inspection reports it.
void shown_row(MenuBar& bar, const std::string& label) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  // Only the part of the row that listed_part returns is reported, as a corner plus width and
  // height; a row without one is left out of shown_rows.
  if (auto r = widgets::listed_part({{a.x, a.y}, {b.x, b.y}}))
    bar.shown_rows.push_back({label, {r->min.x, r->min.y, r->width(), r->height()}});
}

void draw_entries(MenuBar& bar, const Menu& m) {
  for (const Entry& e : m.entries) {
    if (e.separator()) {
      ImGui::Separator();
    } else if (e.id == "view.theme") {
      // The row is measured before BeginMenu, because once the submenu is open the last item is no
      // longer this row.
      const widgets::Rect row = widgets::next_menu_row();
      if (auto r = widgets::listed_part(row))
        bar.shown_rows.push_back({e.label, {r->min.x, r->min.y, r->width(), r->height()}});
      widgets::menu_row(&row, false);
      if (ImGui::BeginMenu(e.label.c_str())) {
        static constexpr const char* kLabels[3] = {"System", "Light", "Dark"};
        for (int i = 0; i < 3; ++i) {
          // kLabels and kThemeKeys are paired by index, so both must keep the same order.
          if (ImGui::MenuItem(kLabels[i], nullptr, bar.checked(kThemeKeys[i])))
            bar.choose("theme:" + std::string(kThemeKeys[i]));
          shown_row(bar, kLabels[i]);
        }
        ImGui::EndMenu();
      }
    } else {
      std::string shortcut;
      if (auto s = parse_shortcut(e.shortcut)) shortcut = shortcut_label(*s);
      const bool clicked = ImGui::MenuItem(e.label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str());
      // menu_row() stands first so that it runs for every row; after `clicked`, the || would skip
      // it on a click.
      if (widgets::menu_row() || clicked) bar.choose(e.id);
      shown_row(bar, e.label);
    }
  }
  if (m.title != "Window" || bar.windows.empty()) return;
  ImGui::Separator();
  for (std::size_t i = 0; i < bar.windows.size(); ++i) {
    const auto& [title, active] = bar.windows[i];
    // The index is the ID, so two windows with the same title stay separate rows.
    ImGui::PushID(static_cast<int>(i));
    // The one in front carries the check mark.
    const bool clicked = ImGui::MenuItem(title.c_str(), nullptr, active);
    // The id carries the zero-based position in bar.windows: the third window sends the prefix
    // followed by "2".
    if (widgets::menu_row() || clicked) bar.choose(std::string(kWindowPrefix) + std::to_string(i));
    ImGui::PopID();
    shown_row(bar, title);
  }
}

}  // namespace

// Rebuilds shown and shown_rows on each call and returns the width from the starting cursor to the
// last button's right edge.
float draw(MenuBar& bar, platform::FrameInput& input) {
  float start = ImGui::GetCursorScreenPos().x, right = start;
  bar.shown.clear();
  bar.shown_rows.clear();
  ImGui::PushID("##menu_bar");
  bool first = true;
  auto menu = [&](const Menu& m) {
    if (!first) ImGui::SameLine();
    first = false;
    // The title names both the button and its pop-up; OpenPopup and BeginPopup must run at the
    // same ID level to meet.
    if (ImGui::Button(m.title.c_str())) ImGui::OpenPopup(m.title.c_str());
    right = ImGui::GetItemRectMax().x;
    ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    bar.shown.push_back({m.title, {min.x, min.y, right - min.x, max.y - min.y}});
    widgets::place_next_popup(m.title, {{min.x, min.y}, {max.x, max.y}}, widgets::PopupSide::Below);
    if (ImGui::BeginPopup(m.title.c_str())) {
      {
        // The inner braces end the life of `keys` before EndPopup, while the pop-up is still the
        // current window.
        widgets::MenuKeys keys(input);
        draw_entries(bar, m);
      }
      ImGui::EndPopup();
    }
  };
  menu(app_menu());
  for (const Menu& m : table()) menu(m);
  ImGui::PopID();
  return right - start;
}

}  // namespace ui::menu_bar
