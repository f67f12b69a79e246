// The style pass of the formatting commands and the borders body. Whole columns and
// rows take a change in their records; other positions cell by cell. Every position
// of a command's ranges is derived exactly once (overlaps are visited once), and the
// caps count the whole command before anything is touched.
#include <algorithm>
#include <array>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "cmd/format_parts.h"
#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine::cmd::format {

namespace {
namespace format_pass_detail {

using model::style::StyleId;
using model::sheet::Sheet;
using core::addr::CellRef;
using core::addr::kLastCol;
using core::addr::kLastRow;
using Cells = std::vector<std::pair<CellRef, model::cell::Cell>>;

// Sorted, disjoint, inclusive spans of lines.
class Spans {
 public:
  // Leaves the list unsorted. The lookups, the total and each_outside are right only after
  // normalize(), and a must not exceed b.
  void add(std::uint32_t a, std::uint32_t b) { v_.emplace_back(a, b); }
  void normalize() {
    std::sort(v_.begin(), v_.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& s : v_) {
      // Touching spans join too, so {1,3} and {4,6} become {1,6}. The sum is taken in 64 bits to
      // keep the largest line number from wrapping.
      if (!out.empty() && std::uint64_t(s.first) <= std::uint64_t(out.back().second) + 1)
        out.back().second = std::max(out.back().second, s.second);
      else
        out.push_back(s);
    }
    v_ = std::move(out);
  }
  bool empty() const { return v_.empty(); }
  bool has(std::uint32_t x) const {
    // The probe sorts after any span starting at x, so the span before the result is the last one
    // starting at or before x. As spans are disjoint, no other can hold x.
    auto it = std::upper_bound(v_.begin(), v_.end(), std::pair{x, ~0u});
    return it != v_.begin() && std::prev(it)->second >= x;
  }
  std::uint64_t total() const {
    std::uint64_t n = 0;
    for (const auto& [a, b] : v_) n += std::uint64_t(b) - a + 1;
    return n;
  }
  // Calls f(a, b) for each piece of [lo, hi] outside the spans.
  template <class F>
  void each_outside(std::uint32_t lo, std::uint32_t hi, F&& f) const {
    // The next line not yet dealt with, in 64 bits because it can step past the largest line
    // number. With spans {3,5} and {8,9}, the range 4 to 12 gives f(6,7) and f(10,12).
    std::uint64_t at = lo;
    // Finds the first span after lo, then steps back one if the span before still reaches lo. That
    // covers both a span begun earlier and the one-line span {0,0}, which equals the probe.
    auto it = std::upper_bound(v_.begin(), v_.end(), std::pair{lo, 0u});
    if (it != v_.begin() && std::prev(it)->second >= lo) --it;
    for (; it != v_.end() && it->first <= hi && at <= hi; ++it) {
      if (it->first > at) f(std::uint32_t(at), it->first - 1);
      at = std::max<std::uint64_t>(at, std::uint64_t(it->second) + 1);
    }
    if (at <= hi) f(std::uint32_t(at), hi);
  }
  const auto& list() const { return v_; }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> v_;
};

// One row's piece of the cell-by-cell positions.
struct Piece {
  // Columns c0 to c1, both inclusive.
  std::uint32_t row, c0, c1;
  friend bool operator<(const Piece& a, const Piece& b) {
    // Pieces equal in row and c0 may come in either order, since joining them takes the larger c1.
    return a.row != b.row ? a.row < b.row : a.c0 < b.c0;
  }
};

// A line without a record and a record without a style give the same answer, so callers can fall
// through to the next source.
std::optional<StyleId> line_style(const model::features::LineMap& m, std::uint32_t i) {
  const model::features::LineInfo* info = m.find(i);
  return info ? info->style : std::nullopt;
}

// Lines first..last that share one style.
struct LineStyle {
  // Holds the old style while styled rows are collected, and the new one in the lists written to
  // the line records.
  std::uint32_t first, last;
  StyleId id;
};

}  // namespace format_pass_detail
}  // namespace

std::expected<void, EngineError> check_format_cells(const Session& s, std::size_t sheet) {
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *s.docs[s.active].workbook;
  // An index past the last sheet passes here; style_pass refuses it itself.
  if (sheet < wb.sheets.size()) {
    const auto& prot = wb.sheets[sheet]->protection;
    if (prot && !prot->format_cells) return std::unexpected(EngineError::msg(std::string(kProtectedSheet)));
  }
  return {};
}

std::expected<void, EngineError> style_pass(Ctx& c, std::size_t sheet, const std::vector<RangeRef>& ranges,
                                            const Change& change) {
  using namespace format_pass_detail;
  if (sheet >= c.workbook.sheets.size()) return std::unexpected(EngineError::msg("no such sheet"));
  const Sheet& sh = *c.workbook.sheets[sheet];

  Spans cols, rows;
  std::vector<RangeRef> rects;
  bool whole_sheet = false;
  for (RangeRef r : ranges) {
    r = normalized(r);
    // A range that is whole both ways is handled as columns, with whole_sheet set so that styled
    // rows get their records changed further down.
    if (r.is_whole_cols()) {
      cols.add(r.start.col, r.end.col);
      whole_sheet = whole_sheet || r.is_whole_rows();
    } else if (r.is_whole_rows()) {
      rows.add(r.start.row, r.end.row);
    } else {
      rects.push_back(r);
    }
  }
  // has(), total() and each_outside() are used from here on and need sorted, disjoint spans.
  cols.normalize();
  rows.normalize();

  // Styled lines as they were before the pass.
  std::vector<LineStyle> styled_rows;
  // Rows stay as runs, because a styled run can be very long; columns are expanded one by one,
  // which their smaller number allows.
  for (const auto& [first, run] : sh.rows)
    if (run.info.style) styled_rows.push_back({first, run.last, *run.info.style});
  std::vector<std::pair<std::uint32_t, StyleId>> styled_cols;
  for (const auto& [first, run] : sh.cols)
    if (run.info.style)
      for (std::uint64_t i = first; i <= run.last; ++i) styled_cols.emplace_back(std::uint32_t(i), *run.info.style);

  // The whole command's cost in single positions, before anything is touched: the
  // rectangles, plus the crossings of whole columns with styled rows (which outrank
  // columns) and of unstyled whole rows with styled columns.
  std::uint64_t cost = 0;
  // Overlapping rectangles are counted once per rectangle, so the cost is an upper bound on the
  // positions written.
  for (const auto& r : rects) cost += r.rows() * r.cols();
  std::uint64_t styled_rows_all = 0, styled_rows_out = 0;
  for (const auto& l : styled_rows) {
    styled_rows_all += std::uint64_t(l.last) - l.first + 1;
    // Rows that are themselves selected whole take the change in their record and need no crossing
    // cells, so only the parts outside them count here.
    rows.each_outside(l.first, l.last, [&](std::uint32_t a, std::uint32_t b) { styled_rows_out += std::uint64_t(b) - a + 1; });
  }
  const std::uint64_t styled_rows_in = styled_rows_all - styled_rows_out;
  // Two whole columns crossing ten styled rows cost 20 positions. For the whole sheet the row
  // records change instead, so there is nothing to add.
  if (!whole_sheet) cost += styled_rows_out * cols.total();
  // Five whole rows, two of them styled, against three styled columns cost (5 - 2) * 3 = 9
  // positions.
  cost += (rows.total() - styled_rows_in) * styled_cols.size();
  if (cost > kMaxCellByCell)
    return std::unexpected(bad("format", "selection too large to format cell by cell"));

  auto& styles = c.workbook.styles;
  std::unordered_map<StyleId, StyleId> memo;
  // The change runs once per distinct old style, however many cells share it; later requests come
  // from the memo.
  auto derive = [&](StyleId id) {
    auto it = memo.find(id);
    if (it != memo.end()) return it->second;
    StyleId out = styles.derive(id, change);
    memo.emplace(id, out);
    return out;
  };

  // Writes go down a chunk at a time; every position is read before it is written, and
  // the chunks never hold a position that a later read needs as it was.
  constexpr std::size_t kChunk = 1u << 18;
  Cells writes;
  writes.reserve(kChunk);
  model::sheet::Sheet* out = nullptr;
  auto flush = [&]() -> std::expected<void, EngineError> {
    if (writes.empty()) return {};
    // The writable sheet is fetched at the first real write, so a pass with nothing to write does
    // not ask for it here. The pointer is kept for later chunks.
    if (!out) {
      auto m = c.sheet_mut(sheet);
      if (!m) return std::unexpected(m.error());
      out = *m;
    }
    out->cells.put_all(std::move(writes));
    // The vector was moved from, so it is cleared and given its capacity back before reuse.
    writes.clear();
    writes.reserve(kChunk);
    return {};
  };
  // Called after a finished piece, so the buffer can run over the chunk size by what that piece
  // and the crossings before it added.
  auto note = [&]() -> std::expected<void, EngineError> { return writes.size() >= kChunk ? flush() : std::expected<void, EngineError>(); };

  // Stored cells of whole columns, then of whole rows outside those columns: restyled
  // in place at the end.
  std::vector<std::pair<CellRef, StyleId>> restyled;
  for (const auto& [a, b] : cols.list())
    for (auto item : sh.cells.iter_range({{0, a}, {kLastRow, b}}))
      restyled.emplace_back(item.pos, derive(item.cell.style));
  // Cells in a selected column are already listed by the loop above; skipping them lists a
  // crossing cell once.
  for (const auto& [a, b] : rows.list())
    for (auto item : sh.cells.iter_range({{a, 0}, {b, kLastCol}}))
      if (!cols.has(item.pos.col)) restyled.emplace_back(item.pos, derive(item.cell.style));

  // Crossings that the line records alone would show wrongly.
  if (!whole_sheet && !cols.empty())
    for (const auto& l : styled_rows)
      rows.each_outside(l.first, l.last, [&](std::uint32_t first, std::uint32_t last) {
        // An empty cell where a selected column crosses a styled row shows the row's style, which
        // the column record cannot change. It gets a blank cell carrying the row's style with the
        // change applied. Stored cells are skipped because they are in `restyled`.
        StyleId to = derive(l.id);
        for (std::uint32_t r = first;; ++r) {
          for (const auto& [a, b] : cols.list())
            for (std::uint32_t col = a; col <= b; ++col)
              if (!sh.cells.get({r, col})) writes.emplace_back(CellRef{r, col}, model::cell::Cell({}, {}, to));
          if (r == last) break;
        }
      });
  if (!rows.empty() && !styled_cols.empty())
    for (const auto& [a, b] : rows.list())
      for (std::uint32_t r = a;; ++r) {
        // An unstyled row is about to gain a style that outranks its columns. If a column is bold
        // and the row turns red, the empty crossing would lose the bold, so a blank cell with bold
        // and red is stored there.
        if (!line_style(sh.rows, r))
          for (const auto& [col, id] : styled_cols)
            if (!sh.cells.get({r, col})) writes.emplace_back(CellRef{r, col}, model::cell::Cell({}, {}, derive(id)));
        if (r == b) break;
      }

  // Cell by cell: each position of the rectangles once, outside the whole lines.
  std::vector<Piece> pieces;
  for (const auto& r : rects) {
    // Queues the rows for height fitting; taller ranges are left out altogether, not in part.
    if (r.rows() <= kMaxFitRows)
      for (std::uint32_t row = r.start.row;; ++row) {
        c.rows.emplace_back(sheet, row);
        if (row == r.end.row) break;
      }
    // Whole rows, then whole columns, are cut out of the rectangle, since those positions are
    // already covered by records, restyled cells or crossings.
    rows.each_outside(r.start.row, r.end.row, [&](std::uint32_t a, std::uint32_t b) {
      for (std::uint32_t row = a;; ++row) {
        cols.each_outside(r.start.col, r.end.col,
                          [&](std::uint32_t c0, std::uint32_t c1) { pieces.push_back({row, c0, c1}); });
        if (row == b) break;
      }
    });
  }
  // One rectangle gives disjoint pieces already in order; several can overlap, and a position
  // handled twice would be written twice.
  if (rects.size() > 1) {
    std::sort(pieces.begin(), pieces.end());
    std::size_t n = 0;
    for (const auto& p : pieces) {
      // Joins in place, with n pieces kept so far. In one row, 0-4, 2-6 and 9-9 become 0-6 and
      // 9-9.
      if (n && pieces[n - 1].row == p.row && std::uint64_t(p.c0) <= std::uint64_t(pieces[n - 1].c1) + 1)
        pieces[n - 1].c1 = std::max(pieces[n - 1].c1, p.c1);
      else
        pieces[n++] = p;
    }
    pieces.resize(n);
  }
  const bool col_styles = !styled_cols.empty();
  for (const auto& p : pieces) {
    std::optional<StyleId> row_style = line_style(sh.rows, p.row);
    // Stored cells are matched by moving k along with col, which needs them in column order.
    // Flushing waits until the piece is done, so nothing is written during the walk.
    auto stored = sh.cells.row(p.row, p.c0, p.c1);
    std::size_t k = 0;
    for (std::uint32_t col = p.c0;; ++col) {
      const model::cell::Cell* cell = nullptr;
      if (k < stored.size() && stored[k].col == col) cell = &stored[k++].cell;
      // The style in force: the cell's own, even if that is 0, then the row's, then the column's,
      // then 0.
      StyleId old = cell ? cell->style : row_style ? *row_style : col_styles ? line_style(sh.cols, col).value_or(0) : 0;
      StyleId to = derive(old);
      // Positions the change does not affect are skipped, so no blank cells are stored just to
      // repeat the style they already show.
      if (to != old) {
        if (cell) {
          // Copying the whole cell keeps its contents; just the style id differs.
          model::cell::Cell copy = *cell;
          copy.style = to;
          writes.emplace_back(CellRef{p.row, col}, std::move(copy));
        } else {
          writes.emplace_back(CellRef{p.row, col}, model::cell::Cell({}, {}, to));
        }
      }
      if (col == p.c1) break;
    }
    if (auto ok = note(); !ok) return ok;
  }

  // Line records last: everything above read them as they were.
  std::vector<LineStyle> col_new, row_new;
  // The lines a..b in stretches of one old style, each with its new one.
  auto restyle = [&](const model::features::LineMap& m, std::uint32_t a, std::uint32_t b, std::vector<LineStyle>& out) {
    std::uint64_t at = a;
    for (auto it = m.lower_bound(a); it != m.end() && it->first <= b; ++it) {
      // Records can reach past either end of the selection, so both ends are trimmed to it.
      const std::uint32_t first = std::max(it->first, a), last = std::min(it->second.last, b);
      if (first > at) out.push_back({std::uint32_t(at), first - 1, derive(0)});
      out.push_back({first, last, derive(it->second.info.style.value_or(0))});
      at = std::uint64_t(last) + 1;
    }
    if (at <= b) out.push_back({std::uint32_t(at), b, derive(0)});
  };
  for (const auto& [a, b] : cols.list()) restyle(sh.cols, a, b, col_new);
  for (const auto& [a, b] : rows.list()) restyle(sh.rows, a, b, row_new);
  // Styled rows outrank columns, so changing the column records alone would leave them as they
  // were. Rows also selected as whole rows are already in row_new, hence each_outside.
  if (whole_sheet)
    for (const auto& l : styled_rows)
      rows.each_outside(l.first, l.last, [&](std::uint32_t a, std::uint32_t b) { row_new.push_back({a, b, derive(l.id)}); });

  // The last partial chunk goes down before any stored cell or line record is changed.
  if (auto ok = flush(); !ok) return ok;
  if (col_new.empty() && row_new.empty() && restyled.empty()) return {};
  auto m = c.sheet_mut(sheet);
  if (!m) return std::unexpected(m.error());
  for (const auto& [pos, id] : restyled) {
    model::cell::Cell* cell = (*m)->cells.get_mut(pos);
    if (!cell) continue;
    cell->style = id;
    // A cell that counts as blank with its new style is removed, not kept.
    if (cell->is_blank()) (*m)->cells.remove(pos);
  }
  for (const auto& l : col_new) (*m)->cols.update(l.first, l.last, [&](model::features::LineInfo& i) { i.style = l.id; });
  for (const auto& l : row_new) (*m)->rows.update(l.first, l.last, [&](model::features::LineInfo& i) { i.style = l.id; });
  return {};
}

// Sheet, ranges and protection are settled before the transaction opens, so a refusal there starts
// no edit.
Result apply_style(Session& s, const Json& p, const Change& change) {
  auto sheet = target_sheet(s, p);
  if (!sheet) return std::unexpected(sheet.error());
  auto ranges = target_ranges(s, p);
  if (!ranges) return std::unexpected(ranges.error());
  if (auto ok = check_format_cells(s, *sheet); !ok) return std::unexpected(ok.error());
  auto r = edit_transaction(s, [&](Ctx& c) { return style_pass(c, *sheet, *ranges, change); });
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

// ---- Borders ----

namespace {
namespace format_borders_detail {

using model::style::BorderLine;
using model::style::BorderStyle;
using model::style::Style;
using model::style::StyleId;

BorderStyle line_style_param(const Json& p) {
  static constexpr std::pair<std::string_view, BorderStyle> kNames[] = {
      {"none", BorderStyle::None},
      {"thin", BorderStyle::Thin},
      {"hair", BorderStyle::Hair},
      {"medium", BorderStyle::Medium},
      {"thick", BorderStyle::Thick},
      {"dashed", BorderStyle::Dashed},
      {"dotted", BorderStyle::Dotted},
      {"double", BorderStyle::Double},
      {"dashDot", BorderStyle::DashDot},
      {"dashDotDot", BorderStyle::DashDotDot},
      {"mediumDashed", BorderStyle::MediumDashed},
      {"mediumDashDot", BorderStyle::MediumDashDot},
      {"mediumDashDotDot", BorderStyle::MediumDashDotDot},
      {"slantDashDot", BorderStyle::SlantDashDot},
  };
  // Names must match exactly; an unknown name falls back to Thin just as a missing one does.
  if (auto name = str_param(p, "style"))
    for (const auto& [n, st] : kNames)
      if (n == *name) return st;
  return BorderStyle::Thin;
}

// The bits combine to 0-15, which fits the 16-entry arrays and the four low key bits in borders().
// A one-cell range has all four set, 15.
constexpr unsigned kTop = 1, kBottom = 2, kLeft = 4, kRight = 8;

// The preset's lines on one cell, from the cell's place in its range.
void apply_preset(Style& s, std::string_view preset, BorderLine line, unsigned pos) {
  auto& b = s.borders;
  const bool top = pos & kTop, bottom = pos & kBottom, left = pos & kLeft, right = pos & kRight;
  // These presets fix the line style themselves and take just the colour from the request.
  BorderLine thick{BorderStyle::Thick, line.color}, dbl{BorderStyle::Double, line.color};
  if (preset == "all") {
    // Sets the four sides and leaves the diagonals alone, whereas "none" resets the diagonals as
    // well.
    b.left = b.right = b.top = b.bottom = line;
  } else if (preset == "none") {
    b = {};
  } else if (preset == "top") {
    if (top) b.top = line;
  } else if (preset == "bottom") {
    if (bottom) b.bottom = line;
  } else if (preset == "left") {
    if (left) b.left = line;
  } else if (preset == "right") {
    if (right) b.right = line;
  } else if (preset == "outside" || preset == "thickOutside") {
    BorderLine l = preset == "outside" ? line : thick;
    // Cells away from the rim have none of the four bits set and stay unchanged.
    if (top) b.top = l;
    if (bottom) b.bottom = l;
    if (left) b.left = l;
    if (right) b.right = l;
  } else if (preset == "topBottom") {
    if (top) b.top = line;
    if (bottom) b.bottom = line;
  } else if (preset == "thickBottom") {
    if (bottom) b.bottom = thick;
  } else if (preset == "doubleBottom") {
    if (bottom) b.bottom = dbl;
  } else if (preset == "topThickBottom" || preset == "topDoubleBottom") {
    if (top) b.top = line;
    if (bottom) b.bottom = preset == "topThickBottom" ? thick : dbl;
  } else if (preset == "inside" || preset == "insideHorizontal" || preset == "insideVertical") {
    if (preset != "insideVertical") {
      // A shared edge is drawn from both sides: the upper cell gets a bottom line and the lower
      // one a top line. In a three-row range the middle row gets both, the outer rows one each. A
      // name that matches no branch changes nothing.
      if (!top) b.top = line;
      if (!bottom) b.bottom = line;
    }
    if (preset != "insideHorizontal") {
      if (!left) b.left = line;
      if (!right) b.right = line;
    }
  } else if (preset == "diagonalDown") {
    b.diag_down = line;
  } else if (preset == "diagonalUp") {
    b.diag_up = line;
  }
}

}  // namespace format_borders_detail
}  // namespace

Result borders(Session& s, const Json& p) {
  using namespace format_borders_detail;
  using core::addr::CellRef;
  const std::string preset(str_param(p, "preset").value_or("bottom"));
  // The key is checked first because reading a missing key from a const JSON object with [] is not
  // allowed.
  const Json* color = p.is_object() && p.contains("color") ? &p["color"] : nullptr;
  const BorderLine line{line_style_param(p), color_param(color).value_or(model::style::Color::automatic())};
  auto sheet = target_sheet(s, p);
  if (!sheet) return std::unexpected(sheet.error());
  auto ranges = target_ranges(s, p);
  if (!ranges) return std::unexpected(ranges.error());
  if (auto ok = check_format_cells(s, *sheet); !ok) return std::unexpected(ok.error());
  std::uint64_t cells = 0;
  for (const auto& r : *ranges) cells += r.rows() * r.cols();
  if (cells > kMaxBorderCells) return std::unexpected(bad("home.borders", "selection too large"));

  auto r = edit_transaction(s, [&](Ctx& c) -> std::expected<void, EngineError> {
    auto m = c.sheet_mut(*sheet);
    if (!m) return std::unexpected(m.error());
    model::sheet::Sheet& sh = **m;
    auto& styles = c.workbook.styles;
    // The change depends only on the source style and the cell's place in its range.
    std::unordered_map<std::uint64_t, StyleId> memo;
    // Neighbouring cells mostly share their source style: the last answer per place first.
    std::array<std::pair<StyleId, StyleId>, 16> last;
    // Tells a place with no answer yet from a real answer for style id 0.
    std::array<bool, 16> known{};
    auto derive = [&](StyleId id, unsigned pos) {
      if (known[pos] && last[pos].first == id) return last[pos].second;
      // Place and style share one key: id 5 at place 9 gives 5 * 16 + 9 = 89.
      std::uint64_t key = (std::uint64_t(id) << 4) | pos;
      StyleId out;
      if (auto it = memo.find(key); it != memo.end()) {
        out = it->second;
      } else {
        out = styles.derive(id, [&](Style& st) { apply_preset(st, preset, line, pos); });
        memo.emplace(key, out);
      }
      known[pos] = true;
      last[pos] = {id, out};
      return out;
    };
    auto clear_edge = [&](CellRef at, BorderLine model::style::Borders::*edge) {
      StyleId old = sh.style_id(at);
      StyleId to = styles.derive(old, [&](Style& st) { st.borders.*edge = BorderLine{}; });
      // Writing only on a real change keeps neighbours without such a line from being stored as
      // blank cells.
      if (to != old) sh.set_style(at, to);
    };
    // Ranges are finished one after another, so where two overlap the later works on the borders
    // the earlier has just written.
    for (RangeRef rr : *ranges) {
      const RangeRef n = normalized(rr);
      std::vector<std::pair<CellRef, model::cell::Cell>> writes;
      writes.reserve(n.rows() * n.cols());
      for (std::uint32_t row = n.start.row;; ++row) {
        // In a one-row range the same row is both top and bottom, so both bits are set; columns
        // work alike.
        unsigned vpos = (row == n.start.row ? kTop : 0) | (row == n.end.row ? kBottom : 0);
        auto stored = sh.cells.row(row, n.start.col, n.end.col);
        std::size_t k = 0;
        for (std::uint32_t col = n.start.col;; ++col) {
          unsigned pos = vpos | (col == n.start.col ? kLeft : 0) | (col == n.end.col ? kRight : 0);
          const model::cell::Cell* cell = nullptr;
          if (k < stored.size() && stored[k].col == col) cell = &stored[k++].cell;
          // An empty position starts from the style the sheet reports for it, so the new blank
          // cell keeps that look and adds the borders.
          StyleId old = cell ? cell->style : sh.style_id({row, col});
          model::cell::Cell out = cell ? *cell : model::cell::Cell({}, {}, 0);
          out.style = derive(old, pos);
          writes.emplace_back(CellRef{row, col}, std::move(out));
          if (col == n.end.col) break;
        }
        if (row == n.end.row) break;
      }
      sh.cells.put_all(std::move(writes));
      // A neighbour's line on the shared edge would still show around the cleared range, so the
      // facing edge of the cells just outside is cleared too. Diagonal neighbours at the corners
      // are not touched.
      if (preset != "none") continue;
      using B = model::style::Borders;
      for (std::uint32_t col = n.start.col;; ++col) {
        // The unsigned row number would wrap below 0, and there is no row after the last, so
        // ranges at the sheet's rim skip that side.
        if (n.start.row > 0) clear_edge({n.start.row - 1, col}, &B::bottom);
        if (n.end.row < core::addr::kLastRow) clear_edge({n.end.row + 1, col}, &B::top);
        if (col == n.end.col) break;
      }
      for (std::uint32_t row = n.start.row;; ++row) {
        if (n.start.col > 0) clear_edge({row, n.start.col - 1}, &B::right);
        if (n.end.col < core::addr::kLastCol) clear_edge({row, n.end.col + 1}, &B::left);
        if (row == n.end.row) break;
      }
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

}  // namespace engine::cmd::format
