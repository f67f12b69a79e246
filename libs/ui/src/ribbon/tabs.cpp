#include "tabs.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "../data_label.h"
#include "ui/frame.h"
#include "ui/ribbon/keytip_table.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/toolkit_memory.h"
#include "ui/widgets/popup_place.h"

namespace ui::ribbon {

namespace kt = keytips::keytip_table;
using widgets::Area;
using widgets::Response;

namespace tabs_detail {
namespace {

// Whether a drop-down was open at the end of the last frame, and whether the press that
// began the current click closed it (the toolkit closes a popup on a press outside it).
struct DropState {
  bool was_open = false;
  bool closed_by_press = false;
  widgets::Vec2 opened_at;  // the pointer when it was opened
};

}  // namespace
}  // namespace tabs_detail

TabBody tab_body(std::string_view label) {
  static constexpr std::pair<std::string_view, TabBody> kBodies[] = {
      {"Home", home},         {"Insert", insert},          {"Draw", draw},
      {"Page Layout", page_layout}, {"Formulas", formulas}, {"Data", data},
      {"Review", review},     {"View", view},              {"Automate", automate},
      {"Table Design", table_design}, {"Chart Design", chart_design}, {"Header & Footer", header_footer},
  };
  for (const auto& [name, body] : kBodies)
    if (name == label) return body;
  return home;
}

std::optional<std::string> id_badge(const SheetApp& app, std::string_view id) {
  const std::string* typed = app.keytips.typed();
  if (!typed || typed->empty()) return std::nullopt;
  return kt::control_badge(*typed, id, app.keytip_table);
}

std::optional<std::string> menu_badge(const SheetApp& app, std::span<const MenuItem> rows) {
  const std::string* typed = app.keytips.typed();
  if (!typed || typed->empty()) return std::nullopt;
  std::vector<std::string> ids;
  for (const MenuItem& r : rows)
    if (r.label != "-") ids.emplace_back(r.id);
  return kt::anchor_badge(*typed, ids, app.keytip_table);
}

void control(SheetApp& app, const Response& r, std::string_view id, std::optional<std::string> badge) {
  app.ribbon_inspect.controls.push_back({std::string(id), r.rect});
  if (!ImGui::GetCurrentContext()) return;
  if (r.hovered && !r.hover_text.empty()) data_label::tooltip(r.hover_text);
  if (!badge) badge = id_badge(app, id);
  if (badge) keytip(app, *badge, (r.rect.min.x + r.rect.max.x) / 2, r.rect.max.y);
}

bool take_keytip_control(SheetApp& app, std::string_view id) {
  if (app.keytip_control != id) return false;
  app.keytip_control.reset();
  return true;
}

void sep(Area& area) {
  Response r = area.allocate({13, 72}, widgets::Sense::Hover);
  const float x = r.rect.min.x + 6.5f;
  area.painter.line({x, r.rect.min.y + 6}, {x, r.rect.min.y + 66}, {1, theme::Tokens::get().separator});
}

Column::Column(Area& area, float top_gap)
    : area_(area), origin_(area.cursor), next_y_(area.cursor.y + top_gap), right_(area.cursor.x) {}

void Column::row(float height) {
  right_ = std::max(right_, area_.cursor.x);
  area_.cursor = {origin_.x, next_y_};
  next_y_ += height + 2;
}

void Column::end() {
  right_ = std::max(right_, area_.cursor.x);
  area_.cursor = {right_, origin_.y};
}

void dropdown(Area& area, const Dropdown& d, const PopupContent& content) {
  auto& st = area.memory.get_or_insert<tabs_detail::DropState>(memory::under(d.id, "__dropdown"), {});
  const char* id = d.id.c_str();
  const bool open = ImGui::IsPopupOpen(id);
  if (st.was_open && !open && area.pointer.down) st.closed_by_press = true;
  bool want_open = false, want_close = false;
  if (d.toggle) {
    if (open)
      want_close = true;
    else if (!st.closed_by_press)
      want_open = true;
  }
  if (!area.pointer.down) st.closed_by_press = false;
  if (d.open_now) want_open = !open, want_close = false;
  if (want_open) {
    ImGui::OpenPopup(id);
    const ImVec2 m = ImGui::GetMousePos();
    st.opened_at = {m.x, m.y};
  }
  // Under its control, or at the pointer that opened it, wholly inside the window.
  if (d.at_pointer)
    widgets::place_next_popup(id, {st.opened_at, st.opened_at}, widgets::PopupSide::Point);
  else
    widgets::place_next_popup(id, d.anchor, widgets::PopupSide::Below, 2);
  if (d.width) ImGui::SetNextWindowContentSize(ImVec2(*d.width, 0));
  if (ImGui::BeginPopup(id)) {
    std::optional<widgets::MenuKeys> keys(std::in_place, area.input, !d.own_arrows);
    // The popup's shapes go through a painter kept with it, so a gallery's thousands of
    // shapes reuse last frame's storage.
    platform::Painter& painter = area.memory.get_or_insert<platform::Painter>(memory::under(d.id, "__painter"), {});
    painter.clear();
    Area popup{painter, area.memory, area.input};
    // The pop-up owns the presses over it: it reads the pointer before the gate that hides
    // them from the panels, and only where no pop-up of its own lies over it.
    popup.pointer = frame::popup_pointer(area.memory, area.pointer);
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy))
      popup.pointer.pos.reset();
    popup.measure_as(area);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    popup.cursor = {start.x, start.y};
    popup.id = d.id;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool close = content(popup) || want_close;
    keys.reset();
    // What the content laid out through the area takes room in the popup.
    widgets::Vec2 end = popup.cursor;
    if (painter.size()) {
      platform::Rect b = painter.bounds();
      end = {std::max(end.x, b.max.x), std::max(end.y, b.max.y)};
    }
    if (end.x > start.x || end.y > start.y) {
      ImGui::SetCursorScreenPos(start);
      ImGui::Dummy(ImVec2(std::max(1.f, end.x - start.x), std::max(1.f, end.y - start.y)));
    }
    painter.emit(list);
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  st.was_open = ImGui::IsPopupOpen(id);
}

void menu_dropdown(SheetApp& app, Area& area, const Dropdown& d, std::span<const MenuItem> rows) {
  dropdown(area, d, [&](Area&) {
    menu_items(app, rows);
    return false;
  });
}

}  // namespace ui::ribbon
