// Inserting and deleting rows, columns and cells, and moving columns: the handlers
// check the request, the sheet's edge, its protection and its tables, then one edit
// transaction moves the cells, the sheet features and every reference to them.
#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/sheet_parts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::sheet {

namespace {
namespace struct_detail {

using core::addr::kLastCol;
using core::addr::kLastRow;
using core::addr::kMaxCols;
using core::addr::kMaxRows;
using formula::adjust::Edit;
using nlohmann::json;

constexpr std::string_view kProtected = "The cell or chart you're trying to change is on a protected sheet.";
constexpr std::string_view kPushedOff =
    "To prevent possible loss of data, Tallymor cannot shift nonblank cells off of the worksheet.";
// Used by move_columns alone. The insertions report kPushedOff when nonblank content would leave
// the sheet.
constexpr std::string_view kColumnsPushedOff =
    "To prevent possible loss of data, columns cannot be shifted off of the worksheet.";
constexpr std::string_view kTableShift = "This operation isn't allowed: it would shift cells in a table on your worksheet.";
// Shared by delete_lines and by the upward case of cells_command, the two callers of
// cuts_table_edge.
constexpr std::string_view kTableEdgeRow =
    "This operation isn't allowed: it would delete the header row or the totals row of a table on your worksheet. "
    "Delete the whole table, or turn the header or totals row off first.";
constexpr std::string_view kMoveColumns = "sheet.moveColumns";

// The result is a count, one past the last valid zero-based line, so bounds tests against it use
// `>=` and not `>`.
std::uint32_t limit_of(bool columns) { return columns ? kMaxCols : kMaxRows; }

// At most the lines left from `start` to the sheet's end.
std::uint32_t clamp_count(std::uint32_t start, std::uint32_t count, bool columns) {
  // The subtraction needs `start` to be at most the limit, or it would wrap round. With `start` at
  // kMaxRows - 2 and a count of 5 the result is 2. Working in 64 bits keeps a huge count from
  // being cut before the minimum is taken.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::uint64_t(limit_of(columns)) - start));
}

bool locked(const model::workbook::Workbook& wb, model::style::StyleId id) { return wb.styles.get(id).protection.locked; }

// The last row (column) holding anything an insertion could push off the sheet:
// stored cells, spilled arrays, comments, links, pictures in cells and sparklines.
std::optional<std::uint32_t> last_used_line(const model::sheet::Sheet& s, bool columns) {
  std::optional<std::uint32_t> last;
  auto note = [&](std::uint32_t n) { last = std::max(last.value_or(0), n); };
  if (auto used = s.used_range()) note(columns ? used->end.col : used->end.row);
  auto note_cell = [&](CellRef c) { note(columns ? c.col : c.row); };
  if (columns) {
    // The maps are ordered by row, so the largest column may sit at any entry and each map has to
    // be walked in full.
    for (const auto& [at, _] : s.comments) note_cell(at);
    for (const auto& [at, _] : s.hyperlinks) note_cell(at);
    for (const auto& [at, _] : s.cell_pictures) note_cell(at);
  } else {
    // Maps are ordered by row: only the last entry matters.
    if (!s.comments.empty()) note_cell(s.comments.rbegin()->first);
    if (!s.hyperlinks.empty()) note_cell(s.hyperlinks.rbegin()->first);
    if (!s.cell_pictures.empty()) note_cell(s.cell_pictures.rbegin()->first);
  }
  // Sparklines are scanned in full for rows as well as columns, because this code relies on no
  // order among them.
  for (const auto& sp : s.sparklines) note_cell(sp.cell);
  return last;
}

// Whether an insertion of cells would push a comment, link, picture or sparkline off the sheet.
bool cell_entries_pushed_off(const model::sheet::Sheet& s, const Edit& edit) {
  // Each entry is tested as a one-cell range, and map_range gives nothing when the edit leaves it
  // no place on the sheet.
  auto lost = [&](CellRef c) { return !map_range(RangeRef::cell(c), edit); };
  for (const auto& [at, _] : s.comments)
    if (lost(at)) return true;
  for (const auto& [at, _] : s.hyperlinks)
    if (lost(at)) return true;
  for (const auto& [at, _] : s.cell_pictures)
    if (lost(at)) return true;
  return std::any_of(s.sparklines.begin(), s.sparklines.end(), [&](const auto& sp) { return lost(sp.cell); });
}

// Deleting rows that hold a table's header or totals row, but not the whole table.
bool cuts_table_edge(const model::sheet::Sheet& s, std::uint32_t first, std::uint32_t last,
                     std::optional<std::pair<std::uint32_t, std::uint32_t>> cols = std::nullopt) {
  // Take a table on rows 2 to 6 with a header row and a totals row. Deleting rows 2 to 3 hits the
  // header and gives true, deleting 4 to 5 takes data rows and gives false, and deleting 1 to 7
  // removes every row of the table and gives false.
  for (const auto& t : s.tables) {
    const std::uint32_t t1 = t.range.start.row, t2 = t.range.end.row;
    // `cols` is an inclusive column span for deletions narrower than the sheet. Tables wholly to
    // its left or right are out of reach. Without it, each table on the sheet is tested.
    if (cols && (t.range.end.col < cols->first || t.range.start.col > cols->second)) continue;
    if (first <= t1 && last >= t2) continue;
    auto hit = [&](std::uint32_t r) { return r >= first && r <= last; };
    if ((t.header_row && hit(t1)) || (t.totals_row && hit(t2))) return true;
  }
  return false;
}

// Gives a borrowed pointer into the active document's workbook, for checks made before a
// transaction opens. Inside a transaction the code takes its sheet from Ctx::sheet_mut instead.
std::expected<const model::sheet::Sheet*, EngineError> sheet_of(const Session& session, std::size_t index) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto* s = doc->workbook->sheet(index);
  if (!s) return std::unexpected(EngineError::msg("no such sheet"));
  return s;
}

// Both ends are inclusive and zero-based. The text serves as the "cols" value in command results,
// and as_lines passes it on as a parameter that lines() parses again.
std::string col_span(std::uint32_t first, std::uint32_t last) {
  return RangeRef{{0, first}, {kLastRow, last}}.a1();
}

// Moves the cell store along one axis and reports whether anything fell off.
bool shift_store(model::sheet::Sheet& s, bool columns, std::uint32_t from, std::int64_t delta) {
  // A deletion that reaches the sheet's end asks to move lines starting one past the last. There
  // are none, so the call ends here with nothing lost.
  if (from >= limit_of(columns)) return false;
  auto report = columns ? s.cells.shift_cols(from, delta) : s.cells.shift_rows(from, delta);
  return report.lost_any();
}

// What an insertion moves besides cells and formulas: the features, and the new lines take
// the size, style and custom flag of the line above them.
void shift_lines_in(model::sheet::Sheet& s, bool columns, std::uint32_t start, std::uint32_t count) {
  // The features must move first: that carries the old settings of the lines at `start` out of the
  // way before the new lines get theirs. The line at `start - 1` lies before the insertion, so it
  // can still be looked up afterwards.
  shift_sheet_features(s, columns, start, count, true);
  auto& settings = columns ? s.cols : s.rows;
  if (start > 0)
    if (const auto* prev = settings.find(start - 1)) {
      // Only size, style and the custom flag are taken over. Whatever else LineInfo holds stays at
      // its default for the new lines.
      model::features::LineInfo copy;
      copy.size = prev->size;
      copy.style = prev->style;
      copy.custom = prev->custom;
      // The end is exclusive and capped at the sheet's limit, since `start + count` may go past
      // it. The inclusive `end - 1` passed to assign therefore stays on the sheet.
      const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(start) + count, limit_of(columns));
      if (end > start) settings.assign(start, static_cast<std::uint32_t>(end - 1), copy);
    }
}

// The lines insertion inside a transaction: cells, features, the new lines' settings, formulas.
std::expected<void, EngineError> insert_lines_body(Ctx& ctx, std::size_t index, bool columns, std::uint32_t start,
                                                   std::uint32_t count) {
  auto sp = ctx.sheet_mut(index);
  if (!sp) return std::unexpected(sp.error());
  // Runs before the first cell moves, so an edit refused over an array leaves the sheet's contents
  // as they were.
  if (auto r = check_array_edit(ctx.workbook, index, Edit::Insert{start, count, columns}); !r) return r;
  model::sheet::Sheet& s = **sp;
  // An own copy of the name, because rewrite takes it as a view while it changes the workbook that
  // owns the original.
  const std::string name = s.name;
  // The store reports only lost cells. Comments, links, pictures and sparklines have to be checked
  // beforehand, as insert_lines does through last_used_line.
  if (shift_store(s, columns, start, count)) return std::unexpected(EngineError::msg(std::string(kPushedOff)));
  shift_lines_in(s, columns, start, count);
  rewrite(ctx.workbook, name, Edit::Insert{start, count, columns});
  return {};
}

std::expected<void, EngineError> delete_lines_body(Ctx& ctx, std::size_t index, bool columns, std::uint32_t start,
                                                   std::uint32_t count) {
  auto sp = ctx.sheet_mut(index);
  if (!sp) return std::unexpected(sp.error());
  if (auto r = check_array_edit(ctx.workbook, index, Edit::Delete{start, count, columns}); !r) return r;
  model::sheet::Sheet& s = **sp;
  const std::string name = s.name;
  const std::uint32_t last = start + clamp_count(start, count, columns) - 1;
  // The doomed cells are taken out first, so the lines that close the gap arrive on empty ground.
  s.take_cells(columns ? RangeRef{{0, start}, {kLastRow, last}} : RangeRef{{start, 0}, {last, kLastCol}});
  // `count` may be larger than what is left of the sheet. In that case `last + 1` equals the limit
  // and shift_store moves nothing, so the oversized delta has no effect.
  shift_store(s, columns, last + 1, -std::int64_t(count));
  shift_sheet_features(s, columns, start, count, false);
  rewrite(ctx.workbook, name, Edit::Delete{start, count, columns});
  return {};
}

}  // namespace struct_detail
}  // namespace

// ------------------------------------------------------------ shared pieces

std::expected<Lines, EngineError> lines(const Session& session, const nlohmann::json& params, bool columns) {
  using namespace struct_detail;
  // The key also labels the error for an unreadable reference, so that the message points at the
  // axis the command works on.
  const std::string_view key = columns ? "cols" : "rows";
  std::optional<std::string_view> text = str_param(params, key);
  if (!text) text = str_param(params, "range");
  std::uint32_t first, last;
  if (text) {
    // A sheet prefix in the text is dropped here. Which sheet is edited is settled apart from
    // this, by target_sheet in the callers.
    const std::string_view ref = split_sheet(*text).reference;
    auto r = RangeRef::parse(ref);
    // A lone row number or column name ("3", "B") names that one line.
    if (!r && !ref.empty() && std::all_of(ref.begin(), ref.end(), [&](char ch) {
          // `$` signs are let through, so "$3" becomes "$3:$3". The test follows the axis: a lone
          // "B" is expanded only for columns and a lone "3" only for rows.
          return ch == '$' || (columns ? std::isalpha(static_cast<unsigned char>(ch)) != 0 : ch >= '0' && ch <= '9');
        }))
      r = RangeRef::parse(fmt::format("{0}:{0}", ref));
    if (!r) return std::unexpected(bad(std::string(key), fmt::format("not a range: {}", *text)));
    first = columns ? r->start.col : r->start.row;
    last = columns ? r->end.col : r->end.row;
  } else {
    const DocState* doc = session.doc();
    if (!doc) return std::unexpected(EngineError::no_workbook());
    const auto& sel = doc->selection;
    // Of several selected ranges the last in the list counts. With no range at all, the active
    // cell names its own row or column.
    RangeRef r = sel.ranges.empty() ? RangeRef::cell(sel.active) : sel.ranges.back();
    // A selection may have its end before its start, so both are ordered here. Otherwise the
    // unsigned `last - first + 1` below would wrap round.
    first = columns ? std::min(r.start.col, r.end.col) : std::min(r.start.row, r.end.row);
    last = columns ? std::max(r.start.col, r.end.col) : std::max(r.start.row, r.end.row);
  }
  // Both ends are inclusive: rows "3:5" are zero-based 2 to 4 and give a start of 2 and a count of
  // 3.
  Lines out{first, last - first + 1};
  if (params.is_object())
    if (auto n = u32_param(params, "count")) out.count = *n;
  // Callers compute the last line as `start + count - 1`, so a count of zero must not leave this
  // function.
  if (out.count == 0) out.count = 1;
  return out;
}

std::expected<void, EngineError> check_lines_protection(const Session& session, const nlohmann::json& params,
                                                        bool columns, std::uint32_t start, std::uint32_t count,
                                                        bool inserting) {
  using namespace struct_detail;
  auto index = target_sheet(session, params);
  if (!index) return std::unexpected(index.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  const auto* s = wb.sheet(*index);
  // An index without a sheet passes too. Reporting it is left to sheet_of, which the commands call
  // themselves.
  if (!s || !s->protection) return {};
  const auto& p = *s->protection;
  const EngineError refused = EngineError::msg(std::string(kProtected));
  if (inserting) {
    // Inserting destroys nothing, so the sheet's permission alone decides. Deleting needs its
    // permission and, beyond that, no locked line or cell in the area.
    if (columns ? p.insert_columns : p.insert_rows) return {};
    return std::unexpected(refused);
  }
  if (!(columns ? p.delete_columns : p.delete_rows)) return std::unexpected(refused);
  const std::uint32_t last = start + clamp_count(start, count, columns) - 1;
  const auto& settings = columns ? s->cols : s->rows;
  // Lines without settings of their own carry style 0.
  auto it = settings.lower_bound(start);
  std::uint64_t expected_line = start;
  for (; it != settings.end() && it->first <= last; ++it) {
    // A run that starts past the cursor leaves lines between them without settings, and those are
    // judged by style 0.
    if (it->first > expected_line && locked(wb, 0)) return std::unexpected(refused);
    if (locked(wb, it->second.info.style.value_or(0))) return std::unexpected(refused);
    expected_line = std::uint64_t(it->second.last) + 1;
  }
  // Covers the lines after the last run, or the whole span when there is no run in it.
  if (expected_line <= last && locked(wb, 0)) return std::unexpected(refused);
  RangeRef area = columns ? RangeRef{{0, start}, {kLastRow, last}} : RangeRef{{start, 0}, {last, kLastCol}};
  // A cell has its own style, so it can be locked inside an unlocked line. Each stored cell of the
  // area is therefore tested as well.
  for (auto item : s->cells.iter_range(area))
    if (area.contains(item.pos) && locked(wb, item.cell.style)) return std::unexpected(refused);
  return {};
}

void cancel_copy_mode(Session& session) {
  const DocState* doc = session.doc();
  // A copy taken from another document stays pending, since this edit did not touch its source.
  if (doc && session.clipboard && session.clipboard->doc == doc->id) session.clipboard.reset();
}

std::expected<void, EngineError> check_table_shift(std::span<const model::features::Table> tables,
                                                   const formula::adjust::Edit& edit) {
  using namespace struct_detail;
  // Filled from whichever cell edit is given. Edits on whole lines, and moves, return without a
  // check.
  RangeRef b;
  bool horizontal, inserting;
  if (const auto* e = std::get_if<Edit::InsertCells>(&edit.v)) {
    b = e->range;
    horizontal = e->columns;
    inserting = true;
  } else if (const auto* d = std::get_if<Edit::DeleteCells>(&edit.v)) {
    b = d->range;
    horizontal = d->columns;
    inserting = false;
  } else {
    return {};
  }
  const EngineError refused = EngineError::msg(std::string(kTableShift));
  for (const auto& t : tables) {
    const std::uint32_t t1 = t.range.start.row, t2 = t.range.end.row, u1 = t.range.start.col, u2 = t.range.end.col;
    if (horizontal) {
      // A sideways shift moves the block's rows from its first column on. A table reaching into
      // that area passes only when the block spans all its rows. For a table on rows 2 to 6, a
      // block on rows 3 to 4 is refused, while one on rows 1 to 8 moves the table whole.
      if (t1 <= b.end.row && t2 >= b.start.row && u2 >= b.start.col && (b.start.row > t1 || b.end.row < t2))
        return std::unexpected(refused);
      continue;
    }
    // An up or down shift concerns tables that share a column with the block and end at or below
    // its top row. Others stay where they are.
    if (!(u1 <= b.end.col && u2 >= b.start.col && t2 >= b.start.row)) continue;
    const bool covers_cols = b.start.col <= u1 && b.end.col >= u2;
    // An insertion, or a deletion that leaves the header row alone, must span the full width of
    // the table, or some of its columns would slip against the others.
    if (inserting || !(t.header_row && b.start.row <= t1 && t1 <= b.end.row)) {
      // Reached when a deletion includes the header row. It is allowed only if it takes the table
      // to its last row and over its full width: for a table with a header on B3:D9, deleting
      // B3:D9 passes and B3:D5 is refused.
      if (!covers_cols) return std::unexpected(refused);
    } else if (!(b.end.row >= t2 && covers_cols)) {
      return std::unexpected(refused);
    }
  }
  return {};
}

// ------------------------------------------------------------ rows and columns

Result insert_lines(Session& session, const nlohmann::json& params, bool columns) {
  using namespace struct_detail;
  auto sel = lines(session, params, columns);
  if (!sel) return std::unexpected(sel.error());
  auto index = target_sheet(session, params);
  if (!index) return std::unexpected(index.error());
  auto sheet = sheet_of(session, *index);
  if (!sheet) return std::unexpected(sheet.error());
  // The clamped count is used from here on, for the protection check, the edge check and the edit,
  // so all three speak of the same lines.
  const std::uint32_t start = sel->start, count = clamp_count(sel->start, sel->count, columns);
  if (auto r = check_lines_protection(session, params, columns, start, count, true); !r) return std::unexpected(r.error());
  // Content before `start` does not move, so it cannot be lost. Otherwise the last used line ends
  // up at `*last + count`, which must stay below the limit. Checking here also covers comments,
  // links, pictures and sparklines, which the store's own report leaves out.
  if (auto last = last_used_line(**sheet, columns);
      last && *last >= start && std::uint64_t(*last) + count >= limit_of(columns))
    return std::unexpected(EngineError::msg(std::string(kPushedOff)));
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    // check_lines_protection has already decided this, by the permissions for inserting lines.
    ctx.skip_protection = true;
    if (auto r = insert_lines_body(ctx, *index, columns, start, count); !r) return r;
    ctx.full_recalc = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // Reached only after the edit succeeded, so a refused insertion leaves the pending copy in
  // place.
  cancel_copy_mode(session);
  return nlohmann::json();
}

std::expected<void, EngineError> insert_rows_in(Ctx& ctx, std::size_t sheet, std::span<const std::uint32_t> points) {
  using namespace struct_detail;
  ctx.full_recalc = true;
  if (points.empty()) return {};
  // Repeats are kept on purpose, because each one stands for a further row before the same line.
  std::vector<std::uint32_t> at(points.begin(), points.end());
  std::sort(at.begin(), at.end());
  // Every point is checked before the first change, while the rows still have the numbers the
  // caller used.
  for (std::uint32_t point : at)
    if (auto r = check_array_edit(ctx.workbook, sheet, Edit::Insert{point, 1, false}); !r) return r;
  auto sp = ctx.sheet_mut(sheet);
  if (!sp) return std::unexpected(sp.error());
  model::sheet::Sheet& s = **sp;
  const std::string name = s.name;
  // Every cell moves down by the number of points at or above its row, all in one pass.
  if (at.front() < kMaxRows) {
    auto moved = s.cells.take_range(RangeRef{{at.front(), 0}, {kLastRow, kLastCol}});
    for (auto& [pos, cell] : moved) {
      // upper_bound counts the points at or above the row. With points 2, 2 and 5, row 2 goes to
      // 4, row 4 to 6 and row 5 to 8. Rows above the first point were never taken out.
      const std::uint64_t to = pos.row + std::uint64_t(std::upper_bound(at.begin(), at.end(), pos.row) - at.begin());
      if (to > kLastRow) return std::unexpected(EngineError::msg(std::string(kPushedOff)));
      pos.row = static_cast<std::uint32_t>(to);
    }
    // A lower row never moves by less than a higher one, so the cells are still in row-major
    // order, as put_sorted expects.
    s.cells.put_sorted(std::move(moved));
  }
  // The rest takes the points one at a time, the lowest first, so each is still where it was.
  std::vector<Edit> edits;
  edits.reserve(at.size());
  // With points 2 and 5, the row before 5 goes in first. Starting with 2 would push the old row 5
  // to 6 and make the second point wrong. The edits are recorded in this same order, so the
  // formulas follow the steps the features took.
  for (auto it = at.rbegin(); it != at.rend(); ++it) {
    shift_lines_in(s, false, *it, 1);
    edits.push_back(Edit::Insert{*it, 1, false});
  }
  rewrite(ctx.workbook, name, edits);
  return {};
}

Result delete_lines(Session& session, const nlohmann::json& params, bool columns) {
  using namespace struct_detail;
  auto sel = lines(session, params, columns);
  if (!sel) return std::unexpected(sel.error());
  const std::uint32_t start = sel->start, count = clamp_count(sel->start, sel->count, columns);
  if (auto r = check_lines_protection(session, params, columns, start, count, false); !r) return std::unexpected(r.error());
  auto index = target_sheet(session, params);
  if (!index) return std::unexpected(index.error());
  auto sheet = sheet_of(session, *index);
  if (!sheet) return std::unexpected(sheet.error());
  // Only row deletions are tested, as header and totals rows are lost by rows. The span is
  // inclusive, hence the `- 1`.
  if (!columns && cuts_table_edge(**sheet, start, start + count - 1))
    return std::unexpected(EngineError::msg(std::string(kTableEdgeRow)));
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    ctx.skip_protection = true;
    if (auto r = delete_lines_body(ctx, *index, columns, start, count); !r) return r;
    ctx.full_recalc = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  cancel_copy_mode(session);
  return nlohmann::json();
}

// ------------------------------------------------------------ cells

namespace {
namespace struct_detail {

// The whole-row and whole-column forms of the cell commands hand over to the line commands.
std::optional<Result> as_lines(Session& session, const nlohmann::json& params, std::string_view shift,
                               const RangeRef& block, bool inserting) {
  const bool rows = shift == "row" || shift == "entireRow";
  const bool cols = shift == "column" || shift == "entireColumn";
  // An empty result means that the shift is not a whole-line form and the caller goes on with its
  // own cell edit.
  if (!rows && !cols) return std::nullopt;
  auto index = target_sheet(session, params);
  if (!index) return Result(std::unexpect, index.error());
  // A fresh parameter object, so that nothing else from the original request, such as a "count",
  // alters which lines are meant.
  json p = {{"sheet", *index}};
  if (rows)
    p["rows"] = fmt::format("{}:{}", block.start.row + 1, block.end.row + 1);
  else
    p["cols"] = col_span(block.start.col, block.end.col);
  return inserting ? insert_lines(session, p, cols) : delete_lines(session, p, cols);
}

Result cells_command(Session& session, const nlohmann::json& params, bool inserting) {
  const std::string shift(params.is_object() ? str_param(params, "shift").value_or(inserting ? "down" : "up")
                                             : (inserting ? "down" : "up"));
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  // Only the first of the target ranges is edited. An empty list falls back to a default RangeRef.
  const RangeRef block = ranges->empty() ? RangeRef{} : ranges->front();
  if (auto r = as_lines(session, params, shift, block, inserting)) return std::move(*r);
  // A shift word other than "right" (or "left" when deleting) means the vertical direction, since
  // the whole-line words were handled just before.
  const bool horizontal = shift == (inserting ? "right" : "left");
  const Edit edit = inserting ? Edit(Edit::InsertCells{block, horizontal}) : Edit(Edit::DeleteCells{block, horizontal});
  auto index = target_sheet(session, params);
  if (!index) return std::unexpected(index.error());
  if (!session.doc()) return std::unexpected(EngineError::no_workbook());
  if (const auto* s = session.doc()->workbook->sheet(*index)) {
    // These refusals come before the transaction opens, so a rejected request changes nothing.
    if (auto r = check_table_shift(s->tables, edit); !r) return std::unexpected(r.error());
    // Only cells moving up can remove a header or totals row from under its table. The column span
    // limits the test to tables the block touches.
    if (!inserting && !horizontal &&
        cuts_table_edge(*s, block.start.row, block.end.row, std::pair{block.start.col, block.end.col}))
      return std::unexpected(EngineError::msg(std::string(kTableEdgeRow)));
    if (inserting && cell_entries_pushed_off(*s, edit)) return std::unexpected(EngineError::msg(std::string(kPushedOff)));
  }
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    return shift_cells_in(ctx, *index, block, horizontal, inserting);
  });
  if (!done) return std::unexpected(done.error());
  cancel_copy_mode(session);
  return nlohmann::json();
}

}  // namespace struct_detail
}  // namespace

bool cells_entries_pushed_off(const model::sheet::Sheet& sheet, const formula::adjust::Edit& edit) {
  // Makes the file-local test available to the other commands of the module that shift cells.
  return struct_detail::cell_entries_pushed_off(sheet, edit);
}

std::expected<void, EngineError> shift_cells_in(Ctx& ctx, std::size_t sheet, const RangeRef& block, bool horizontal,
                                                bool inserting) {
  using namespace struct_detail;
  const Edit edit = inserting ? Edit(Edit::InsertCells{block, horizontal}) : Edit(Edit::DeleteCells{block, horizontal});
  if (auto r = check_array_edit(ctx.workbook, sheet, edit); !r) return r;
  auto sp = ctx.sheet_mut(sheet);
  if (!sp) return std::unexpected(sp.error());
  model::sheet::Sheet& s = **sp;
  const std::string name = s.name;
  // Signed, because a deletion moves the cells by the negated width or height.
  const std::int64_t w = std::int64_t(block.cols()), h = std::int64_t(block.rows());
  // The deleted cells go first, so those closing the gap do not meet them.
  if (!inserting) s.take_cells(block);
  model::store::ShiftReport report;
  if (horizontal) {
    // The first column that moves. For a block on columns 2 to 3, an insertion moves column 2 and
    // those after it by +2, and a deletion moves column 4 and those after it by -2. If the block
    // ends at the last column, a deletion has nothing left to move.
    const std::uint64_t from = inserting ? block.start.col : std::uint64_t(block.end.col) + 1;
    if (from <= kLastCol)
      report = s.cells.shift_cols_in_rows(block.start.row, block.end.row, static_cast<std::uint32_t>(from),
                                          inserting ? w : -w);
  } else {
    const std::uint64_t from = inserting ? block.start.row : std::uint64_t(block.end.row) + 1;
    if (from <= kLastRow && inserting) {
      // Whole rows move band by band, far faster than lifting every cell of tall columns;
      // the cells beside the columns are lifted out first and put back where they were.
      const auto r0 = static_cast<std::uint32_t>(from);
      std::vector<std::pair<CellRef, model::cell::Cell>> beside;
      if (block.start.col > 0) beside = s.cells.take_range(RangeRef{{r0, 0}, {kLastRow, block.start.col - 1}});
      if (block.end.col < kLastCol) {
        auto right = s.cells.take_range(RangeRef{{r0, block.end.col + 1}, {kLastRow, kLastCol}});
        beside.insert(beside.end(), std::make_move_iterator(right.begin()), std::make_move_iterator(right.end()));
      }
      // With the neighbours lifted out, only cells in the block's own columns are left at or below
      // `r0`. The loss report therefore speaks of just the cells that are meant to move.
      report = s.cells.shift_rows(r0, h);
      // The left part is followed by the right part, so the list is not in row-major order and
      // put_sorted would be the wrong call.
      s.cells.put_all(std::move(beside));
    } else if (from <= kLastRow) {
      report = s.cells.shift_rows_in_cols(block.start.col, block.end.col, static_cast<std::uint32_t>(from), -h);
    }
  }
  if (report.lost_any()) return std::unexpected(EngineError::msg(std::string(kPushedOff)));
  shift_cell_features(s, edit);
  rewrite(ctx.workbook, name, edit);
  ctx.full_recalc = true;
  return {};
}

Result insert_cells(Session& session, const nlohmann::json& params) {
  return struct_detail::cells_command(session, params, true);
}

Result delete_cells(Session& session, const nlohmann::json& params) {
  return struct_detail::cells_command(session, params, false);
}

// ------------------------------------------------------------ moving columns

Result move_columns(Session& session, const nlohmann::json& params) {
  using namespace struct_detail;
  auto sel = lines(session, params, true);
  if (!sel) return std::unexpected(sel.error());
  const std::uint32_t b = sel->start, n = sel->count;
  auto before_param = u32_param(params, "before");
  if (!before_param) return std::unexpected(bad(std::string(kMoveColumns), "missing `before`"));
  const std::uint32_t before = *before_param;
  if (std::uint64_t(b) + n > kMaxCols)
    return std::unexpected(bad(std::string(kMoveColumns), "source columns are outside the worksheet"));
  if (before >= kMaxCols || std::uint64_t(before) + n > kMaxCols)
    return std::unexpected(bad(std::string(kMoveColumns), "destination columns are outside the worksheet"));
  // Moving columns to their own place changes nothing. For columns 2 to 3, a `before` of 2, 3 or 4
  // returns at once with the unchanged span and opens no transaction.
  if (b <= before && before <= b + n) return json{{"cols", col_span(b, b + n - 1)}};
  auto index = target_sheet(session, params);
  if (!index) return std::unexpected(index.error());
  auto sheet = sheet_of(session, *index);
  if (!sheet) return std::unexpected(sheet.error());
  // The move first inserts `n` empty columns and deletes the vacated ones only at the end. For a
  // while the sheet needs that much free room at its right edge, even though its final width is
  // the same.
  if (auto last = last_used_line(**sheet, true); last && *last >= before && std::uint64_t(*last) + n > kLastCol)
    return std::unexpected(EngineError::msg(std::string(kColumnsPushedOff)));
  // A move counts as an insertion at the target and a deletion at the source, so a protected sheet
  // must allow both.
  if (auto r = check_lines_protection(session, params, true, before, n, true); !r) return std::unexpected(r.error());
  if (auto r = check_lines_protection(session, params, true, b, n, false); !r) return std::unexpected(r.error());
  // `s0` is where the source stands once the gap is open, and `f` is where it ends up. Moving
  // columns 1 to 2 before 5 gives s0 = 1 and f = 3, as the later deletion pulls the gap left.
  // Moving 5 to 6 before 1 gives s0 = 7 and f = 1.
  const std::uint32_t s0 = b < before ? b : b + n;
  const std::uint32_t f = b < before ? before - n : before;
  if (std::uint64_t(s0) + n > kMaxCols)
    return std::unexpected(bad(std::string(kMoveColumns), "the move is too close to the worksheet boundary"));

  // Three steps: open a gap at `before`, carry the block into it, then delete the emptied source
  // columns. Each step works on the column numbers left by the one before it.
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    ctx.skip_protection = true;
    if (auto r = insert_lines_body(ctx, *index, true, before, n); !r) return r;
    const RangeRef block{{0, s0}, {kLastRow, s0 + n - 1}};
    const Edit move = Edit::Move{block, CellRef{0, before}};
    if (auto r = check_array_edit(ctx.workbook, *index, move); !r) return r;
    auto sp = ctx.sheet_mut(*index);
    if (!sp) return std::unexpected(sp.error());
    model::sheet::Sheet& s = **sp;
    const std::string name = s.name;
    // Negative when moving left. Cells of the block land on `before` to `before + n - 1`, which
    // was checked to be on the sheet, so the cast back to unsigned fits.
    const std::int64_t dc = std::int64_t(before) - s0;
    auto to = [&](CellRef c) { return CellRef{c.row, static_cast<std::uint32_t>(c.col + dc)}; };

    // Noted down before the steps below change the block, then set at their new cells once the
    // moved cells are in place.
    std::vector<std::pair<CellRef, std::shared_ptr<const model::cell::CellPicture>>> pictures;
    for (const auto& [at, pic] : s.cell_pictures)
      if (block.contains(at)) pictures.emplace_back(at, pic);
    auto taken = s.take_cells(block);
    struct Moved {
      std::uint32_t first, last;  // offsets from s0
      model::features::LineInfo info;
    };
    std::vector<Moved> settings;
    // A settings run can reach beyond the block, so it is clipped to it. A run on 0 to 9 with s0 =
    // 2 and n = 3 gives the offsets 0 to 2.
    for (auto it = s.cols.lower_bound(s0); it != s.cols.end() && it->first < s0 + n; ++it)
      settings.push_back({std::max(it->first, s0) - s0, std::min(it->second.last, s0 + n - 1) - s0, it->second.info});
    s.cols.erase(s0, s0 + n - 1);
    shift_cell_features(s, move);
    // Moves the anchors of floating objects that start in the block. Absolute anchors do not
    // depend on a cell and stay. The test reads through as_const, and mut_at is called only for an
    // object that really moves.
    auto carry = [&](auto& objects) {
      for (std::size_t i = 0; i < objects.size(); ++i)
        if (const auto& a = std::as_const(objects)[i].anchor;
            a.mode != model::features::AnchorMode::Absolute && block.contains(a.cell))
          model::mut_at(objects, i).anchor.cell = to(a.cell);
    };
    carry(s.charts);
    carry(s.images);
    carry(s.shapes);
    carry(s.slicers);
    ctx.changed.reserve(ctx.changed.size() + 2 * taken.size());
    for (auto& [at, cell] : taken) {
      // Both the old and the new position are recorded as changed, hence the doubled reserve. The
      // old one must be added before `at` is overwritten.
      ctx.changed.emplace_back(*index, at);
      at = to(at);
      ctx.changed.emplace_back(*index, at);
      // A legacy array travels with its cells.
      if (cell.formula && cell.formula->array()) {
        RangeRef a = *cell.formula->array();
        // The array's range is rewritten only when both its corners lie in the block, so that it
        // moves as a whole.
        if (block.contains(a.start) && block.contains(a.end))
          cell.formula = model::cell::Formula::with_array(*cell.formula, RangeRef{to(a.start), to(a.end)});
      }
    }
    s.cells.put_sorted(std::move(taken));  // one offset keeps the row-major order
    for (auto& [at, pic] : pictures) s.cell_pictures.insert_or_assign(to(at), std::move(pic));
    // Comes after the insertion, which gave the gap the settings of the column to its left. The
    // moved columns' own settings replace those.
    for (const auto& m : settings) s.cols.assign(before + m.first, before + m.last, m.info);
    // References must point at the new place before the source columns are deleted. In the other
    // order the deletion would treat them as references to deleted cells.
    rewrite(ctx.workbook, name, move);
    if (auto r = delete_lines_body(ctx, *index, true, s0, n); !r) return r;
    // The active cell keeps its row and goes to the first moved column, so the selection shows the
    // columns where they ended up.
    const CellRef active{ctx.selection.active.row, f};
    ctx.selection = Selection{{RangeRef{{0, f}, {kLastRow, f + n - 1}}}, active, active};
    ctx.full_recalc = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  cancel_copy_mode(session);
  return json{{"cols", col_span(f, f + n - 1)}};
}

// ------------------------------------------------------------ the command rows

namespace {
namespace struct_detail {

// The command rows need handlers that take just a session and parameters, so these four fix the
// axis.
Result insert_rows(Session& s, const nlohmann::json& p) { return insert_lines(s, p, false); }
Result insert_columns(Session& s, const nlohmann::json& p) { return insert_lines(s, p, true); }
Result delete_rows(Session& s, const nlohmann::json& p) { return delete_lines(s, p, false); }
Result delete_columns(Session& s, const nlohmann::json& p) { return delete_lines(s, p, true); }

constexpr std::string_view kCopiedSynopsis =
    "{at?: \"B3\", shift?: down|right}: inserts the copied cells at `at` (the active cell) and pastes them there. "
    "Whole copied rows or columns insert whole rows or columns; other blocks shift the cells at `at` down (default) "
    "or right. A cut of whole rows or columns moves them (Insert Cut Cells)";

const CommandSpec kRows[] = {
    {"Ctrl+Shift+=", "home.insertRows", "Insert Sheet Rows", menu("Home", "Cells", "Insert"),
     "{rows?: \"3:5\", count?}", has_doc, insert_rows, true, true},
    {std::nullopt, "home.insertColumns", "Insert Sheet Columns", menu("Home", "Cells", "Insert"),
     "{cols?: \"B:C\"}", has_doc, insert_columns, true, true},
    {"Cmd+-", "home.deleteRows", "Delete Sheet Rows", menu("Home", "Cells", "Delete"), "{rows?}", has_doc,
     delete_rows, true, true},
    {std::nullopt, "home.deleteColumns", "Delete Sheet Columns", menu("Home", "Cells", "Delete"), "{cols?}", has_doc,
     delete_columns, true, true},
    {std::nullopt, "sheet.moveColumns", "Move Columns", menu(), "{cols?: \"B:C\", before: zero-based column index}",
     has_doc, move_columns, true, true},
    {std::nullopt, "home.insertCells", "Insert Cells\u2026", menu("Home", "Cells", "Insert"),
     "{range?, shift: right|down|row|column}", has_doc, insert_cells, true, true},
    {std::nullopt, "home.insertCopiedCells", "Insert Copied Cells", menu("Home", "Cells", "Insert"), kCopiedSynopsis,
     has_clipboard, insert_copied_cells, true, true},
    {std::nullopt, "home.deleteCells", "Delete Cells\u2026", menu("Home", "Cells", "Delete"),
     "{range?, shift: left|up|row|column}", has_doc, delete_cells, true, true},
};

}  // namespace struct_detail
}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run of the
// program.
std::span<const CommandSpec> struct_specs() { return struct_detail::kRows; }

}  // namespace engine::cmd::sheet
