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
  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
  if (f.accept && changed && flag_of(v, "restore")) {
    // The window is not modal for the mouse: undo only the solver's own step.
    if (solver_step_is_newest(f.app, v))
      f.app.run_or_alert("edit.undo", nlohmann::json::object());
    else
      f.app.message = MessageBox{f.d.title, std::string(kCannotRestore), false, std::nullopt};
  }
}

}  // namespace ui::dialogs::pages
