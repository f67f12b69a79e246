// The menu bar drawn inside the window, for desktops without a global menu bar.
#include <imgui.h>

#include "ui/menu_bar.h"

namespace ui::menu_bar {

namespace {

void draw_entries(MenuBar& bar, const Menu& m) {
  for (const Entry& e : m.entries) {
    if (e.separator()) {
      ImGui::Separator();
    } else if (e.id == "view.theme") {
      if (ImGui::BeginMenu(e.label.c_str())) {
        static constexpr const char* kLabels[3] = {"System", "Light", "Dark"};
        for (int i = 0; i < 3; ++i)
          if (ImGui::MenuItem(kLabels[i], nullptr, bar.checked(kThemeKeys[i])))
            bar.choose("theme:" + std::string(kThemeKeys[i]));
        ImGui::EndMenu();
      }
    } else {
      std::string shortcut;
      if (auto s = parse_shortcut(e.shortcut)) shortcut = shortcut_label(*s);
      if (ImGui::MenuItem(e.label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str())) bar.choose(e.id);
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      bar.shown_rows.push_back({e.label, {a.x, a.y, b.x - a.x, b.y - a.y}});
    }
  }
}

}  // namespace

float draw(MenuBar& bar) {
  float start = ImGui::GetCursorScreenPos().x, right = start;
  bar.shown.clear();
  bar.shown_rows.clear();
  ImGui::PushID("##menu_bar");
  bool first = true;
  auto menu = [&](const Menu& m) {
    if (!first) ImGui::SameLine();
    first = false;
    if (ImGui::Button(m.title.c_str())) ImGui::OpenPopup(m.title.c_str());
    right = ImGui::GetItemRectMax().x;
    ImVec2 min = ImGui::GetItemRectMin();
    bar.shown.push_back({m.title, {min.x, min.y, right - min.x, ImGui::GetItemRectMax().y - min.y}});
    if (ImGui::BeginPopup(m.title.c_str())) {
      draw_entries(bar, m);
      ImGui::EndPopup();
    }
  };
  menu(app_menu());
  for (const Menu& m : table()) menu(m);
  ImGui::PopID();
  return right - start;
}

}  // namespace ui::menu_bar
