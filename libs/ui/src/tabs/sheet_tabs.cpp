/*
 * Draws the strip of sheet tabs with its navigation buttons, new-sheet button and horizontal
 * scroll bar, plus the menu opened by right-clicking a tab. Changes to the workbook are not made
 * here: each gesture is turned into a named command with JSON arguments, or into a dialog. What
 * must last between frames (strip scroll, rename in progress, open menu) lives in app.tabs.
 * sheet_tabs lays out the strip and hands the tabs to tab_row, which may start a rename or set
 * app.tabs.menu; tab_context_menu then draws that menu and must run only while it is set.
 */
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "model/workbook.h"
#include "ui/formula_bar/edit_state.h"
#include "ui/icons.h"
#include "ui/input_filter.h"
#include "ui/sheet_app.h"
#include "ui/tabs/tabs.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/palette.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/popup_place.h"
#include "ui/widgets/text_field.h"

namespace ui::tabs {
namespace {

using nlohmann::json;
using platform::Color;
using widgets::Area;
using widgets::Response;
using widgets::Sense;

constexpr float kMenuWidth = 180;
constexpr float kMenuRow = 24;
constexpr float kMenuSeparator = 9;
// One id serves whichever tab is being renamed, since only one rename can be open at a time. The
// focus value and the draft key are both built from it.
constexpr std::string_view kRenameField = "tallymor.sheet_rename";

Color rgb(const std::array<std::uint8_t, 3>& c) { return Color::rgb(c[0], c[1], c[2]); }

// Switches sheets in one of two ways, depending on the open edit. If the edit can take a cell
// reference at its caret, the edit is left alone and the command's result is dropped without an
// alert. Otherwise the edit is committed first, while its own sheet is still the active one, and
// then the sheet changes.
void activate(SheetApp& app, std::size_t index) {
  json p{{"sheet", index}};
  if (app.edit && app.edit->can_point()) {
    // The edit stays open so the user can point at cells of the other sheet.
    (void)app.session.run("sheet.activate", p);
    return;
  }
  if (app.edit) (void)app.commit_edit(0, 0);
  app.run_or_alert("sheet.activate", p);
}

// Writes the name both to app.tabs.draft and to the field's own draft in memory, so text left from
// an earlier rename is overwritten. The menu's Rename has no Area at hand and sets just the
// app.tabs half; rename_field fills in the other.
void start_rename(SheetApp& app, Area& area, std::size_t index, std::string_view name) {
  app.tabs.renaming = index;
  app.tabs.draft = std::string(name);
  area.memory.insert(widgets::draft_key(kRenameField), app.tabs.draft);
}

// The field over a tab being renamed; runs the rename once the field lets go of the keyboard.
void rename_field(SheetApp& app, Area& area, Rect r, std::size_t index, const std::string& current) {
  const std::string id(kRenameField);
  auto* focus = area.memory.get<std::string>(widgets::kFocusKey);
  // Focus is claimed at the start of each call, so finding it gone further down means the field
  // gave it up during this same call. That is how the end of a rename is detected.
  if (!focus || *focus != id) area.memory.insert(widgets::kFocusKey, id);
  if (!area.memory.get<std::string>(widgets::draft_key(id))) area.memory.insert(widgets::draft_key(id), app.tabs.draft);
  // The field is placed through the area's cursor, so the cursor is put back afterwards to keep
  // the strip's layout where it was.
  Vec2 saved = area.cursor;
  area.cursor = {r.min.x + 6, widgets::centre(r).y - widgets::kFieldHeight / 2};
  auto committed = widgets::committed_text(area, id, current, r.width() - 12);
  area.cursor = saved;
  // Copies the typed text back so that app.tabs.draft follows the field while the rename is open.
  if (auto* d = area.memory.get<std::string>(widgets::draft_key(id))) app.tabs.draft = *d;
  auto* now = area.memory.get<std::string>(widgets::kFocusKey);
  if (now && *now == id) return;
  // The rename ends before the command runs. Nothing is sent if the field gave no committed text
  // or if the name is unchanged.
  app.tabs.renaming.reset();
  if (committed && *committed != current) app.run_or_alert("sheet.rename", json{{"sheet", index}, {"name", *committed}});
}

// Paints one tab inside its allotted rectangle, trimmed by 1 at top and bottom; the active tab
// reaches 2 higher to stand out. A sheet colour takes the place of the accent underline, so a
// coloured active tab shows its own colour bar.
void paint_tab(Area& area, const lists::TabItem& item, Rect alloc, float name_w, bool hovered, bool renaming) {
  const auto& t = theme::Tokens::get();
  Rect r{{alloc.min.x, alloc.min.y + 1}, {alloc.max.x, alloc.max.y - 1}};
  if (item.active) {
    Rect up{{r.min.x, r.min.y - 2}, r.max};
    area.painter.rect_filled(up, t.tab_active, 4);
    area.painter.rect_stroke(up, {1, t.border}, 4);
  } else if (hovered) {
    area.painter.rect_filled(r, t.hover, 4);
  }
  if (item.colour) {
    area.painter.rect_filled({{r.min.x + 6, r.max.y - 5}, {r.max.x - 6, r.max.y - 2}}, rgb(*item.colour), 1);
  } else if (item.active) {
    // The underline follows the width of the name but stops at 48: a name 30 wide gets a 30 wide
    // line, one 120 wide gets 48.
    float w = std::min(name_w, 48.0f), cx = widgets::centre(r).x, cy = r.max.y - 3;
    area.painter.rect_filled({{cx - w / 2, cy - 1.25f}, {cx + w / 2, cy + 1.25f}}, t.accent, 1);
  }
  // The name is left out during a rename because the text field is drawn in that place.
  if (renaming) return;
  Vec2 c = widgets::centre(r);
  area.painter.text({c.x - name_w / 2, c.y - kTabFontSize / 2}, item.name, kTabFontSize, item.active ? t.accent : t.text,
                    name_w, item.active ? "ui-bold" : "ui");
}

// Needs an open document, which sheet_tabs checks before calling. The tab list is gathered once at
// the top, so a command run inside the loop does not alter the tabs being walked; the strip shows
// its effect when it is next drawn.
void tab_row(SheetApp& app, Area& area, const Gestures& g, Rect box) {
  const auto* doc = app.session.doc();
  const auto& wb = *doc->workbook;
  auto items = lists::sheet_tab_items(wb, static_cast<std::size_t>(wb.active_sheet));
  std::vector<float> name_w, widths;
  float content = 0;
  for (const auto& it : items) {
    float w = area.measure(it.name, it.active ? "ui-bold" : "ui", kTabFontSize);
    name_w.push_back(w);
    widths.push_back(tab_width(w));
    content += widths.back();
  }
  State& st = app.tabs;
  // The wheel moves the strip only while the pointer is over it.
  if (g.pointer.pos && box.contains(*g.pointer.pos)) {
    float d = input::tab_strip_scroll(g.scroll.x, g.scroll.y);
    if (d != 0) st.tab_scroll -= d * 30;
  }
  // Clamped on each frame, not just after scrolling, so the offset also recovers when tabs go away
  // or the window widens. With 900 of tabs in a box of 600 the range is 0 to 300; when everything
  // fits, the inner max keeps the upper bound at 0.
  st.tab_scroll = std::clamp(st.tab_scroll, 0.0f, std::max(0.0f, content - box.width()));

  auto saved_clip = area.clip;
  area.clip = box;
  area.painter.clip(box);
  st.placed.clear();
  float x = box.min.x - st.tab_scroll;
  for (std::size_t slot = 0; slot < items.size(); ++slot) {
    const auto& item = items[slot];
    Rect alloc{{x, box.min.y}, {x + widths[slot], box.min.y + kTabHeight}};
    x += widths[slot];
    // The id uses the sheet's index rather than its slot, and the rectangle is recorded in placed
    // even when it is scrolled out of the box.
    Response r = area.interact(alloc, Sense::Click, area.child_id("tab#" + std::to_string(item.index)));
    st.placed.push_back({item.index, item.name, alloc});
    bool renaming = st.renaming == item.index;
    // Both tests are needed: a tab scrolled partly out of view still has a rectangle beyond the
    // box, and a press there belongs to whatever is drawn beside the strip.
    bool pressed_here = g.pointer.press_pos && alloc.contains(*g.pointer.press_pos) && box.contains(*g.pointer.press_pos);
    // A drag is settled on release by the tab where the press began, wherever the pointer is by
    // then. Nothing moves on screen before that.
    if (g.pointer.released && pressed_here && g.dragged && g.pointer.pos && !renaming) {
      if (auto to = drag_target(items, slot, widgets::centre(alloc).x, g.pointer.pos->x, widths[slot]))
        app.run_or_alert("sheet.move", json{{"sheet", item.index}, {"to", *to}});
    } else if (r.clicked && !g.dragged && !renaming) {
      activate(app, item.index);
      // The first click of the pair has already activated the sheet. The tab is painted here with
      // its name, because the field first appears on the next frame, and continue skips the normal
      // painting below.
      if (g.double_click) {
        paint_tab(area, item, alloc, name_w[slot], r.hovered, false);
        start_rename(app, area, item.index, item.name);
        continue;
      }
    }
    if (g.secondary_click && alloc.contains(*g.secondary_click) && box.contains(*g.secondary_click))
      st.menu = TabMenu{item.index, item.name, *g.secondary_click, false};
    paint_tab(area, item, alloc, name_w[slot], r.hovered, renaming);
    if (renaming) rename_field(app, area, {{alloc.min.x, alloc.min.y + 1}, {alloc.max.x, alloc.max.y - 1}}, item.index,
                               item.name);
  }
  // A rename whose tab went away (sheet deleted or hidden) ends.
  if (st.renaming && std::none_of(items.begin(), items.end(), [&](const auto& i) { return i.index == *st.renaming; })) {
    st.renaming.reset();
    // The field is no longer drawn for this rename, so its draft has to be removed here or it
    // would linger in memory.
    area.memory.remove(widgets::draft_key(kRenameField));
  }
  area.painter.clip({{-1e9f, -1e9f}, {1e9f, 1e9f}});
  area.clip = saved_clip;
}

// Draws the horizontal scroll bar in the space right of the tabs. The track stays 40 clear of the
// left edge and 16 clear of the right.
void scroll_bar(SheetApp& app, Area& area, const Gestures& g, Rect rest) {
  float y = widgets::centre(rest).y;
  Rect track{{rest.min.x + 40, y - 4}, {rest.max.x - 16, y + 4}};
  const auto* doc = app.session.doc();
  const auto* sheet = doc ? doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet)) : nullptr;
  // Until the cell area has been laid out there is no real width to use, so 1000 stands in.
  float visible = app.cells_rect ? (*app.cells_rect)[2] : 1000;
  Thumb th = scroll_thumb(content_width(sheet), visible, app.view().x);
  Response r = area.interact(track, Sense::Click, area.child_id("sheet_tabs/hscroll"));
  // Decided by where the press began, so the drag goes on when the pointer slides off the thin
  // track with the button held.
  bool dragging = g.pointer.down && g.pointer.press_pos && track.contains(*g.pointer.press_pos);
  if (dragging && g.moved_x != 0)
    if (auto* v = app.view_mut()) v->x = input::scrollbar_drag(v->x, g.moved_x, track.width(), th.total);
  Rect thumb{{track.min.x + th.start * track.width(), track.min.y}, {track.min.x + th.end * track.width(), track.max.y}};
  bool hot = r.hovered || dragging;
  area.painter.rect_filled(thumb, hot ? Color::rgb(0x96, 0x96, 0x96) : Color::rgb(0xBE, 0xBE, 0xBE), 4);
}

}  // namespace

// Adds 32 for the margins around the centred name and keeps a minimum: a name 90 wide gives 122,
// unless kTabMinWidth is larger.
float tab_width(float name_width) noexcept { return std::max(name_width + 32, kTabMinWidth); }
// Keeps 180 free for the new-sheet button and the scroll bar, but never gives the tabs less than
// 100. With 800 available the tabs get 620; with 200 they get 100.
float tab_row_width(float available) noexcept { return std::max(available - 180, 100.0f); }

// Asks the editor's own rule by filling a temporary edit with just the text and caret, so no edit
// has to be open.
bool can_point(std::string_view text, std::size_t caret) {
  editor::EditState e;
  e.text = std::string(text);
  e.caret = caret;
  return e.can_point();
}

// Turns a drop position into the workbook index of the tab found there, or nothing if the tab
// would stay put. Slots and indices differ once a sheet is missing from the strip: with tabs for
// sheets 0, 2 and 3, dropping slot 0 on slot 1 returns 2.
std::optional<std::size_t> drag_target(std::span<const lists::TabItem> tabs, std::size_t slot, float tab_centre,
                                       float pointer_x, float tab_width) {
  // This also covers an empty list, where size() - 1 below would wrap around.
  if (slot >= tabs.size()) return std::nullopt;
  std::size_t to = std::min(input::tab_drop_index(slot, tab_centre, pointer_x, tab_width), tabs.size() - 1);
  if (to == slot) return std::nullopt;
  return tabs[to].index;
}

// The scrollable width reaches the left edge of the column ten past the last used one, and is at
// least 2000, so an empty or small sheet still has room to scroll.
float content_width(const model::sheet::Sheet* sheet) {
  if (!sheet) return 2000;
  auto used = sheet->used_range();
  if (!used) return 2000;
  return std::max(2000.0f, static_cast<float>(sheet->col_left(used->end.col + 10)));
}

// Gives the thumb's ends as fractions of the track. With content 2000, visible 1000 and scroll 500
// it runs from 0.25 to 0.75. Scrolling past the content stretches the total: at scroll 3000 the
// total is 4000 and the thumb covers 0.75 to 1.
Thumb scroll_thumb(float content, float visible, float scroll) noexcept {
  Thumb t;
  t.total = std::max(content, scroll + visible);
  // Written as a negated test so that a NaN total is caught as well as zero; the thumb then fills
  // the track.
  if (!(t.total > 0)) return {0, 1, 0};
  t.start = std::clamp(scroll / t.total, 0.0f, 1.0f);
  // The thumb is kept at least 3% of the track long, so it can still be seen and grabbed on a very
  // wide sheet.
  t.end = std::max(std::clamp((scroll + visible) / t.total, 0.0f, 1.0f), t.start + 0.03f);
  return t;
}

// Labels are more than text: tab_context_menu builds each row's widget id and accessibility name
// from them, so two clickable rows must not share one. Separators are recognised by their action,
// not by the dash.
std::vector<MenuRow> tab_menu_rows(bool active_sheet_protected) {
  using A = MenuRow::Action;
  return {{"Insert Sheet", A::Insert},
          {"Delete", A::Delete},
          {"Rename", A::Rename},
          {"Move or Copy\u2026", A::MoveCopy},
          {"Duplicate", A::Duplicate},
          {"Tab Color", A::TabColor},
          {"-", A::Separator},
          {"Hide", A::Hide},
          {"Unhide\u2026", A::Unhide},
          {"-", A::Separator},
          {active_sheet_protected ? "Unprotect Sheet\u2026" : "Protect Sheet\u2026", A::Protect},
          {"Select All Sheets", A::SelectAll}};
}

namespace {
// Decides both the wording of the protection row and which dialog it opens, so the two agree. No
// document or no active sheet counts as unprotected.
bool active_sheet_protected(const SheetApp& app) {
  const auto* doc = app.session.doc();
  if (!doc) return false;
  const auto* s = doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet));
  return s && s->protection.has_value();
}
}  // namespace

// Carries out one menu row for the given sheet. The result says whether the menu should close: Tab
// Color returns false because its palette opens beside the menu.
bool tab_menu_action(SheetApp& app, MenuRow::Action action, std::size_t sheet, std::string_view name) {
  using A = MenuRow::Action;
  switch (action) {
    case A::Insert: app.run_or_alert("home.insertSheet", json{{"before", sheet}}); break;
    case A::Delete: app.run_or_alert("home.deleteSheet", json{{"sheet", sheet}}); break;
    case A::Rename:
      // Just marks the tab. The strip has already been drawn when the menu runs, so the field
      // appears on the next frame and takes its text from draft.
      app.tabs.renaming = sheet;
      app.tabs.draft = std::string(name);
      break;
    case A::MoveCopy: app.open_dialog("moveSheet", json{{"sheet", sheet}}); break;
    case A::Duplicate: app.run_or_alert("sheet.move", json{{"sheet", sheet}, {"to", sheet + 1}, {"copy", true}}); break;
    case A::TabColor: return false;
    case A::Separator: return false;
    case A::Hide: app.run_or_alert("sheet.hide", json{{"sheet", sheet}}); break;
    case A::Unhide: app.run_or_alert("sheet.unhide", json::object()); break;
    case A::Protect:
      app.open_dialog(active_sheet_protected(app) ? "unprotectSheet" : "protectSheet", json::object());
      break;
    case A::SelectAll: break;
  }
  return true;
}

// Returns true once a colour has been picked and the command sent. tab_context_menu calls it twice
// in a frame, first only to measure the palette, so it must do nothing lasting without a choice.
bool tab_color_menu(SheetApp& app, std::size_t sheet, Area& area) {
  widgets::ThemeColors colours{};
  if (const auto* doc = app.session.doc()) colours = doc->workbook->theme.colors;
  auto choice = widgets::color_palette(area, colours, "No Color");
  if (!choice) return false;
  app.run_or_alert("sheet.tabColor", json{{"sheet", sheet}, {"color", *choice}});
  return true;
}

// Lays out, paints and handles the open menu in one pass. menu refers into app.tabs.menu, so
// closing is only noted in close and carried out on the last line, after the last use of that
// reference.
void tab_context_menu(SheetApp& app, std::size_t sheet, std::string_view name, Area& area, const Gestures& g) {
  const auto& t = theme::Tokens::get();
  TabMenu& menu = *app.tabs.menu;
  auto rows = tab_menu_rows(active_sheet_protected(app));
  // The 8 is a margin of 4 above and below the rows. Ten rows of 24 and two separators of 9 bring
  // the height to 266.
  float height = 8;
  for (const auto& r : rows) height += r.action == MenuRow::Action::Separator ? kMenuSeparator : kMenuRow;
  // The tabs sit at the bottom of the window, so the menu opens upwards from the click.
  const Rect window{{0, 0}, {app.window_size[0], app.window_size[1]}};
  // Without a known window size the menu simply sits above the click, and the palette goes to a
  // fixed place at its right.
  const bool sized = window.width() > 0 && window.height() > 0;
  Rect box{{menu.at.x, menu.at.y - height}, {menu.at.x + kMenuWidth, menu.at.y}};
  if (sized) box = widgets::place_popup({menu.at, menu.at}, {kMenuWidth, height}, window, widgets::PopupSide::Point).rect;
  // Keeps the top edge on screen. A click at y 200 without a window size would start the menu at
  // -66, so it is shifted to run from 0 to 266.
  if (box.min.y < 0) box = {{box.min.x, 0}, {box.max.x, height}};
  area.painter.rect_filled(box, t.pane, 6);
  area.painter.rect_stroke(widgets::shrink(box, 0.5f), {1, t.border}, 6);
  bool close = false;
  float y = box.min.y + 4;
  std::optional<Rect> colour_row;
  for (const auto& row : rows) {
    if (row.action == MenuRow::Action::Separator) {
      area.painter.line({box.min.x + 8, y + kMenuSeparator / 2}, {box.max.x - 8, y + kMenuSeparator / 2}, {1, t.separator});
      y += kMenuSeparator;
      continue;
    }
    Rect rr{{box.min.x + 4, y}, {box.max.x - 4, y + kMenuRow}};
    y += kMenuRow;
    Response r = area.interact(rr, Sense::Click, area.child_id(std::string("tabmenu/") + std::string(row.label)));
    if (r.hovered) area.painter.rect_filled(rr, t.hover, 4);
    if (auto part = sized ? widgets::listed_part(rr, window) : std::optional<Rect>(rr))
      widgets::report(area.memory, "tab_menu/" + std::string(row.label),
                      {widgets::Role::Button, std::string(row.label), true, std::nullopt}, *part);
    area.painter.text({rr.min.x + 10, widgets::centre(rr).y - 6.5f}, std::string(row.label), 13, t.text,
                      area.measure(row.label, "ui", 13), "ui");
    if (row.action == MenuRow::Action::TabColor) {
      colour_row = rr;
      icons::paint(area.painter, widgets::square_at({rr.max.x - 12, widgets::centre(rr).y}, 12), icons::Icon::ChevronRight,
                   t.muted);
      // Hovering is enough to open the palette. The continue below keeps a click on this row from
      // reaching tab_menu_action.
      if (r.hovered || r.clicked) menu.colours = true;
      continue;
    }
    // Another row closes the palette. Separators and the palette itself do not, so the pointer can
    // travel across to the swatches.
    if (r.hovered) menu.colours = false;
    // The action stands on the left of the || so that it runs even if close is already true.
    if (r.clicked) close = tab_menu_action(app, row.action, sheet, name) || close;
  }
  Rect sub{};
  if (menu.colours && colour_row) {
    // The palette is laid out first so its panel can be sized to it: once to measure it,
    // then where it fits beside the menu.
    constexpr float kPad = 6;
    Vec2 at{box.max.x + 2 + kPad, colour_row->min.y + kPad};
    if (sized) {
      // The measuring pass gets its own painter, memory and empty input, so it can neither pick a
      // colour nor disturb the real palette's state.
      platform::Painter scratch;
      platform::Memory scratch_memory;
      platform::FrameInput no_input;
      Area m{scratch, scratch_memory, no_input};
      m.measure_as(area);
      (void)tab_color_menu(app, sheet, m);
      const Rect b = scratch.bounds();
      // Widened by 2 on both sides to leave a small gap between menu and palette, whichever side
      // it lands on.
      const Rect beside{{box.min.x - 2, colour_row->min.y}, {box.max.x + 2, colour_row->max.y}};
      const auto place = widgets::place_popup(beside, {b.width() + 2 * kPad, b.height() + 2 * kPad}, window,
                                              widgets::PopupSide::Beside);
      at = {place.rect.min.x + kPad, place.rect.min.y + kPad};
    }
    // The swatches go to a separate painter because the panel behind them must be painted first,
    // yet its size is known only from their bounds. Their shapes are added on top afterwards.
    platform::Painter swatches;
    Area a{swatches, area.memory, area.input, area.pointer};
    a.cursor = at;
    a.id = area.child_id("tab_color");
    a.measure_as(area);
    if (tab_color_menu(app, sheet, a)) close = true;
    Rect b = swatches.bounds();
    sub = {{b.min.x - 6, b.min.y - 6}, {b.max.x + 6, b.max.y + 6}};
    area.painter.rect_filled(sub, t.pane, 6);
    area.painter.rect_stroke(widgets::shrink(sub, 0.5f), {1, t.border}, 6);
    for (const auto& s : swatches.shapes()) area.painter.add(s);
    widgets::report(area.memory, "tab_menu/palette", {widgets::Role::Label, "Tab Color", true, std::nullopt}, sub);
  }
  // It covers what lies under it from the next frame on, as the toolkit's menus do.
  app.pointer_gate.add_overlay(box);
  if (menu.colours && colour_row) app.pointer_gate.add_overlay(sub);
  // A click elsewhere (either button) or Escape closes the menu.
  auto outside = [&](Vec2 at) { return !box.contains(at) && !(menu.colours && sub.contains(at)); };
  // Judged by where the press began, so pressing inside the menu and letting go outside leaves it
  // open.
  if (g.pointer.released && g.pointer.press_pos && outside(*g.pointer.press_pos)) close = true;
  // (The right click that opened the menu is not one elsewhere.)
  if (g.secondary_click && !(*g.secondary_click == menu.at) && outside(*g.secondary_click)) close = true;
  if (area.input.consume_key(0, platform::key::kEscape)) close = true;
  // The menu's clicks are its own.
  area.input.take_if([&](const platform::Event& e) {
    // Takes presses and releases of any button over the menu or palette out of the input, so later
    // readers do not act on them too. Other events stay.
    auto* b = std::get_if<platform::PointerButton>(&e);
    return b && (box.contains({b->x, b->y}) || (menu.colours && sub.contains({b->x, b->y})));
  });
  if (close) app.tabs.menu.reset();
}

// Places the controls from left to right by moving the area's cursor. Spacing is set to zero so
// the buttons touch, and restored at the end for whoever uses the area next.
void sheet_tabs(SheetApp& app, Area& area, const Gestures& g, Rect& remaining) {
  const auto& t = theme::Tokens::get();
  Panel p = sheet_tabs(area, remaining);
  float spacing = area.spacing;
  area.spacing = 0;
  area.cursor = {p.content.min.x + 8, p.row_centre - 12};
  auto button = [&](Vec2 size, icons::Icon icon, std::string_view hover) {
    Response r = widgets::icon_button(area, size, icon, t.muted, hover);
    // Written only on hover, so a control that is not hovered does not wipe the tip set by
    // another.
    if (r.hovered) app.tabs.tooltip = r.hover_text;
    return r.clicked;
  };
  if (button({24, 24}, icons::Icon::ChevronLeft, "Previous sheet")) app.run_or_alert("sheet.previous", json::object());
  if (button({24, 24}, icons::Icon::ChevronRight, "Next sheet")) app.run_or_alert("sheet.next", json::object());
  area.cursor.x += 8;
  // Cleared here as well as in tab_row, which does not run without a document and would leave old
  // rectangles behind.
  app.tabs.placed.clear();
  if (app.session.doc()) {
    float w = tab_row_width(p.content.max.x - area.cursor.x);
    Rect box{{area.cursor.x, p.row_centre - kTabHeight / 2}, {area.cursor.x + w, p.row_centre + kTabHeight / 2}};
    tab_row(app, area, g, box);
    area.cursor.x = box.max.x + 6;
    area.cursor.y = p.row_centre - 13;
    if (button({26, 26}, icons::Icon::Plus, "New sheet (\u21e7F11)")) app.run_or_alert("home.insertSheet", json::object());
    Rect rest{{area.cursor.x, p.rect.min.y}, {p.content.max.x, p.rect.max.y}};
    // The track loses 56 to its margins, so the limit of 120 leaves it more than 64 to work with.
    if (rest.width() > 120) scroll_bar(app, area, g, rest);
  } else {
    // With no document there are no sheets left for an open rename or menu to refer to.
    app.tabs.renaming.reset();
    app.tabs.menu.reset();
  }
  area.spacing = spacing;
}

}  // namespace ui::tabs
