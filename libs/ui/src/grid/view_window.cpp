// The grid view inside the window: reads the toolkit's pointer and wheel, keeps the
// scroll position, paints through the recording painter and serves the scroll bar.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/formula_bar/editor.h"
#include "ui/frame.h"
#include "ui/grid/cell_pictures.h"
#include "ui/grid/look.h"
#include "ui/grid/view.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/shape_text_editor.h"
#include "common.h"

namespace ui::grid {

namespace {

// Rounds to the nearest 1/32 unit, which a float holds exactly: 10.02 becomes 321 / 32 = 10.03125.
float snap(float v) { return std::round(v * 32.f) / 32.f; }

// Half open: the left and top edges count, the right and bottom ones do not, so a point on the
// edge shared by grid and strip belongs to one of them.
bool over(Rect r, ImVec2 p) { return p.x >= r.min.x && p.x < r.max.x && p.y >= r.min.y && p.y < r.max.y; }

}  // namespace

// Places the in-cell editor: the cell's or its merge's rectangle is widened to fit the text, away
// from the edge the text starts at and no further than the visible area. The font must be settled
// before the text is measured.
CellEditor cell_editor(const Geo& g, const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet,
                       CellRef at, std::string_view text, std::optional<float> text_width) {
  CellEditor out;
  Rect cell = g.cell_rect(sheet, at.row, at.col);
  if (const RangeRef* m = sheet.merge_at(at)) cell = g.range_rect(sheet, *m);
  const auto& style = wb.styles.get(sheet.style_id(at));
  // The cell's own font at the view's zoom: the entry looks as the cell will show it.
  out.family = theme::cell_family(style.font.name, style.font.bold, style.font.italic);
  // Points become pixels at 96 per inch: 12 pt at scale 1 gives 16. The clamp keeps a zero or huge
  // stored size usable.
  out.size = g.scale * std::clamp(style.font.size, 1.f, 409.f) * 96.f / 72.f;
  const auto& fill = style.fill;
  if (fill.pattern == model::style::PatternType::Solid && !fill.fg.is_auto())
    out.fill = resolve(fill.fg, wb.theme, common::kWhite);
  const float w = text_width ? *text_width
                             : formula_bar::editor_text_width(text, frame::font_width, frame::font_advances,
                                                              {out.family, out.size});
  // Line breaks plus one, so empty text still counts as one line. Two lines at size 16 need 2 * 16
  // * 1.3 + 4 = 45.6, unless the cell is taller.
  const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
  const float height = std::max(lines * out.size * 1.3f + 4, cell.height());
  using H = model::style::HAlign;
  const H h = common::shown_align(style.align.h, false, false, text);
  const bool centred = h == H::Center || h == H::CenterAcross || h == H::Distributed;
  // Its start edge: the cell's right for right-aligned text, mirrored on a right-to-left
  // sheet (painted mirrored, the editor stands over the mirrored cell).
  const bool from_right = (h == H::Right) != g.rtl;
  const Rect cells = g.on_screen(g.cells());
  if (g.rtl) cell = g.on_screen(cell);
  // The cell area's left edge is the lower stop. The upper stop is the grid's right edge, or on a
  // right-to-left sheet the mirrored cell area's.
  const float lo = cells.min.x, hi = g.rtl ? cells.max.x : g.max.x;
  const float wanted = std::max(w + 14, cell.width());
  float left = 0, right = 0;
  if (centred) {
    // The width is capped first, so that hi - width cannot fall below lo and the clamp stays
    // valid. With lo 0, hi 500, a cell from 100 to 160 and 200 wanted, the box runs from 30 to
    // 230.
    const float width = std::min(wanted, hi - lo);
    left = std::clamp((cell.min.x + cell.max.x - width) / 2, lo, hi - width);
    right = left + width;
  } else if (from_right) {
    // The cell's right edge stays put and the box grows leftwards, up to lo.
    right = cell.max.x;
    left = right - std::min(wanted, right - lo);
  } else {
    left = cell.min.x;
    right = left + std::min(wanted, hi - left);
  }
  out.box = {{left, cell.min.y}, {right, cell.min.y + height}};
  // The text stands where the cell's own text does, past its side padding and indent.
  const float pad = std::max(2.5f * g.scale, 2.f);
  // Each indent level adds 9 units at the view's scale; centred text takes the side padding alone.
  out.inset = centred ? pad : pad + g.scale * 9 * static_cast<float>(style.align.indent);
  out.align = centred ? 0.5f : from_right ? 1.f : 0.f;
  return out;
}

// Runs one frame in a fixed order: wheel, clamp, reveal, scroll bar, store the position, paint.
// Each step works on the local x and y left by the one before, so the cells and the thumb are
// painted at the same offset.
void show(SheetApp& app, platform::Window& window, Rect area) {
  auto started = std::chrono::steady_clock::now();
  GridState& st = app.grid;
  const auto& tk = theme::Tokens::get();
  auto* doc = app.session.doc();
  if (!doc) return;
  auto wb_ptr = doc->workbook;
  const auto& wb = *wb_ptr;
  auto sheet_index = static_cast<std::size_t>(wb.active_sheet);
  const auto* sheet_ptr = wb.sheet(sheet_index);
  Rect all{{snap(area.min.x), snap(area.min.y)}, {snap(area.max.x), snap(area.max.y)}};
  // 14 units wide, less in a narrower area, and not below zero when the area is inverted. The
  // strip stands on the left of a right-to-left sheet.
  float strip_w = std::min(14.f, std::max(all.width(), 0.f));
  bool rtl = sheet_ptr && sheet_ptr->right_to_left;
  Rect strip = rtl ? Rect{all.min, {all.min.x + strip_w, all.max.y}} : Rect{{all.max.x - strip_w, all.min.y}, all.max};
  Rect grid = rtl ? Rect{{strip.max.x, all.min.y}, all.max} : Rect{all.min, {strip.min.x, all.max.y}};
  st.grid_rect = grid;
  app.grid_rect = std::array<float, 4>{grid.min.x, grid.min.y, grid.width(), grid.height()};
  if (!sheet_ptr) return;
  const auto& sheet = *sheet_ptr;
  engine::selection::Selection sel = doc->selection;
  std::uint64_t doc_id = doc->id;
  SheetView view = app.view();
  float x = view.x, y = view.y;
  auto key = paper_view::key_of(doc_id, doc->revision, wb, sheet_index);
  // The geometry depends on the offset, so it is built anew after a step that may have moved x or
  // y.
  auto make_geo = [&](float gx, float gy) {
    return paper_view::geometry(st.page_grid, key, wb, sheet_index, sheet, grid, gx, gy);
  };

  ImGuiIO& io = ImGui::GetIO();
  const bool covered = app.pointer_gate.covers.over({io.MousePos.x, io.MousePos.y});
  // An open dialog's window is a cover; beside it the sheet keeps the pointer.
  bool hovered = over(grid, io.MousePos) && !app.message && !covered;
  bool over_bar = over(strip, io.MousePos) && !app.message && !covered;
  float wheel_dy = 0;
  // The wheel over an open text box editor is the editor's.
  if ((hovered || over_bar) && !text_box::contains_pointer(app, Vec2{io.MousePos.x, io.MousePos.y})) {
    // Taking the events out of the queue keeps later readers in this frame from scrolling by them
    // too.
    auto taken = window.input().take_if([](const platform::Event& e) { return std::holds_alternative<platform::ScrollEvent>(e); });
    float dx = 0, dy = 0, zoom = 1;
    for (const auto& e : taken) {
      const auto& s = std::get<platform::ScrollEvent>(e);
      dx += s.dx * 40;  // one wheel notch is 40 screen units
      dy += s.dy * 40;
      zoom *= s.zoom;
    }
    // A pinch zooms instead of scrolling; this frame still paints at the old zoom.
    if (hovered && zoom != 1) {
      (void)app.run("view.zoom", nlohmann::json{{"percent", pinch_percent(sheet.zoom, zoom)}});
      dx = dy = 0;
    }
    if (hovered && (dx != 0 || dy != 0)) std::tie(x, y) = paper_view::wheel(make_geo(x, y), sheet, x, y, dx, dy, io.KeyShift);
    // Over the bar the wheel is kept for the bar's own step below, which knows the extent to clamp
    // to.
    if (over_bar) wheel_dy = dy;
  }
  Geo limits_geo = make_geo(x, y);
  // Clamping comes after the wheel and before the reveal, so an offset left too far out by a
  // smaller sheet is pulled back here as well.
  auto [mx, my] = limits_geo.page_grid ? paper_view::scroll_limits(limits_geo) : scroll_limits(sheet);
  x = std::clamp(x, 0.f, mx);
  y = std::clamp(y, 0.f, my);
  // A change of active cell asks for one reveal. The flag is cleared once served, so the user can
  // then scroll away from the cell.
  if (st.last_active != sel.active) {
    st.last_active = sel.active;
    st.reveal = true;
  }
  if (st.reveal) {
    st.reveal = false;
    if (sheet.view == model::sheet::SheetViewMode::PageLayout)
      paper_view::ensure_covers(st.page_grid, key, wb, sheet_index, sel.active.row, sel.active.col);
    Geo g = make_geo(x, y);
    std::tie(x, y) = reveal(g, sheet, sel.active, x, y);
  }

  // The scroll bar acts before painting so that the cells follow the thumb in this frame.
  {
    Geo g = make_geo(x, y);
    // During a drag the extent from the moment of the grab is passed on, so the thumb keeps its
    // scale under the pointer.
    std::optional<float> held = st.vscroll_drag ? std::optional<float>(st.vscroll_drag->first) : std::nullopt;
    if (auto bar = vertical_scrollbar(g, sheet, strip, y, held)) {
      float ny = y;
      if (st.vscroll_drag && io.MouseDown[0]) {
        // The second value is how far below the thumb's top the press fell. Pressed at 110 on a
        // thumb starting at 100, a pointer at 150 puts the top at 140.
        ny = scrollbar_offset(*bar, io.MousePos.y - st.vscroll_drag->second);
      } else {
        st.vscroll_drag.reset();
        if (over_bar && io.MouseClicked[0] && over(bar->track, io.MousePos)) {
          if (over(bar->thumb, io.MousePos))
            st.vscroll_drag = std::pair{bar->extent, io.MousePos.y - bar->thumb.min.y};
          else
            ny += (io.MousePos.y < bar->thumb.min.y ? -1.f : 1.f) * bar->track.height() / g.scale;
        }
        // A positive wheel step lowers the offset, towards the top of the sheet.
        if (wheel_dy != 0) ny -= wheel_dy / g.scale;
        ny = std::clamp(ny, 0.f, bar->extent);
      }
      if (ny != y) {
        y = ny;
        window.request_repaint();
      }
    }
  }
  // Written back just when it differs, and before painting.
  if (SheetView* v = app.view_mut(); v && (v->x != x || v->y != y)) *v = SheetView{x, y};

  if (app.session.clipboard) {
    // The dashes move one unit every 0.12 s and repeat after 8: at 1.2 s the time is 10 units and
    // the phase 2.
    double t = ImGui::GetTime() / 0.12;
    double phase = std::fmod(t, 8.0);
    st.marquee_phase = std::isfinite(phase) ? static_cast<float>(phase < 0 ? phase + 8 : phase) : 0.f;
    window.request_repaint_after(std::chrono::milliseconds(60));
  }

  platform::Painter p;
  std::vector<RangeRef> copied;
  // The copy outline belongs to the sheet it was copied from; on another sheet or document the
  // list stays empty.
  if (const auto& cb = app.session.clipboard; cb && cb->doc == doc_id && cb->sheet == sheet_index) copied = cb->ranges;
  PicturePainter pictures = [frame = window.frame()](platform::Painter& pp, Rect clip, Rect cell,
                                                     const std::shared_ptr<const model::cell::CellPicture>& pic) {
    cell_pictures::paint(pp, clip, cell, pic, frame);
  };
  bool animate = app.state.animations && io.DeltaTime > 0 && app.shots.empty();
  Frame f{wb,       sheet_index,      sheet,          sel,     doc_id, grid, x, y, tk, tk.dark, frame::font_width,
          pictures, ImGui::GetTime(), window.frame(), animate, app.edit.has_value(), {}, std::move(copied),
          app.session.show_all_notes};
  f.objects = chartview::objects_view(app, window.frame());
  f.objects.measure = frame::font_width;
  f.revision = doc->revision;
  f.language = i18n::current(window.memory());
  f.headers = paper_view::hf_look(app, sheet_index);
  if (hovered) f.headers.hover = Vec2{io.MousePos.x, io.MousePos.y};
  // The geometry the cells were painted with also serves the hover test and the bar below, so both
  // agree with what is on screen.
  Geo g = paint_frame(p, st, f);
  if (st.glide.animating) window.request_repaint();
  st.hover = hovered ? std::optional<CellRef>(g.cell_at(io.MousePos.x, io.MousePos.y)) : std::nullopt;
  if (st.cells_rect)
    app.cells_rect = std::array<float, 4>{st.cells_rect->min.x, st.cells_rect->min.y, st.cells_rect->width(), st.cells_rect->height()};
  // The bar lies outside the grid's rectangle, so the clip is set to the whole area before it is
  // painted.
  p.clip(all);
  std::optional<float> held = st.vscroll_drag ? std::optional<float>(st.vscroll_drag->first) : std::nullopt;
  if (auto bar = vertical_scrollbar(g, sheet, strip, y, held)) {
    p.rect_filled(bar->track, tk.chrome);
    bool hot = st.vscroll_drag || (over_bar && over(bar->thumb, io.MousePos));
    p.rect_filled(bar->thumb, hot ? tk.muted : tk.faint, 4);
  }
  p.emit(ImGui::GetWindowDrawList());
  app.perf.grid_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace ui::grid
