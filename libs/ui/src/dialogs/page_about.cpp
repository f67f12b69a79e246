// About box: the program, its contributors and the models credited.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "pages.h"
#include "ui/credits.h"
#include "ui/dialogs/state.h"
#include "ui/platform/fonts.h"
#include "ui/platform/output.h"
#include "ui/platform/window.h"
#include "ui/theme.h"
#include "ui/toolkit_memory.h"

namespace ui::dialogs::pages {

namespace about_detail {

using namespace ui::credits;

constexpr std::string_view kSite = "https://tallymor.example.com";
constexpr std::string_view kContact = "https://tallymor.example.com/contact";
// The handle is appended directly, so the closing slash has to stay.
constexpr std::string_view kProfiles = "https://github.com/";

// Announces text to the font atlas before it is drawn, which matters for arrows, signs and names
// beyond the basic letters. Without a current atlas it does nothing.
void need(std::string_view text) {
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(text);
}

// The toolkit has no hyperlink: a text item underlined on hover, its address as tooltip.
void link(platform::Window& window, std::string_view text, const std::string& url, const std::string& hover) {
  const auto c = theme::Tokens::get().accent;
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.r, c.g, c.b, c.a));
  data_label::text(text);
  ImGui::PopStyleColor();
  // The hover and click tests refer to the item drawn last, so no other item may come between the
  // text and them.
  if (ImGui::IsItemHovered()) {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // Drawn along the bottom edge of the text's rectangle, from its left corner to its right one.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, IM_COL32(c.r, c.g, c.b, c.a));
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    need(hover);
    data_label::tooltip(hover);
  }
  // The address is only queued on the window's output; nothing is opened while the frame is being
  // drawn.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) window.output().open_urls.push_back(url);
}

// The size is that of the label, because a Selectable of size 0 would take the rest of the row and
// leave no room for its neighbours. True comes back only on the frame of the click; on just sets
// the highlight.
bool tab_button(const char* label, bool on) { return ImGui::Selectable(label, on, 0, ImGui::CalcTextSize(label)); }

void about_tab(platform::Window& window) {
  bold_text("Tallymor");
  ImGui::TextUnformatted("Version 0.5.0");
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextWrapped("Tallymor is a professional spreadsheet by Brenwick Labs for working with workbooks, formulas, "
                     "charts and data.");
  link(window, kSite, std::string(kSite), std::string(kSite));
  link(window, "Contact Brenwick Labs", std::string(kContact), std::string(kContact));
}

// Expects rows already sorted by v. A header click is written to v at the end, so it reorders the
// rows on the next frame.
void table(platform::Window& window, View& v, const std::vector<const Contributor*>& rows) {
  // The headings stand in the order of the sort keys, since the column number is compared with
  // v.sort. "Bin" is a separate literal because its B would otherwise be read as another digit of
  // the hex escape.
  static const char* const kHeads[] = {"Name", "PRs", "Commits", "+LOC", "\xE2\x88\x92LOC", "\xCE\x94LOC",
                                       "+Bin", ("\xE2\x88\x92" "Bin"), "First", "Last"};
  // EndTable may be called only when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable("credits_table", 10, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableNextRow();
  // Clicks go into a copy, so all ten headings are drawn from the same sort state.
  View next = v;
  for (std::uint8_t col = 0; col < 10; ++col) {
    ImGui::TableNextColumn();
    std::string caption = kHeads[col];
    if (col == v.sort) caption += v.ascending ? " \xE2\x96\xB2" : " \xE2\x96\xBC";
    need(caption);
    ImGui::PushID(col);
    bool pushed = push_family("ui-bold");
    if (ImGui::SmallButton(caption.c_str())) next = header_clicked(v, col);
    // Popped only if a font was pushed, or the font stack would go out of balance.
    if (pushed) ImGui::PopFont();
    if (ImGui::IsItemHovered()) data_label::tooltip(sort_label(col));
    ImGui::PopID();
  }
  int n = 0;
  for (const Contributor* c : rows) {
    ImGui::TableNextRow();
    // The row number sets the rows apart for the toolkit even when two contributors show the same
    // name.
    ImGui::PushID(n++);
    ImGui::TableNextColumn();
    link(window, shown_name(*c, v.names), std::string(kProfiles) + std::string(c->handle), c->summary());
    // Nine cells follow the name and fill the ten columns in heading order. The counts are widened
    // before the subtraction, so 3 lines added and 10 deleted give -7 instead of wrapping round.
    std::string cells[] = {group(c->prs),
                           group(c->commits),
                           group(c->lines_added),
                           group(c->lines_deleted),
                           signed_text(static_cast<__int128>(c->lines_added) - static_cast<__int128>(c->lines_deleted)),
                           group(c->assets_added),
                           group(c->assets_removed),
                           date_shown(c->first),
                           date_shown(c->last)};
    for (const auto& cell : cells) {
      ImGui::TableNextColumn();
      data_label::text(cell);
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
  v = next;
}

// The view lives in the window's memory: it is read at the start of each frame, changed by the
// controls and stored again at the end. Nothing stored yet means a default View.
void contributors_ui(platform::Window& window) {
  auto& memory = window.memory();
  View v = memory::read_or(memory, memory::kCreditsView, View{});
  // The position in this list is cast to Names and back, so the order must follow that enum.
  static const char* const kNames[] = {"Username", "Display name", "Real name"};

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Show");
  for (std::size_t i = 0; i < 3; ++i) {
    ImGui::SameLine();
    if (tab_button(kNames[i], static_cast<std::size_t>(v.names) == i)) v.names = static_cast<Names>(i);
  }
  ImGui::SameLine();
  ImGui::TextUnformatted("|");
  ImGui::SameLine();
  ImGui::TextUnformatted("Sort");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(170);
  std::string current(sort_label(v.sort));
  need(current);
  // The label after ## is hidden and serves only as the ID. EndCombo belongs inside the branch, as
  // it may be called only while the list is open.
  if (ImGui::BeginCombo("##credits_sort", current.c_str())) {
    for (std::uint8_t k = 0; k < kSortKeys; ++k) {
      std::string label(sort_label(k));
      need(label);
      if (ImGui::Selectable(label.c_str(), k == v.sort)) v.sort = k;
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  // Both arrows are announced, so the other one is ready when the order is reversed.
  need("\xE2\x96\xB2\xE2\x96\xBC");
  if (ImGui::Button(v.ascending ? "\xE2\x96\xB2" : "\xE2\x96\xBC")) v.ascending = !v.ascending;
  if (ImGui::IsItemHovered()) data_label::tooltip("Reverse the order");
  ImGui::SameLine();
  ImGui::TextUnformatted("|");
  ImGui::SameLine();
  if (tab_button("Grab bag", v.kind == Layout::GrabBag)) v.kind = Layout::GrabBag;
  ImGui::SameLine();
  if (tab_button("Table", v.kind == Layout::Table)) v.kind = Layout::Table;

  // rows holds pointers to contributors, so table_rows has to stay in scope until the drawing is
  // done.
  auto table_rows = contributors();
  // Sorted after the controls above, so a change made there shows in the same frame.
  auto rows = sorted(table_rows, v.names, v.sort, v.ascending);
  const std::uint64_t commits = contributors_commits();
  std::string head = std::to_string(rows.size()) + (rows.size() == 1 ? " contributor" : " contributors") +
                     " \xC2\xB7 " + group(commits) + (commits == 1 ? " commit" : " commits");
  need(head);
  ImGui::TextUnformatted(head.c_str());
  ImGui::Separator();
  ImGui::BeginChild("credits", ImVec2(0, 340));
  if (rows.empty()) {
    ImGui::TextUnformatted("No contributor data was built into this copy.");
  } else if (v.kind == Layout::Table) {
    table(window, v, rows);
  } else {
    // The right edge in screen coordinates, to match the cursor position it is compared with
    // below.
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const auto faint = theme::Tokens::get().faint;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string name = shown_name(*rows[i], v.names);
      if (i) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(faint.r, faint.g, faint.b, faint.a));
        ImGui::TextUnformatted("\xC2\xB7");
        ImGui::PopStyleColor();
        ImGui::SameLine();
        // The dot is already drawn when the width is tested, so a name that would cross the edge
        // moves to the next line and the dot stays at the end of the previous one.
        if (ImGui::GetCursorScreenPos().x + ImGui::CalcTextSize(name.c_str()).x > right) ImGui::NewLine();
      }
      ImGui::PushID(static_cast<int>(i));
      link(window, name, std::string(kProfiles) + std::string(rows[i]->handle), rows[i]->summary());
      ImGui::PopID();
    }
  }
  // EndChild is due whatever BeginChild returned, so each branch above has to reach it.
  ImGui::EndChild();
  // Stores the header click from the table as well, since table changes v.
  memory.insert(memory::kCreditsView, v);
}

void models_ui() {
  auto table_rows = models();
  std::uint64_t sum = 0;
  // Summed before the rows are drawn, because each row's share is worked out with this total and
  // the contributors' commit count.
  for (const auto& m : table_rows) sum += m.commits;
  ImGui::BeginChild("models", ImVec2(0, 340));
  if (table_rows.empty()) {
    ImGui::TextUnformatted("No model data was built into this copy.");
  } else if (ImGui::BeginTable("credits_models", 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    for (const char* h : {"Company", "Model", "Version", "Commits", "% of all commits", "Lines +/\xE2\x88\x92"}) {
      ImGui::TableNextColumn();
      need(h);
      bold_text(h);
    }
    for (const auto& m : table_rows) {
      ImGui::TableNextRow();
      // Six cells, in the order of the six headings above.
      std::string cells[] = {std::string(m.company), std::string(m.model), std::string(m.version), group(m.commits),
                             share(m.commits, contributors_commits(), sum),
                             "+" + group(m.lines_added) + " / \xE2\x88\x92" + group(m.lines_deleted)};
      for (const auto& cell : cells) {
        ImGui::TableNextColumn();
        data_label::text(cell);
      }
    }
    // Belongs inside the branch: a table that did not begin must not be ended.
    ImGui::EndTable();
  }
  ImGui::EndChild();
}

}  // namespace about_detail

void about_page(Frame& f) {
  using namespace about_detail;
  Dialog& d = f.d;
  for (const char* tab : {"About", "Contributors", "Models"}) {
    // Any page name other than the two later tabs counts as About, including the empty one of a
    // dialog with no tab chosen yet.
    bool on = d.page == tab || (std::string_view(tab) == "About" && d.page != "Contributors" && d.page != "Models");
    // Set before the body is drawn, so the chosen tab's content appears in the same frame as the
    // click.
    if (tab_button(tab, on)) d.page = tab;
    ImGui::SameLine(0, 14);
  }
  // The loop leaves the cursor on the tab row after the last tab; this ends the row so that the
  // separator falls below it.
  ImGui::NewLine();
  ImGui::Separator();
  if (d.page == "Models")
    models_ui();
  else if (d.page == "Contributors")
    contributors_ui(f.window);
  else
    about_tab(f.window);
}

}  // namespace ui::dialogs::pages
