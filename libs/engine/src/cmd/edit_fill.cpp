// The fill commands of the edit module: fill down, right, up and left, fill series,
// AutoFill and flash fill. The work itself is engine::fill's.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "cmd/edit_parts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "fill/fill.h"
#include "model/workbook.h"

namespace engine::cmd::edit {

namespace {
namespace edit_fill_detail {

using Json = nlohmann::json;
using core::addr::kLastCol;
using core::addr::kLastRow;

// A range of exactly 5,000,000 cells still passes both limits, since the tests are strict
// greater-than.
constexpr std::uint64_t kFillDirCells = 5'000'000;
constexpr std::uint64_t kAutoFillCells = 5'000'000;

// The first range of the command's ranges; A1 when there is none.
std::expected<RangeRef, EngineError> first_range(Session& session, const Json& params) {
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  return ranges->empty() ? RangeRef{} : ranges->front();
}

// Copies the first row or column of the range (the last one going up or left) into the rest.
Result fill_dir(Session& session, const Json& params, int dv, int dh) {
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto range = first_range(session, params);
  if (!range) return std::unexpected(range.error());
  RangeRef r = *range;
  // Whole columns or rows are clipped to the used range before the size check, which then counts
  // just the cells left. With A1:C10 in use, B:D becomes B1:C10.
  if (r.is_whole_cols() || r.is_whole_rows()) {
    const auto* s = (*docp)->workbook->sheet(*sheet);
    auto used = s ? s->used_range() : std::nullopt;
    if (!used) return Json();
    RangeRef c{{std::max(r.start.row, used->start.row), std::max(r.start.col, used->start.col)},
               {std::min(r.end.row, used->end.row), std::min(r.end.col, used->end.col)}};
    // A whole column beyond the used cells gives crossed bounds: E:E against A1:C10 starts at
    // column 4 and ends at 2. There is nothing to copy, so the command succeeds without opening a
    // transaction.
    if (c.start.row > c.end.row || c.start.col > c.end.col) return Json();
    r = c;
  }
  if (r.rows() * r.cols() > kFillDirCells) return std::unexpected(bad("edit.fill", "range too large"));
  RangeRef source = r;
  if (dv > 0) {
    // A range one row high has no second row to fill, so it grows to take in the row above: B5:D5
    // becomes B4:D5 with B4:D4 as the source. In the first row there is nothing above, and the
    // source stays the range itself.
    if (r.start.row == r.end.row && r.start.row > 0) --r.start.row;
    source = {r.start, {r.start.row, r.end.col}};
  } else if (dh > 0) {
    if (r.start.col == r.end.col && r.start.col > 0) --r.start.col;
    source = {r.start, {r.end.row, r.start.col}};
  } else if (dv < 0) {
    source = {{r.end.row, r.start.col}, r.end};
  } else {
    source = {{r.start.row, r.end.col}, r.end};
  }
  // The target passed on includes the source line, so r must still cover source after the
  // adjustments above.
  auto done = edit_transaction(session, [&](Ctx& ctx) {
    return fill::fill(ctx, *sheet, source, r, fill::FillMode::Copy);
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

}  // namespace edit_fill_detail
}  // namespace

// The signs pick the branch in fill_dir, which tests down, right and up in turn and treats what
// remains as left.
Result fill_down(Session& s, const nlohmann::json& p) { return edit_fill_detail::fill_dir(s, p, 1, 0); }
Result fill_right(Session& s, const nlohmann::json& p) { return edit_fill_detail::fill_dir(s, p, 0, 1); }
Result fill_up(Session& s, const nlohmann::json& p) { return edit_fill_detail::fill_dir(s, p, -1, 0); }
Result fill_left(Session& s, const nlohmann::json& p) { return edit_fill_detail::fill_dir(s, p, 0, -1); }

Result fill_series(Session& session, const nlohmann::json& params) {
  using namespace edit_fill_detail;
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto range = first_range(session, params);
  if (!range) return std::unexpected(range.error());
  fill::SeriesRequest rq;
  rq.sheet = *sheet;
  rq.range = *range;
  // Any direction other than "rows" means columns. Without one the longer side decides: A1:E2,
  // five columns by two rows, runs by rows, while a square range runs by columns.
  if (auto d = str_param(params, "direction"))
    rq.by_rows = *d == "rows";
  else
    rq.by_rows = range->cols() > range->rows();
  if (auto t = str_param(params, "type")) rq.type = *t;
  // A missing step counts as 1, but a missing stop is handed on as missing, which keeps it
  // distinct from a stop of 0.
  rq.step = f64_param(params, "step").value_or(1);
  rq.stop = f64_param(params, "stop");
  if (auto u = str_param(params, "dateUnit")) rq.date_unit = *u;
  auto done = edit_transaction(session, [&](Ctx& ctx) { return fill::series(ctx, rq); });
  if (!done) return std::unexpected(done.error());
  return Json();
}

Result auto_fill(Session& session, const nlohmann::json& params) {
  using namespace edit_fill_detail;
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  std::optional<RangeRef> source;
  if (auto text = str_param(params, "source")) source = RangeRef::parse(*text);
  // A source that is absent or doesn't parse falls back to the command's ranges; the target below
  // has no such fallback and ends in an error.
  if (!source) {
    auto r = first_range(session, params);
    if (!r) return std::unexpected(r.error());
    source = *r;
  }
  std::optional<RangeRef> target;
  if (auto text = str_param(params, "target")) target = RangeRef::parse(*text);
  if (!target) return std::unexpected(bad("edit.autoFill", "missing `target`"));
  fill::FillMode mode = fill::mode_from(str_param(params, "mode").value_or("series"));
  if (target->rows() * target->cols() > kAutoFillCells || source->rows() * source->cols() > kAutoFillCells)
    return std::unexpected(bad("edit.autoFill", "range too large"));
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    if (auto r = fill::fill(ctx, *sheet, *source, *target, mode); !r) return r;
    // The smallest box around both ranges: source A1:A3 with target A4:A10 selects A1:A10, and a
    // target lying above or left of the source works the same way.
    RangeRef span{{std::min(source->start.row, target->start.row), std::min(source->start.col, target->start.col)},
                  {std::max(source->end.row, target->end.row), std::max(source->end.col, target->end.col)}};
    ctx.selection = selection::Selection{{span}, source->start, source->start};
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

Result flash_fill(Session& session, const nlohmann::json& params) {
  using namespace edit_fill_detail;
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto range = first_range(session, params);
  if (!range) return std::unexpected(range.error());
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<std::uint64_t, EngineError> {
    // Just the top-left cell is passed on; the rest of the range has no effect here.
    auto n = fill::flash_fill(ctx, *sheet, range->start.row, range->start.col);
    // No cells filled is turned into an error, so the caller gets a message instead of a count of
    // 0.
    if (n && *n == 0) return std::unexpected(EngineError::msg(std::string(kNoFlashPattern)));
    return n;
  });
  if (!done) return std::unexpected(done.error());
  return Json{{"filled", *done}};
}

}  // namespace engine::cmd::edit
