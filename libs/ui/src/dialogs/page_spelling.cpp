// Spelling: the words the check found, one at a time, with their suggestions.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "pages.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/state.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/widgets/accessible.h"

namespace ui::dialogs::pages {

// Steps through the spelling issues in the dialog's data, with selected_row as the position. An
// error in the data replaces the page with its text, and a position past the last issue shows the
// closing message. Otherwise the word, its suggestions and the buttons are drawn, and a button
// that deals with the word moves on through spelling_next. The chosen suggestion is kept in the
// dialog's values between frames.
void spelling_page(Frame& f) {
  using nlohmann::json;
  Dialog& d = f.d;
  // The conditional yields a temporary, a copy of the data or a null, and the reference keeps it
  // alive to the end of the function.
  const json& data = d.data ? *d.data : json();
  if (data.is_object()) {
    auto e = data.find("error");
    if (e != data.end() && e->is_string()) {
      std::string text = clean_error(e->get<std::string>());
      data_label::text_wrapped(text);
      return;
    }
  }
  // Each button reported for agents as "spelling/<label>", each suggestion as
  // "spelling/suggestion:<text>", the word shown as "spelling/word".
  auto button = [&](const char* label) {
    const bool hit = ImGui::Button(label);
    widgets::report_item(f.window.memory(), std::string("spelling/") + label, widgets::Role::Button, label);
    return hit;
  };
  auto issues = spelling_issues(data);
  // Also true at once when no issue was found.
  if (d.selected_row >= issues.size()) {
    ImGui::TextUnformatted("The spelling check is complete for the entire sheet.");
    if (button("OK")) f.keep_open = false;
    return;
  }
  const SpellingIssue& issue = issues[d.selected_row];
  // Once per issue reached: moving it every frame would journal each frame and snap the
  // user's own selection back.
  if (spelling_needs_select(*d.values, d.selected_row))
    (void)f.app.session.run("selection.set", json{{"cell", issue.cell}});

  std::string head = "Not in Dictionary (" + issue.cell + "):";
  data_label::text(head);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0xC4, 0x2B, 0x1C, 0xFF));
  bold_text(issue.word);
  widgets::report_item(f.window.memory(), "spelling/word", widgets::Role::Label, issue.word);
  ImGui::PopStyleColor();
  ImGui::TextUnformatted("Suggestions:");
  std::string pick = spelling_pick(*d.values, issue);
  if (issue.suggestions.empty()) ImGui::TextUnformatted("(No suggestions)");
  for (std::size_t i = 0; i < issue.suggestions.size(); ++i) {
    const auto& s = issue.suggestions[i];
    ImGui::PushID(static_cast<int>(i));
    if (data_label::selectable(s, s == pick)) {
      // The local copy is updated too, so the buttons below already use the new choice in this
      // frame.
      pick = s;
      (*d.values)["pick"] = s;
    }
    widgets::report_item(f.window.memory(), "spelling/suggestion:" + s, widgets::Role::SelectableLabel, s, s == pick);
    ImGui::PopID();
  }

  bool next = false;
  if (button("Ignore Once")) next = true;
  ImGui::SameLine();
  if (button("Add to Dictionary")) {
    (void)f.app.session.run("review.addToDictionary", json{{"word", issue.word}});
    next = true;
  }
  // Without a replacement there is nothing to change to, so both Change buttons are left out.
  if (!pick.empty()) {
    ImGui::SameLine();
    if (button("Change")) {
      f.app.run_or_alert("review.changeSpelling", json{{"cell", issue.cell}, {"word", issue.word}, {"to", pick}});
      next = true;
    }
    ImGui::SameLine();
    if (button("Change All")) {
      // Sends "all" in place of a cell, unlike Change, which names the one cell.
      f.app.run_or_alert("review.changeSpelling", json{{"word", issue.word}, {"to", pick}, {"all", true}});
      next = true;
    }
  }
  // Runs last, so the row does not move while the buttons still work on this issue.
  if (next) spelling_next(*d.values, d.selected_row);
}

}  // namespace ui::dialogs::pages
