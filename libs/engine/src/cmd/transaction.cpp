#include "engine/transaction.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include "core/text.h"
#include "engine/session.h"
#include "engine/tables.h"

namespace engine::cmd {

namespace {
namespace txn_detail {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFitLimit = 200'000;

// A duration in the largest unit in which it is at least 1, without trailing zeros.
std::string duration_text(Clock::duration d) {
  auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  struct Unit {
    std::uint64_t size;
    int digits;
    const char* name;
  };
  static constexpr Unit units[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "\u00b5s"}, {1, 0, "ns"}};
  for (const Unit& u : units) {
    if (ns < u.size && u.size != 1) continue;
    std::string out = std::to_string(ns / u.size);
    if (u.digits > 0 && ns % u.size) {
      std::string frac = fmt::format("{:0{}}", ns % u.size, u.digits);
      while (frac.back() == '0') frac.pop_back();
      out += "." + frac;
    }
    return out + u.name;
  }
  return "0ns";
}

// Formulas that skip hidden rows and read any row of the spans.
void note_visibility(const DocState& doc, Ctx& ctx) {
  std::vector<calc::recalc::CellKey> deps;
  for (const auto& [sheet, first, last] : ctx.visibility)
    doc.calc.graph.dependents_of_range(sheet, RangeRef{{first, 0}, {last, core::addr::kLastCol}}, deps);
  std::sort(deps.begin(), deps.end());
  deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
  for (const auto& k : deps) {
    const auto* s = ctx.workbook.sheet(k.sheet);
    const auto* c = s ? s->cells.get(k.cell) : nullptr;
    if (!c || !c->formula) continue;
    std::string up = core::text::ascii_upper(c->formula->text());
    if (up.find("SUBTOTAL(") != std::string::npos || up.find("AGGREGATE(") != std::string::npos)
      ctx.changed.emplace_back(k.sheet, k.cell);
  }
}

bool same_sheet_list(const model::workbook::Workbook& before, const model::workbook::Workbook& after) {
  if (before.sheets.size() != after.sheets.size()) return false;
  for (std::size_t i = 0; i < before.sheets.size(); ++i)
    if (before.sheets[i]->name != after.sheets[i]->name) return false;
  return true;
}

std::expected<void, EngineError> run(DocState& doc, const Body& body, bool sync) {
  const bool profile = std::getenv("TALLYMOR_PROFILE") != nullptr;
  const auto start = Clock::now();
  Ctx ctx{*doc.workbook, {}, {}, doc.selection, false, false, {}};
  if (auto r = body(ctx); !r) return r;
  if (sync) tables::sync_headers(ctx);
  if (!ctx.visibility.empty()) note_visibility(doc, ctx);
  if (!ctx.skip_protection)
    if (auto r = check_protection(*doc.workbook, ctx.workbook, doc.unlocked_ranges); !r) return r;
  if (!ctx.full_recalc)
    if (auto r = check_arrays(*doc.workbook, ctx.workbook); !r) return r;
  if (ctx.changed.size() <= kFitLimit)
    for (const auto& [sheet, cell] : ctx.changed) ctx.rows.emplace_back(sheet, cell.row);
  if (profile) std::fprintf(stderr, "commit: edit %s, %zu changed\n", duration_text(Clock::now() - start).c_str(), ctx.changed.size());
  // The graph keys formulas by sheet index: a body that added, removed or reordered
  // sheets leaves keys pointing at other sheets, whatever else it asked for. It lists
  // the cells defined names read, as they were defined when it was built.
  if (ctx.full_recalc || !same_sheet_list(*doc.workbook, ctx.workbook) || ctx.workbook.names != doc.workbook->names) {
    doc.calc.recalc_all(ctx.workbook);
  } else if (!ctx.changed.empty()) {
    // The current workbook is about to become an undo step: its results, where only the
    // history shares them, take the new ones in place instead of being copied. (A full
    // recalculation copies as before: undo gives back what it overwrote exactly.)
    doc.lend_history_results(*doc.workbook);
    calc::recalc::Calc::ResultsInPlace in_place(doc.calc);
    doc.calc.cells_changed(ctx.workbook, ctx.changed);
  }
  if (profile) std::fprintf(stderr, "commit: + recalc %s\n", duration_text(Clock::now() - start).c_str());
  std::sort(ctx.rows.begin(), ctx.rows.end());
  ctx.rows.erase(std::unique(ctx.rows.begin(), ctx.rows.end()), ctx.rows.end());
  for (const auto& [sheet, row] : ctx.rows) auto_row_height(ctx.workbook, sheet, row);
  if (profile) std::fprintf(stderr, "commit: + rows %s\n", duration_text(Clock::now() - start).c_str());
  doc.workbook = std::make_shared<model::workbook::Workbook>(std::move(ctx.workbook));
  doc.selection = std::move(ctx.selection);
  return {};
}

}  // namespace txn_detail
}  // namespace

std::string profile_duration_text(std::chrono::nanoseconds d) { return txn_detail::duration_text(d); }

std::expected<model::sheet::Sheet*, EngineError> Ctx::sheet_mut(std::size_t sheet) {
  auto* s = workbook.sheet_mut(sheet);
  if (!s) return std::unexpected(EngineError::msg("no such sheet"));
  return s;
}

namespace detail {

std::expected<void, EngineError> run_edit(Session& session, const Body& body) {
  auto doc = session.doc_mut();
  if (!doc) return std::unexpected(doc.error());
  return txn_detail::run(**doc, body, true);
}

std::expected<void, EngineError> run_commit(DocState& doc, const Body& body) {
  return txn_detail::run(doc, body, false);
}

}  // namespace detail

}  // namespace engine::cmd
