// Solver Results: keep the solution or put back the values held before solving.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

void solver_results_page(Frame& f) {
  nlohmann::json& v = *f.d.values;
  ImGui::TextWrapped("%s", text_of(v, "message").c_str());
  const bool changed = flag_of(v, "changed");
  if (changed) {
    ImGui::Dummy(ImVec2(0, 4));
    bool restore = flag_of(v, "restore");
    if (ImGui::RadioButton("Keep Solver Solution", !restore)) v["restore"] = false;
    if (ImGui::RadioButton("Restore Original Values", restore)) v["restore"] = true;
  }
  // OK with Restore Original Values undoes the solve (dialogs::accept).
  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
}

}  // namespace ui::dialogs::pages
