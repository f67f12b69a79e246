// Data tables: every input value along the table's edges tried on one trial copy,
// the results written into the body as static values.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/whatif.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"

namespace engine::cmd::whatif {

namespace {
namespace table_detail {

constexpr std::string_view kId = "data.dataTable";
// Counts body cells only, without the edge row and column, so a range of 101 rows by 1001 columns
// just fits.
constexpr std::uint64_t kMaxBody = 100'000;
constexpr std::string_view kNoInput = "give `rowInput`, `columnInput` or both";
constexpr std::string_view kTooSmall = "the table needs at least two rows and two columns";
constexpr std::string_view kBadInput = "Input cell reference is not valid.";

using Cell = std::pair<std::size_t, CellRef>;

// An input is taken only from a non-empty text.
std::expected<std::optional<Cell>, EngineError> input(const Session& s, const nlohmann::json& params,
                                                      std::string_view key) {
  auto text = str_param(params, key);
  // This is success without a cell, not an error; data_table then checks that at least one of the
  // two inputs was given.
  if (!text || text->empty()) return std::nullopt;
  auto c = cell_arg(s, params, key, kId);
  if (!c) return std::unexpected(c.error());
  return *c;
}

}  // namespace table_detail
}  // namespace

// Top-row values feed `rowInput` and left-column values feed `columnInput`. Results are gathered
// first and written in one transaction at the end, so no trial sees a body cell already filled by
// this command. The edges are left unchanged.
std::expected<nlohmann::json, EngineError> data_table(Session& session, const nlohmann::json& params) {
  using namespace table_detail;
  auto table = range_arg(session, params, "range", kId);
  if (!table) return std::unexpected(table.error());
  auto row_in = input(session, params, "rowInput");
  if (!row_in) return std::unexpected(row_in.error());
  auto col_in = input(session, params, "columnInput");
  if (!col_in) return std::unexpected(col_in.error());
  if (!*row_in && !*col_in) return std::unexpected(bad(std::string(kId), std::string(kNoInput)));
  const auto [sheet, range] = *table;
  if (range.rows() < 2 || range.cols() < 2) return std::unexpected(bad(std::string(kId), std::string(kTooSmall)));
  if ((range.rows() - 1) * (range.cols() - 1) > kMaxBody)
    return std::unexpected(bad(std::string(kId), fmt::format("the table body is too large ({} cells max)", kMaxBody)));
  // An input inside the table would be one of its own edge or body cells. The same address on
  // another sheet is accepted.
  for (const auto& in : {*row_in, *col_in})
    if (in && in->first == sheet && range.contains(in->second))
      return std::unexpected(plain(kBadInput));

  const DocState& doc = *session.doc();
  const auto& edges = *doc.workbook->sheet(sheet);
  Trial trial = Trial::create(doc);
  const std::uint32_t top = range.start.row, left = range.start.col;
  std::vector<std::pair<CellRef, Value>> results;
  results.reserve(static_cast<std::size_t>((range.rows() - 1) * (range.cols() - 1)));
  std::string_view mode;
  if (*row_in && *col_in) {
    mode = "twoVariable";
    // With both inputs the only formula is the top-left corner, and each body cell needs its own
    // run. For A1:C3, C2 is A1 computed with C1 in the row input and A2 in the column input.
    const Trial::Output corner[] = {{sheet, range.start}};
    for (std::uint32_t r = top + 1; r <= range.end.row; ++r) {
      const Value down = edges.value({r, left});
      for (std::uint32_t c = left + 1; c <= range.end.col; ++c) {
        const Trial::Input ins[] = {{(*row_in)->first, (*row_in)->second, edges.value({top, c})},
                                    {(*col_in)->first, (*col_in)->second, down}};
        auto v = trial.run(ins, corner);
        results.emplace_back(CellRef{r, c}, v.empty() ? Value() : std::move(v[0]));
      }
    }
  } else if (*col_in) {
    // The formulas stand in the top row, right of the corner, so one run per left-column value
    // fills a whole body row. A1:C3 takes two runs, each reading B1 and C1.
    mode = "column";
    std::vector<Trial::Output> formulas;
    for (std::uint32_t c = left + 1; c <= range.end.col; ++c) formulas.emplace_back(sheet, CellRef{top, c});
    for (std::uint32_t r = top + 1; r <= range.end.row; ++r) {
      const Trial::Input in[] = {{(*col_in)->first, (*col_in)->second, edges.value({r, left})}};
      auto v = trial.run(in, formulas);
      // Position k in the output is the k-th formula, hence column `left + 1 + k`.
      for (std::size_t k = 0; k < v.size(); ++k)
        results.emplace_back(CellRef{r, left + 1 + static_cast<std::uint32_t>(k)}, std::move(v[k]));
    }
  } else {
    // The column case transposed: formulas run down the left column, and each run fills one body
    // column.
    mode = "row";
    std::vector<Trial::Output> formulas;
    for (std::uint32_t r = top + 1; r <= range.end.row; ++r) formulas.emplace_back(sheet, CellRef{r, left});
    for (std::uint32_t c = left + 1; c <= range.end.col; ++c) {
      const Trial::Input in[] = {{(*row_in)->first, (*row_in)->second, edges.value({top, c})}};
      auto v = trial.run(in, formulas);
      for (std::size_t k = 0; k < v.size(); ++k)
        results.emplace_back(CellRef{top + 1 + static_cast<std::uint32_t>(k), c}, std::move(v[k]));
    }
  }

  auto written = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(sheet);
    if (!s) return std::unexpected(s.error());
    for (auto& [cell, value] : results) {
      // Read before set_cell replaces the whole cell, so the formatting survives. The new cell
      // carries no formula, which is what makes the results static.
      auto style = (*s)->style_id(cell);
      (*s)->set_cell(cell, model::cell::Cell(std::move(value), {}, style));
      ctx.changed.emplace_back(sheet, cell);
    }
    return {};
  });
  if (!written) return std::unexpected(written.error());
  // The reported range leaves out the edges: a table at A1:C3 gives B2:C3.
  const RangeRef body{{top + 1, left + 1}, range.end};
  return nlohmann::json{{"cells", results.size()}, {"mode", mode}, {"range", body.a1()}, {"static", true}};
}

}  // namespace engine::cmd::whatif
