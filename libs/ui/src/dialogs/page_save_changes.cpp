// Save Changes?: asked before a changed workbook closes.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "page_logic.h"
#include "pages.h"
#include "ui/backstage/state.h"
#include "ui/dialogs/state.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/widgets/accessible.h"

namespace ui::dialogs::pages {

void save_changes_page(Frame& f) {
  using nlohmann::json;
  const json* t = f.d.values->contains("title") ? &(*f.d.values)["title"] : nullptr;
  std::string title = t && t->is_string() ? t->get<std::string>() : std::string("this workbook");
  // Asked while the window closes: once this document is dealt with, quitting goes on
  // (and asks about the next changed document, if any).
  const json* q = f.d.values->contains("quit") ? &(*f.d.values)["quit"] : nullptr;
  const bool quitting = q && q->is_boolean() && q->get<bool>();
  auto go_on = [&] {
    if (quitting) (void)f.app.request_quit(false);
  };
  data_label::text_wrapped("Do you want to save the changes you made to " + title + "?");
  // Each button is reported as it is drawn, so a script can find and press it.
  auto button = [&](const char* label) {
    const bool pressed = ImGui::Button(label);
    widgets::report_item(f.window.memory(), std::string("saveChanges/") + label, widgets::Role::Button, label);
    return pressed;
  };
  if (button("Don't Save")) {
    // What was being typed goes with the document.
    f.app.cancel_edit();
    f.d.return_to.reset();
    f.keep_open = false;
    f.app.run_or_alert("file.close", json{{"force", true}});
    go_on();
  }
  ImGui::SameLine();
  if (button("Cancel")) f.keep_open = false;
  ImGui::SameLine();
  if (button("Save")) {
    // An entry being typed belongs in the saved file; a refused one keeps the question.
    if (!f.app.commit_edit(0, 0)) return;
    // So does a note or dialog left open under the question; a refused one keeps it, and
    // the message box says why.
    const auto doc_of = [](const Dialog& d) { return d.origin ? std::optional(d.origin->first) : std::nullopt; };
    if (f.d.return_to && holds_change(*f.d.return_to) && doc_of(*f.d.return_to) == doc_of(f.d)) {
      if (apply_held(f.app, *f.d.return_to).keep_open) return;
      f.d.return_to.reset();
    }
    f.keep_open = false;
    f.app.run_or_alert("file.save", json::object());
    if (const auto* doc = f.app.session.doc(); doc && !doc->changed()) {
      f.app.run_or_alert("file.close", json{{"force", true}});
      go_on();
    } else if (f.app.message && f.app.message->confirm_replace) {
      // The picked file exists: closing goes on once replacing it is confirmed.
      f.app.message->close_after = true;
      f.app.message->quit_after = quitting;
    } else if (f.app.backstage && f.app.backstage->save_entry) {
      // No picker: the File view asks for the path, and closing goes on once it is saved.
      f.app.backstage->save_entry->close_after = true;
      f.app.backstage->save_entry->quit_after = quitting;
    }
  }
}

}  // namespace ui::dialogs::pages
