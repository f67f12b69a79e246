// Stepping through threaded comments, turning notes into comments, the accessibility
// check and the workbook statistics.
#include <algorithm>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "cmd/review_parts.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::review {

using core::addr::CellRef;
using nlohmann::json;

// Steps through threaded comments, turns notes into them and reports on accessibility and
// statistics. The list of comment cells is built afresh on each call: has_comments uses it to
// decide whether stepping is available, step_comment to find the neighbour of the active cell. Its
// pairs must come out sorted by sheet index and then by cell, because step_comment searches them
// by bisection. Converting notes edits the sheets in a transaction, stepping moves only the active
// sheet and the selection, and the two reports just read.
std::vector<std::pair<std::size_t, CellRef>> comment_cells(const model::workbook::Workbook& wb) {
  std::vector<std::pair<std::size_t, CellRef>> out;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    const auto& s = *wb.sheets[i];
    if (s.visibility != model::sheet::Visibility::Visible) continue;
    for (const auto& [at, c] : s.comments)
      if (c.threaded) out.emplace_back(i, at);
  }
  return out;
}

// Returns the reason why stepping is unavailable, or nothing when it can run.
std::optional<std::string> has_comments(const Session& session) {
  const DocState* doc = session.doc();
  if (!doc) return "no workbook open";
  if (comment_cells(*doc->workbook).empty()) return "there are no comments in this workbook";
  return std::nullopt;
}

Result step_comment(Session& session, bool forward) {
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  const auto cells = comment_cells(*doc.workbook);
  // Needed even with has_comments in the command table: front() and back() below are undefined on
  // an empty list.
  if (cells.empty()) return std::unexpected(EngineError::msg("There are no comments in this workbook."));
  // The active cell need not hold a comment itself; the searches only need its place in the order.
  const std::pair<std::size_t, CellRef> here{doc.workbook->active_sheet, doc.selection.active};
  std::pair<std::size_t, CellRef> to;
  if (forward) {
    // Finds the first comment strictly after the active cell, so a comment under the cursor is
    // passed. With comments at (0, B2), (0, D5) and (2, A1), stepping from (0, D5) gives (2, A1),
    // and the next step wraps to (0, B2).
    auto it = std::upper_bound(cells.begin(), cells.end(), here);
    to = it == cells.end() ? cells.front() : *it;
  } else {
    // lower_bound stops at the first comment not before the active cell, so the one ahead of it is
    // strictly earlier. From (0, B2) in the same list there is none, and the step wraps to (2,
    // A1).
    auto it = std::lower_bound(cells.begin(), cells.end(), here);
    to = it == cells.begin() ? cells.back() : *std::prev(it);
  }
  // The sheet is switched first, then the selection is set for it and widened over that sheet's
  // merged cells.
  doc.wb_switch_sheet(to.first);
  doc.selection = Selection::at(to.second);
  doc.selection.expand_merges(*doc.workbook->sheets[to.first]);
  return json{{"sheet", doc.workbook->sheets[to.first]->name}, {"cell", to.second.a1()}};
}

Result convert_notes(Session& session) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  // Sheets are picked out before the edit, so that only those holding a note are opened for
  // writing. Hidden sheets count too, although stepping passes over their comments.
  std::vector<std::size_t> with_notes;
  const auto& wb = *doc->workbook;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i)
    if (std::ranges::any_of(wb.sheets[i]->comments, [](const auto& kv) { return !kv.second.threaded; }))
      with_notes.push_back(i);
  // With nothing to convert no transaction is started.
  if (with_notes.empty()) return json{{"converted", 0}};
  auto r = edit_transaction(session, [&](Ctx& ctx) -> std::expected<std::size_t, EngineError> {
    std::size_t count = 0;
    for (std::size_t i : with_notes) {
      auto s = ctx.sheet_mut(i);
      if (!s) return std::unexpected(s.error());
      for (auto& [_, c] : (*s)->comments) {
        // Comments that are already threaded keep their visibility and are not counted.
        if (c.threaded) continue;
        c.threaded = true;
        c.visible = false;
        ++count;
      }
    }
    return count;
  });
  if (!r) return std::unexpected(r.error());
  return json{{"converted", *r}};
}

Result accessibility(Session& session) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  // Hidden sheets are checked as well. An empty array means that no issue was found.
  json out = json::array();
  for (const auto& sp : doc->workbook->sheets) {
    const auto& s = *sp;
    for (const auto& img : s.images)
      if (img.alt.empty())
        out.push_back(json{{"sheet", s.name}, {"issue", "Missing alternative text"},
                           {"object", fmt::format("Picture {}", img.id)}});
    // Merges give one entry per sheet with their number, whereas pictures get an entry each.
    if (!s.merges.empty()) out.push_back(json{{"sheet", s.name}, {"issue", "Merged cells"}, {"count", s.merges.size()}});
    if (s.name.size() >= 5 && s.name.starts_with("Sheet"))
      out.push_back(json{{"sheet", s.name}, {"issue", "Default sheet name"}});
  }
  return out;
}

Result stats(Session& session) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  // The index is held to the last sheet: with three sheets, an active index of 5 reads sheet 2. At
  // least one sheet must exist.
  const auto& active = *wb.sheets[std::min<std::size_t>(wb.active_sheet, wb.sheets.size() - 1)];
  std::size_t formulas = 0, with_data = 0;
  for (auto item : active.cells.iter()) {
    if (item.cell.formula) ++formulas;
    if (!item.cell.value.is_empty()) ++with_data;
  }
  // Stays null in the reply when the sheet has no used range.
  json end = nullptr;
  if (auto used = active.used_range()) end = used->end.a1();
  std::size_t stored = 0, tables = 0, charts = 0;
  for (const auto& sp : wb.sheets) {
    for (auto item : sp->cells.iter()) {
      (void)item;
      ++stored;
    }
    tables += sp->tables.size();
    charts += sp->charts.size();
  }
  return json{{"sheet",
               {{"name", active.name},
                {"endOfSheet", end},
                {"cellsWithData", with_data},
                {"tables", active.tables.size()},
                {"formulas", formulas},
                {"charts", active.charts.size()},
                {"comments", active.comments.size()}}},
              {"workbook",
               {{"sheets", wb.sheets.size()},
                {"cellsWithData", stored},
                {"tables", tables},
                {"charts", charts},
                {"names", wb.names.size()}}}};
}

}  // namespace engine::cmd::review
