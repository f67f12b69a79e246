/*
 * Draws the bar above the grid, frame by frame, and acts on what is clicked or typed in it. show()
 * lays out one row from left to right, then runs names_popup() on the same pointer and key input.
 * Nothing is cached: the name box and the formula box are worked out again from the session's
 * document, its active sheet and selection on each call. What lasts between frames lives in
 * area.memory (the list's open flag and scroll offset) and in app.state and app.edit. Changes to
 * the workbook go through app.run() or the edit calls, so the helpers that build text take a const
 * app.
 */
#include "ui/formula_bar/formula_bar.h"

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/text.h"
#include "engine/display.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/formula_locale.h"
#include "ui/frame.h"
#include "ui/icons.h"
#include "ui/input_filter.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/popup_place.h"
#include "ui/widgets/text_field.h"

namespace ui::formula_bar {
namespace {

using nlohmann::json;
using platform::Color;
using platform::Rect;
using platform::Vec2;
using widgets::Sense;

// kExpandRoom is the 4 px gap plus the 20 px expand button that show() puts to the right of the
// formula box; change it together with either of them.
constexpr float kNameBoxW = 118, kBoxH = 24, kSpacing = 4, kFontSize = 13, kExpandRoom = 24;
// Large enough to cut nothing off: passing it to clip() lifts an earlier clip.
constexpr Rect kUnclipped{{-1e9f, -1e9f}, {1e9f, 1e9f}};

// Null without a document, and callers also allow for an active index that yields no sheet.
const model::sheet::Sheet* active_sheet(const SheetApp& app) {
  const auto* doc = app.session.doc();
  if (!doc) return nullptr;
  return doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet));
}

// The border is inset by half its 1 px width, so that a line centred on its path stays within `r`.
void boxed(platform::Painter& p, Rect r) {
  const auto& t = theme::Tokens::get();
  p.rect_filled(r, t.badge, 4);
  p.rect_stroke(widgets::shrink(r, 0.5f), {1, t.input_border}, 4);
}

// The label cut to `width` with an ellipsis. Only a prefix about as long as the box can
// show is measured: twice as many characters at a time until one is too wide, then the
// longest that fits by halves, so a long content costs what the box shows.
std::string fitted(const widgets::Area& area, std::string_view text, float width) {
  // Cuts by characters, not bytes, so that a multi-byte character is never split.
  auto prefix = [&](std::size_t chars) { return text.substr(0, core::text::byte_offset(text, chars)); };
  auto fits = [&](std::string_view t) { return area.measure(std::string(t) + "\u2026", "ui", kFontSize) <= width; };
  // Throughout, `good` characters are known to fit with the ellipsis and `bad` are taken not to.
  // If 100 of 300 characters fit, 64 passes and 128 fails, then the halving tries 96, 112, 104 and
  // so on until good is 100 and bad is 101.
  std::size_t good = 0, bad = 64;
  for (;; bad *= 2) {
    const std::string_view p = prefix(bad);
    // The prefix has reached the whole text, which needs no ellipsis if it fits. Otherwise its
    // real length becomes the upper bound, since `bad` may lie far past the end.
    if (p.size() == text.size()) {
      if (area.measure(text, "ui", kFontSize) <= width) return std::string(text);
      bad = core::text::char_count(text);
      break;
    }
    if (!fits(p)) break;
    good = bad;
  }
  while (bad - good > 1) {
    const std::size_t mid = good + (bad - good) / 2;
    (fits(prefix(mid)) ? good : bad) = mid;
  }
  return std::string(prefix(good)) + "\u2026";
}

// Runs in each frame but does nothing until show() has set the open flag. `arrow_clicked` tells it
// that this frame's click was on the arrow, which lies outside the list and would otherwise close
// it as soon as it opened.
void names_popup(SheetApp& app, widgets::Area& area, platform::Painter& p, Rect anchor, bool arrow_clicked) {
  bool* open = area.memory.get<bool>(kNamesListKey);
  if (!open || !*open) return;
  const auto& t = theme::Tokens::get();
  auto names = name_list(app);
  float w = 160;
  for (const auto& n : names) w = std::max(w, area.measure(n, "ui", kFontSize) + 20);
  constexpr float kRow = 22;
  // An empty list keeps the height of one row for its placeholder text. The 8 added to rows_h
  // further down is 4 px of padding above and below the rows, so three names give 3 * 22 + 8 = 74.
  const float rows_h = (names.empty() ? 1.f : static_cast<float>(names.size())) * kRow;
  // Under the name box, above it where there is no room; a list taller than the window
  // scrolls with the wheel and the arrow keys.
  const Rect window{{0, 0}, {app.window_size[0], app.window_size[1]}};
  // With no window size to fit into, the list goes straight below the anchor with the same 2 px
  // gap.
  const widgets::PopupPlace at =
      window.width() > 0 && window.height() > 0
          ? widgets::place_popup(anchor, {w, rows_h + 8}, window, widgets::PopupSide::Below, 2)
          : widgets::PopupPlace{{{anchor.min.x, anchor.max.y + 2}, {anchor.min.x + w, anchor.max.y + 10 + rows_h}}};
  const Rect r = at.rect;
  p.rect_filled(r, t.pane, 4);
  p.rect_stroke(r, {1, t.border}, 4);
  // The list lies over the grid: it reads the pointer before the gate, and covers what is
  // under it from the next frame on, as a drop-down does.
  app.pointer_gate.add_overlay(r);
  // The gated pointer is kept and put back at the end, so that widgets run after the list still
  // see the gate. A return added between the two would leave them with the popup's pointer.
  const widgets::Pointer gated = area.pointer;
  area.pointer = frame::popup_pointer(area.memory, gated);
  float& scroll = area.memory.get_or_insert<float>(std::string(kNamesListKey) + "/scroll", 0.f);
  if (at.scrolls) {
    // Wheel events are taken out of the input only while the pointer is over the list; others stay
    // for whoever comes next. A dy of -1 adds 66 to the offset and so moves down three rows.
    for (const auto& e : area.input.take_if([&](const platform::Event& e) {
           return std::holds_alternative<platform::ScrollEvent>(e) && area.pointer.pos && r.contains(*area.pointer.pos);
         }))
      scroll -= std::get<platform::ScrollEvent>(e).dy * 3 * kRow;  // three rows a notch
    while (area.input.consume_key(0, platform::key::kDown)) scroll += kRow;
    while (area.input.consume_key(0, platform::key::kUp)) scroll -= kRow;
    // The offset stops where the last row and its padding meet the bottom edge: ten names need 228
    // px, so a list 100 px high scrolls by at most 128.
    scroll = std::clamp(scroll, 0.f, rows_h + 8 - r.height());
  } else {
    // A list that fits again, say after the window grew, must not keep an old offset that would
    // push its rows out of place.
    scroll = 0;
  }
  bool close = false;
  if (names.empty()) {
    p.text({r.min.x + 8, r.min.y + 7}, "No names defined", kFontSize, t.muted, area.measure("No names defined", "ui", kFontSize),
           "ui");
  }
  p.clip(r);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With scroll at 44, row 5 starts at 4 + 110 - 44 = 70 px below the list's top.
    const float top = r.min.y + 4 + static_cast<float>(i) * kRow - scroll;
    Rect row{{r.min.x + 4, top}, {r.max.x - 4, top + kRow}};
    // Rows scrolled out of the list are neither shown nor clicked.
    if (row.max.y <= r.min.y || row.min.y >= r.max.y) continue;
    // The id is built from the index and not the name, so it belongs to a position in the list.
    auto resp = area.interact(row, Sense::Click, std::string(kNamesListKey) + "/" + std::to_string(i));
    if (resp.hovered) p.rect_filled(row, t.hover, 3);
    if (auto part = widgets::listed_part(row, r))
      widgets::report(area.memory, "name_box_list/" + names[i], {widgets::Role::Button, names[i], true, std::nullopt}, *part);
    p.text({row.min.x + 6, row.min.y + 4}, names[i], kFontSize, t.text, area.measure(names[i], "ui", kFontSize), "ui");
    if (resp.clicked) {
      // Whatever the command says is dropped: a name that points nowhere just stays put.
      (void)app.run("edit.goTo", json{{"reference", names[i]}});
      close = true;
    }
  }
  // Without this, whatever is painted next with the same painter would be cut to the list's
  // rectangle.
  p.clip(kUnclipped);
  // Menus close on a click outside them.
  const auto& ptr = area.pointer;
  // The place of the press decides, not that of the release: a drag that began in the list and
  // ended outside leaves it open.
  if (!arrow_clicked && ptr.released && ptr.press_pos && !r.contains(*ptr.press_pos)) close = true;
  area.pointer = gated;
  if (close) {
    // The offset is cleared along with the flag, so the next opening starts at the first name.
    area.memory.insert(kNamesListKey, false);
    scroll = 0;
  }
}

}  // namespace

float bar_height(const UiState& state) noexcept { return state.formula_bar_expanded ? kExpandedHeight : kCollapsedHeight; }

// Looks in a fixed order: a picture in the cell, then a stored cell, then a spilled range that
// covers the place. The first match decides, and an empty string means there is nothing to show or
// the formula is hidden.
std::string display_text(const SheetApp& app) {
  const auto* doc = app.session.doc();
  const auto* sheet = active_sheet(app);
  if (!doc || !sheet) return {};
  const auto& wb = *doc->workbook;
  const auto sheet_index = static_cast<std::size_t>(wb.active_sheet);
  const bool spanish = app.state.language == i18n::Language::Es;
  core::addr::CellRef at = doc->selection.active;
  // Any place inside a merged block stands for its first cell, which is where the lookups below
  // must search.
  if (const auto* m = sheet->merge_at(at)) at = m->start;
  if (auto pic = sheet->cell_pictures.find(at); pic != sheet->cell_pictures.end())
    return pic->second && !pic->second->alt.empty() ? "Picture: " + pic->second->alt : "Picture in cell";
  // Every cell of a legacy array formula's block shows its formula in braces.
  auto formula_of = [&](const model::cell::Cell& c) {
    std::string shown = formula_locale::display(c.input_text(), spanish, &wb, sheet_index);
    return c.formula->array() ? "{" + shown + "}" : shown;
  };
  if (const auto* c = sheet->cells.get(at)) {
    if (!c->formula) return engine::display::edit_text(wb, *sheet, at.row, at.col);
    // A hidden formula is held back only while the sheet is protected; the style flag alone does
    // nothing.
    if (sheet->protection && wb.styles.get(c->style).protection.hidden) return {};
    return formula_of(*c);
  }
  // Reached only when no cell is stored at this place. If A1 spills over A1:A3, selecting A2 shows
  // the formula of A1.
  for (const auto& [anchor, range] : sheet->spill_ranges) {
    if (!range.contains(at)) continue;
    const auto* a = sheet->cells.get(anchor);
    if (!a || !a->formula) return {};
    if (engine::display::formula_hidden(wb, *sheet, anchor.row, anchor.col)) return {};
    return formula_of(*a);
  }
  return {};
}

// Prefers the first defined name that refers to exactly the selected range, then the size of a
// selection in progress, then the active cell's address. Where several ranges are selected, the
// last one is compared.
std::string name_box_text(const SheetApp& app, bool selecting) {
  const auto* doc = app.session.doc();
  if (!doc) return {};
  const auto& sel = doc->selection;
  core::addr::RangeRef r = sel.ranges.empty() ? core::addr::RangeRef::cell(sel.active) : sel.ranges.back();
  const auto* sheet = active_sheet(app);
  for (const auto& n : doc->workbook->names) {
    std::string f;
    // Absolute marks are dropped before parsing, so "Sheet1!$A$1:$B$3" becomes "Sheet1!A1:B3",
    // then owner "Sheet1" and address "A1:B3". A name whose owner is another sheet is passed over,
    // even if its address is the same.
    for (char c : n.formula)
      if (c != '$') f += c;
    std::string_view address = f;
    if (auto bang = address.rfind('!'); bang != std::string_view::npos) {
      std::string_view owner = address.substr(0, bang);
      while (!owner.empty() && owner.front() == '\'') owner.remove_prefix(1);
      while (!owner.empty() && owner.back() == '\'') owner.remove_suffix(1);
      if (!sheet || !core::text::iequals_ascii(owner, sheet->name)) continue;
      address = address.substr(bang + 1);
    }
    if (auto parsed = core::addr::RangeRef::parse(address); parsed && *parsed == r) return n.name;
  }
  // A1:B3 reads "3R x 2C" while `selecting` is set; otherwise the box shows the active cell alone.
  if (selecting && (r.rows() > 1 || r.cols() > 1)) return std::to_string(r.rows()) + "R x " + std::to_string(r.cols()) + "C";
  return sel.active.a1();
}

// Tells a destination from a new name. Only the part after the last "!" is parsed as an address,
// and the sheet before it is not checked here. Without a workbook, addresses still count but names
// and tables cannot.
bool is_place(const model::workbook::Workbook* wb, std::size_t sheet, std::string_view t) {
  std::string_view after = t;
  if (auto bang = t.rfind('!'); bang != std::string_view::npos) after = t.substr(bang + 1);
  if (core::addr::RangeRef::parse(after)) return true;
  return wb && (wb->name(t, sheet) || wb->table(t));
}

void name_box_enter(SheetApp& app, std::string_view typed) {
  std::string t(core::text::trim(typed));
  // The box already holds its own text when it is entered, so an Enter without changes must
  // neither move the selection nor define a name.
  if (t.empty() || t == name_box_text(app)) return;
  const auto* doc = app.session.doc();
  const auto* wb = doc ? doc->workbook.get() : nullptr;
  std::size_t sheet = wb ? static_cast<std::size_t>(wb->active_sheet) : 0;
  // An existing name or table counts as a place, so typing it jumps there and does not define it
  // again.
  auto r = is_place(wb, sheet, t) ? app.run("edit.goTo", json{{"reference", t}})
                                  : app.run("formulas.defineName", json{{"name", t}});
  if (!r) app.message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
}

std::vector<std::string> name_list(const SheetApp& app) {
  std::vector<std::string> out;
  if (const auto* doc = app.session.doc())
    for (const auto& n : doc->workbook->names)
      if (!n.hidden) out.push_back(n.name);
  return out;
}

// Pass `popup` to have the names list painted by another painter; with null the bar's own is used.
// area.spacing is restored on the way out, and the cursor is left at the bar's lower left corner
// for whatever follows.
void show(SheetApp& app, widgets::Area& area, float width, platform::Painter* popup) {
  const auto& t = theme::Tokens::get();
  auto& p = area.painter;
  // Taken once: a click on the expand button further down changes the flag, but this frame keeps
  // the old height throughout.
  const float h = bar_height(app.state);
  const Vec2 origin = area.cursor;
  p.rect_filled({origin, {origin.x + width, origin.y + h}}, t.chrome);
  const float saved_spacing = area.spacing;
  area.spacing = kSpacing;
  Vec2 row{origin.x + 8, origin.y + 3};

  // Name box: a field for typing a place or a new name, and the names list.
  Rect name_rect{row, {row.x + kNameBoxW, row.y + kBoxH}};
  boxed(p, name_rect);
  {
    // Focus and Enter are read before the field runs, as the field handles the same press and may
    // give up the focus.
    const auto* focus = area.memory.get<std::string>(widgets::kFocusKey);
    bool typing = focus && *focus == kNameBoxId;
    bool enter = typing && (input::pressed(area.input, platform::key::kEnter) ||
                            input::pressed(area.input, platform::key::kKeypadEnter));
    area.cursor = {row.x + 1, row.y + 1};
    auto typed = widgets::committed_text(area, kNameBoxId, name_box_text(app), 100.f);
    // Text committed in any other way than by Enter is dropped, and the box goes back to the
    // selection's own text.
    if (typed && enter) {
      // The same Enter must not also move the grid's selection (the field took the press).
      area.input.consume_all_of(platform::key::kEnter);
      area.input.consume_all_of(platform::key::kKeypadEnter);
      name_box_enter(app, *typed);
    }
  }
  // The field is 100 px wide from row.x + 1, which leaves this strip of the 118 px box to the
  // arrow.
  Rect drop{{row.x + 102, row.y + 4}, {row.x + 116, row.y + 20}};
  icons::paint(p, drop, icons::Icon::ChevronDown, t.muted);
  auto drop_resp = area.interact(drop, Sense::Click, area.child_id("drop"));
  if (drop_resp.clicked) {
    bool& open = area.memory.get_or_insert<bool>(kNamesListKey, false);
    open = !open;
  }

  // Cancel, Enter and Insert Function.
  area.cursor = {name_rect.max.x + kSpacing + kSpacing, row.y + 1};
  const bool editing = app.edit.has_value();
  Color live = editing ? t.text : t.faint;
  // The buttons are drawn without an edit too, only fainter, so each click tests app.edit itself.
  // The test is not replaced by `editing`, because Cancel may have ended the edit before Enter is
  // looked at.
  if (widgets::icon_button(area, {22, 22}, icons::Icon::Close, live, "Cancel").clicked && app.edit) app.cancel_edit();
  if (widgets::icon_button(area, {22, 22}, icons::Icon::Check, live, "Enter").clicked && app.edit)
    app.commit_edit(0, 0, false, false);
  if (widgets::icon_button(area, {26, 22}, icons::Icon::Fx, t.text, "Insert Function").clicked)
    app.open_dialog("insertFunction", json::object());

  // The formula box: the editor while a cell is edited, else the active cell's content.
  const float box_x = area.cursor.x;
  // With origin.x 0, width 800 and box_x 220 this gives 800 - 8 - 220 - 24 = 548. In a very narrow
  // bar the box stays at 40 and runs over the right edge instead of getting a negative width.
  float box_w = std::max(40.f, origin.x + width - 8 - box_x - kExpandRoom);
  Rect box{{box_x, origin.y + 3}, {box_x + box_w, origin.y + h - 3}};
  boxed(p, box);
  if (app.edit) {
    area.cursor = {box.min.x + 6, box.min.y + 3};
    // Lines past the box's height scroll inside it: nothing is drawn over the grid below.
    const EditorPlace place{[&](std::string_view, float) { return EditorSpan{box_w - 12}; }, box.max.y - area.cursor.y};
    editor_widget(app, area, kFormulaBarEditor, EditorFont{"ui", kFontSize}, app.state.formula_bar_expanded, place,
                  popup);
  } else {
    std::string text = display_text(app);
    float inner = box_w - 12;
    std::string shown = fitted(area, text, inner);
    p.clip(widgets::shrink(box, 1));
    p.text({box.min.x + 6, box.min.y + (kBoxH - kFontSize) / 2}, shown, kFontSize, t.text,
           area.measure(shown, "ui", kFontSize), "ui");
    // Goes back to the area's own clip where it has one, so that the expand button is still cut as
    // its surroundings are.
    p.clip(area.clip.value_or(kUnclipped));
    auto click = area.interact(box, Sense::Click, area.child_id("click"));
    // The full content is offered on hover only when the box shows it cut.
    if (shown != text) click.hover_text = text;
    if (click.clicked) {
      app.begin_edit(std::nullopt, true);
      // The click that opened the edit is the first of a double click in it.
      if (app.edit) {
        app.edit->focus_request = true;
        app.edit->presses = 1;
      }
    }
  }

  // Expand or collapse the bar.
  area.cursor = {box.max.x + kSpacing, row.y + 1};
  auto expand = widgets::icon_button(area, {20, 22},
                                     app.state.formula_bar_expanded ? icons::Icon::ChevronUp : icons::Icon::ChevronDown,
                                     t.muted, "Expand formula bar");
  if (expand.clicked) app.state.formula_bar_expanded = !app.state.formula_bar_expanded;

  // Comes last so that the list is painted over the bar when both share one painter, and so that
  // it sees the flag the arrow has just toggled.
  names_popup(app, area, popup ? *popup : p, name_rect, drop_resp.clicked);
  area.spacing = saved_spacing;
  area.cursor = {origin.x, origin.y + h};
}

}  // namespace ui::formula_bar
