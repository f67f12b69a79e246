#pragma once
// Charts as the insert commands build them: kinds from type words, series from a block of
// cells, the block back from a chart's series, and the chart a chart command acts on.
// Select data, PivotCharts and the recommended-charts dialog call these too.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "engine/error.h"
#include "model/features.h"

namespace engine {
class Session;
}
namespace model::sheet {
class Sheet;
}

namespace engine::cmd::insert {

// "column"/"bar"/"line"/"area"/"scatter" with a subtype, or a plain type word; any other
// word (case matters) gives ColumnClustered.
model::features::ChartKind chart_kind(std::string_view type, std::string_view subtype);

struct BuiltChart {
  std::size_t sheet = 0;
  model::features::Chart chart;
};
// The chart `insert.chart` would add for these parameters; changes nothing.
std::expected<BuiltChart, EngineError> build_chart(const Session& session, const nlohmann::json& params);

// One series per row (by_rows) or per column of the block, with a header row and a label
// column when the block's cells look like them. Never empty.
std::vector<model::features::Series> series_from_range(const model::sheet::Sheet& sheet, core::addr::RangeRef block,
                                                       bool by_rows);
// Scatter kinds: a first series without categories becomes the X values of the others.
void scatter_x_from_first(model::features::ChartKind kind, std::vector<model::features::Series>& series);
// The data block ("Sheet1!A1:D5") and orientation the series were made from, when they all
// name plain references on one sheet.
std::optional<std::pair<std::string, bool>> series_block(const std::vector<model::features::Series>& series);

struct ChartAt {
  std::size_t sheet = 0;
  std::size_t chart = 0;
};
// The active sheet's chart with the id in "chart", else its last chart.
std::expected<ChartAt, EngineError> find_chart(const Session& session, const nlohmann::json& params);

struct Recommendation {
  std::string_view type;
  std::string_view subtype;  // empty: none
  std::string_view label;
};
// Chart types that suit the block's shape, best first.
std::expected<std::vector<Recommendation>, EngineError> recommend_charts(const Session& session,
                                                                         const nlohmann::json& params);

}  // namespace engine::cmd::insert
