/*
 * Turns the pointer's events into selections, drags and commands. read_pointer folds a frame's
 * events into a PointerFrame, using a tracker that lasts between frames; interact then finds what
 * lies under the point and offers the pointer to ink, slicers and objects before the cells. A
 * press stores the kind of drag in app.grid_input.drag, drag_update moves it on, and drag_end
 * clears it and runs the command that was waiting for the release. On right-to-left sheets points
 * are mirrored once, on entry, so the hit tests work in left-to-right coordinates. The keyboard
 * comes last, and is skipped in frames the pointer has used up.
 */
#include "ui/grid/look.h"
#include "ui/grid_input/interact.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "common.h"
#include "ui/chartview/objects_input.h"
#include "ui/chartview/slicer.h"
#include "ui/control.h"
#include "ui/grid_input/pointing.h"
#include "ui/sheet_app.h"

namespace ui::grid {
namespace {

using nlohmann::json;
using core::addr::kLastCol;
using core::addr::kLastRow;

using namespace grid_input;
// The longest gap between two clicks that make a double click, used both for the raw presses and
// for two clicks on one cell.
constexpr double kDoubleClickMs = 450;
// A pointer that moves this far or less while pressed still makes a click.
constexpr float kDragThreshold = 3;

// The functions hold the geometry by reference, so the view is good for as long as g lives;
// callers use it within one call.
AxisView cols_of(const Geo& g) {
  return {[&g](float x) { return g.col_at(x); }, [&g](std::uint32_t c) { return g.x(c); }, g.scale};
}
AxisView rows_of(const Geo& g) {
  return {[&g](float y) { return g.row_at(y); }, [&g](std::uint32_t r) { return g.y(r); }, g.scale};
}

// The range added last is the one the fill handle and the movable border belong to. Without
// ranges, the active cell stands in.
RangeRef last_range(const engine::Selection& sel) {
  return sel.ranges.empty() ? RangeRef::cell(sel.active) : sel.ranges.back();
}

// The ends may come in either order: 5 and 2 give columns 2 to 5, over the full height of the
// sheet.
RangeRef whole_cols(std::uint32_t a, std::uint32_t b) { return {{0, std::min(a, b)}, {kLastRow, std::max(a, b)}}; }
RangeRef whole_rows(std::uint32_t a, std::uint32_t b) { return {{std::min(a, b), 0}, {std::max(a, b), kLastCol}}; }
RangeRef spanned(CellRef a, CellRef b) {
  return {{std::min(a.row, b.row), std::min(a.col, b.col)}, {std::max(a.row, b.row), std::max(a.col, b.col)}};
}

// What lies under one point. Several may hold at once, such as the fill handle over cells and
// border, so the order in which callers test them decides. An edge carries its column or row and
// the edge's place on screen.
struct Regions {
  bool cells = false, col_band = false, row_band = false, corner = false, col_grip = false, row_grip = false;
  bool fill = false, border = false;
  std::optional<std::pair<std::uint32_t, float>> col_edge, row_edge;
};

// A 9 by 9 square centred on the range's bottom right corner, the same size at any zoom: for a
// corner at (100, 50) it spans 95.5 to 104.5 across.
Rect handle_rect(const Geo& g, const model::sheet::Sheet& sheet, const RangeRef& last) {
  Rect c = g.cell_rect(sheet, last.end.row, last.end.col);
  return {{c.max.x - 4.5f, c.max.y - 4.5f}, {c.max.x + 4.5f, c.max.y + 4.5f}};
}

// Expects a point that has been mirrored already on a right-to-left sheet.
Regions regions(const Geo& g, const model::sheet::Sheet& sheet, const engine::Selection& sel, Vec2 p) {
  Regions r;
  float ox = g.origin.x, oy = g.origin.y;
  r.cells = p.x >= ox && p.x <= g.max.x && p.y >= oy && p.y <= g.max.y && paper_view::on_cells(g, p);
  bool col_rows = p.y >= oy - g.col_header_h && p.y < oy;
  bool row_cols = p.x >= ox - g.row_header_w && p.x < ox;
  r.col_band = col_rows && p.x >= ox;
  r.row_band = row_cols && p.y >= oy;
  r.corner = row_cols && col_rows;
  float top = oy - g.col_header_h, left = ox - g.row_header_w;
  // The freeze grip reaches 3 units to both sides of the frozen boundary, but just in the top 40%
  // of the header: with a header 20 high, the first 8 units. Below that the same place can still
  // resize a column.
  r.col_grip = p.x >= ox + g.frozen_w - 3 && p.x <= ox + g.frozen_w + 3 && p.y >= top && p.y <= top + 0.4f * g.col_header_h;
  r.row_grip = p.y >= oy + g.frozen_h - 3 && p.y <= oy + g.frozen_h + 3 && p.x >= left && p.x <= left + 0.4f * g.row_header_w;
  RangeRef last = last_range(sel);
  auto cell_panes = g.range_panes(RangeRef::cell(last.end));
  r.fill = fill_handle_hit(handle_rect(g, sheet, last), cell_panes, p);
  r.border = selection_border_hit(g.range_rect(sheet, last), g.range_panes(last), p);
  if (r.col_band) r.col_edge = col_edge(cols_of(g), sheet, p.x);
  if (r.row_band) r.row_edge = row_edge(rows_of(g), sheet, p.y);
  return r;
}

// The result is dropped, so a selection that fails shows no message.
void set_selection(SheetApp& app, const json& params) { (void)app.session.run("selection.set", params); }

// Pointer chords accept either key as the command modifier.
bool pointer_command(int mods) { return (mods & (C | M)) != 0; }

void show_failure(SheetApp& app, const std::expected<json, std::string>& r) {
  if (!r) app.message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
}

// ------------------------------------------------------------------ press

void press_cells(SheetApp& app, const PointerFrame& pf, const Geo& g, const model::sheet::Sheet& sheet, Vec2 point,
                 std::optional<Vec2> pos, const Regions& reg, const engine::Selection& sel, double now) {
  auto& st = app.grid_input;
  CellRef at = g.cell_at(point.x, point.y);
  // An open edit is committed before the press does anything. If the commit is refused, the press
  // ends here and the selection stays.
  if (app.edit && !app.commit_edit(0, 0)) return;
  // Tested before the border, because the handle sits on the border's corner.
  if (reg.fill) {
    st.drag = drag::Fill{};
    return;
  }
  // A plain click on the border falls through and selects the cell; it takes a drag to move the
  // range.
  if (reg.border && pf.drag_started) {
    st.drag = drag::MoveSelection{at, std::nullopt};
    return;
  }
  bool shift = pf.mods & S;
  // Beside an open dialog a click only selects: the keyboard, and so any edit, is the dialog's.
  const bool picking = app.dialog.has_value();
  if (!picking && !pf.drag_started && st.last_click && st.last_click->first == at &&
      now - st.last_click->second < kDoubleClickMs && !shift) {
    // Forgotten once used, so a third quick click starts a new pair instead of opening the editor
    // again.
    st.last_click.reset();
    app.begin_edit(std::nullopt);
    return;
  }
  st.last_click = std::pair{at, now};
  if (shift) {
    set_selection(app, json{{"active", sel.active.a1()}, {"range", spanned(sel.anchor, at).a1()}});
    // The anchor is put back after the command, so that the next shift click spans from the same
    // cell: from B2, D5 gives B2:D5 and then A1 gives A1:B2.
    if (auto* doc = doc_mut(app)) doc->selection.anchor = sel.anchor;
  } else if (pointer_command(pf.mods)) {
    select_ranges(app, RangeRef::cell(at), true, at.row, at.col);
  } else {
    set_selection(app, json{{"cell", at.a1()}});
    if (pf.clicked && !picking) {
      if (grid::is_checkbox_cell(*app.session.doc()->workbook, sheet, at)) (void)app.run("cell.toggleCheckbox", json{{"cell", at.a1()}});
      auto link = sheet.hyperlinks.find(at);
      Rect r = g.cell_rect(sheet, at.row, at.col);
      // A link opens from the left 80% of its cell, so in a cell 100 wide from clicks short of 80.
      // The rest of the cell, or a held Alt, Ctrl or Command, just selects it.
      if (link != sheet.hyperlinks.end() && !(pf.mods & (A | C | M)) && point.x < r.min.x + 0.8f * r.width())
        follow_link(app, link->second.target);
    }
  }
  st.drag = drag::Cells{};
  st.selecting = true;
  // By the time a drag is recognised the pointer has left the press point, so the range is
  // stretched to its present place in this same frame.
  if (pf.drag_started && pos) extend_selection_to(app, pointer_cell(g.cells(), rows_of(g), cols_of(g), pos->x, pos->y));
}

void press(SheetApp& app, const PointerFrame& pf, const Geo& g, const model::sheet::Sheet& sheet, Vec2 point,
           std::optional<Vec2> pos, const Regions& reg, const engine::Selection& sel, double now) {
  auto& st = app.grid_input;
  // An outline button swallows the press even if it turned into a drag, but acts on a click alone.
  if (auto button = outline::hit(g, sheet, point.x, point.y)) {
    if (pf.clicked) {
      auto [id, params] = button->command();
      app.run_or_alert(id, params);
    }
    return;
  }
  // Found for the place where the button went down; a drag has moved on since, and reg describes
  // where the pointer is now.
  Regions at = regions(g, sheet, sel, point);
  // The grips lie inside the header bands, so they must be tried before them.
  if (at.col_grip) {
    st.drag = drag::Freeze{Axis::Columns, std::nullopt};
    return;
  }
  if (at.row_grip) {
    st.drag = drag::Freeze{Axis::Rows, std::nullopt};
    return;
  }
  if (reg.corner) {
    set_selection(app, json{{"range", RangeRef{{0, 0}, {kLastRow, kLastCol}}.a1()}});
    return;
  }
  // The active cell's list arrow and a filter button open their pop-ups and change nothing
  // else. The arrow is drawn only while no cell is being edited.
  if (reg.cells && !pf.drag_started && !app.edit) {
    auto arrow = grid::validation_arrow(sheet, g, sel.active.row, sel.active.col);
    if (arrow && point.x >= arrow->min.x && point.x <= arrow->max.x && point.y >= arrow->min.y && point.y <= arrow->max.y) {
      st.list_picker = sel.active;
      return;
    }
  }
  if (reg.cells && !pf.drag_started && grid::is_filter_button(sheet, g, point.x, point.y)) {
    CellRef at = g.cell_at(point.x, point.y);
    Rect r = g.cell_rect(sheet, at.row, at.col);
    // The menu needs a place on screen, so the mirroring is undone: in a grid from 0 to 1000, a
    // cell from 100 to 180 has its left edge at 820.
    float left = g.rtl ? g.rect.min.x + g.rect.max.x - r.max.x : r.min.x;
    st.filter_menu = std::pair{at, Vec2{left, r.max.y}};
    return;
  }
  bool shift = pf.mods & S, toggle = pointer_command(pf.mods);
  if (reg.col_band) {
    if (auto e = col_edge(cols_of(g), sheet, point.x)) {
      // The width at the press is kept in sheet units: an edge at 300 for a column starting at 200
      // gives 50 at scale 2.
      st.drag = drag::ColumnWidth{e->first, point.x, (e->second - g.x(e->first)) / g.scale};
      return;
    }
    std::uint32_t c = g.col_at(point.x);
    // Dragging the header of a column already selected moves the selected block. It must be the
    // one range there is, and not the whole sheet, which counts as whole columns as well.
    if (pf.drag_started && pf.mods == 0 && sel.ranges.size() == 1 && sel.ranges[0].is_whole_cols() &&
        !sel.ranges[0].is_whole_rows() && sel.ranges[0].start.col <= c && c <= sel.ranges[0].end.col) {
      st.drag = drag::MoveColumns{sel.ranges[0].start.col, sel.ranges[0].end.col, false, std::nullopt};
      return;
    }
    // The active cell goes to the row at the top of the grid, one unit inside it, rather than to
    // row 0, which may be scrolled out of view.
    select_ranges(app, shift ? whole_cols(sel.anchor.col, c) : whole_cols(c, c), toggle, g.row_at(g.origin.y + 1), c);
    st.drag = drag::Columns{shift ? sel.anchor.col : c};
    return;
  }
  if (reg.row_band) {
    if (auto e = row_edge(rows_of(g), sheet, point.y)) {
      st.drag = drag::RowHeight{e->first, point.y, (e->second - g.y(e->first)) / g.scale};
      return;
    }
    std::uint32_t r = g.row_at(point.y);
    select_ranges(app, shift ? whole_rows(sel.anchor.row, r) : whole_rows(r, r), toggle, r, g.col_at(g.origin.x + 1));
    st.drag = drag::Rows{shift ? sel.anchor.row : r};
    return;
  }
  if (reg.cells) press_cells(app, pf, g, sheet, point, pos, at, sel, now);
}

// ------------------------------------------------------------------ drag step

void drag_update(SheetApp& app, const Geo& g, const model::sheet::Sheet& sheet, Vec2 p, const engine::Selection& sel,
                 int mods) {
  auto& st = app.grid_input;
  // Scrolling starts within 12 units of the left or top and 24 of the right or bottom, in steps of
  // 30 across and 20 down for each frame the drag is updated.
  float sx = p.x < g.origin.x + 12 ? -30.f : p.x > g.max.x - 24 ? 30.f : 0.f;
  float sy = p.y < g.origin.y + 12 ? -20.f : p.y > g.max.y - 24 ? 20.f : 0.f;
  CellRef cell = pointer_cell(g.cells(), rows_of(g), cols_of(g), p.x, p.y);
  RangeRef last = last_range(sel);
  bool scroll = true;
  std::visit(
      [&](auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, drag::Cells>) {
          extend_selection_to(app, cell);
        } else if constexpr (std::is_same_v<T, drag::Rows>) {
          set_selection(app, json{{"active", sel.active.a1()}, {"range", whole_rows(d.anchor, g.row_at(p.y)).a1()}});
          // A row selection spans all columns, so it does not scroll sideways.
          sx = 0;
        } else if constexpr (std::is_same_v<T, drag::Columns>) {
          set_selection(app, json{{"active", sel.active.a1()}, {"range", whole_cols(d.anchor, g.col_at(p.x)).a1()}});
          sy = 0;
        } else if constexpr (std::is_same_v<T, drag::MoveColumns>) {
          auto drop = column_drop(d.first, d.last, cell.col, p.x, g.x(cell.col), sheet.col_width(cell.col), g.scale);
          d.target = drop.target;
          d.valid = drop.valid;
          sy = 0;
        } else if constexpr (std::is_same_v<T, drag::ColumnWidth>) {
          // Measured from the press and not from the last step, so rounding does not add up. With
          // start 50, a press at 300 and the pointer at 340 at scale 2, the width is 70. Dragging
          // past the column's start gives 0.
          double w = std::max(0.0, double(d.start) + (p.x - d.press_x) / g.scale);
          app.toast = std::pair{width_tip(w), control::now_ms()};
          run_drag_step(app, st.trail, "home.columnWidth",
                        json{{"cols", resize_lines(sel.ranges, Axis::Columns, d.col)}, {"width", std::round(w)}});
          scroll = false;
        } else if constexpr (std::is_same_v<T, drag::RowHeight>) {
          double h = std::max(0.0, double(d.start) + (p.y - d.press_y) / g.scale);
          app.toast = std::pair{height_tip(h), control::now_ms()};
          run_drag_step(app, st.trail, "home.rowHeight",
                        json{{"height", std::round(h)}, {"rows", resize_lines(sel.ranges, Axis::Rows, d.row)}});
          scroll = false;
        } else if constexpr (std::is_same_v<T, drag::Fill>) {
          // Just the target is stored while the pointer moves; the fill itself runs once, in
          // drag_end.
          d.target = fill_target(last, cell.row, cell.col);
        } else if constexpr (std::is_same_v<T, drag::Freeze>) {
          d.target = freeze_count(g, d.axis, p.x, p.y);
          scroll = false;
        } else if constexpr (std::is_same_v<T, drag::MoveSelection>) {
          d.target = moved_top_left(last, d.grabbed, cell);
        } else if constexpr (std::is_same_v<T, drag::Object>) {
          chartview::object_drag(app, d, g, sheet, p);
          scroll = false;
        }
      },
      st.drag);
  (void)mods;
  if (scroll) scroll_by(app, sx, sy);
}

void drag_end(SheetApp& app, const PointerFrame& pf, const Geo& g, const engine::Selection& sel) {
  auto& st = app.grid_input;
  // The drag is taken out first, so that the state is already idle while the commands below run.
  // Row and column selections and resizes have taken effect step by step and need nothing more
  // here.
  Drag taken = std::exchange(st.drag, std::monostate{});
  st.trail = {};
  RangeRef last = last_range(sel);
  std::visit(
      [&](auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, drag::Cells>) {
          if (pf.drag_stopped && pf.pos)
            extend_selection_to(app, pointer_cell(g.cells(), rows_of(g), cols_of(g), pf.pos->x, pf.pos->y));
        } else if constexpr (std::is_same_v<T, drag::MoveColumns>) {
          if (d.valid && d.target)
            show_failure(app, app.run("sheet.moveColumns", json{{"before", *d.target}, {"cols", whole_cols(d.first, d.last).a1()}}));
        } else if constexpr (std::is_same_v<T, drag::Fill>) {
          // Letting go with the target equal to the source changes nothing. The command modifier
          // is read at the release, not at the press.
          if (d.target && *d.target != last)
            show_failure(app, app.run("edit.autoFill", json{{"mode", pointer_command(pf.mods) ? "alternate" : "series"},
                                                            {"source", last.a1()},
                                                            {"target", d.target->a1()}}));
        } else if constexpr (std::is_same_v<T, drag::Freeze>) {
          if (d.target) {
            // The axis not dragged keeps its count. The command takes the first cell that scrolls:
            // 2 frozen rows and a drag to 3 columns give D3.
            std::uint32_t rows = d.axis == Axis::Columns ? g.frozen_rows : *d.target;
            std::uint32_t cols = d.axis == Axis::Columns ? *d.target : g.frozen_cols;
            if (rows != g.frozen_rows || cols != g.frozen_cols)
              app.run_or_alert("view.freezePanes", json{{"cell", CellRef{rows, cols}.a1()}});
          }
        } else if constexpr (std::is_same_v<T, drag::MoveSelection>) {
          if (d.target && *d.target != last.start) {
            (void)app.session.run("edit.cut", json{{"range", last.a1()}});
            (void)app.run("edit.paste", json{{"at", d.target->a1()}});
          }
        }
      },
      taken);
  st.selecting = false;
}

// p is the mirrored point for finding cells, screen the real one for placing the menu.
void context_menu(SheetApp& app, const Geo& g, Vec2 p, Vec2 screen, const Regions& reg, const engine::Selection& sel) {
  auto& st = app.grid_input;
  if (reg.row_band || reg.col_band) {
    Axis axis = reg.row_band ? Axis::Rows : Axis::Columns;
    std::uint32_t line = axis == Axis::Rows ? g.row_at(p.y) : g.col_at(p.x);
    // A line inside the selection leaves it alone, so the menu's command applies to all the
    // selected lines; outside it, the clicked line is selected first.
    if (!whole_line_contains(sel.ranges, axis, line))
      set_selection(app, json{{"range", (axis == Axis::Rows ? whole_rows(line, line) : whole_cols(line, line)).a1()}});
    st.header_menu = std::pair{screen, axis};
    return;
  }
  if (reg.cells) {
    CellRef at = g.cell_at(p.x, p.y);
    if (std::none_of(sel.ranges.begin(), sel.ranges.end(), [&](const RangeRef& r) { return r.contains(at); }))
      set_selection(app, json{{"cell", at.a1()}});
  }
  st.cell_menu = screen;
}

// The first match wins, so grips come before edges, edges before the fill handle, and the handle
// before the border it sits on. Tips show only while nothing is dragged and no modifier is held.
Cursor hover(SheetApp& app, const PointerFrame& pf, const Geo& g, Vec2 p, const Regions& reg,
             const engine::Selection& sel, std::optional<std::string>& tooltip) {
  auto& st = app.grid_input;
  bool no_drag = std::holds_alternative<std::monostate>(st.drag);
  const auto* freeze = std::get_if<drag::Freeze>(&st.drag);
  // A running freeze drag keeps its cursor even when the pointer has left the grip.
  if (reg.col_grip || reg.row_grip || freeze) {
    bool cols = freeze ? freeze->axis == Axis::Columns : reg.col_grip;
    if (no_drag && pf.mods == 0) tooltip = cols ? "Drag to freeze columns" : "Drag to freeze rows";
    return cols ? Cursor::ResizeColumn : Cursor::ResizeRow;
  }
  st.hover = reg.cells ? std::optional<CellRef>(g.cell_at(p.x, p.y)) : std::nullopt;
  if (reg.col_edge) return Cursor::ResizeColumn;
  if (reg.row_edge) return Cursor::ResizeRow;
  if (reg.fill) {
    if (app.edit) return reg.cells ? Cursor::Cell : Cursor::Default;
    if (no_drag && pf.mods == 0) tooltip = "Drag to fill cells. Drag from inside a cell to select a range.";
    return Cursor::Crosshair;
  }
  if (reg.cells) return reg.border && !app.edit ? Cursor::Move : Cursor::Cell;
  if (reg.col_band && sel.ranges.size() == 1 && sel.ranges[0].is_whole_cols() &&
      sel.ranges[0].start.col <= g.col_at(p.x) && g.col_at(p.x) <= sel.ranges[0].end.col)
    return Cursor::Move;
  return Cursor::Default;
}

}  // namespace

// The tracker remembers the button, the press and the last place between calls; the result holds
// what happened in this frame. Presses on the grid are taken from the queue, moves are left for
// other readers.
PointerFrame read_pointer(PointerTracker& t, platform::FrameInput& in, const Rect& grid, double now_ms,
                          const frame::Covers& covers) {
  PointerFrame pf;
  bool released = false, secondary = false;
  auto inside = [&](Vec2 p) { return grid.contains(p) && !covers.over(p); };
  // Presses have a cover test of their own, so whether a cover claims a press is decided apart
  // from whether it blocks hovering.
  auto ours = [&](Vec2 p) { return grid.contains(p) && !covers.owns_press(p); };
  in.take_if([&](const platform::Event& e) {
    if (const auto* m = std::get_if<platform::PointerMoved>(&e)) {
      t.pos = Vec2{m->x, m->y};
      // Set once for each press, when the distance first passes the threshold: a move of (2, 2) is
      // 2.83 and still a click, (3, 1) is 3.16 and a drag.
      if (t.down && t.press_pos && !t.dragging &&
          std::hypot(m->x - t.press_pos->x, m->y - t.press_pos->y) > kDragThreshold) {
        t.dragging = true;
        pf.drag_started = true;
      }
      return false;
    }
    const auto* b = std::get_if<platform::PointerButton>(&e);
    if (!b) return false;
    Vec2 at{b->x, b->y};
    t.pos = at;
    t.mods = b->mods;
    if (b->button == 1) {
      // A right button release over the grid is taken too, so that no later reader gets it without
      // its press.
      if (!b->pressed || !ours(at)) return b->pressed ? false : inside(at);
      secondary = true;
      return true;
    }
    if (b->button != 0) return false;
    if (b->pressed) {
      if (!ours(at)) return false;
      // A second press soon on the same place is a double click, reported with the press.
      pf.double_clicked = t.last_press && now_ms - t.last_press->second < kDoubleClickMs &&
                          std::hypot(at.x - t.last_press->first.x, at.y - t.last_press->first.y) <= 4;
      // Cleared after a double click, so a third quick press counts as a first one again.
      t.last_press = pf.double_clicked ? std::nullopt : std::optional(std::pair{at, now_ms});
      t.down = true;
      t.press_pos = at;
      t.dragging = false;
      pf.pressed = true;
      return true;
    }
    // A release is taken if the press was the grid's, even when it happens outside; otherwise it
    // is left to whoever had the press.
    if (!t.down) return false;
    t.down = false;
    released = true;
    return true;
  });
  pf.pos = t.pos;
  pf.press_pos = t.press_pos;
  pf.mods = t.mods;
  pf.hovered = t.pos && inside(*t.pos);
  pf.secondary_clicked = secondary;
  if (released) {
    // A release ends a drag or makes a click, not both.
    if (t.dragging) {
      pf.drag_stopped = true;
    } else {
      pf.clicked = true;
    }
    t.dragging = false;
  }
  pf.dragging = t.dragging;
  pf.held = t.down;
  return pf;
}

// Rounds to the nearest line: in a column 3 from 200 to 300, x 240 gives 3 and 250 gives 4. At the
// last column or row the next line is replaced by the line itself, so the count stops there.
std::uint32_t freeze_count(const Geo& g, Axis axis, float x, float y) {
  if (axis == Axis::Columns) {
    std::uint32_t c = g.col_at(x);
    float mid = (g.x(c) + g.x(c + 1 > kLastCol ? kLastCol : c + 1)) / 2;
    return x >= mid ? std::min(c + 1, kLastCol) : c;
  }
  std::uint32_t r = g.row_at(y);
  float mid = (g.y(r) + g.y(r + 1 > kLastRow ? kLastRow : r + 1)) / 2;
  return y >= mid ? std::min(r + 1, kLastRow) : r;
}

PointerOutcome interact(SheetApp& app, const PointerFrame& pf, platform::FrameInput& in, const Geo& g,
                        const model::sheet::Sheet& sheet, const KeyFrame& keys, double now) {
  PointerOutcome out;
  auto& st = app.grid_input;
  // The open text box editor has the pointer and the keys.
  if (app.text_box_edit) return out;
  // Reflects across the grid's middle, so applying it twice gives the first point back.
  auto mirror = [&](Vec2 p) { return g.rtl ? Vec2{g.rect.min.x + g.rect.max.x - p.x, p.y} : p; };
  std::optional<Vec2> pos = pf.pos ? std::optional(mirror(*pf.pos)) : std::nullopt;
  const auto* doc = app.session.doc();
  // A copy from the start of the frame: the steps below all work from it, even after a command has
  // changed the selection.
  engine::Selection sel = doc ? doc->selection : engine::Selection{{}, {}, {}};
  Regions reg = pos ? regions(g, sheet, sel, *pos) : Regions{};

  if (pf.hovered && pos)
    out.cursor = hover(app, pf, g, *pos, reg, sel, out.tooltip);
  else
    app.grid_input.hover.reset();  // off the grid, or over a pop-up on it
  if (pf.hovered && pos && !reg.col_grip && !reg.row_grip && !std::holds_alternative<drag::Freeze>(st.drag) &&
      chartview::resize_hover(app, g, sheet, *pos)) {
    out.cursor = Cursor::ResizeCorner;
    out.tooltip.reset();
  }
  if (reg.cells && (app.session.ink_tool == "pen" || app.session.ink_tool == "eraser")) out.cursor = Cursor::Crosshair;
  if (chartview::ink_step(app, pf, pos, reg.cells, g, sheet, out.ink_stroke)) return out;

  // A click acts as its button comes up and leaves its drag to end in the next frame: a
  // press coming in that very frame ends it first, or the click after would be ignored.
  if (pf.pressed && !std::holds_alternative<std::monostate>(st.drag)) drag_end(app, PointerFrame{}, g, sel);
  bool no_drag = std::holds_alternative<std::monostate>(st.drag);
  // Slicers and objects are asked before the cells beneath them; one that takes the pointer ends
  // the frame here, without the keyboard.
  if (pf.clicked && !pf.drag_started && pos && chartview::slicer_press(app, g, sheet, *pos, pf.mods)) return out;
  std::optional<Vec2> press_point = pf.press_pos ? std::optional(mirror(*pf.press_pos)) : std::nullopt;
  if (chartview::object_press(app, pf, pos, press_point, g, sheet)) return out;

  if (pf.double_clicked && pos && (reg.col_edge || reg.row_edge)) {
    CommandCall call = reg.col_edge ? autofit_command(sel.ranges, Axis::Columns, reg.col_edge->first)
                                    : autofit_command(sel.ranges, Axis::Rows, reg.row_edge->first);
    // Emptied without drag_end, so that nothing left from the first click is carried out.
    st.drag = std::monostate{};
    st.selecting = false;
    app.run_or_alert(call.id, json::parse(call.params));
    out.focus = true;
    return out;
  }

  // A right click in the frame of a left click (a busy machine reads both at once) opens
  // its menu after the left click has acted: its press is taken already.
  auto secondary = [&] {
    if (!pf.secondary_clicked || !pos) return;
    // The selection is read again, since a left click handled in this frame may have changed it.
    const auto* now_doc = app.session.doc();
    context_menu(app, g, *pos, *pf.pos, reg, now_doc ? now_doc->selection : sel);
  };
  // A double click on the fill handle fills down; a click in the same frame starts nothing.
  bool fill_down = pf.double_clicked && pos && reg.fill;
  // Nothing is pressed as the button goes down. The press is acted on when the pointer has moved
  // more than 3 units, or when the button comes up, and in both cases at the place it went down.
  if (!fill_down && (pf.drag_started || (pf.clicked && no_drag))) {
    std::optional<Vec2> point = pf.press_pos ? std::optional(mirror(*pf.press_pos)) : pos;
    if (point && pos) press(app, pf, g, sheet, *point, pos, reg, sel, now);
    secondary();
    return out;
  }

  if (pf.dragging && pos && !std::holds_alternative<std::monostate>(st.drag)) drag_update(app, g, sheet, *pos, sel, pf.mods);
  // The second case ends the drag a plain click left behind: one frame later the button is up and
  // nothing is moving.
  if (!std::holds_alternative<std::monostate>(st.drag) && (pf.drag_stopped || (!pf.dragging && !pf.held)))
    drag_end(app, pf, g, sel);
  if (fill_down) {
    if (auto target = fill_down_target(sheet, last_range(sel)))
      (void)app.run("edit.autoFill", json{{"source", last_range(sel).a1()}, {"target", target->a1()}});
  }

  secondary();

  if (pf.clicked) out.focus = true;
  // Reached when nothing above has returned, so a command from the pointer and one from a key
  // seldom share a frame; out.keys tells the caller that the keys were read.
  keyboard(app, in, keys);
  out.keys = true;
  return out;
}

}  // namespace ui::grid
