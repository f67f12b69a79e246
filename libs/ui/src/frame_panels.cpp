/*
 * Fills the app's drawing hooks with the standard panels and runs the worksheet region for a
 * frame. There input goes first, tested against the rectangle stored from the last paint; then the
 * grid paints, and the overlays and in-cell editor are laid out from the stored rectangle as it
 * stands after that. While an edit can take a reference, pointer events feed that edit in place of
 * the grid's own input handling. What has to outlast a frame sits in app.grid, app.edit and the
 * area's memory.
 */
#include "frame_panels.h"
#include "pivot_pane/edge.h"

#include <algorithm>

#include "model/sheet.h"
#include "ui/backstage/backstage.h"
#include "model/workbook.h"
#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/formula_bar.h"
#include "ui/formula_bar/host.h"
#include "ui/frame.h"
#include "ui/grid/geo.h"
#include "ui/grid/view.h"
#include "ui/grid_input/frame.h"
#include "ui/panes/panes.h"
#include "ui/pivot_pane/state.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/tabs/tabs.h"
#include "ui/widgets/shape_text_editor.h"

namespace ui {
namespace {

using platform::Rect;

// Null when no document is open, so callers test the result; a non-null sheet also proves that
// doc() is set.
const model::sheet::Sheet* shown_sheet(const SheetApp& app) {
  const auto* doc = app.session.doc();
  return doc ? doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet)) : nullptr;
}

// While a formula can take a reference, the pointer points instead of selecting: a press
// on a cell inserts it (with Shift, stretches the pointed reference to it) and a drag
// stretches the reference from the pressed cell to the one under the pointer.
void point_on_cells(SheetApp& app, platform::Window& window, const grid::Geo& g) {
  const auto* doc = app.session.doc();
  if (!doc) return;
  auto& e = *app.edit;
  const auto sheet = static_cast<std::size_t>(doc->workbook->active_sheet);
  const Rect cells = g.cells();
  // The point clamped into the cells, as a drag past their edge still points at the edge cell.
  auto cell_at = [&](platform::Vec2 p) {
    // std::clamp needs a low bound no higher than the high one. For cells 1 px wide from 100 to
    // 101 the inset bounds would be 101 and 100; the inner max lifts the latter to 101.
    return g.cell_at(std::clamp(p.x, cells.min.x + 1, std::max(cells.min.x + 1, cells.max.x - 1)),
                     std::clamp(p.y, cells.min.y + 1, std::max(cells.min.y + 1, cells.max.y - 1)));
  };
  const auto& covers = app.pointer_gate.covers;
  for (const auto& ev : window.input().events) {
    const auto* b = std::get_if<platform::PointerButton>(&ev);
    if (!b || b->button != 0) continue;
    platform::Vec2 at{b->x, b->y};
    // A press inside the in-cell editor is left to its text. That rectangle comes from the
    // previous frame, since draw_grid clears it after input.
    if (b->pressed && cells.contains(at) && !covers.owns_press(at) &&
        !(app.grid.cell_editor && app.grid.cell_editor->contains(at))) {
      formula_bar::point_press(e, *doc->workbook, sheet, g.cell_at(at.x, at.y), (b->mods & platform::kModShift) != 0);
      e.focus_request = true;
    } else if (!b->pressed && e.point_held) {
      // The release applies its own position before the hold ends, so a drag that finishes within
      // one frame still counts.
      formula_bar::point_drag(e, *doc->workbook, sheet, cell_at(at));
      e.point_held = false;
    }
  }
  widgets::Pointer p = frame::frame_pointer(window);
  if (e.point_held && p.down && p.pos) formula_bar::point_drag(e, *doc->workbook, sheet, cell_at(*p.pos));
  // Ends a hold whose release event never arrived; otherwise a later press elsewhere would stretch
  // the old reference.
  if (!p.down) e.point_held = false;
}

void draw_grid(SheetApp& app, platform::Window& window, widgets::Area& area, Rect rect) {
  // Input hit-tests the grid as last painted: a click lands on what the user saw.
  Rect seen = app.grid.grid_rect.value_or(rect);
  if (app.edit && app.edit->can_point()) {
    if (const auto* sheet = shown_sheet(app)) {
      SheetView v = app.view();
      point_on_cells(app, window, grid::Geo::create(*sheet, seen, v.x, v.y));
    }
  } else {
    grid::input_frame(app, window, seen);
  }
  grid::show(app, window, rect);
  const auto* sheet = shown_sheet(app);
  if (const auto* doc = app.session.doc(); doc && sheet && app.grid.grid_rect) {
    auto index = static_cast<std::size_t>(doc->workbook->active_sheet);
    SheetView v = app.view();
    paper_view::show_editor(app, area,
                            paper_view::geometry(app.grid.page_grid, paper_view::key_of(app, index), *doc->workbook,
                                                 index, *sheet, *app.grid.grid_rect, v.x, v.y));
  }
  if (app.text_box_edit && sheet && app.grid.grid_rect) {
    SheetView v = app.view();
    if (auto copied = text_box::show(app, area, grid::Geo::create(*sheet, *app.grid.grid_rect, v.x, v.y), *sheet))
      window.output().copied_text = std::move(copied);
  }
  // Cleared ahead of the early return: once the edit ends, a leftover rectangle would keep
  // blocking presses in point_on_cells.
  app.grid.cell_editor.reset();
  if (!app.edit || app.edit->formula_bar || !sheet || !app.grid.grid_rect) return;
  SheetView v = app.view();
  grid::Geo g = grid::Geo::create(*sheet, *app.grid.grid_rect, v.x, v.y);
  const auto& wb = *app.session.doc()->workbook;
  const grid::CellRef at{app.edit->row, app.edit->col};
  formula_bar::draw_cell_editor(
      app, window,
      [&](std::string_view text, std::optional<float> width) { return grid::cell_editor(g, wb, *sheet, at, text, width); },
      g.on_screen(g.cells()), area.painter, app.popups);
}

}  // namespace

// A draw hook that is already set stays, so a custom panel has to be in place before this call.
// The sheet_tabs hook is the exception: it is replaced whenever status_bar is filled in, because
// one function paints both regions.
void install_panels(SheetApp& app) {
  auto& h = app.hooks;
  if (!h.formula_bar.draw)
    h.formula_bar.draw = [](SheetApp& a, platform::Window& w, widgets::Area& area, Rect r) {
      formula_bar::draw_bar(a, w, r, area.painter, a.popups);
    };
  // Set without a check, so it replaces a height assigned earlier.
  h.formula_bar.height = formula_bar::bar_height(app.state);
  if (!h.status_bar) {
    // The tab strip and the status bar are drawn together, bottom up, over both regions.
    h.status_bar = [](SheetApp& a, platform::Window& w, widgets::Area&, Rect r) {
      // With tabs at 700 to 724 and the status bar at 724 to 746, the rectangle grows to 700 to
      // 746.
      if (a.layout && a.layout->sheet_tabs) r.min.y = std::min(r.min.y, a.layout->sheet_tabs->min.y);
      tabs::draw_bottom(a, w, r);
    };
    h.sheet_tabs = [](SheetApp&, platform::Window&, widgets::Area&, Rect) {};
  }
  if (!h.task_pane.draw) h.task_pane = panes::side_panel();
  if (!h.grid) h.grid = draw_grid;
  if (!h.ribbon) h.ribbon = ribbon::show;
  if (!h.pivot_pane.draw)
    h.pivot_pane = {pivot_pane::width, [](SheetApp& a, platform::Window&, widgets::Area& area, Rect r) {
                      // The drag state is kept in the area's memory under this key, which lets a
                      // drag begun in one frame go on in the next.
                      auto& drag = area.memory.get_or_insert<pivot_pane::EdgeDrag>("tallymor.pivot_pane.edge", {});
                      pivot_pane::drag_edge(a.pivot_pane, drag, r, area.pointer);
                      pivot_pane::show(a, r);
                    }};
  if (!h.backstage) h.backstage = backstage::show;
}

}  // namespace ui
