#pragma once
// A chart's resolved data: plain texts and numbers with every colour chosen, made by
// series resolution and only read by layout.
#include <optional>
#include <string>
#include <vector>

#include "chart/prim.h"
#include "core/date.h"
#include "model/features.h"

namespace chart {

// The kinds whose series carry trendlines: clustered columns and bars, lines, areas,
// scatter and bubble (a combo's series by their own kind).
bool takes_trendlines(model::features::ChartKind kind) noexcept;

struct TrendlineData {
  model::features::Trendline trendline;
  Color color;  // the record's own colour, else the series colour
  friend bool operator==(const TrendlineData&, const TrendlineData&) = default;
};

struct SeriesData {
  std::string name;  // never empty
  std::vector<std::optional<double>> values;  // absent where not a finite number
  std::vector<TrendlineData> trendlines;      // at most 16
  std::string number_format = "General";
  std::optional<std::vector<std::optional<double>>> x_values;  // scatter and bubble series
  std::optional<std::vector<std::optional<double>>> bubble_sizes;
  Color color;
  bool secondary = false;
  bool smooth = false;
  model::features::ChartKind kind = model::features::ChartKind::ColumnClustered;  // never Combo
  friend bool operator==(const SeriesData&, const SeriesData&) = default;
};

struct ChartData {
  std::vector<std::string> categories;  // one per category slot (the innermost level)
  // The outer label rows of a category range several columns (or rows) deep, outermost
  // first: one text per slot, empty where the group begun before goes on.
  std::vector<std::vector<std::string>> category_levels;
  // Titles linked to cells, as the cells show them now (else the chart's own texts draw).
  std::optional<std::string> title, x_title, y_title;
  // The axes' own number formats, over the series' source formats.
  std::optional<std::string> x_format, y_format;
  std::vector<SeriesData> series;  // at most 255
  // Date-formatted axis and data labels render in the workbook's date system.
  core::date::DateSystem date_system = core::date::DateSystem::D1900;
  friend bool operator==(const ChartData&, const ChartData&) = default;
};

}  // namespace chart
