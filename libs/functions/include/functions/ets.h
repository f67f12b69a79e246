#pragma once
// Exponential-smoothing forecasts: regular timelines recognised in time stamps, series
// preparation (aggregation of duplicates, gap filling, season detection), the additive
// level/trend/season model fit, and the FORECAST.ETS rows.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "functions/functions.h"

namespace functions::ets {

// A regular timeline without an end: numbers a fixed step apart, or dates a whole
// number of months apart falling on the same day of month (clamped to the month's
// length) or on month ends.
struct Axis {
  enum class Kind : std::uint8_t { MonthEnd, SameDay, Numeric };
  Kind kind = Kind::Numeric;
  // Month axes.
  int first_day = 1;               // day of month of the first stamp
  std::int64_t first_month = 0;    // year * 12 + month - 1 of the first stamp
  std::int64_t step_months = 1;    // at least 1
  bool is1904 = false;
  // Numeric axis.
  double start = 0;
  double step = 1;

  // Fractional position of a time stamp, or nothing when it cannot be placed.
  std::optional<double> position(double t) const;
};

// Axis of sorted, distinct, finite time stamps (at least two), or #NUM!.
std::expected<Axis, CellError> detect_axis(std::span<const double> stamps, bool is1904);

// An axis with the index of its last point (the latest stamp's rounded position).
struct Timeline {
  Axis axis;
  std::int64_t last = 0;

  // From time stamps in any order; nothing when they lie on no regular timeline,
  // the timeline is too long, or more than 30% of its points would be empty.
  static std::optional<Timeline> detect(std::span<const double> stamps, bool is1904);
  // Time stamp of point last + k, or nothing.
  std::optional<double> after_last(std::uint32_t k) const;
};

// Combines the values that fell on one position (methods 0-6: mean, count, count,
// max, median, min, sum). Nothing when no value fell there, except for the counts.
std::optional<double> aggregate(int method, std::span<const double> values);

// Fills empty positions: before the first value with it, between two values linearly,
// after the last with it (all zeros when there is no value).
std::vector<double> interpolate(std::span<const std::optional<double>> slots);

enum class SeasonMode : std::uint8_t { Automatic, None, Fixed };

struct Options {
  SeasonMode season = SeasonMode::Automatic;
  int season_length = 0;    // for Fixed: 2..8760
  bool interpolate = true;  // false: empty positions become 0
  int aggregation = 0;      // method 0-6
};

// Argument positions of one FORECAST.ETS function; npos where it has no such argument.
inline constexpr std::size_t kNoArg = static_cast<std::size_t>(-1);
struct Layout {
  std::size_t values;
  std::size_t timeline;
  std::size_t seasonality;  // kNoArg: always automatic
  std::size_t completion;
  std::size_t aggregation;
};

// Reads seasonality, data completion and aggregation, in that order.
std::expected<Options, CellError> options(Args args, const Layout& layout);

struct Series {
  std::vector<double> y;  // one value per timeline position, at least two
  Axis axis;
  double step = 0;   // numeric step, or days per step on month axes
  int season = 0;    // 0 for none
};

// Values and timeline turned into a regular, completed series with its season length.
std::expected<Series, CellError> prepare(Args args, Ctx& ctx, const Layout& layout, const Options& opt);

// Least-squares line against x = 0..n-1.
struct Line {
  double intercept = 0;
  double slope = 0;
};
Line fit_line(std::span<const double> y);
// y minus its least-squares line.
std::vector<double> detrend(std::span<const double> y);
// Season length by autocorrelation peaks of the detrended series (0 for none); n >= 4.
int detect_season(std::span<const double> y);

struct Fit {
  std::vector<double> season;  // final seasonal indices (m of them, empty without)
  double level = 0;
  double trend = 0;
  double sse = 0;
  std::vector<double> errors;  // one-step errors
  double alpha = 0;
  double beta = 0;
  double gamma = 0;
  int m = 0;  // season length used (0 when below 2)
  std::size_t n = 0;
};

struct Params {
  double alpha = 0;
  double beta = 0;
  double gamma = 0;
};

// SSE of the one-step errors from an initial state, or +infinity when not finite.
double objective(std::span<const double> y, double level0, double trend0, std::span<const double> season0,
                 const Params& p);
// Grid search then simplex refinement of alpha, beta, gamma; then the final pass.
Fit fit(std::span<const double> y, int m);

// FORECAST.ETS, FORECAST.ETS.CONFINT, FORECAST.ETS.SEASONALITY, FORECAST.ETS.STAT.
Value forecast_ets(Args args, Ctx& ctx);
Value forecast_ets_confint(Args args, Ctx& ctx);
Value forecast_ets_seasonality(Args args, Ctx& ctx);
Value forecast_ets_stat(Args args, Ctx& ctx);

// The exponential-smoothing table, in registry order.
std::span<const FnSpec> specs();

}  // namespace functions::ets
