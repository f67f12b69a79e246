// Which pages of a sheet put anything on paper: a page that would come out of the printer
// blank is not printed, and page numbers count the printed pages only.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/cf.h"
#include "engine/paper.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "paper_parts.h"

namespace engine::paper {

namespace {
namespace ink_detail {

using core::addr::CellRef;
using model::sheet::Sheet;
using model::workbook::Workbook;

// Conditional formats are asked about at most this many empty cells in one run; past it
// a page they cover counts as printed.
constexpr std::uint64_t kCfChecks = 250'000;
// Cell marks are compacted once this many have gathered.
constexpr std::size_t kCompactAt = 1 << 20;

bool fill_prints(const model::style::Fill& f) {
  using model::style::PatternType;
  return f.pattern != PatternType::None && !(f.pattern == PatternType::Solid && f.fg.is_auto());
}

// A span of pages: row bands r0..r1 by column bands c0..c1.
struct Span {
  std::uint32_t r0, r1, c0, c1;
};

std::size_t band_index(const std::vector<Band>& bands, std::uint32_t line) noexcept {
  auto it = std::lower_bound(bands.begin(), bands.end(), line, [](const Band& b, std::uint32_t l) { return b.second < l; });
  return std::min(static_cast<std::size_t>(it - bands.begin()), bands.size() - 1);
}

// The last line a length ending at `end` (sheet units, exclusive) covers, starting from `first`.
std::uint32_t last_covered(const model::features::LineMap& map, std::uint32_t count, float default_size,
                           std::uint32_t first, double end) {
  std::uint32_t line = model::features::line_at(map, count, end, default_size);
  if (line > first && model::features::line_offset(map, line, default_size) >= end) --line;
  return std::max(line, first);
}

class Ink {
 public:
  Ink(const Workbook& wb, std::size_t index, const Sheet& sheet, RangeRef range, const std::vector<Band>& rows,
      const std::vector<Band>& cols)
      : wb_(wb), index_(index), sheet_(sheet), range_(range), rows_(rows), cols_(cols) {}

  std::vector<std::pair<std::uint32_t, std::uint32_t>> pages(std::size_t limit) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    if (rows_.empty() || cols_.empty() || limit == 0) return out;
    gather();
    compact();
    for (std::uint64_t key : marks_) {
      auto c = static_cast<std::uint32_t>(key >> 32), r = static_cast<std::uint32_t>(key);
      spans_.push_back({r, r, c, c});
    }
    sweep(out, limit);
    return out;
  }

 private:
  std::optional<Span> span_of(RangeRef r) const {
    RangeRef c{{std::max(r.start.row, range_.start.row), std::max(r.start.col, range_.start.col)},
               {std::min(r.end.row, range_.end.row), std::min(r.end.col, range_.end.col)}};
    if (c.start.row > c.end.row || c.start.col > c.end.col) return std::nullopt;
    return Span{static_cast<std::uint32_t>(band_index(rows_, c.start.row)),
                static_cast<std::uint32_t>(band_index(rows_, c.end.row)),
                static_cast<std::uint32_t>(band_index(cols_, c.start.col)),
                static_cast<std::uint32_t>(band_index(cols_, c.end.col))};
  }

  void area(RangeRef r) {
    if (auto s = span_of(r)) spans_.push_back(*s);
  }

  void cell(CellRef at) {
    if (!range_.contains(at)) return;
    // Cells come row by row: the row's band and visibility are looked up once per row, a
    // column's once per run.
    if (at.row != row_) {
      row_ = at.row;
      row_band_ = sheet_.row_height(at.row) > 0 ? static_cast<std::int64_t>(band_index(rows_, at.row)) : -1;
    }
    if (col_bands_.empty()) col_bands_.assign(std::size_t(range_.end.col) - range_.start.col + 1, -2);
    std::int64_t& cb = col_bands_[at.col - range_.start.col];
    if (cb == -2) cb = sheet_.col_width(at.col) > 0 ? static_cast<std::int64_t>(band_index(cols_, at.col)) : -1;
    if (row_band_ < 0 || cb < 0) return;
    const std::uint64_t key = (std::uint64_t(cb) << 32) | std::uint64_t(row_band_);
    if (!marks_.empty() && marks_.back() == key) return;
    marks_.push_back(key);
    if (marks_.size() >= kCompactAt + kept_) compact();
  }

  void compact() {
    std::ranges::sort(marks_);
    marks_.erase(std::unique(marks_.begin(), marks_.end()), marks_.end());
    kept_ = marks_.size();
  }

  // A floating object's box, cut to the printed range: the pages whose cells it overlaps.
  // `thin`: a line, which prints lying flat or upright though its box has no area.
  void object(const model::features::Anchor& a, bool thin = false) {
    auto finite = [](float v) { return std::isfinite(v) ? double(v) : 0.0; };
    const double w = finite(a.width), h = finite(a.height);
    if (thin ? !(w > 0) && !(h > 0) : !(w > 0) || !(h > 0)) return;
    const double x0 = sheet_.col_left(a.cell.col) + finite(a.dx), y0 = sheet_.row_top(a.cell.row) + finite(a.dy);
    using core::addr::kMaxCols;
    using core::addr::kMaxRows;
    const auto& sc = sheet_.cols;
    const auto& sr = sheet_.rows;
    std::uint32_t c0 = model::features::line_at(sc, kMaxCols, x0, sheet_.default_col_width);
    std::uint32_t r0 = model::features::line_at(sr, kMaxRows, y0, sheet_.default_row_height);
    // A line lying on a column's left edge or a row's top edge closes the column or row
    // before it, as a box's far edge does: it does not pull in a page of its own.
    if (!(w > 0) && c0 > 0 && model::features::line_offset(sc, c0, sheet_.default_col_width) >= x0) --c0;
    if (!(h > 0) && r0 > 0 && model::features::line_offset(sr, r0, sheet_.default_row_height) >= y0) --r0;
    const std::uint32_t c1 = last_covered(sc, kMaxCols, sheet_.default_col_width, c0, x0 + w);
    const std::uint32_t r1 = last_covered(sr, kMaxRows, sheet_.default_row_height, r0, y0 + h);
    area({{r0, c0}, {r1, c1}});
  }

  // Row or column styles that put a fill or a border on the cells without their own.
  void line_styles(const model::features::LineMap& map, bool rows) {
    for (const auto& [first, run] : map.runs()) {
      if (!run.info.style || *run.info.style == 0 || run.info.hidden) continue;
      if (!style_prints(wb_.styles.get(*run.info.style))) continue;
      if (rows)
        area({{first, range_.start.col}, {run.last, range_.end.col}});
      else
        area({{range_.start.row, first}, {range_.end.row, run.last}});
    }
  }

  bool value_prints(const core::value::Value& v) const {
    if (v.is_empty()) return false;
    if (v.is_text()) return !v.as_text().empty();
    if (!sheet_.show_zeros && v.is_number() && v.as_number() == 0) return false;
    return true;
  }

  void gather() {
    std::vector<std::int8_t> known(wb_.styles.size(), -1);
    auto style_ok = [&](model::style::StyleId id) {
      if (id == 0 || wb_.styles.size() == 0) return false;
      if (id >= known.size()) return style_prints(wb_.styles.get(id));
      if (known[id] < 0) known[id] = style_prints(wb_.styles.get(id)) ? 1 : 0;
      return known[id] == 1;
    };
    for (auto item : sheet_.cells.iter_range(range_)) {
      if (stop_asked()) return;  // the run is thrown away
      if (value_prints(item.cell.value) || style_ok(item.cell.style)) cell(item.pos);
      // Text running over empty neighbours prints on their pages.
      if (may_run_over(sheet_, item.pos, item.cell.value))
        if (auto reach = text_reach(wb_, index_, sheet_, item.pos, &cf_))
          area({{item.pos.row, reach->first}, {item.pos.row, reach->second}});
    }
    for (auto it = sheet_.spill_values.lower_bound(range_.start); it != sheet_.spill_values.end(); ++it) {
      if (it->first.row > range_.end.row) break;
      if (value_prints(it->second)) cell(it->first);
    }
    for (const auto& [at, picture] : sheet_.cell_pictures) cell(at);
    for (const auto& sp : sheet_.sparklines) cell(sp.cell);
    // A merged area prints whole where its first cell prints: its fill and borders cover
    // it and its text may sit anywhere in it.
    for (const RangeRef& m : sheet_.merges) {
      const auto* c = sheet_.cells.get(m.start);
      if ((c && (value_prints(c->value) || style_ok(c->style))) || sheet_.cell_pictures.contains(m.start)) area(m);
    }
    line_styles(sheet_.rows, true);
    line_styles(sheet_.cols, false);
    // Table styles band and outline even empty cells.
    for (const auto& t : sheet_.tables) area(t.range);
    for (const auto& c : sheet_.charts) object(c.anchor);
    for (const auto& p : sheet_.images) object(p.anchor);
    for (const auto& s : sheet_.shapes)
      object(s.anchor, s.kind == model::features::ShapeKind::Line || s.kind == model::features::ShapeKind::Arrow);
    for (const auto& f : sheet_.cond_formats)
      for (const RangeRef& r : f.ranges)
        if (auto s = span_of(r)) cf_spans_.push_back({*s, r});
  }

  // Whether conditional formatting draws a fill, bar, colour or border on an empty cell of
  // page (r, c) that no other ink marked.
  bool cf_prints(std::uint32_t r, std::uint32_t c) {
    const Band rb = rows_[r], cb = cols_[c];
    for (const auto& [span, area] : cf_spans_) {
      if (r < span.r0 || r > span.r1 || c < span.c0 || c > span.c1) continue;
      const std::uint32_t r0 = std::max({rb.first, area.start.row, range_.start.row});
      const std::uint32_t r1 = std::min({rb.second, area.end.row, range_.end.row});
      const std::uint32_t c0 = std::max({cb.first, area.start.col, range_.start.col});
      const std::uint32_t c1 = std::min({cb.second, area.end.col, range_.end.col});
      for (std::uint64_t row = r0; row <= r1; ++row) {
        if (sheet_.row_height(static_cast<std::uint32_t>(row)) <= 0) continue;
        for (std::uint64_t col = c0; col <= c1; ++col) {
          if (checks_ >= kCfChecks || stop_asked()) return true;
          ++checks_;
          const CellRef at{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)};
          if (sheet_.col_width(at.col) <= 0) continue;
          auto look = cf_.look(wb_, index_, at.row, at.col);
          if (!look) continue;
          if (look->bar || look->scale || look->icon) return true;
          if (look->combined_style) {
            const auto& s = *look->combined_style;
            const auto& b = s.borders;
            using model::style::BorderStyle;
            if (fill_prints(s.fill) || b.left.style != BorderStyle::None || b.right.style != BorderStyle::None ||
                b.top.style != BorderStyle::None || b.bottom.style != BorderStyle::None)
              return true;
          }
        }
      }
    }
    return false;
  }

  // The marked pages in print order: column band by column band, row bands downwards.
  void sweep(std::vector<std::pair<std::uint32_t, std::uint32_t>>& out, std::size_t limit) {
    auto by_c0 = [](const Span& a, const Span& b) { return a.c0 < b.c0; };
    std::ranges::sort(spans_, by_c0);
    std::ranges::sort(cf_spans_, [&](const auto& a, const auto& b) { return by_c0(a.first, b.first); });
    std::vector<Span> active, active_cf;
    std::vector<Band> ink, maybe;
    std::size_t next = 0, next_cf = 0;
    auto merged = [](std::vector<Band>& v) {
      std::ranges::sort(v);
      std::size_t n = 0;
      for (const Band& b : v) {
        if (n > 0 && std::uint64_t(b.first) <= std::uint64_t(v[n - 1].second) + 1)
          v[n - 1].second = std::max(v[n - 1].second, b.second);
        else
          v[n++] = b;
      }
      v.resize(n);
    };
    std::uint64_t c = 0;
    while (c < cols_.size()) {
      if (active.empty() && active_cf.empty()) {
        // Jump to the next column band anything starts in.
        std::uint64_t jump = std::numeric_limits<std::uint64_t>::max();
        if (next < spans_.size()) jump = spans_[next].c0;
        if (next_cf < cf_spans_.size()) jump = std::min<std::uint64_t>(jump, cf_spans_[next_cf].first.c0);
        if (jump >= cols_.size()) return;
        c = std::max(c, jump);
      }
      while (next < spans_.size() && spans_[next].c0 <= c) active.push_back(spans_[next++]);
      while (next_cf < cf_spans_.size() && cf_spans_[next_cf].first.c0 <= c) active_cf.push_back(cf_spans_[next_cf++].first);
      std::erase_if(active, [&](const Span& s) { return s.c1 < c; });
      std::erase_if(active_cf, [&](const Span& s) { return s.c1 < c; });
      ink.clear();
      maybe.clear();
      for (const Span& s : active) ink.push_back({s.r0, s.r1});
      for (const Span& s : active_cf) maybe.push_back({s.r0, s.r1});
      merged(ink);
      merged(maybe);
      // Walk the row bands of either list in order; those only conditional formats cover are asked.
      std::size_t i = 0, j = 0;
      std::uint64_t r = 0;
      while (i < ink.size() || j < maybe.size()) {
        while (i < ink.size() && ink[i].second < r) ++i;
        while (j < maybe.size() && maybe[j].second < r) ++j;
        if (i >= ink.size() && j >= maybe.size()) break;
        std::uint64_t start = std::numeric_limits<std::uint64_t>::max();
        if (i < ink.size()) start = std::max<std::uint64_t>(ink[i].first, r);
        if (j < maybe.size()) start = std::min(start, std::max<std::uint64_t>(maybe[j].first, r));
        r = start;
        const bool inked = i < ink.size() && ink[i].first <= r;
        const auto rr = static_cast<std::uint32_t>(r), cc = static_cast<std::uint32_t>(c);
        if (inked || cf_prints(rr, cc)) {
          out.emplace_back(rr, cc);
          if (out.size() >= limit) return;
        }
        ++r;
      }
      ++c;
    }
  }

  const Workbook& wb_;
  std::size_t index_;
  const Sheet& sheet_;
  RangeRef range_;
  const std::vector<Band>& rows_;
  const std::vector<Band>& cols_;
  std::vector<std::uint64_t> marks_;  // (column band << 32 | row band) of printing cells
  std::size_t kept_ = 0;
  std::uint32_t row_ = std::numeric_limits<std::uint32_t>::max();
  std::int64_t row_band_ = -1;           // the current row's band, -1 when hidden
  std::vector<std::int64_t> col_bands_;  // per column of the range: its band, -1 hidden, -2 not looked up
  std::vector<Span> spans_;
  std::vector<std::pair<Span, RangeRef>> cf_spans_;
  cf::CfCache cf_;
  std::uint64_t checks_ = 0;
};

}  // namespace ink_detail
}  // namespace

bool may_run_over(const model::sheet::Sheet& sheet, core::addr::CellRef at, const core::value::Value& value) {
  if (value.is_empty() || value.is_number()) return false;
  auto open = [&](std::uint32_t col) {
    const auto* v = sheet.value_ref({at.row, col});
    return !v || v->is_empty();
  };
  return (at.col < core::addr::kLastCol && open(at.col + 1)) || (at.col > 0 && open(at.col - 1));
}

bool style_prints(const model::style::Style& st) {
  using model::style::BorderStyle;
  const auto& b = st.borders;
  return ink_detail::fill_prints(st.fill) || b.left.style != BorderStyle::None ||
         b.right.style != BorderStyle::None || b.top.style != BorderStyle::None ||
         b.bottom.style != BorderStyle::None || b.diag_down.style != BorderStyle::None ||
         b.diag_up.style != BorderStyle::None;
}

std::uint32_t last_line_covered(const model::features::LineMap& map, std::uint32_t count, float default_size,
                                std::uint32_t first, double end) {
  return ink_detail::last_covered(map, count, default_size, first, end);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> printed_pages(const model::workbook::Workbook& wb,
                                                                   std::size_t sheet, RangeRef range,
                                                                   const std::vector<Band>& rows,
                                                                   const std::vector<Band>& cols, std::size_t limit) {
  const model::sheet::Sheet* s = wb.sheet(sheet);
  if (!s) return {};
  return ink_detail::Ink(wb, sheet, *s, range, rows, cols).pages(limit);
}

}  // namespace engine::paper
