/*
 * Runs one frame of grid input. input_frame serves a pending scroll to the active cell, builds the
 * geometry, reads the pointer and hands it to the page margin step or to interact, then draws the
 * open pop-ups. What lasts between frames is in app.grid_input, where each pop-up is an optional
 * value: set means open, reset means closed. While one is open the grid's own pointer and key
 * handling is skipped, so the pop-up has the input to itself.
 */
#include "ui/grid_input/frame.h"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common.h"
#include "../dialogs/pages.h"
#include "../data_label.h"
#include "engine/data.h"
#include "ui/control.h"
#include "ui/frame.h"
#include "ui/grid_input/focus.h"
#include "ui/grid_input/interact.h"
#include "ui/grid_input/menus.h"
#include "ui/grid_input/popups.h"
#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/popup_place.h"
#include "ui/widgets/text_field.h"

namespace ui::grid {
namespace {

// Default leaves the toolkit's cursor as it is, while Cell and Crosshair both show the plain
// arrow.
void set_cursor(Cursor c) {
  switch (c) {
    case Cursor::Default: break;
    case Cursor::Cell:
    case Cursor::Crosshair: ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow); break;
    case Cursor::Move: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll); break;
    case Cursor::ResizeColumn: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case Cursor::ResizeRow: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    case Cursor::ResizeCorner: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE); break;
  }
}

// Tells the font atlas, if there is one, of text about to be drawn; callers do so before the
// widget that shows it.
void seen(std::string_view text) {
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(text);
}

// Scrolls the active sheet so that the active cell shows in the scrolled pane.
void reveal_active(SheetApp& app, const Geo& g, const model::sheet::Sheet& sheet) {
  const auto* doc = app.session.doc();
  SheetView* v = app.view_mut();
  if (!doc || !v) return;
  CellRef at = doc->selection.active;
  // Frozen columns do not scroll, so a cell among them needs no move on this axis; rows are judged
  // apart below.
  if (at.col >= g.frozen_cols) {
    float left = g.x(at.col), right = g.x(at.col) + sheet.col_width(at.col) * g.scale;
    // Screen distances are divided by the scale to give sheet units: with the pane starting at
    // 100, a column at 60 and scale 2, x drops by 20. On the far side the smaller of two moves is
    // used, so a column wider than the pane shows its start and not its end.
    if (left < g.origin.x + g.frozen_w) v->x = std::max(0.f, v->x - (g.origin.x + g.frozen_w - left) / g.scale);
    else if (right > g.max.x) v->x += std::min(left - g.origin.x - g.frozen_w, right - g.max.x) / g.scale;
  }
  if (at.row >= g.frozen_rows) {
    float top = g.y(at.row), bottom = g.y(at.row) + sheet.row_height(at.row) * g.scale;
    if (top < g.origin.y + g.frozen_h) v->y = std::max(0.f, v->y - (g.origin.y + g.frozen_h - top) / g.scale);
    else if (bottom > g.max.y) v->y += std::min(top - g.origin.y - g.frozen_h, bottom - g.max.y) / g.scale;
  }
}

// Frames a pop-up asks for after it appears, while it measures itself.
constexpr int kPopupSettleFrames = 3;

// A floating list of buttons hanging from `anchor` inside the window; gives true when it
// is done (an item chosen, Escape, or a click outside once it has been shown).
template <class Body>
bool popup(platform::Window& window, const char* id, Rect anchor, widgets::PopupSide side, float min_width, Body body) {
  // Escape is consumed before the body runs, so nothing drawn later in this frame reacts to it as
  // well.
  bool escape = window.input().consume_key(0, platform::key::kEscape);
  widgets::place_next_window(id, anchor, side, 0, min_width);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  bool done = escape;
  bool settling = false;
  if (ImGui::Begin(id, nullptr, flags)) {
    // An auto-sized window measures itself over its first frames; after that an open
    // pop-up changes only with input, which brings its own frames.
    ImGuiStorage* kept = ImGui::GetStateStorage();
    const ImGuiID opened_at = ImGui::GetID("##opened_at");
    // The window's own storage remembers the frame it appeared in. Opened in frame 100, it counts
    // as settling in 100, 101 and 102.
    if (ImGui::IsWindowAppearing()) kept->SetInt(opened_at, ImGui::GetFrameCount());
    settling = ImGui::GetFrameCount() - kept->GetInt(opened_at) < kPopupSettleFrames;
    {
      widgets::MenuKeys keys(window.input());
      // The body stands first so that it runs even when Escape has already ended the pop-up.
      done = body() || done;
    }
    // Its scrolling list is a child window: a click there is inside the popup.
    bool outside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                   !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows) &&
                   !ImGui::IsWindowAppearing();
    done = done || outside;
  }
  // The toolkit wants End after Begin whatever Begin returned, so it stands outside the condition.
  ImGui::End();
  if (!done && settling) window.request_repaint();
  return done;
}

// An empty rectangle, for pop-ups that hang from a point and not from a cell.
Rect at_point(Vec2 p) { return {p, p}; }

// A cell's rectangle on screen, mirrored on right-to-left sheets.
Rect screen_cell(const Geo& g, const model::sheet::Sheet& sheet, CellRef at) {
  return g.on_screen(g.cell_rect(sheet, at.row, at.col));
}

// Gives true as soon as one item has been chosen and leaves the rows after it undrawn, so a frame
// runs one command at most. A label of "-" stands for a dividing line.
bool menu_body(SheetApp& app, platform::Window& window, const std::vector<MenuItem>& items, float button_w) {
  auto lang = i18n::current(window.memory());
  for (const auto& item : items) {
    if (item.label == "-") {
      ImGui::Separator();
      continue;
    }
    std::string label(i18n::tr(lang, item.label));
    seen(label);
    const bool clicked = data_label::button(label, button_w, 20);
    // menu_row is asked first so that it runs for a clicked row too.
    const bool pressed = widgets::menu_row() || clicked;
    widgets::report_item(window.memory(), "grid_menu/" + label, widgets::Role::Button, label);
    if (pressed) {
      choose_menu_item(app, item.command);
      return true;
    }
  }
  return false;
}

// Draws whichever pop-ups are open and resets the ones that are done. Their items are built afresh
// from the session in each frame, so nothing here has to be updated when the document changes.
void draw_popups(SheetApp& app, platform::Window& window, const Geo& g, const model::sheet::Sheet& sheet) {
  auto& st = app.grid_input;
  if (st.cell_menu) {
    auto items = cell_menu_items(app.session);
    if (popup(window, "cell_context", at_point(*st.cell_menu), widgets::PopupSide::Point, 200,
              [&] { return menu_body(app, window, items, 190); }))
      st.cell_menu.reset();
  }
  if (st.header_menu) {
    auto items = header_menu_items(app.session, st.header_menu->second);
    if (popup(window, "header_menu", at_point(st.header_menu->first), widgets::PopupSide::Point, 190,
              [&] { return menu_body(app, window, items, 180); }))
      st.header_menu.reset();
  }
  if (st.filter_menu) {
    if (const auto* doc = app.session.doc()) {
      const CellRef header = st.filter_menu->first;
      const std::uint32_t col = header.col;
      auto& mem = window.memory();
      auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
      // Reading only: the workbook changes when a button runs its one command.
      FilterMenuCopy copy = memory::filter_menu_read(mem, col, engine::cmd::data::filter_values(*doc->workbook, index, header));
      // Shared by the buttons below: after the first hit the others are still drawn but can start
      // no second command.
      bool pressed = false;
      // Under its header cell, above it where there is no room.
      bool done = popup(window, "filter_menu", screen_cell(g, sheet, header), widgets::PopupSide::Below, 230, [&] {
        auto button = [&](const char* label, FilterButton b, float w) {
          seen(label);
          const bool hit = ImGui::Button(label, ImVec2(w, 0));
          widgets::report_item(mem, std::string("filter_menu/") + label, widgets::Role::Button, label);
          if (!pressed && hit) {
            filter_press(app, mem, copy, header, b);
            pressed = true;
          }
        };
        button("\u2191  Sort Ascending", FilterButton::SortAscending, 230);
        button("\u2193  Sort Descending", FilterButton::SortDescending, 230);
        // A sort ends the body here, before the search box and the values are drawn.
        if (pressed) return true;
        ImGui::Separator();
        ImGui::TextUnformatted("Filter");
        {
          // The search box takes the keyboard as the menu opens.
          platform::Painter unused;
          const widgets::Area base = frame::toolkit_area(window, unused);
          const dialogs::pages::FieldHost fields(base, widgets::kPopupFields);
          widgets::FieldLook look;
          look.width = 230;
          look.hint = "Search";
          dialogs::pages::field_here("##search", copy.search, look, ImGui::IsWindowAppearing());
        }
        bool all = filter_all_ticked(copy);
        std::string all_label(filter_all_label(copy));
        seen(all_label);
        // The box is drawn from a local value worked out from the ticks; a click on it sets them
        // through filter_set_all.
        if (ImGui::Checkbox(all_label.c_str(), &all)) filter_set_all(copy, all);
        widgets::report_item(mem, "filter_menu/all", widgets::Role::CheckBox, all_label, all);
        std::string needle = filter_needle(copy.search);
        // As tall as the values the search leaves, in rows as the toolkit draws them, up to 220.
        const auto shown = std::count_if(copy.values.begin(), copy.values.end(),
                                         [&](const auto& v) { return filter_matches(v.first, needle); });
        // Counting at least one row keeps the height above zero, which the toolkit would read as
        // the remaining space. With rows of 23, three values take 69, and twenty would take 460
        // and are held to 220.
        const float rows_h = ImGui::GetFrameHeightWithSpacing() * static_cast<float>(std::max<std::ptrdiff_t>(shown, 1));
        ImGui::BeginChild("values", ImVec2(230, std::min(220.f, rows_h)));
        int n = 0;
        for (auto& [text, ticked] : copy.values) {
          if (!filter_matches(text, needle)) continue;
          // Numbered by the rows shown, so that rows have separate ids whatever their text is.
          ImGui::PushID(n++);
          // The tick is written straight into the copy, which is stored after the loop so that the
          // next frame starts from it.
          data_label::checkbox(text, &ticked);
          widgets::report_item(mem, "filter_menu/value:" + text, widgets::Role::CheckBox, text, ticked);
          ImGui::PopID();
        }
        ImGui::EndChild();
        memory::filter_menu_store(mem, col, copy);
        ImGui::Separator();
        button("Clear Filter", FilterButton::Clear, 110);
        ImGui::SameLine();
        button("Apply", FilterButton::Apply, 110);
        return pressed;
      });
      if (done) {
        memory::filter_menu_close(mem, col);
        st.filter_menu.reset();
        // The search box is gone with the menu, so the focus must not stay on it.
        widgets::drop_focus_under(mem, widgets::kPopupFields);
      }
    } else {
      st.filter_menu.reset();
    }
  }
  if (st.list_picker) {
    // Copied out, as the body still needs the cell while a choice is carried out.
    CellRef at = *st.list_picker;
    const Rect cell = screen_cell(g, sheet, at);
    std::vector<std::string> items;
    const auto* doc = app.session.doc();
    for (const auto& v : sheet.validations)
      if (v.in_cell_dropdown && std::any_of(v.ranges.begin(), v.ranges.end(), [&](const RangeRef& r) { return r.contains(at); })) {
        // The first in-cell list that covers the cell supplies the items; later ones are not
        // looked at.
        if (doc) items = engine::cmd::data::list_items(*doc->workbook, static_cast<std::size_t>(doc->workbook->active_sheet), v);
        break;
      }
    float w = list_picker_width(cell.width());
    bool done = popup(window, "dv_list", cell, widgets::PopupSide::Below, w, [&] {
      // 22 units a row plus 4, up to 200: five items take 114, and nine would take 202 and are
      // held to 200.
      ImGui::BeginChild("items", ImVec2(w, std::min(200.f, 22.f * static_cast<float>(items.size()) + 4)));
      bool chosen = false;
      for (const auto& item : items) {
        const bool hit = data_label::button(item, w, 18);
        widgets::report_item(window.memory(), "dv_list/" + item, widgets::Role::Button, item);
        // The rows after a choice are still drawn, but cannot make a second one.
        if (!chosen && hit) {
          list_picker_choose(app, at, item);
          chosen = true;
        }
      }
      ImGui::EndChild();
      return chosen;
    });
    if (done) st.list_picker.reset();
  }
}

}  // namespace

// Gives back the geometry the input was judged by. It is built after any pending reveal, so a
// press is tested against the scrolled position.
Geo input_frame(SheetApp& app, platform::Window& window, Rect area) {
  // Stands in when there is no active sheet, so that a geometry can be built all the same. It is
  // made once and kept.
  static const model::sheet::Sheet kEmpty = model::sheet::Sheet::create("Sheet1");
  const auto* active = grid_input::active_sheet(app);
  const model::sheet::Sheet& sheet = active ? *active : kEmpty;
  auto& st = app.grid_input;
  if (st.reveal) {
    // Works on a geometry at the old offset and changes the view; the geometry built below then
    // reads the new one.
    reveal_active(app, Geo::create(sheet, area, app.view().x, app.view().y), sheet);
    st.reveal = false;
  }
  SheetView view = app.view();
  Geo geo = Geo::create(sheet, area, view.x, view.y);
  auto& in = window.input();
  double now = control::now_ms();
  KeyFrame keys;
  // The function holds geo and sheet by reference, so keys must not outlive this call.
  keys.view = keymap::View{geo.cells(), geo.frozen_w, geo.scale,
                           [&](std::uint32_t r, std::uint32_t c) { return geo.cell_rect(sheet, r, c); }};
  keys.focused = grid_focus(window.memory(), app);
  keys.output = &window.output();
  // Read before the pointer is handled: a click that opens a pop-up below is still dealt with as
  // the grid's.
  bool popup_open = st.cell_menu || st.header_menu || st.list_picker || st.filter_menu;
  if (!popup_open && !app.message && !app.dialog) {
    frame::Covers covers = app.pointer_gate.covers;
    // Added to a copy of the covers: a press on the open cell editor is then not taken as a press
    // on the cells under it.
    if (app.edit && app.grid.cell_editor) covers.rects.push_back(*app.grid.cell_editor);
    PointerFrame pf = read_pointer(st.pointer, in, area, now, covers);
    // Page layout: a click in a page's margin belongs to the header/footer editor.
    bool margin = false;
    if (const auto* doc = app.session.doc(); doc && active) {
      auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
      Geo paged = paper_view::geometry(app.grid.page_grid, paper_view::key_of(app, index), *doc->workbook, index, sheet,
                                       area, view.x, view.y);
      margin = paper_view::pointer_step(app, pf, paged, sheet, index);
    }
    // A press claimed by the margin leaves an empty outcome, so neither the cells nor the grid's
    // keys act in this frame.
    PointerOutcome out = margin ? PointerOutcome{} : interact(app, pf, in, geo, sheet, keys, now);
    if (out.focus) request_focus(window.memory());
    // Comes after interact, which must have read the arrows, Tab and Escape before they are taken
    // away.
    if (keys.focused) hold_navigation_keys(in);
    set_cursor(out.cursor);
    if (!out.ink_stroke.empty()) {
      // The pen's stroke so far, over everything the grid paints this frame.
      const Rect cells = geo.on_screen(geo.cells());
      platform::Painter ink;
      ink.clip(cells);
      ink.path(out.ink_stroke, false, {0, 0, 0, 0}, {2 * geo.scale, Color::rgb(31, 95, 201)});
      ink.emit(ImGui::GetForegroundDrawList());
      window.request_repaint();
    }
    if (out.tooltip) {
      // The fill handle's tip is shown as written; the freeze tips are translated.
      std::string tip(out.tooltip->starts_with("Drag to freeze") ? i18n::tr(i18n::current(window.memory()), *out.tooltip)
                                                                  : std::string_view(*out.tooltip));
      seen(tip);
      data_label::tooltip(tip);
    }
  }
  // The sheet is looked up again because a command run above may have changed which one is active.
  if (const auto* now_sheet = grid_input::active_sheet(app)) draw_popups(app, window, geo, *now_sheet);
  // An open cell edit changes only with input, which brings its own frames (its caret
  // does not blink), so it asks for none.
  if (st.reveal || !std::holds_alternative<std::monostate>(st.drag)) window.request_repaint();
  return geo;
}

}  // namespace ui::grid
