/*
 * Turns pointer input over the grid into selecting, moving, resizing and editing floating objects,
 * and into drawing or erasing ink. A press picks the object and, when a drag begins, records its
 * anchor as it was at that moment; every later step is worked out from that record and the press
 * point, so rounding does not build up. A pen stroke gathers in the app's grid input, in sheet
 * coordinates, until the pointer is released. Changes to the sheet are sent as named commands with
 * JSON parameters.
 */
#include "ui/chartview/objects_input.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "ui/chartview/objects.h"
#include "ui/grid_input/pointing.h"
#include "ui/sheet_app.h"

namespace ui::chartview {

namespace {

using nlohmann::json;
using model::features::ShapeKind;

constexpr float kCornerGrab = 10;

// The anchor of the object a hit names, looked up by its kind.
std::optional<model::features::Anchor> anchor_of(const model::sheet::Sheet& sheet, std::string_view kind,
                                                 std::uint32_t id) {
  auto find = [id](const auto& list) -> std::optional<model::features::Anchor> {
    auto it = std::find_if(list.begin(), list.end(), [id](const auto& o) { return o.id == id; });
    return it == list.end() ? std::nullopt : std::optional(it->anchor);
  };
  if (kind == "slicer") return find(sheet.slicers);
  if (kind == "chart") return find(sheet.charts);
  if (kind == "image") return find(sheet.images);
  // Any other kind is looked up among the shapes.
  return find(sheet.shapes);
}

}  // namespace

// A circle around the bottom right corner, in screen pixels at any zoom. A point 6 across and 7
// down from it is about 9.2 away and counts; one 8 and 8 away is about 11.3 and does not.
bool near_resize_corner(const platform::Rect& r, Vec2 p) noexcept {
  return std::hypot(p.x - r.max.x, p.y - r.max.y) < kCornerGrab;
}

// With no drag under way, only the object already selected offers resizing. During an object's
// drag the answer is the one fixed at the press, wherever the pointer has gone since; other drags
// give false.
bool resize_hover(const SheetApp& app, const grid::Geo& g, const model::sheet::Sheet& sheet, Vec2 p) {
  const auto& drag = app.grid_input.drag;
  if (std::holds_alternative<std::monostate>(drag)) {
    auto h = hit(g, sheet, p.x, p.y);
    return h && app.selected_object == h->id && near_resize_corner(h->rect, p);
  }
  const auto* o = std::get_if<grid::drag::Object>(&drag);
  return o && o->resizing;
}

// Goes through the cell under the pointer, so scrolling is accounted for by the cell's own screen
// position. If a column starts at 200 on screen and at 300 on the sheet, a pointer at 230 with a
// scale of 2 gives 315.
Vec2 screen_to_sheet(const grid::Geo& g, const model::sheet::Sheet& sheet, Vec2 p) {
  auto at = g.cell_at(p.x, p.y);
  return {static_cast<float>(sheet.col_left(at.col) + (p.x - g.x(at.col)) / g.scale),
          static_cast<float>(sheet.row_top(at.row) + (p.y - g.y(at.row)) / g.scale)};
}

Vec2 ink_point_to_screen(const grid::Geo& g, const model::sheet::Sheet& sheet, Vec2 point) {
  // Only the lookup is held at zero; the remainder below uses the point itself, so a negative
  // point lands before the first column or row.
  std::uint32_t col = g.cols->line_at_offset(std::max(point.x, 0.f));
  std::uint32_t row = g.rows->line_at_offset(std::max(point.y, 0.f));
  float x = g.x(col) + g.scale * static_cast<float>(point.x - sheet.col_left(col));
  float y = g.y(row) + g.scale * static_cast<float>(point.y - sheet.row_top(row));
  // Mirrors x within the grid: with edges at 40 and 840, an x of 100 becomes 780.
  if (g.rtl) x = g.rect.min.x + g.rect.max.x - x;
  return {x, y};
}

// Returns true when the ink tool has taken the pointer. `stroke` receives the screen points of the
// unfinished pen line for the caller.
bool ink_step(SheetApp& app, const grid::PointerFrame& pf, std::optional<Vec2> pos, bool over_cells,
              const grid::Geo& g, const model::sheet::Sheet& sheet, std::vector<Vec2>& stroke) {
  auto& points = app.grid_input.ink_points;
  const std::string& tool = app.session.ink_tool;
  // A pen stroke released off the cells is still sent, not carried into the next one.
  if (tool == "pen" && pf.drag_stopped && !points.empty()) {
    // The points are taken out before the command runs, so the next stroke starts empty whatever
    // comes of it. A lone point is discarded.
    auto taken = std::exchange(points, {});
    if (taken.size() >= 2) {
      json pts = json::array();
      for (auto [x, y] : taken) pts.push_back(json::array({x, y}));
      (void)app.run("draw.stroke", json{{"points", std::move(pts)}});
    }
    return over_cells;
  }
  if (!over_cells) return false;
  if (tool == "eraser") {
    // A drag erases on every frame it passes over ink, one object at a time and only if the
    // topmost one is ink. True is returned even when nothing was erased.
    if (!(pf.dragging || pf.drag_started || pf.clicked)) return false;
    if (pos)
      if (auto h = hit(g, sheet, pos->x, pos->y); h && h->kind == "shape") {
        auto s = std::find_if(sheet.shapes.begin(), sheet.shapes.end(), [&](const auto& x) { return x.id == h->id; });
        if (s != sheet.shapes.end() && s->kind == ShapeKind::Ink)
          (void)app.run("object.delete", json{{"id", h->id}, {"kind", "shape"}});
      }
    return true;
  }
  if (tool != "pen") return false;
  if (pf.dragging && pos) {
    Vec2 s = screen_to_sheet(g, sheet, *pos);
    points.emplace_back(s.x, s.y);
  }
  // Converted afresh on each call, so the line stays with its cells if the view scrolls in the
  // middle of a stroke.
  for (auto [x, y] : points) stroke.push_back(ink_point_to_screen(g, sheet, {x, y}));
  return true;
}

bool object_press(SheetApp& app, const grid::PointerFrame& pf, std::optional<Vec2> pos, std::optional<Vec2> press,
                  const grid::Geo& g, const model::sheet::Sheet& sheet) {
  bool click = (pf.clicked || pf.double_clicked) && !pf.drag_started;
  // When a drag is reported the pointer has already moved, so the place where the button went down
  // decides which object was meant.
  std::optional<Vec2> at = pf.drag_started ? (press ? press : pos) : click ? pos : std::nullopt;
  if (!at) return false;
  auto h = hit(g, sheet, at->x, at->y);
  if (!h) {
    // A press on no object clears the selection, and false leaves the press to the caller.
    app.selected_object.reset();
    return false;
  }
  app.selected_object = h->id;
  if (pf.double_clicked && !pf.drag_started && h->kind == "shape") {
    auto s = std::find_if(sheet.shapes.begin(), sheet.shapes.end(), [&](const auto& x) { return x.id == h->id; });
    if (s != sheet.shapes.end() && s->kind == ShapeKind::TextBox) app.begin_text_box_edit(h->id);
    return true;
  }
  if (pf.double_clicked && !pf.drag_started && h->kind == "chart") app.task_pane = "formatChart";
  if (pf.drag_started) {
    if (auto a = anchor_of(sheet, h->kind, h->id)) {
      grid::drag::Object d;
      // Whether this drag resizes or moves is settled here once, from the press point.
      d.resizing = near_resize_corner(h->rect, *at);
      d.id = h->id;
      d.press = *at;
      d.cell = a->cell;
      d.dx = a->dx;
      d.dy = a->dy;
      d.width = a->width;
      d.height = a->height;
      d.kind = std::string(h->kind);
      app.grid_input.drag = std::move(d);
      // The trail of an earlier drag must not carry over into this one.
      app.grid_input.trail = {};
    }
  }
  return true;
}

void object_drag(SheetApp& app, const grid::drag::Object& d, const grid::Geo& g, const model::sheet::Sheet& sheet,
                 Vec2 p) {
  // The distance from the press, not from the last step, brought back to sheet units by the scale.
  double mx = (p.x - d.press.x) / g.scale, my = (p.y - d.press.y) / g.scale;
  json params{{"id", d.id}, {"kind", d.kind}};
  if (d.resizing) {
    // With a width of 100 and the pointer 180 pixels to the left at a scale of 2, the sum is 10,
    // and the lower limit makes it 20.
    params["width"] = std::max(d.width + mx, 20.0);
    params["height"] = std::max(d.height + my, 20.0);
  } else {
    double left = std::max(sheet.col_left(d.cell.col) + d.dx + mx, 0.0);
    double top = std::max(sheet.row_top(d.cell.row) + d.dy + my, 0.0);
    // The new corner is tied to the cell it falls in, and the rest becomes the offset. With
    // columns 64 wide, a left of 150 gives the column that starts at 128 and a dx of 22.
    std::uint32_t col = g.cols->line_at_offset(left), row = g.rows->line_at_offset(top);
    params["at"] = core::addr::CellRef{row, col}.a1();
    params["dx"] = left - sheet.col_left(col);
    params["dy"] = top - sheet.row_top(row);
  }
  grid::run_drag_step(app, app.grid_input.trail, "object.move", params);
}

}  // namespace ui::chartview
