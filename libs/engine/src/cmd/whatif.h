#pragma once
// The what-if module's shared pieces: the trial copy that tries input values without
// touching the document, the readers of cell and range parameters, and the value view
// of scenario values. Private to the engine; the solver and the analysis tools use it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "calc/recalc.h"
#include "core/addr.h"
#include "core/value.h"
#include "engine/command.h"
#include "engine/error.h"
#include "model/workbook.h"

namespace engine {
class Session;
class DocState;
}  // namespace engine

namespace engine::cmd::whatif {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;

// A private copy of one document's workbook and recalculation state. Each run stores
// its inputs as constants on a fresh shallow copy of that workbook, recalculates their
// dependants and reads the outputs; no run sees another's inputs.
class Trial {
 public:
  struct Input {
    std::size_t sheet = 0;
    CellRef cell;
    Value value;
  };
  using Output = std::pair<std::size_t, CellRef>;

  // Trial::new. The document is only read.
  static Trial create(const DocState& doc);
  // One value per output, in order; outputs on missing sheets read empty.
  std::vector<Value> run(std::span<const Input> inputs, std::span<const Output> outputs);

 private:
  calc::recalc::Calc calc_;
  model::workbook::Workbook workbook_;
};

// A refusal shown as its message alone, as the dialogs word it.
EngineError plain(std::string_view message);

// Argument readers. Sheet names match without regard to ASCII case; whole rows and
// columns are cut to the sheet's used range.
std::expected<std::size_t, EngineError> sheet_named(std::span<const std::shared_ptr<const model::sheet::Sheet>> sheets,
                                                    std::optional<std::string_view> name, std::size_t active,
                                                    std::string_view id);
std::expected<std::pair<std::size_t, RangeRef>, EngineError> parse_range(const model::workbook::Workbook& wb,
                                                                         std::string_view text, std::string_view id);
std::expected<std::pair<std::size_t, RangeRef>, EngineError> range_arg(const Session& session,
                                                                       const nlohmann::json& params,
                                                                       std::string_view key, std::string_view id);
std::expected<std::pair<std::size_t, CellRef>, EngineError> cell_arg(const Session& session,
                                                                     const nlohmann::json& params,
                                                                     std::string_view key, std::string_view id);
// Comma-separated cells and ranges on one sheet: distinct cells in order, ranges row by row.
std::expected<std::pair<std::size_t, std::vector<CellRef>>, EngineError> cell_list(
    const model::workbook::Workbook& wb, std::string_view text, std::string_view id, std::size_t limit);

// A cell as "$B$2", the form stored names and reports show.
std::string absolute_a1(CellRef c);

// A cell value as a scenario value: errors as their literal, arrays by their first element.
nlohmann::json value_json(const Value& v);

// Goal seek's search over a residual function (NaN: no number).
struct SeekOutcome {
  double value = 0;
  double residual = 0;
  std::uint32_t iterations = 0;
  bool converged = false;
};
SeekOutcome seek(const std::function<double(double)>& residual, double start, std::uint32_t limit, double tolerance);

// Command handlers.
std::expected<nlohmann::json, EngineError> goal_seek(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> scenario_list(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> scenario_add(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> scenario_show(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> scenario_delete(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> scenario_summary(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> data_table(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> advanced_filter(Session& session, const nlohmann::json& params);
std::expected<nlohmann::json, EngineError> consolidate(Session& session, const nlohmann::json& params);

// The module's registry rows.
std::span<const CommandSpec> specs();

}  // namespace engine::cmd::whatif
