// Insert Copied Cells: makes room at the target (rows, columns or shifted cells),
// pastes the clipboard there and, for a cut of whole lines, deletes the source.
// The steps are registry commands run by identifier; the whole is one journal entry
// and one undo step, and a failing step puts everything back.
#include <algorithm>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/sheet_parts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine::cmd::sheet {

namespace {
namespace copied_detail {

using core::addr::kLastCol;
using core::addr::kLastRow;
using nlohmann::json;

constexpr std::string_view kId = "home.insertCopiedCells";
constexpr std::string_view kNothingToPaste = "Nothing to paste.";
constexpr std::string_view kWholeSheet = "The copy area is the whole sheet; there is no room to insert it.";
constexpr std::string_view kCutNotLines =
    "Insert Cut Cells works on whole rows or columns; cut whole rows or columns, or use Paste.";
constexpr std::string_view kInsideItself = "The cut rows or columns can't be inserted inside themselves.";
constexpr std::string_view kDoesNotFit = "The copied cells don't fit on the sheet at this position.";

// A step runs the command's handler directly: the composite keeps the only journal
// entry and the only undo step.
Result run_step(Session& session, std::string_view id, const json& params) {
  // The step is looked up by identifier at run time, so an unregistered name comes back as an
  // error value like any other failing step.
  const CommandSpec* spec = find_command(id);
  if (!spec) return std::unexpected(EngineError::unknown_command(std::string(id)));
  // `enabled` yields a reason when the command can't run now; calling the handler directly must
  // not bypass that check.
  if (auto reason = spec->enabled(session)) return std::unexpected(EngineError::unavailable(std::string(id), *reason));
  return spec->handler(session, params);
}

std::string col_span(std::uint32_t first, std::uint32_t last) { return RangeRef{{0, first}, {kLastRow, last}}.a1(); }

// Adds in 64 bits and clamps, so the sum neither wraps nor passes the end of the sheet: with
// `last` 99, 98 plus 5 gives 99.
std::uint32_t capped_add(std::uint32_t v, std::uint64_t d, std::uint32_t last) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(v) + d, last));
}

}  // namespace copied_detail
}  // namespace

// Runs insert, paste and, for a move, delete, in that order. An error is returned as soon as a
// step fails, with the earlier steps and the replaced session clipboard left as they are; the
// caller puts them back. `r` and `c` are zero-based.
std::expected<CopiedSteps, EngineError> insert_copied_steps(Session& session, const Clipboard& clip,
                                                            std::size_t target, std::uint32_t r, std::uint32_t c,
                                                            std::string_view shift, bool move) {
  using namespace copied_detail;
  // `origin` decides whether whole lines are inserted and how many; `range` is the block that gets
  // pasted and may start further inside those lines.
  const RangeRef sel = clip.origin, block = clip.range;
  const bool whole_rows = sel.is_whole_rows();
  const bool whole_cols = !whole_rows && sel.is_whole_cols();
  RangeRef dest;
  CellRef paste;
  std::uint64_t inserted = 0;
  Result ins = json();
  if (whole_rows) {
    inserted = sel.rows();
    // The command takes one-based row text: three rows inserted at r = 4 give last = 6 and the
    // text "5:7".
    const std::uint32_t last = capped_add(r, inserted - 1, kLastRow);
    ins = run_step(session, "home.insertRows", json{{"rows", fmt::format("{}:{}", r + 1, last + 1)}, {"sheet", target}});
    dest = RangeRef{{r, 0}, {last, kLastCol}};
    // Keeps the block's offset within the copied lines. If rows 10 to 12 were copied and the block
    // starts at row 11, inserting at row 4 pastes at row 5. The column stays the block's own.
    paste = {block.start.row >= sel.start.row ? capped_add(r, block.start.row - sel.start.row, kLastRow) : r,
             block.start.col};
  } else if (whole_cols) {
    inserted = sel.cols();
    const std::uint32_t last = capped_add(c, inserted - 1, kLastCol);
    ins = run_step(session, "home.insertColumns", json{{"cols", col_span(c, last)}, {"sheet", target}});
    dest = RangeRef{{0, c}, {kLastRow, last}};
    paste = {block.start.row,
             block.start.col >= sel.start.col ? capped_add(c, block.start.col - sel.start.col, kLastCol) : c};
  } else {
    // Checked in 64 bits before the casts below narrow the sums. Whole lines are clamped at the
    // sheet's end, but a block of cells that would run over it is refused before anything changes.
    if (std::uint64_t(r) + block.rows() - 1 > kLastRow || std::uint64_t(c) + block.cols() - 1 > kLastCol)
      return std::unexpected(EngineError::msg(std::string(kDoesNotFit)));
    dest = RangeRef{{r, c},
                    {static_cast<std::uint32_t>(r + block.rows() - 1), static_cast<std::uint32_t>(c + block.cols() - 1)}};
    ins = run_step(session, "home.insertCells", json{{"range", dest.a1()}, {"shift", shift}, {"sheet", target}});
    paste = {r, c};
  }
  if (!ins) return std::unexpected(ins.error());

  Clipboard prepared = clip;
  // Inserting at or before the cut lines on the same sheet pushes them along, so the source ranges
  // must follow. Cutting rows 10 to 11 and inserting at row 4 leaves the source at rows 12 to 13.
  // An insert after the source doesn't move it.
  if (move && clip.sheet == target) {
    auto slide = [&](RangeRef& x) {
      if (whole_rows) {
        x.start.row = capped_add(x.start.row, inserted, kLastRow);
        x.end.row = capped_add(x.end.row, inserted, kLastRow);
      } else {
        x.start.col = capped_add(x.start.col, inserted, kLastCol);
        x.end.col = capped_add(x.end.col, inserted, kLastCol);
      }
    };
    if ((whole_rows && r <= sel.start.row) || (whole_cols && c <= sel.start.col)) {
      slide(prepared.range);
      slide(prepared.origin);
    }
  }
  // The slid ranges are positions in the workbook as it is after the insert, so a move has to read
  // from that one; a copy keeps the workbook stored in the clip.
  if (move) prepared.workbook = session.docs[session.active].workbook;
  prepared.workbook->pin_results();
  // The paste parameters name only the target, so the source has to reach the command through the
  // session clipboard.
  session.clipboard = prepared;

  auto pasted = run_step(session, "edit.pasteSpecial", json{{"what", "all"}, {"at", paste.a1()}, {"sheet", target}});
  if (!pasted) return std::unexpected(pasted.error());

  if (move) {
    // Deletion comes after the paste, while the cells were still there to be read, and uses the
    // positions from after the insert.
    const RangeRef src = prepared.origin;
    Result del = whole_rows ? run_step(session, "home.deleteRows",
                                       json{{"rows", fmt::format("{}:{}", src.start.row + 1, src.end.row + 1)},
                                            {"sheet", clip.sheet}})
                            : run_step(session, "home.deleteColumns",
                                       json{{"cols", col_span(src.start.col, src.end.col)}, {"sheet", clip.sheet}});
    if (!del) return std::unexpected(del.error());
    if (clip.sheet == target) {
      // Removing a source that lies before the destination pulls the destination back. Cut rows 2
      // to 3 inserted at row 6 land on rows 6 to 7 and end on rows 4 to 5. The `min` keeps the
      // unsigned subtraction from wrapping.
      if (whole_rows && src.start.row < dest.start.row) {
        const std::uint32_t n = static_cast<std::uint32_t>(src.rows());
        dest.start.row -= std::min(n, dest.start.row);
        dest.end.row -= std::min(n, dest.end.row);
      } else if (whole_cols && src.start.col < dest.start.col) {
        const std::uint32_t n = static_cast<std::uint32_t>(src.cols());
        dest.start.col -= std::min(n, dest.start.col);
        dest.end.col -= std::min(n, dest.end.col);
      }
    }
  }
  return CopiedSteps{dest, std::move(*pasted)};
}

// All checks on clipboard, target and parameters come before the first step, so a refusal there
// needs no restoring.
Result insert_copied_cells(Session& session, const nlohmann::json& params) {
  using namespace copied_detail;
  if (!session.clipboard) return std::unexpected(EngineError::msg(std::string(kNothingToPaste)));
  // A copy, because the steps overwrite the session clipboard and a failure has to bring this one
  // back.
  const Clipboard saved = *session.clipboard;
  auto target = target_sheet(session, params);
  if (!target) return std::unexpected(target.error());
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto at = cell_param_on(session, params, "at", *target);
  if (!at) return std::unexpected(at.error());
  DocState& doc = session.docs[session.active];
  // Without an `at` parameter the start of the last selected range is used, or the active cell
  // when no range is selected.
  const CellRef cell = at->value_or(doc.selection.ranges.empty() ? doc.selection.active : doc.selection.ranges.back().start);
  std::string shift = "down";
  if (params.is_object() && params.contains("shift") && params["shift"].is_string()) {
    shift = params["shift"].get<std::string>();
    if (shift != "down" && shift != "right")
      return std::unexpected(bad(std::string(kId), fmt::format("unknown `shift`: {} (down or right)", shift)));
  }
  const RangeRef sel = saved.origin;
  if (sel.is_whole_rows() && sel.is_whole_cols()) return std::unexpected(EngineError::msg(std::string(kWholeSheet)));
  // A cut counts as a move only within the document it was made in; one from another document is
  // inserted as a copy and its source stays.
  const bool move = saved.cut && saved.doc == doc.id;
  if (move) {
    if (!sel.is_whole_rows() && !sel.is_whole_cols()) return std::unexpected(EngineError::msg(std::string(kCutNotLines)));
    if (saved.sheet == *target) {
      const bool rows = sel.is_whole_rows();
      const std::uint32_t first = rows ? sel.start.row : sel.start.col, last = rows ? sel.end.row : sel.end.col;
      const std::uint32_t line = rows ? cell.row : cell.col;
      // The first cut line itself is a valid target, since the insert then goes just before the
      // block. For cut rows 5 to 7, targets 6 and 7 are refused while 5 and 8 pass.
      if (first < line && line <= last) return std::unexpected(EngineError::msg(std::string(kInsideItself)));
    }
  }

  const WorkbookPtr before = doc.workbook;
  const Selection before_sel = doc.selection;
  const std::uint64_t doc_id = doc.id;
  auto steps = insert_copied_steps(session, saved, *target, cell.row, cell.col, shift, move);
  // Found again by id, since the steps were given the whole session and `doc` refers into its
  // document list.
  auto live = std::find_if(session.docs.begin(), session.docs.end(), [&](const DocState& d) { return d.id == doc_id; });
  if (!steps) {
    if (live != session.docs.end()) {
      // The old workbook goes back in first; the failed one is held long enough to be passed to
      // the recalculation.
      const WorkbookPtr failed = std::exchange(live->workbook, before);
      live->selection = before_sel;
      live->recalc_restored(failed.get());
    }
    session.clipboard = saved;
    return std::unexpected(steps.error());
  }
  if (live != session.docs.end()) live->selection = Selection{{steps->destination}, steps->destination.start, steps->destination.start};
  cancel_copy_mode(session);
  return std::move(steps->result);
}

}  // namespace engine::cmd::sheet
