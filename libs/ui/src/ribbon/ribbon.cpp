/*
 * Draws the ribbon for one frame and acts on clicks in it: the File button, the strip of fixed and
 * contextual tabs, and, unless the ribbon is collapsed, the card with the chosen tab's body.
 * `show` drives the frame, while `menu_items` draws the rows of a drop-down and runs what is
 * clicked. Both ask the key tip table for sequences and pass them to `keytip`, which paints the
 * part not typed yet. Along the way they record labels and rectangles in `app.ribbon_inspect`,
 * which `inspect_json` turns into JSON.
 */
#include "ui/ribbon/ribbon.h"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/i18n.h"
#include "ui/platform/window.h"
#include "ui/ribbon/keytip_table.h"
#include "ui/ribbon/title_bar.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/popup_place.h"
#include "draw_util.h"
#include "tabs.h"

namespace ui::ribbon {

namespace kt = keytips::keytip_table;
using json = nlohmann::json;
using platform::Rect;

namespace {
using draw_util::col;
using draw_util::item_rect;

constexpr float kTabTextSize = 13.5f;
// How far one wheel notch moves a ribbon body wider than the window.
constexpr float kWheelStep = 60;

// Position and size, not two corners: a rectangle from (10, 20) to (40, 60) becomes [10, 20, 30,
// 40].
json rect_json(const Rect& r) { return json::array({r.min.x, r.min.y, r.width(), r.height()}); }

}  // namespace

// Worked out afresh from the document on each call, so a tab vanishes as soon as its condition
// ends. The conditions are independent and several tabs can appear together. They pick entries of
// `kContextualTabs` by position, so reordering that list changes which tab appears.
std::vector<std::string> contextual_tabs(const SheetApp& app) {
  std::vector<std::string> out;
  const engine::DocState* doc = app.session.doc();
  if (!doc || !doc->workbook) return out;
  const auto& wb = *doc->workbook;
  // The bounds check must precede the indexing, and the null check below must precede the
  // dereference. Failing either means no contextual tabs at all, even while `hf_edit` is set.
  if (wb.active_sheet >= wb.sheets.size()) return out;
  if (!wb.sheets[wb.active_sheet]) return out;
  const model::sheet::Sheet& sheet = *wb.sheets[wb.active_sheet];
  const core::addr::CellRef active = doc->selection.active;
  if (std::ranges::any_of(sheet.tables, [&](const auto& t) { return t.range.contains(active); }))
    out.emplace_back(kContextualTabs[0]);
  if (app.selected_object &&
      std::ranges::any_of(sheet.charts, [&](const auto& c) { return c.id == *app.selected_object; }))
    out.emplace_back(kContextualTabs[1]);
  if (app.grid.hf_edit) out.emplace_back(kContextualTabs[2]);
  return out;
}

// Clicking the current tab folds an open ribbon; any other click selects the tab and unfolds. When
// the ribbon started out collapsed, the current tab unfolds it too.
void click_tab(UiState& state, std::string_view label, bool collapsed_at_start) {
  if (!collapsed_at_start && state.ribbon_tab == label) {
    state.ribbon_collapsed = true;
    return;
  }
  state.ribbon_tab = std::string(label);
  state.ribbon_collapsed = false;
}

// Maps the stored name to an entry of the fixed lists, so the result does not depend on the
// argument's lifetime. An unknown or empty name falls back to the first fixed tab.
std::string_view body_for(std::string_view ribbon_tab) {
  for (auto t : kFixedTabs)
    if (t == ribbon_tab) return t;
  for (auto t : kContextualTabs)
    if (t == ribbon_tab) return t;
  return kFixedTabs[0];
}

// The first tab row wins: "Home" gives "H", although "E" and "O" lead there as well. A label
// without a tab row has no sequence.
std::optional<std::string> tab_sequence(std::string_view label) {
  for (const auto& r : kt::rows())
    if (r.kind == lists::KeytipEntry::Kind::Tab && r.target == label) return r.keys;
  return std::nullopt;
}

// Returns the keys still to press: "H" typed against "HBA" leaves "BA". A null `typed`, a sequence
// already typed in full or one that starts differently gives no badge.
std::optional<std::string> badge_text(const std::string* typed, std::string_view sequence) {
  if (!typed || sequence.size() <= typed->size() || !sequence.starts_with(*typed)) return std::nullopt;
  return std::string(sequence.substr(typed->size()));
}

// A menu row gets a badge only when one more key completes it. With "HFI" typed, "edit.fillDown"
// gives "HFID"; with just "H" typed it gives nothing.
std::optional<std::string> row_sequence(std::string_view typed, std::string_view id) {
  for (const std::string& s : kt::sequences_for(id))
    if (s.size() == typed.size() + 1 && s.starts_with(typed)) return s;
  return std::nullopt;
}

// Splits an id such as "dialog:goTo" into the dialog flag and "goTo". A separator has no action,
// and empty arguments become "{}" so that they still parse as an object.
std::optional<RowAction> row_action(const MenuItem& row) {
  if (row.label == "-") return std::nullopt;
  RowAction a;
  a.dialog = row.id.starts_with("dialog:");
  a.id = std::string(a.dialog ? row.id.substr(7) : row.id);
  a.args = row.args.empty() ? "{}" : std::string(row.args);
  return a;
}

// Records the part that `listed_part` returns, not the full rectangle; a row for which it returns
// nothing is left out.
void Inspect::row(std::string label, Rect rect) {
  if (auto part = widgets::listed_part(rect)) rows.push_back({std::move(label), *part});
}

// A null "keytips" differs from an empty string: the string is present, though empty, when
// `typed()` gave a value before the first key.
json inspect_json(const Inspect& in) {
  json tabs = json::array(), controls = json::array(), rows = json::array();
  for (const auto& t : in.tabs)
    tabs.push_back({{"label", t.label}, {"rect", rect_json(t.rect)}, {"active", t.active}, {"contextual", t.contextual}});
  for (const auto& c : in.controls) controls.push_back({{"id", c.label}, {"rect", rect_json(c.rect)}});
  for (const auto& r : in.rows) rows.push_back({{"label", r.label}, {"rect", rect_json(r.rect)}});
  return {{"tabs", tabs},
          {"controls", controls},
          {"rows", rows},
          {"keytips", in.keytips ? json(*in.keytips) : json(nullptr)}};
}

void keytip(SheetApp& app, std::string_view sequence, float x, float y) {
  auto text = badge_text(app.keytips.typed(), sequence);
  if (!text) return;
  const theme::Tokens& t = theme::Tokens::get();
  // Above panels and popups, clipped to the window.
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  ImVec2 size = ImGui::CalcTextSize(text->c_str());
  // The box is centred on the given point, with 7 points of padding across and 3 down. Text of 9
  // by 13 at (100, 50) gives a box from (92, 42) to (108, 58).
  ImVec2 a(x - (size.x + 7) / 2, y - (size.y + 3) / 2), b(a.x + size.x + 7, a.y + size.y + 3);
  dl->AddRectFilled(a, b, col(t.badge), 2);
  dl->AddRect(a, b, col(t.muted), 2);
  dl->AddText(ImVec2(a.x + 3.5f, a.y + 1.5f), col(t.text), text->c_str());
}

void sep() {
  // Read before the `Dummy`, which moves the cursor on. The line then runs down the middle of the
  // 13-point gap.
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(13, 72));
  float x = at.x + 6.5f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(x, at.y + 6), ImVec2(x, at.y + 66), col(theme::Tokens::get().separator), 1);
}

void menu_items(SheetApp& app, std::span<const MenuItem> rows) {
  const i18n::Language lang = app.state.language;
  std::string typed(app.keytips.typed_or_empty());
  for (const MenuItem& row : rows) {
    if (row.label == "-") {
      ImGui::Separator();
      continue;
    }
    std::string label(i18n::tr(lang, row.label));
    // The untranslated label goes into the id, so two rows whose translations coincide stay
    // distinct. The begin and end pointers are needed because a `string_view` may lack a
    // terminator.
    ImGui::PushID(row.label.data(), row.label.data() + row.label.size());
    bool clicked = ImGui::Selectable(label.c_str(), false, 0, ImVec2(220, 22));
    // `menu_row()` stands on the left so that it runs for every row; the other way round, `||`
    // would skip it after a click.
    clicked = widgets::menu_row() || clicked;
    ImGui::PopID();
    Rect r = item_rect();
    app.ribbon_inspect.row(std::string(row.label), r);
    if (auto s = row_sequence(typed, row.id)) keytip(app, *s, r.max.x - 10, (r.min.y + r.max.y) / 2);
    if (!clicked) continue;
    // This has a value here, because separators were skipped at the top of the loop.
    auto a = row_action(row);
    // Parsing without exceptions marks bad text as discarded, and an empty object then takes its
    // place.
    json args = json::parse(a->args, nullptr, false);
    if (args.is_discarded()) args = json::object();
    if (a->dialog)
      app.open_dialog(a->id, args);
    else
      app.run_or_alert(a->id, args);
  }
}

void show(SheetApp& app, platform::Window&, widgets::Area& area, Rect rect) {
  // Read once, before any click is handled. Folding or unfolding therefore shows from the next
  // frame, while a newly chosen tab already supplies this frame's body, since `ribbon_tab` is read
  // again below.
  const bool collapsed = app.state.ribbon_collapsed;
  const theme::Tokens& t = theme::Tokens::get();
  if (const std::string* typed = app.keytips.typed()) app.ribbon_inspect.keytips = *typed;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y), col(t.chrome));
  const float left = rect.min.x + 10, right = rect.max.x - 10;

  // The File button, then the tabs, in a row 32 points high.
  float x = left + 8;
  const float strip_y = rect.min.y;
  ImGui::SetCursorScreenPos(ImVec2(x, strip_y + 1));
  Rect file = file_menu(app);
  app.ribbon_inspect.controls.push_back({"file", file});
  x = file.max.x + 2;

  std::vector<std::pair<std::string, bool>> tabs;
  for (auto l : kFixedTabs) tabs.emplace_back(std::string(l), false);
  for (auto& l : contextual_tabs(app)) tabs.emplace_back(std::move(l), true);
  const std::string* typed = app.keytips.typed();
  // Labels are collected here and emitted after the loop, so they land on top of the hover fills.
  platform::Painter labels;
  for (const auto& [label, contextual] : tabs) {
    const bool active = label == app.state.ribbon_tab;
    std::string text(i18n::tr(app.state.language, label));
    // The active tab's label is bold.
    const char* family = active ? "ui-bold" : "ui";
    // Measured in the family it is drawn with, because the bold label differs in width. The tab
    // adds 22 points, 11 on each side.
    const ImVec2 ts(area.measure(text, family, kTabTextSize), kTabTextSize);
    Rect r{{x, strip_y + 1}, {x + ts.x + 22, strip_y + 31}};
    ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.min.y));
    bool clicked = ImGui::InvisibleButton(("tab:" + label).c_str(), ImVec2(r.width(), r.height()));
    if (ImGui::IsItemHovered() && !active)
      dl->AddRectFilled(ImVec2(r.min.x + 2, r.min.y + 4), ImVec2(r.max.x - 2, r.max.y - 4), col(t.hover), 5);
    platform::Color c = contextual ? t.accent : active ? t.text : t.muted;
    labels.text({r.min.x + 11, r.min.y + (30 - ts.y) / 2}, text, kTabTextSize, c, ts.x, family);
    if (active) {
      // The marker follows the text width within limits: a 60-point label gets 40, a 12-point one
      // gets 20.
      float w = std::clamp(ts.x, 20.f, 40.f), cx = (r.min.x + r.max.x) / 2, cy = r.max.y - 3;
      dl->AddRectFilled(ImVec2(cx - w / 2, cy - 1.5f), ImVec2(cx + w / 2, cy + 1.5f), col(t.accent), 2);
    }
    // Tabs carry badges only before the first key; after that the body's controls and menus take
    // over.
    if (typed && typed->empty())
      if (auto s = tab_sequence(label)) keytip(app, *s, (r.min.x + r.max.x) / 2, r.max.y - 1);
    if (clicked) click_tab(app.state, label, collapsed);
    app.ribbon_inspect.tabs.push_back({label, r, active, contextual});
    x = r.max.x + 2;
  }
  labels.emit(dl);
  // Leaving here is balanced, since no style has been pushed and no child window begun.
  if (collapsed) return;

  // The body card; tab bodies draw into its scrolling row.
  Rect card{{left, strip_y + kStripHeight}, {right, strip_y + kStripHeight + kBodyHeight}};
  dl->AddRectFilled(ImVec2(card.min.x, card.min.y), ImVec2(card.max.x, card.max.y), col(t.pane), 10);
  dl->AddRect(ImVec2(card.min.x, card.min.y), ImVec2(card.max.x, card.max.y), col(t.border), 10, 0, 1);
  ImGui::SetCursorScreenPos(ImVec2(card.min.x + 10, card.min.y + 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
  // A body wider than the window (long translations) scrolls with a bar in the strip
  // under the 72-point row, so the bar never covers the row's lower controls.
  constexpr float kRowHeight = 72, kBodyRowHeight = kBodyHeight - 12;
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, kBodyRowHeight - kRowHeight);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // ImGui reads a zero or negative width as "use the remaining space", so a very narrow window is
  // held to 1 point. Its own wheel scrolling is off because the wheel is handled by hand below.
  ImGui::BeginChild("ribbon_body", ImVec2(std::max(1.f, card.width() - 20), kBodyRowHeight), false,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();  // the drop-downs opened from the body keep the usual bars
  {
    // The body paints through its own painter into the scrolling row, and reads the
    // pointer through the frame's gate: a drop-down opened from it lies over it but is not
    // part of it.
    platform::Painter painter;
    widgets::Area body{painter, area.memory, area.input};
    body.pointer = area.pointer;
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy))
      body.pointer.pos.reset();
    body.measure_as(area);
    body.spacing = 2;
    const ImVec2 start = ImGui::GetCursorScreenPos(), wpos = ImGui::GetWindowPos(), wsize = ImGui::GetWindowSize();
    body.cursor = {start.x, start.y};
    body.clip = Rect{{wpos.x, wpos.y}, {wpos.x + wsize.x, wpos.y + wsize.y}};
    // A body wider than the window scrolls sideways under the wheel, with or without Shift.
    if (ImGui::GetScrollMaxX() > 0 && body.pointer.pos && body.clip->contains(*body.pointer.pos)) {
      float notches = 0;
      // Taking the events removes them from the input, so nothing later scrolls by the same
      // notches. Events with a `zoom` other than 1 stay in the queue.
      for (const auto& e : area.input.take_if([](const platform::Event& e) {
             const auto* s = std::get_if<platform::ScrollEvent>(&e);
             return s && s->zoom == 1;
           }))
        notches += std::get<platform::ScrollEvent>(e).dx + std::get<platform::ScrollEvent>(e).dy;
      // Positive notches move the view left: from 100, one notch of -1 scrolls to 160, held within
      // the scroll range.
      if (notches != 0) ImGui::SetScrollX(std::clamp(ImGui::GetScrollX() - notches * kWheelStep, 0.f, ImGui::GetScrollMaxX()));
    }
    const std::string_view label = body_for(app.state.ribbon_tab);
    body.id = "ribbon/" + std::string(label);
    ImDrawList* list = ImGui::GetWindowDrawList();
    tab_body(label)(app, body);
    // The body draws through its own cursor, so ImGui does not learn its width from that. One
    // `Dummy` from the start to where the cursor ended reports it, and the scroll range depends on
    // that. From 300 to 1500 it is 1200 points wide.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(1.f, body.cursor.x - start.x), kRowHeight));
    painter.emit(list);
  }
  ImGui::EndChild();
  // The scrollbar size was popped right after `BeginChild`, so what remains is the child
  // background and the item spacing.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

}  // namespace ui::ribbon
