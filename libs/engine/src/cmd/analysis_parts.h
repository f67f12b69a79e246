#pragma once
// The statistical analysis tools: the report grid, input variables, the shared readers
// and the tool functions, each returning a grid that `run` writes in one edit.
// Private to the engine (analysis*.cpp).
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "core/value.h"
#include "engine/error.h"
#include "functions/functions.h"
#include "cmd/whatif.h"

namespace engine {
class Session;
}
namespace model::workbook {
class Workbook;
}

namespace engine::cmd::analysis {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::CellError;
using core::value::Value;
using nlohmann::json;

inline constexpr std::string_view kCommand = "data.analysisToolPak";

// Messages shared by several tools.
inline constexpr std::string_view kNonNumeric = "Input range contains non-numeric data.";
inline constexpr std::string_view kSingleLine = "Input range must be a single row or column.";
inline constexpr std::string_view kAlpha = "alpha must be between 0 and 1";
inline constexpr std::string_view kConfidence = "the confidence level must be between 0 and 100";

// One input variable: a column (or a row) of the input range.
struct Var {
  std::string name;
  std::vector<Value> values;
};

// A tool's report: values keyed by (row, column) from the report's top-left cell.
// Cells are appended and put in order once (`finish`); storing a position again
// replaces its value, so it behaves as an ordered map without a node per cell.
class Grid {
 public:
  using Pos = std::pair<std::uint32_t, std::uint32_t>;
  std::vector<Pos> percent_cells;

  // A number: negative zero as 0, a non-finite one as #NUM!.
  void num(std::uint32_t row, std::uint32_t col, double x);
  // An empty value stores nothing.
  void put(std::uint32_t row, std::uint32_t col, Value v);
  void txt(std::uint32_t row, std::uint32_t col, std::string_view text);
  void err(std::uint32_t row, std::uint32_t col, CellError e) { put(row, col, Value::error(e)); }
  // Texts along a row from `col`; an empty text takes its column but stores nothing.
  void labels(std::uint32_t row, std::uint32_t col, std::initializer_list<std::string_view> texts);
  void reserve(std::size_t n) { cells_.reserve(n); }

  // Sorts by row then column, the last store of a position winning.
  void finish();
  // After finish: the cells in row-major order.
  const std::vector<std::pair<Pos, Value>>& cells() const { return cells_; }
  // The same, for a writer that moves the values out (the grid is spent afterwards).
  std::vector<std::pair<Pos, Value>>& take_cells() { return cells_; }
  std::uint32_t rows() const { return rows_; }
  std::uint32_t cols() const { return cols_; }
  // The value at a position (after finish), empty when none.
  Value at(std::uint32_t row, std::uint32_t col) const;

 private:
  std::vector<std::pair<Pos, Value>> cells_;
  std::uint32_t rows_ = 1;
  std::uint32_t cols_ = 1;
};

// The function context of every worksheet function a tool calls: 1900 dates, serial 0,
// random 0.5, so no report depends on the clock or on chance.
class FnHost final : public functions::Ctx {
 public:
  bool date_system() const override { return false; }
  double now_serial() override { return 0; }
  double random() override { return 0.5; }
};

using Result = std::expected<Grid, EngineError>;
using DefaultName = std::string (*)(std::size_t index);

// Ranges are read as the what-if commands read them.
using whatif::parse_range;
using whatif::plain;

EngineError invalid(std::string message);

std::expected<std::pair<std::size_t, RangeRef>, EngineError> input_range(Session& s, const json& p,
                                                                         std::string_view k1,
                                                                         std::optional<std::string_view> k2);
std::expected<std::vector<Var>, EngineError> variables(Session& s, std::size_t sheet, const RangeRef& range,
                                                       bool by_rows, bool labels, DefaultName default_name);
std::expected<std::vector<double>, EngineError> numbers(const std::vector<Value>& values, bool skip_blanks);
std::expected<std::vector<std::pair<std::string, std::vector<double>>>, EngineError> matrix_vars(Session& s,
                                                                                                  const json& p);
std::expected<std::vector<double>, EngineError> series(Session& s, const json& p);
std::expected<Var, EngineError> single(Session& s, const json& p, std::string_view key, std::string_view name);
struct TwoSamples {
  Var a, b;
  std::vector<double> x, y;
};
std::expected<TwoSamples, EngineError> two_samples(Session& s, const json& p, bool skip_blanks);

double mean(const std::vector<double>& xs);
double var_s(const std::vector<double>& xs);
bool flag(const json& p, std::string_view key);
std::optional<double> num(const json& p, std::string_view key);
bool by_rows(const json& p);

Value call(std::string_view name, std::vector<Value> args);
Value callf(std::string_view name, double a, double b);
Value callf(std::string_view name, double a, double b, double c);

// A number: negative zero as 0, a non-finite one as the error `e`.
Value or_error(double x, CellError e);
// (row, label, a, b): the label in column 0, the values in columns 1 and 2.
void pair_row(Grid& g, std::uint32_t row, std::string_view label, Value a, Value b);
// "Column {}" and "Column{}" with index + 1.
std::string column_spaced(std::size_t i);
std::string column_tight(std::size_t i);
// Pearson's r over the first min(|x|, |y|) pairs; #DIV/0! without spread, #NUM! when not finite.
Value correlation(const std::vector<double>& x, const std::vector<double>& y);
// `x` with one decimal and a percent sign: 95.0%.
std::string percent_text(double x);

// The tools (each in its own source file).
Result matrix(Session& s, const json& p, bool correlate);
Result t_test(Session& s, const json& p, std::string_view id, std::string_view label);
Result f_test(Session& s, const json& p);
Result moving_average(Session& s, const json& p);
Result exponential_smoothing(Session& s, const json& p);
Grid forecast_grid(const std::vector<double>& y, const std::vector<std::optional<double>>& f, std::size_t w,
                   const json& p);
Result rank_percentile(Session& s, const json& p);
Result regression(Session& s, const json& p);
Result descriptive(Session& s, const json& p);
Result anova_single(Session& s, const json& p);
Result histogram(Session& s, const json& p);

// Least squares (regression).
struct Fit {
  std::vector<double> coefficients;  // intercept first
  std::vector<double> std_errors;
  std::vector<double> fitted;
  double sse = 0;
  double ssr = 0;
  double df_regression = 0;
  double df_residual = 0;
  double df_total = 0;
};
std::optional<Fit> ols(const std::vector<double>& y, const std::vector<std::vector<double>>& x, bool zero_constant);
std::expected<std::optional<double>, EngineError> confidence(const json& p);

}  // namespace engine::cmd::analysis
