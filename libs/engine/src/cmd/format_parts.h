#pragma once
// The pieces of the formatting module that its files share: the style pass, the
// borders body, the line commands and the merge commands. Private to the engine.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "engine/error.h"
#include "engine/transaction.h"
#include "model/style.h"

namespace engine {
class Session;
}

namespace engine::cmd::format {

using Json = nlohmann::json;
using core::addr::RangeRef;
using Result = std::expected<Json, EngineError>;
// One change applied to a private copy of a style.
using Change = std::function<void(model::style::Style&)>;

inline constexpr std::string_view kProtectedSheet = "The cell or chart you're trying to change is on a protected sheet.";
// Positions one command may format cell by cell, all its ranges together.
inline constexpr std::uint64_t kMaxCellByCell = 4'000'000;
// Cells one borders command may visit, all its ranges together.
inline constexpr std::uint64_t kMaxBorderCells = 2'000'000;
// Rows a cell-by-cell range may have and still be queued for height fitting.
inline constexpr std::uint64_t kMaxFitRows = 100'000;

// The range with its corners in order.
inline RangeRef normalized(RangeRef r) {
  return {{std::min(r.start.row, r.end.row), std::min(r.start.col, r.end.col)},
          {std::max(r.start.row, r.end.row), std::max(r.start.col, r.end.col)}};
}

// Refuses a protected sheet whose protection does not allow formatting cells.
std::expected<void, EngineError> check_format_cells(const Session& s, std::size_t sheet);

// The style pass inside a transaction: whole columns and rows take the change in their
// records, every other position cell by cell; each position of the union of the ranges
// is derived once, and each distinct style id at most once.
std::expected<void, EngineError> style_pass(Ctx& c, std::size_t sheet, const std::vector<RangeRef>& ranges,
                                            const Change& change);
// Target sheet and ranges, protection, then the style pass in one transaction.
Result apply_style(Session& s, const Json& p, const Change& change);

Result borders(Session& s, const Json& p);

Result merge_center(Session& s, const Json& p);
Result merge_across(Session& s, const Json& p);
Result merge_cells(Session& s, const Json& p);
Result unmerge_cells(Session& s, const Json& p);

// Spans (first, last) of rows or columns from "rows" / "cols", else the selection.
std::expected<std::vector<std::pair<std::uint32_t, std::uint32_t>>, EngineError> line_targets(const Session& s,
                                                                                               const Json& p, bool rows);
Result row_height(Session& s, const Json& p);
Result col_width(Session& s, const Json& p);
Result default_width(Session& s, const Json& p);
Result autofit_rows(Session& s, const Json& p);
Result autofit_cols(Session& s, const Json& p);
Result hide_rows(Session& s, const Json& p);
Result hide_cols(Session& s, const Json& p);
Result unhide_rows(Session& s, const Json& p);
Result unhide_cols(Session& s, const Json& p);

}  // namespace engine::cmd::format
