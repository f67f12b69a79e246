#pragma once
// The edit transaction: the one road by which a command changes a document's
// workbook. The body runs on a private copy; table headers follow their cells;
// protected and partly-changed array cells refuse the whole edit; the changed
// cells and their dependants are recalculated and their rows re-fitted; only then
// does the copy replace the document's workbook. Any failure changes nothing.
//
// Named edit_transaction (not cmd::edit, which is the editing-commands module).
#include <chrono>
#include <cstdint>
#include <string>
#include <expected>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "calc/cell_key.h"
#include "core/addr.h"
#include "engine/error.h"
#include "engine/selection.h"
#include "formula/adjust.h"
#include "model/features.h"
#include "model/workbook.h"

namespace engine {
class Session;
class DocState;
}  // namespace engine

namespace engine::cmd {

using core::addr::CellRef;

struct Ctx {
  model::workbook::Workbook workbook;
  // Handed to the calculation as it is (a list of millions is not copied).
  std::vector<calc::recalc::CellKey> changed;
  std::vector<std::pair<std::size_t, std::uint32_t>> rows;
  selection::Selection selection;
  bool full_recalc = false;
  bool skip_protection = false;
  // Row spans (sheet, first row, last row) whose hidden flags the body changed: the
  // calculation does not watch visibility, so the SUBTOTAL and AGGREGATE formulas
  // over them are counted as changed.
  std::vector<std::tuple<std::size_t, std::uint32_t, std::uint32_t>> visibility;

  std::expected<model::sheet::Sheet*, EngineError> sheet_mut(std::size_t sheet);
};

using Body = std::function<std::expected<void, EngineError>(Ctx&)>;

namespace detail {
std::expected<void, EngineError> run_edit(Session& session, const Body& body);
std::expected<void, EngineError> run_commit(DocState& doc, const Body& body);

template <class F, class Run>
auto transact(F&& body, Run&& run) {
  using R = std::invoke_result_t<F&, Ctx&>;  // std::expected<T, EngineError>
  using T = typename R::value_type;
  if constexpr (std::is_void_v<T>) {
    return run([&](Ctx& c) -> std::expected<void, EngineError> { return body(c); });
  } else {
    std::optional<T> out;
    auto r = run([&](Ctx& c) -> std::expected<void, EngineError> {
      auto v = body(c);
      if (!v) return std::unexpected(std::move(v.error()));
      out.emplace(std::move(*v));
      return {};
    });
    if (!r) return std::expected<T, EngineError>(std::unexpect, std::move(r.error()));
    return std::expected<T, EngineError>(std::move(*out));
  }
}
}  // namespace detail

// Runs `body` (Ctx& -> std::expected<T, EngineError>) on the active document.
template <class F>
auto edit_transaction(Session& session, F&& body) {
  return detail::transact(std::forward<F>(body), [&](const Body& b) { return detail::run_edit(session, b); });
}
// The same frame on a given document, without the table-header sync.
template <class F>
auto commit(DocState& doc, F&& body) {
  return detail::transact(std::forward<F>(body), [&](const Body& b) { return detail::run_commit(doc, b); });
}

// What the document's unlocked list keeps for an allow-edit range: its title tied to the
// stored hash, so a range made again or given a new password is locked again.
std::string unlock_key(const model::features::EditRange& range);

// Protection and array checks (run by the transaction).
std::optional<std::string> locked_cell_error(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col,
                                             const std::vector<std::pair<std::string, std::string>>& unlocked);
std::expected<void, EngineError> check_protection(const model::workbook::Workbook& current,
                                                  const model::workbook::Workbook& copy,
                                                  const std::vector<std::pair<std::string, std::string>>& unlocked);
std::expected<void, EngineError> check_arrays(const model::workbook::Workbook& current,
                                              const model::workbook::Workbook& copy);
bool same_content(const model::cell::Cell* a, const model::cell::Cell* b);

// How an array area fares under a structural edit or a move of cells: it moves whole by
// an offset (zero when the edit passes it by), goes whole, or is split.
struct AreaFate {
  enum class Kind { Moved, Gone, Split } kind = Kind::Moved;
  std::int64_t rows = 0;
  std::int64_t cols = 0;
};
AreaFate area_fate(const core::addr::RangeRef& area, const formula::adjust::Edit& edit);
// Refuses an edit of the sheet's cells that would split an array area whose cells belong
// together: a legacy array formula of several cells, or an area that keeps its values
// because its formula is not computed here.
std::expected<void, EngineError> check_array_edit(const model::workbook::Workbook& wb, std::size_t sheet,
                                                  const formula::adjust::Edit& edit);
// Moving cells out of `moved` may not take part of such an area.
std::expected<void, EngineError> check_array_move(const model::workbook::Workbook& wb, std::size_t sheet,
                                                  const core::addr::RangeRef& moved);
// Reordering the lines of `range` among themselves is refused when any array area of
// several cells (an array formula's or a spill's) meets it: its formula would be written
// into other lines.
std::expected<void, EngineError> check_array_reorder(const model::workbook::Workbook& wb, std::size_t sheet,
                                                     const core::addr::RangeRef& range);
// The sheet's spill maps follow an edit of its cells: an area that moves whole takes its
// values along, one the edit splits or removes is dropped for the recalculation to fill.
void move_spills(model::sheet::Sheet& sheet, const formula::adjust::Edit& edit);

// The profiling lines' duration form: 1.5ms, 830µs.
std::string profile_duration_text(std::chrono::nanoseconds d);

// Fits a row's height to its cells; a row with a custom height is left alone.
void auto_row_height(model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row);

}  // namespace engine::cmd
