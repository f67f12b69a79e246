// Save a Copy: a typed path or the save picker's; the document keeps its own file.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

void save_copy_page(Frame& f) {
  std::string format = save_copy_format(*f.d.values);
  ImGui::Text("Save a copy as .%s", format.c_str());
  std::string path = text_of(*f.d.values, "path");
  text_box("##path", path, f.width - 40);
  (*f.d.values)["path"] = path;
  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
  if (!f.accept) return;
  std::optional<std::string> target;
  std::optional<std::string> no_picker;
  if (!path.empty()) {
    target = path;
  } else if (f.app.services.pick_save) {
    auto picked = f.app.services.pick_save("Copy." + format);
    if (picked)
      target = *picked;
    else
      no_picker = "No file picker could be shown (" + picked.error() + "). Type the copy's path in the box.";
  } else {
    no_picker = "No file picker is installed. Type the copy's path in the box.";
  }
  if (no_picker) {
    // The dialog stays, so the path can be typed.
    f.accept = false;
    f.app.message = MessageBox{"Save a Copy", *no_picker, false, std::nullopt};
    return;
  }
  if (target && !target->empty()) {
    auto [command, params] = save_copy_command(*f.d.values, *target);
    f.app.run_or_alert(command, params);
  }
  // No command of its own: the frame closes the dialog.
}

}  // namespace ui::dialogs::pages
