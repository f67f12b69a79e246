// Save a Copy: a typed path or the save picker's; the document keeps its own file.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "page_logic.h"
#include "pages.h"
#include "ui/backstage/state.h"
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
  if (path.empty() && f.app.services.pick_save) {
    // The picker's answer writes the copy; while it is open the dialog waits.
    // The picker proposes the workbook's own name with the copy's extension.
    std::optional<std::string> title;
    if (const auto* doc = f.app.session.doc()) title = doc->display_title();
    auto pick = [pick = f.app.services.pick_save, name = backstage::export_default_name(title, format)] {
      return pick(name);
    };
    const auto close = pick_for_dialog(f.app, f.d, std::move(pick), save_copy_picked);
    f.accept = close.value_or(false);
    return;
  }
  if (path.empty()) {
    // The dialog stays, so the path can be typed.
    f.accept = false;
    f.app.message = MessageBox{"Save a Copy", "No file picker is installed. Type the copy's path in the box.", false,
                               std::nullopt};
    return;
  }
  auto [command, params] = save_copy_command(*f.d.values, path);
  f.app.run_or_alert(command, params);
  // No command of its own: the frame closes the dialog.
}

}  // namespace ui::dialogs::pages
