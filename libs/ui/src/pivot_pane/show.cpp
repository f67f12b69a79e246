// Draws the PivotTable field list with the toolkit in a child window at its region.
// Clicks only choose an action; it runs after drawing, so the frame draws one answer.
#include <imgui.h>

#include "../data_label.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "edge.h"
#include "ui/pivot_pane/state.h"
#include "ui/platform/fonts.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/popup_place.h"

namespace ui::pivot_pane {

namespace {
namespace pivot_show_detail {

constexpr float kMargin = 10;
// Tied to the width `drag_edge` tests, so the strip that is drawn and the strip that reacts stay
// the same.
constexpr float kSplitter = kEdgeWidth;

// Maps bytes to the toolkit's 0 to 1 range: 51 becomes 0.2.
ImVec4 v4(platform::Color c) {
  return ImVec4(static_cast<float>(c.r) / 255.f, static_cast<float>(c.g) / 255.f, static_cast<float>(c.b) / 255.f,
                static_cast<float>(c.a) / 255.f);
}

// Pushes `family` at `size` when baked (asking for it otherwise); true when a font was pushed.
bool push_font(std::string_view family, float size, std::string_view text = {}) {
  auto* atlas = platform::FontAtlas::current();
  // Without an atlas or a baked font nothing is pushed, and text is drawn in whatever font is
  // current.
  if (!atlas) return false;
  atlas->want(family, size);
  ImFont* font = atlas->font(family, size);
  if (!font) return false;
  ImGui::PushFont(font);
  if (!text.empty()) atlas->need_text(text);  // the characters the pushed font lacks
  return true;
}

// Holds a font for a scope and pops it only if one was pushed, which keeps the toolkit's font
// stack balanced. Copying is barred because two copies would pop twice. The scope should end
// before the child window it began in does, hence the bare blocks in `area_box` and `show`.
struct Font {
  bool pushed;
  Font(std::string_view family, float size, std::string_view text = {}) : pushed(push_font(family, size, text)) {}
  ~Font() {
    if (pushed) ImGui::PopFont();
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
};

void text(std::string_view s) { data_label::text(s); }

void hint(std::string_view s, const theme::Tokens& t) {
  ImGui::PushStyleColor(ImGuiCol_Text, v4(t.muted));
  // A wrap position of 0 means the right end of the window, so hints follow the panel's width.
  ImGui::PushTextWrapPos(0);
  text(s);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// The panel's left strip, where a drag resizes it (`drag_edge`).
void splitter(State& st, platform::Rect region, const theme::Tokens& t) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a(region.min.x, region.min.y), b(region.min.x + kSplitter, region.max.y);
  dl->AddRectFilled(a, b, ImGui::GetColorU32(v4(t.pane)));
  dl->AddLine(a, ImVec2(a.x, b.y), ImGui::GetColorU32(v4(t.border)));
  ImGui::SetCursorScreenPos(a);
  // The button only gives the strip an item to hover; its result is ignored, as `drag_edge` does
  // the resizing. The toolkit refuses a zero size, hence the minimum of 1.
  ImGui::InvisibleButton("pivot_pane_splitter", ImVec2(kSplitter, std::max(1.f, region.height())));
  // `resizing` keeps the cursor's shape when the pointer leaves the strip during a drag.
  if (ImGui::IsItemHovered() || st.resizing) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

void field_checks(const std::string& pivot, const FieldList& list, std::optional<Action>& chosen) {
  Font font("ui", 13);
  const float row = ImGui::GetFrameHeightWithSpacing();
  // Room for all rows plus 4, up to the maximum, beyond which the child scrolls. With rows of 24,
  // three fields ask for 76; an empty list asks for 4 and is raised to one row below.
  const float h = std::min(kFieldListMaxHeight, static_cast<float>(list.fields.size()) * row + 4);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("pv_fields", ImVec2(0, std::max(row, h)), false);
  for (std::size_t i = 0; i < list.fields.size(); ++i) {
    const Field& f = list.fields[i];
    // The check boxes all share the label "##check", so the index is what tells them apart.
    ImGui::PushID(static_cast<int>(i));
    // A copy, since the list is not edited here: the tick changes for good only when the engine's
    // next answer says so.
    bool checked = f.placed;
    bool toggled = ImGui::Checkbox("##check", &checked);
    // Read now because the name drawn next becomes the toolkit's last item; the two results are
    // joined below so that either part shows the tooltip.
    bool hovered = ImGui::IsItemHovered();
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    text(f.name);
    // The name toggles too, as a check box's label does.
    if (ImGui::IsItemClicked()) {
      checked = !f.placed;
      toggled = true;
    }
    hovered = hovered || ImGui::IsItemHovered();
    if (hovered && !f.samples.empty()) data_label::tooltip(f.samples);
    if (toggled) chosen = check_box(pivot, f, checked);
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// Call it straight after the field's button: the popup is placed by the last item's rectangle, and
// "menu" matches the `OpenPopup` call only under the same pushed ID.
void menu_popup(const std::string& pivot, const FieldList& list, std::string_view area, const std::string& field,
                std::optional<Action>& chosen) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  widgets::place_next_popup("menu", {{a.x, a.y}, {b.x, b.y}}, widgets::PopupSide::Below);
  if (!ImGui::BeginPopup("menu")) return;
  for (const MenuEntry& e : field_menu(list, pivot, area, field)) {
    if (e.separator) {
      ImGui::Separator();
      continue;
    }
    // The command is copied into `chosen`, because the entries last only as long as this loop.
    if (ImGui::Selectable(e.label.c_str())) chosen = Action{e.command, Runner::Alert};
  }
  ImGui::EndPopup();
}

void area_box(const std::string& pivot, const FieldList& list, std::size_t index, float width, const theme::Tokens& t,
              std::optional<Action>& chosen) {
  const AreaInfo& a = areas()[index];
  const auto& placed = list.placed[index];
  text(a.title);
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // n buttons have n - 1 gaps between them, and 8 covers the padding of 4 above and below. An
  // empty area falls back to the minimum height.
  const float inner = static_cast<float>(placed.size()) * (kFieldButtonHeight + spacing) - spacing + 8;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(t.chrome));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
  // `data()` can serve as a C string because the keys in the area table are string literals, which
  // end in a null.
  ImGui::BeginChild(a.key.data(), ImVec2(width, std::max(kAreaMinHeight, inner)), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  {
    Font font("ui", 12, "▾");
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
    for (std::size_t i = 0; i < placed.size(); ++i) {
      // Gives each button its own ID and its own "menu" popup, even if a field is placed twice in
      // the area.
      ImGui::PushID(static_cast<int>(i));
      const std::string label = placed[i] + " ▾";
      if (data_label::button(label, std::max(1.f, ImGui::GetContentRegionAvail().x), kFieldButtonHeight))
        ImGui::OpenPopup("menu");
      menu_popup(pivot, list, a.key, placed[i], chosen);
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

void bottom_row(const std::string& pivot, std::optional<Action>& chosen) {
  // Asks for the label's characters, as the ellipsis may be missing from the current font.
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text("Calculated Field…");
  if (ImGui::Button("Refresh")) chosen = refresh(pivot);
  ImGui::SameLine();
  if (ImGui::Button("Calculated Field…")) chosen = calculated_field(pivot);
  // Caption, square arrow button and padding on both sides: the least width that shows the caption
  // whole.
  const float combo = ImGui::CalcTextSize(kLayoutCaption.data()).x + ImGui::GetFrameHeight() +
                      ImGui::GetStyle().FramePadding.x * 2;
  // On a narrow panel the drop-down goes below the buttons rather than being cut.
  ImGui::SameLine();
  // `SameLine` has already moved the cursor beside the buttons, so the space left there can be
  // measured; `NewLine` undoes it when the drop-down would not fit.
  if (ImGui::GetContentRegionAvail().x < combo) ImGui::NewLine();
  ImGui::SetNextItemWidth(combo);
  // The preview is a fixed caption, not the pivot's present layout.
  if (ImGui::BeginCombo("##pv_layout", kLayoutCaption.data())) {
    for (const LayoutChoice& c : layouts())
      if (ImGui::Selectable(c.label.data())) chosen = layout(pivot, c.layout);
    ImGui::EndCombo();
  }
}

}  // namespace pivot_show_detail
}  // namespace

using namespace pivot_show_detail;

// Draws nothing when the active cell is in no pivot or the region is empty. The controls write to
// one `chosen`, so if two fired in a frame, the one drawn later would win.
void show(SheetApp& app, platform::Rect region) {
  auto now = current(app);
  if (!now || region.width() <= 0 || region.height() <= 0) return;
  const std::string pivot = now->first;
  const FieldList& list = *now->second;
  const theme::Tokens& t = theme::Tokens::get();
  std::optional<Action> chosen;

  splitter(app.pivot_pane, region, t);
  ImGui::SetCursorScreenPos(ImVec2(region.min.x + kSplitter, region.min.y));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(t.pane));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
  ImGui::BeginChild("pivot_pane", ImVec2(std::max(1.f, region.width() - kSplitter), region.height()), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  // `BeginChild` has already read these styles; popping them here keeps the panel's margin and
  // colour from passing to the windows opened inside it.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  {
    Font font("ui", 13);
    {
      Font title("ui-bold", 15, "PivotTable Fields");
      text("PivotTable Fields");
    }
    hint("Choose fields to add to report:", t);
    ImGui::Dummy(ImVec2(0, 4));
    field_checks(pivot, list, chosen);
    ImGui::Separator();
    hint("Use a field's menu to move it between areas:", t);
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float column = std::max(1.f, (ImGui::GetContentRegionAvail().x - gap) / 2);
    // Filters above Rows on the left, Columns above Values on the right.
    for (auto [top, bottom] : {std::pair<std::size_t, std::size_t>{0, 2}, {1, 3}}) {
      if (top == 1) ImGui::SameLine(0, gap);
      // The group makes the two stacked boxes one item, so `SameLine` puts the second column
      // beside the whole first one.
      ImGui::BeginGroup();
      area_box(pivot, list, top, column, t, chosen);
      area_box(pivot, list, bottom, column, t, chosen);
      ImGui::EndGroup();
    }
    ImGui::Separator();
    bottom_row(pivot, chosen);
  }
  ImGui::EndChild();
  // Left until the end because `list` points into the pane's cache, which a command may cause to
  // be fetched anew.
  if (chosen) perform(app, *chosen);
}

}  // namespace ui::pivot_pane
