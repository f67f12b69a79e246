// The header/footer editor in the window: margin clicks before the grid's pointer step,
// and the three boxes with the active section's text field after the grid is painted.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "engine/header_footer.h"
#include "engine/paper.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/formula_bar/text_edit.h"
#include "ui/grid_input/interact.h"
#include "ui/input_filter.h"
#include "ui/paper_view_hf.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/text_field.h"

namespace ui::paper_view {

namespace {
namespace hf_editor_detail {

using platform::Color;

constexpr Color kEdBoxText = Color::rgb(0, 0, 0);
constexpr Color kEdBoxOutline = Color::rgb(160, 160, 160);
constexpr Color kEdSelection = Color{51, 153, 255, 90};

bool ed_meets(Rect a, Rect b) { return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y; }
bool ed_inside(Rect r, Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }
// Rectangles that do not meet give a maximum below the minimum, so show_editor tests ed_meets on
// the section first.
Rect ed_intersect(Rect a, Rect b) {
  return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)}, {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}

bool ed_has_focus(widgets::Area& area) {
  const auto* focus = area.memory.get<std::string>(widgets::kFocusKey);
  return focus && *focus == input::kHeaderFooterEditor;
}

// Gives at least one line: empty text yields one empty line, and "a\n" yields "a" and an empty
// one. Callers rely on this for size() - 1 and for drawing the caret in an empty field. The views
// point into text.
std::vector<std::string_view> ed_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return out;
    text = text.substr(nl + 1);
  }
}

// The x of a line's start in a box aligned as section `k`.
float ed_line_x(std::size_t k, Rect box, float width) {
  if (k == 0) return box.min.x + 4;
  if (k == 2) return box.max.x - 4 - width;
  return (box.min.x + box.max.x - width) / 2;
}

}  // namespace hf_editor_detail
}  // namespace

using namespace hf_editor_detail;

// Returns a character index into the whole text, with each newline counted as one character. The
// box must have the left, right and top edges the text is drawn with.
std::size_t editor_char_at(std::string_view text, std::size_t section, Rect box, float size, float line_height,
                           const widgets::TextMeasure& measure, Vec2 point) {
  auto lines = ed_lines(text);
  float row = line_height > 0 ? std::floor((point.y - (box.min.y + 2)) / line_height) : 0;
  // Points above the text, and rows that are not finite, go to the first line; points below it go
  // to the last.
  std::size_t at = row <= 0 || !std::isfinite(row) ? 0 : std::min(static_cast<std::size_t>(row), lines.size() - 1);
  std::size_t first = 0;
  // In "ab\ncd" the second line starts at 2 + 1 = 3.
  for (std::size_t i = 0; i < at; ++i) first += core::text::char_count(lines[i]) + 1;
  std::string_view line = lines[at];
  std::size_t n = core::text::char_count(line);
  float x = ed_line_x(section, box, measure(line, "ui", size));
  // The boundary nearest to the point: past a character's middle counts as after it.
  float before = 0;
  // Measures growing prefixes, as the caret drawing does. With prefix widths 0, 10 and 18, a point
  // 6 past the line's start is beyond the first middle, 5, but short of the second, 14, so it
  // falls after one character.
  for (std::size_t c = 0; c < n; ++c) {
    float after = measure(line.substr(0, core::text::byte_offset(line, c + 1)), "ui", size);
    if (point.x < x + (before + after) / 2) return first + c;
    before = after;
  }
  return first + n;
}

bool pointer_step(SheetApp& app, const grid::PointerFrame& pf, const grid::Geo& geo, const model::sheet::Sheet& sheet,
                  std::size_t sheet_index) {
  auto& st = app.grid;
  const auto* doc = app.session.doc();
  // An edit cannot outlive its view: changing the sheet, document or view mode commits it before
  // the pointer is looked at.
  if (st.hf_edit) {
    bool same = doc && doc->id == st.hf_edit->doc && st.hf_edit->sheet == sheet_index &&
                st.hf_edit->sheet_name == sheet.name;
    if (!geo.page_grid || sheet.view != model::sheet::SheetViewMode::PageLayout || !same) commit(app);
  }
  if (!geo.page_grid) return false;
  // Reached only with a page grid, so a request made before the grid exists waits for a later
  // frame. It opens the centre header of the first printed page.
  if (st.hf_request) {
    st.hf_request = false;
    const auto& g = *geo.page_grid;
    const auto first = g.printed.empty() ? std::pair{g.print_rows.first, g.print_cols.first} : g.printed.front();
    begin(app, sheet_index, sheet, first.first, first.second, 1, false);
  }
  if (!pf.press_pos) return false;
  // Tested where the press began, so a drag that leaves the margin still belongs to the editor.
  auto hit = margin_at(geo, *pf.press_pos);
  bool over_cells = ed_inside(geo.cells(), *pf.press_pos);
  if (hit && over_cells) {
    auto& e = st.hf_edit;
    bool on_active = e && e->page_row == hit->page_row && e->page_col == hit->page_col && e->footer == hit->footer &&
                     e->section == hit->section;
    if (on_active && (pf.held || pf.clicked || pf.dragging || pf.drag_stopped)) {
      // Inside the field the press places the caret where it went down; dragging selects.
      e->pointer = std::pair{*pf.press_pos, pf.pos.value_or(*pf.press_pos)};
      e->focus_pending = true;
    } else if (pf.clicked) {
      begin(app, sheet_index, sheet, hit->page_row, hit->page_col, hit->section, hit->footer);
    }
    // The press, drag and release in a margin are the editor's, not the cells'.
    if (pf.clicked || pf.held || pf.dragging || pf.drag_started || pf.drag_stopped) return true;
  }
  // A click elsewhere commits and still returns false, so the same click also reaches the cells.
  if (pf.clicked && st.hf_edit) commit(app);
  return false;
}

void show_editor(SheetApp& app, widgets::Area& area, const grid::Geo& geo) {
  auto& slot = app.grid.hf_edit;
  if (!slot) {
    // The edit may have been closed elsewhere, for instance by a click in the cells; focus left
    // behind would stay with a field that is no longer shown.
    if (ed_has_focus(area)) area.memory.remove(widgets::kFocusKey);
    return;
  }
  if (!geo.page_grid) return;
  // Escape abandons the edit and keeps the header as it was.
  auto escapes = area.input.take_if([](const platform::Event& e) {
    const auto* k = std::get_if<platform::KeyEvent>(&e);
    return k && k->pressed && k->key == platform::key::kEscape && (k->mods & ~platform::kModShift) == 0;
  });
  if (!escapes.empty()) {
    cancel(app);
    if (ed_has_focus(area)) area.memory.remove(widgets::kFocusKey);
    return;
  }
  // Worked on outside the slot and put back at the end, so every return added below this point
  // must restore it.
  HfEdit e = std::move(*slot);
  slot.reset();
  const Rect cells = geo.cells();
  const float size = std::clamp(geo.scale * 13.333333f, 4.f, 120.f), lh = 1.2f * size;
  auto rects = section_rects(geo, e.page_row, e.page_col, e.footer);
  const Color accent = theme::Tokens::get().accent;
  auto& p = area.painter;
  p.clip(cells);
  for (std::size_t k = 0; k < 3; ++k) {
    Rect r = rects[k];
    if (!ed_meets(r, cells)) continue;
    p.rect_filled(r, Color::rgb(255, 255, 255));
    if (k == e.section)
      p.rect_stroke({{r.min.x + 0.75f, r.min.y + 0.75f}, {r.max.x - 0.75f, r.max.y - 0.75f}}, {1.5f, accent});
    else
      p.rect_stroke({{r.min.x + 0.5f, r.min.y + 0.5f}, {r.max.x - 0.5f, r.max.y - 0.5f}}, {1, kEdBoxOutline});
    if (k == e.section) continue;
    float y = r.min.y + 2;
    p.clip(ed_intersect(r, cells));
    for (std::string_view line : ed_lines(e.sections[k])) {
      float w = area.measure(line, "ui", size);
      float x = k == 0 ? r.min.x + 3 : k == 2 ? r.max.x - 3 - w : (r.min.x + r.max.x - w) / 2;
      if (!line.empty()) p.text({x, y}, std::string(line), size, kEdBoxText, w, "ui");
      y += lh;
    }
    p.clip(cells);
  }
  Rect active = rects[e.section];
  // With its section scrolled out of sight the field takes no keys, and the pending focus and
  // caret wait until it returns.
  if (ed_meets(active, cells)) {
    if (e.focus_pending) {
      area.memory.insert(widgets::kFocusKey, std::string(input::kHeaderFooterEditor));
      e.focus_pending = false;
    }
    editor::EditState f;
    f.text = e.sections[e.section];
    // A pending cursor, set by begin or insert_field, overrides the last caret and clears the
    // selection. It is bounded by the text's length.
    f.caret = std::min(e.pending_cursor.value_or(e.cursor), core::text::char_count(f.text));
    f.anchor = e.pending_cursor ? std::nullopt : e.anchor;
    e.pending_cursor.reset();
    if (e.pointer) {
      // The bottom edge may differ from the box drawn below, but editor_char_at does not use it.
      Rect field{{active.min.x + 3, active.min.y + 2}, {active.max.x - 3, active.max.y - 2}};
      auto at = [&](Vec2 q) { return editor_char_at(f.text, e.section, field, size, lh, area.measure, q); };
      std::size_t from = at(e.pointer->first);
      f.caret = at(e.pointer->second);
      // Press and current point on the same boundary mean a plain caret with no selection.
      f.anchor = from == f.caret ? std::nullopt : std::optional<std::size_t>(from);
      e.pointer.reset();
    }
    if (ed_has_focus(area)) {
      // Enter adds a line to the section; everything else is the field's own editing.
      for (;;) {
        auto& ev = area.input.events;
        auto enter = std::find_if(ev.begin(), ev.end(), [](const platform::Event& x) {
          return platform::is_press(x, platform::key::kEnter) || platform::is_press(x, platform::key::kKeypadEnter);
        });
        platform::FrameInput before;
        before.events.assign(std::make_move_iterator(ev.begin()), std::make_move_iterator(enter));
        bool more = enter != ev.end();
        ev.erase(ev.begin(), more ? enter + 1 : enter);
        (void)formula_bar::text_keys(f, before, true);
        ev.insert(ev.begin(), std::make_move_iterator(before.events.begin()), std::make_move_iterator(before.events.end()));
        if (!more) break;
        formula_bar::replace_selection(f, "\n");
      }
      // The limit applies to each section and cuts from the end of the text, at a character
      // boundary so that no character is split.
      if (core::text::char_count(f.text) > engine::paper::kMaxHfChars) {
        f.text.resize(core::text::byte_offset(f.text, engine::paper::kMaxHfChars));
        f.caret = std::min(f.caret, engine::paper::kMaxHfChars);
        f.anchor.reset();
      }
    }
    e.sections[e.section] = f.text;
    e.cursor = f.caret;
    e.anchor = f.anchor;
    // The field: inset 3 left and right, 2 top and bottom, growing with its lines.
    auto lines = ed_lines(f.text);
    // Grows downwards past the margin when needed: at scale 1 a line is 16 high, so three lines
    // reach 2 + 48 + 4 = 54 below the section's top.
    Rect box{{active.min.x + 3, active.min.y + 2},
             {active.max.x - 3, std::max(active.max.y - 2, active.min.y + 2 + lh * float(lines.size()) + 4)}};
    p.clip(ed_intersect(box, cells));
    auto sel = formula_bar::selection(f);
    std::size_t first_char = 0;
    float y = box.min.y + 2;
    for (std::string_view line : lines) {
      std::size_t n = core::text::char_count(line);
      float w = area.measure(line, "ui", size);
      float x = ed_line_x(e.section, box, w);
      // A line also counts when the selection just touches one of its ends, which lets a selected
      // empty line show a mark; the minimum width of 2 below makes it visible.
      if (sel.first < sel.second && sel.first <= first_char + n && sel.second >= first_char) {
        auto prefix = [&](std::size_t chars) {
          // Cuts the selection to this line. For 1 to 4 in "ab\ncd", the first line marks
          // characters 1 to 2 and the second, starting at 3, marks 0 to 1.
          std::size_t c = std::clamp(chars, first_char, first_char + n) - first_char;
          return area.measure(line.substr(0, core::text::byte_offset(line, c)), "ui", size);
        };
        float x0 = prefix(sel.first), x1 = prefix(sel.second);
        p.rect_filled({{x + x0, y}, {x + std::max(x1, x0 + 2), y + lh}}, kEdSelection);
      }
      if (!line.empty()) p.text({x, y}, std::string(line), size, kEdBoxText, w, "ui");
      // Counting the newline keeps the line ranges apart, 0 to 2 and 3 to 5 for "ab\ncd", so the
      // caret is drawn on one line only.
      if (ed_has_focus(area) && f.caret >= first_char && f.caret <= first_char + n) {
        float cx = x + area.measure(line.substr(0, core::text::byte_offset(line, f.caret - first_char)), "ui", size);
        p.line({cx, y}, {cx, y + lh}, {1, kEdBoxText});
      }
      first_char += n + 1;
      y += lh;
    }
    p.clip(cells);
  }
  // An edit begun meanwhile (a click this frame) gives way to none: keep this one.
  if (!slot) slot = std::move(e);
}

}  // namespace ui::paper_view
