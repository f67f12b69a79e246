// The page-break preview: the printed pages of the active sheet drawn over the normal view.
#include <algorithm>
#include <cmath>
#include <string>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid/view.h"
#include "ui/paper_view.h"

namespace ui::grid {

namespace {
namespace breaks_detail {

using platform::Stroke;

constexpr Color kBreakBlue = Color::rgb(46, 111, 216);
// One dash plus one gap makes a pattern of 9 units, the period that phases wrap at.
constexpr float kDash = 6, kDashGap = 3;

// Dashes of an axis-aligned side from a to b, `phase` units into the pattern at a; only
// the part inside `clip` is drawn. Returns the phase at b.
float dashed_side(platform::Painter& p, Vec2 a, Vec2 b, float phase, Rect clip, Stroke stroke) {
  const bool horizontal = a.y == b.y;
  const float from = horizontal ? a.x : a.y, to = horizontal ? b.x : b.y;
  // Work is done in distances from a, which are positive whichever way the side runs; `dir` turns
  // them back into coordinates for sides drawn leftwards or upwards.
  const float dir = to >= from ? 1.f : -1.f, len = std::abs(to - from);
  const float period = kDash + kDashGap;
  // The visible part of the side, as distances from a.
  float lo = 0, hi = len;
  const float across = horizontal ? a.y : a.x;
  const float cmin = horizontal ? clip.min.y : clip.min.x, cmax = horizontal ? clip.max.y : clip.max.x;
  const float amin = horizontal ? clip.min.x : clip.min.y, amax = horizontal ? clip.max.x : clip.max.y;
  if (across < cmin - stroke.width || across > cmax + stroke.width) {
    // An upper bound below `lo` skips the drawing, yet the function still goes on to return the
    // phase for the next side.
    hi = -1;
  } else {
    float d1 = (amin - from) * dir, d2 = (amax - from) * dir;
    // The visible stretch is widened by one dash at both ends, so a dash cut by the clip edge is
    // still drawn.
    lo = std::max(lo, std::min(d1, d2) - kDash);
    hi = std::min(hi, std::max(d1, d2) + kDash);
  }
  if (lo <= hi) {
    // The first dash start at or before `lo` in pattern terms.
    float start = std::floor((lo + phase) / period) * period - phase;
    for (float d = start; d < hi; d += period) {
      // Cuts a dash to the ends of the side. With phase 4 and lo 0 the first dash starts at -4 and
      // would end at 2, so 0 to 2 is drawn: the remainder of a dash begun on the previous side.
      float s = std::max(d, 0.f), e = std::min(d + kDash, len);
      if (e <= s) continue;
      Vec2 ps = horizontal ? Vec2{from + dir * s, across} : Vec2{across, from + dir * s};
      Vec2 pe = horizontal ? Vec2{from + dir * e, across} : Vec2{across, from + dir * e};
      p.line(ps, pe, stroke);
    }
  }
  // Counts the full length, drawn or not, so the dashes stay fixed to the page while it scrolls.
  // Phase 4 over a length of 100 returns 104 mod 9 = 5.
  return std::fmod(phase + len, period);
}

Rect intersect_rect(Rect a, Rect b) {
  return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)}, {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}

bool touches(Rect a, Rect b) { return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y; }

}  // namespace breaks_detail
}  // namespace

// Refills the list from the first layout and leaves it empty when there is none. `key` is not
// touched; the caller sets it.
void fill_page_list(PageList& list, const model::workbook::Workbook& wb) {
  list.pages.clear();
  list.row_bands.clear();
  list.col_bands.clear();
  list.printed.clear();
  auto ls = engine::paper::layouts(wb, engine::paper::PrintOptions{});
  if (ls.empty()) return;
  auto& l = ls.front();
  list.pages.reserve(l.pages.size());
  std::uint32_t number = 0;
  for (auto [r, c] : l.pages) {
    const auto& rb = l.row_bands[r];
    const auto& cb = l.col_bands[c];
    // Page numbers start at 1 and follow the order of the layout's pages, so this loop must run
    // before anything reorders them.
    list.pages.emplace_back(RangeRef{{rb.first, cb.first}, {rb.second, cb.second}}, ++number);
  }
  list.printed = l.pages;
  // paint_pages looks pages up here by binary search, which needs sorted pairs. Sorting this copy
  // leaves the numbering above alone.
  std::ranges::sort(list.printed);
  // The bands are moved out last because the loop above still reads them.
  list.row_bands = std::move(l.row_bands);
  list.col_bands = std::move(l.col_bands);
}

std::vector<std::pair<RangeRef, std::uint32_t>> page_ranges(const model::workbook::Workbook& wb) {
  PageList list;
  fill_page_list(list, wb);
  // A member of a local is not moved on return by itself, so without std::move the vector would be
  // copied.
  return std::move(list.pages);
}

void paint_pages(PageList& list, platform::Painter& p, const Geo& geo, const model::workbook::Workbook& wb,
                 std::tuple<std::uint64_t, std::uint64_t, std::size_t> key, const widgets::TextMeasure& measure,
                 i18n::Language language) {
  using namespace breaks_detail;
  // Lays the pages out again when the key differs. The key is stored even if the sheet is missing
  // or has no pages, so an empty result isn't computed again at the next paint.
  if (list.key != key) {
    list = PageList{};
    if (wb.sheet(std::get<2>(key))) fill_page_list(list, wb);
    list.key = key;
  }
  const auto* sheet = wb.sheet(std::get<2>(key));
  if (list.pages.empty() || !sheet) return;
  // Grows to the smallest range holding all the pages; everything outside it gets shaded.
  RangeRef u = list.pages.front().first;
  for (const auto& [r, n] : list.pages) {
    u.start.row = std::min(u.start.row, r.start.row);
    u.start.col = std::min(u.start.col, r.start.col);
    u.end.row = std::max(u.end.row, r.end.row);
    u.end.col = std::max(u.end.col, r.end.col);
  }
  const Rect area = geo.cells();
  const Rect ur = geo.range_rect(*sheet, u);
  p.clip(area);
  const Color shade{0, 0, 0, 70};
  auto shade_rect = [&](Rect r) {
    if (r.max.x > r.min.x && r.max.y > r.min.y) p.rect_filled(r, shade);
  };
  // Clamping to the area lets four strips (above, below, left, right) surround the pages without
  // overlapping. The shade is translucent, so an overlap would show darker. Pages scrolled wholly
  // out of view leave the entire area shaded.
  const float top = std::clamp(ur.min.y, area.min.y, area.max.y), bottom = std::clamp(ur.max.y, area.min.y, area.max.y);
  shade_rect({area.min, {area.max.x, top}});
  shade_rect({{area.min.x, bottom}, area.max});
  shade_rect({{area.min.x, top}, {std::clamp(ur.min.x, area.min.x, area.max.x), bottom}});
  shade_rect({{std::clamp(ur.max.x, area.min.x, area.max.x), top}, {area.max.x, bottom}});
  // Pages inside the printed block on which nothing prints are left out of the run.
  if (list.printed.size() < list.row_bands.size() * list.col_bands.size()) {
    // Pixel extent of one band along its own axis, measured on a single column or row of the
    // printed block, since the other axis doesn't matter.
    auto shown = [&](std::uint32_t first, std::uint32_t last, bool rows) {
      RangeRef r = rows ? RangeRef{{first, u.start.col}, {last, u.start.col}} : RangeRef{{u.start.row, first}, {u.start.row, last}};
      Rect rr = geo.range_rect(*sheet, r);
      return rows ? std::pair{rr.min.y, rr.max.y} : std::pair{rr.min.x, rr.max.x};
    };
    // Bands out of view are dropped first, so the search below runs over the visible row and
    // column pairs instead of the whole block.
    std::vector<std::pair<std::uint32_t, std::pair<float, float>>> rows, cols;
    for (std::uint32_t i = 0; i < list.row_bands.size(); ++i) {
      auto y = shown(list.row_bands[i].first, list.row_bands[i].second, true);
      if (y.second >= area.min.y && y.first <= area.max.y) rows.push_back({i, y});
    }
    for (std::uint32_t j = 0; j < list.col_bands.size(); ++j) {
      auto x = shown(list.col_bands[j].first, list.col_bands[j].second, false);
      if (x.second >= area.min.x && x.first <= area.max.x) cols.push_back({j, x});
    }
    for (const auto& [i, y] : rows)
      for (const auto& [j, x] : cols)
        if (!std::ranges::binary_search(list.printed, std::pair{i, j}))
          shade_rect(intersect_rect({{x.first, y.first}, {x.second, y.second}}, area));
  }
  const Stroke dash{2, kBreakBlue};
  const std::string_view label_text = i18n::tr(language, "Page {}");
  const auto hole = label_text.find("{}");
  for (const auto& [range, number] : list.pages) {
    Rect r = geo.range_rect(*sheet, range);
    if (!touches(r, area)) continue;
    float phase = 0;
    // The first corner is repeated at the end to close the outline. Carrying the phase from side
    // to side lets the dashes run on around the corners.
    const Vec2 corners[] = {r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}, r.min};
    for (int i = 0; i < 4; ++i) phase = dashed_side(p, corners[i], corners[i + 1], phase, area, dash);
    std::string label(label_text);
    // A translation without the placeholder is drawn as it stands, with no number.
    if (hole != std::string_view::npos) label.replace(hole, 2, std::to_string(number));
    // A sixth of the page's shorter side, between 14 and 72 pixels: 300 gives 50, while 60 would
    // give 10 and is raised to 14.
    const float size = std::min(std::max(std::min(r.width(), r.height()) / 6, 14.f), 72.f);
    const float w = measure(label, "ui-bold", size);
    p.text({(r.min.x + r.max.x - w) / 2, (r.min.y + r.max.y - size) / 2}, label, size, Color{0, 0, 0, 45}, w,
           "ui-bold");
  }
  // Drawn last so the solid outline covers the dashed page sides that lie on the outer edge.
  p.rect_stroke(ur, {3, kBreakBlue});
}

}  // namespace ui::grid
