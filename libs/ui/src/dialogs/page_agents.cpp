// Agent Control: how agents drive this window, and how many commands they have.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "pages.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

void agents_page(Frame& f) {
  ImGui::TextWrapped("Tallymor is fully drivable by agents. Every menu item, button and gesture is a command:");
  ImGui::Dummy(ImVec2(0, 4));
  // Only what this build ships: the control channel of the running window.
  bool mono = push_family("mono");
  ImGui::TextUnformatted("tallymor --control 7979        # JSON-lines control channel");
  if (mono) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4));
  static std::size_t count = 0;
  if (count == 0) {
    auto all = f.app.session.commands();
    count = all.is_array() ? all.size() : 0;
  }
  ImGui::TextWrapped("%zu engine commands are available.", count);
}

}  // namespace ui::dialogs::pages
