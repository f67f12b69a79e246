/*
 * Checks the exponential smoothing forecasts at two levels: the building blocks in functions::ets
 * called directly, and the FORECAST.ETS worksheet functions called by name through callv. The
 * direct tests follow the order in which data is prepared: time stamps become an axis, the axis a
 * timeline of evenly spaced positions, duplicates are aggregated, gaps are filled, and a season
 * length is detected. The worksheet tests compare forecasts, confidence half-widths and statistics
 * with the kSeries table, which several tests index by row and column, so reordering it changes
 * what they check. Errors are part of the contract, including which one wins when several apply.
 */
#include "functions/ets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "functions/registry.h"
#include "test_support.h"

namespace ets_test {

using namespace fntest;
using functions::ets::Axis;
using functions::ets::Timeline;

// Builds a one-column array, so that values and timeline reach the functions in the same shape.
Value column_of(const std::vector<double>& v) {
  std::vector<Value> vals(v.begin(), v.end());
  return Value(Array::column(std::move(vals)));
}
// Stamps 1, 2, ..., n: the last stamp equals the series length, which is why tests add their
// horizon to size() to get a target.
Value steps_1_to(std::size_t n) {
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i + 1);
  return column_of(t);
}
// Dereferences the conversion result unchecked, so it may only be called with dates that have a
// serial. The false selects the same date system as the false given to detect_axis and
// Timeline::detect below.
double serial(int y, int m, int d) { return *core::date::serial_from_ymd(false, y, m, d); }

// Series and expected outputs from an independent script that follows the model's
// algorithm step by step (numeric timeline 1..N).
const std::vector<double> kSeasonal = {13.3, 9.3,  7.1,   13.5, 14.6, 11.7, 9.1,  15.4,  17.25, 13.2,
                                       11.05, 17.65, 18.8, 15.6, 13.0, 19.85, 20.85, 17.7, 14.95, 21.6};
// Grows by roughly 2 a step with no cycle, so its row in kSeries expects season 0.
const std::vector<double> kTrend = {5.0, 7.1, 8.9, 11.2, 13.0, 14.8, 17.1, 19.2, 20.9, 23.1, 24.8, 27.2};
const std::vector<double> kMonthly = {112, 118, 132, 129, 121, 135, 148, 148, 136, 119, 104, 118,
                                      115, 126, 141, 135, 125, 149, 170, 170, 158, 133, 114, 140,
                                      145, 150, 178, 163, 172, 178, 199, 199, 184, 162, 146, 166};

// One reference row. The series is held by pointer to one of the vectors above, so those must
// outlive the table. forecast and confint are parallel to kSteps and kConfSteps, and stat[k]
// belongs to statistic code k + 1.
struct SeriesCase {
  const char* label;
  const std::vector<double>* y;
  double season;
  double forecast[5];  // 0, 0.5, 1, 3 and 7.25 steps after the last point
  double confint[3];   // 95%, 1, 4 and 9 steps ahead
  double stat[7];      // alpha, beta, gamma, MASE, SMAPE, MAE, RMSE
};
// Step 0 asks for the last point itself and yields the model's fitted value, not the observation:
// 21.6016 for the seasonal series, whose last value is 21.6. Fractional steps lie on the line
// between their whole neighbours: at 0.5 the same series gives (21.60156 + 22.98644) / 2 =
// 22.29400.
const double kSteps[5] = {0, 0.5, 1, 3, 7.25};
// One step ahead, the half-width is the 95% normal quantile times the RMSE: for the trend row
// 1.95996 * 0.142501 = 0.279297. That row has alpha 0, and its width stays the same at 4 and 9
// steps, while the other two rows widen.
const double kConfSteps[3] = {1, 4, 9};
const SeriesCase kSeries[] = {
    {"seasonal",
     &kSeasonal,
     4,
     {21.601558298598057, 22.293997633813248, 22.98643696902844, 17.23952764322254, 20.96276199255167},
     {0.4225672319912434, 0.4373847473690791, 0.5507723973778533},
     {0.04960551673258941, 1.0, 0.0, 0.04762232101055052, 0.012021063644663356, 0.16918456148485056,
      0.21559948821733457}},
    {"trend",
     &kTrend,
     0,
     {27.049696969696974, 28.051212121212124, 29.052727272727278, 33.05878787878788, 41.57166666666667},
     {0.2792965123309253, 0.2792965123309253, 0.2792965123309253},
     {0.0, 0.15000000000000002, 0.0, 0.060935935935935714, 0.008223380454488345, 0.12297979797979752,
      0.14250083906336067}},
    {"monthly",
     &kMonthly,
     12,
     {166.2490111867312, 166.6683250360768, 167.0876388854224, 195.99406094947142, 217.3134370022423},
     {8.61691101887498, 12.726443404361634, 21.712943284137577},
     {0.4834921238355917, 0.1461772767417247, 0.0, 0.28695172973913147, 0.026208478209289746, 3.689379382360262,
      4.396463958952347}},
};

// Runs the whole table through the worksheet functions with no optional arguments, so season,
// smoothing parameters and the 95% level are the ones the functions pick themselves.
TEST(Ets, ForecastsMatchIndependentModel) {
  for (const SeriesCase& c : kSeries) {
    Value values = column_of(*c.y);
    Value timeline = steps_1_to(c.y->size());
    double last = static_cast<double>(c.y->size());
    // The season is compared exactly. A wrong length would shift the forecasts below as well, so
    // this line tells a detection failure from a fitting one.
    EXPECT_VALUE(callv("FORECAST.ETS.SEASONALITY", {values, timeline}), Value(c.season)) << c.label;
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR_VALUE(callv("FORECAST.ETS", {last + kSteps[i], values, timeline}), Value(c.forecast[i]), 1e-12)
          << c.label << " step " << kSteps[i];
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR_VALUE(callv("FORECAST.ETS.CONFINT", {last + kConfSteps[i], values, timeline}),
                        Value(c.confint[i]), 1e-12)
          << c.label << " step " << kConfSteps[i];
    // Codes count from 1 and the array from 0: k = 3 asks for code 4, the MASE.
    for (int k = 0; k < 7; ++k) {
      Value got = callv("FORECAST.ETS.STAT", {values, timeline, k + 1.0});
      // An expected 0, such as gamma in all three rows, gets an absolute bound. The is_number test
      // stands first so that as_number is not reached for an error value.
      if (c.stat[k] == 0) {
        EXPECT_TRUE(got.is_number() && std::fabs(got.as_number()) < 1e-12) << c.label << " stat " << k + 1 << " " << show(got);
      } else {
        EXPECT_NEAR_VALUE(got, Value(c.stat[k]), 1e-12) << c.label << " stat " << k + 1;
      }
    }
  }
}

// Fits and seasons are shared between calls on the same series: taking turns between
// series, and between season lengths of one series, still gives each its own figures.
TEST(Ets, SharedFitsFollowTheirSeries) {
  // One round would only show first use. From the second round on, a series is asked for again
  // after the two others have been fitted in between, so a result left over from a neighbour would
  // show up as a wrong forecast or alpha.
  for (int round = 0; round < 3; ++round)
    for (const SeriesCase& c : kSeries) {
      Value values = column_of(*c.y);
      Value timeline = steps_1_to(c.y->size());
      const double last = static_cast<double>(c.y->size());
      EXPECT_NEAR_VALUE(callv("FORECAST.ETS", {last + 3, values, timeline}), Value(c.forecast[3]), 1e-12) << c.label;
      EXPECT_NEAR_VALUE(callv("FORECAST.ETS.STAT", {values, timeline, 1.0}), Value(c.stat[0]), 1e-12) << c.label;
    }
  Value values = column_of(kSeasonal);
  Value timeline = steps_1_to(kSeasonal.size());
  // The series has 20 points, so target 23 is three steps ahead and forecast[3] of the first row
  // applies. Passing 4 explicitly must agree with the automatic choice, which is also 4.
  Value seasonal = callv("FORECAST.ETS", {23.0, values, timeline, 4.0});
  Value plain = callv("FORECAST.ETS", {23.0, values, timeline, 0.0});
  EXPECT_NEAR_VALUE(seasonal, Value(kSeries[0].forecast[3]), 1e-12);
  // Same series, same target, different season length: the results must differ. If shared fits
  // were told apart by the data alone, the second call would return the seasonal figure.
  EXPECT_NE(show(seasonal), show(plain));
  // Asking for season 0 again checks that a repeated call gives the same result as the first one.
  EXPECT_VALUE(callv("FORECAST.ETS", {23.0, values, timeline, 0.0}), plain);
}

// ---- timelines -----------------------------------------------------------------------

struct AxisCase {
  // An input for detect_axis with its expected outcome. step is read only when kind is set: as the
  // numeric distance for Numeric, otherwise converted to a whole number of months.
  const char* label;
  std::vector<double> stamps;
  std::optional<Axis::Kind> kind;  // nothing: #NUM!
  double step;                     // numeric step or months
};

TEST(Ets, DetectAxis) {
  // A numeric axis needs a step that divides the differences: 1, 2 and 3 in "gaps" give 1, while
  // 1.5 and 1.2 in "irregular" fit none. Calendar dates fail that test because months differ in
  // length, and are then matched by day of month or month end. Two stamps have just one
  // difference, so 31 January and 28 February give a plain step of 28 days. In "broken" the 15th
  // is neither a month end nor the same day as the others.
  const AxisCase cases[] = {
      {"gaps", {1, 2, 4, 7}, Axis::Kind::Numeric, 1},
      {"fractional", {0.5, 1.25, 2}, Axis::Kind::Numeric, 0.75},
      {"irregular", {1, 2.5, 3.7}, std::nullopt, 0},
      {"month starts",
       {serial(2023, 1, 1), serial(2023, 2, 1), serial(2023, 3, 1), serial(2023, 4, 1)},
       Axis::Kind::SameDay,
       1},
      {"quarter ends",
       {serial(2023, 3, 31), serial(2023, 6, 30), serial(2023, 9, 30), serial(2023, 12, 31)},
       Axis::Kind::MonthEnd,
       3},
      {"month ends", {serial(2023, 1, 31), serial(2023, 2, 28), serial(2023, 3, 31)}, Axis::Kind::MonthEnd, 1},
      {"two stamps are always numeric", {serial(2023, 1, 31), serial(2023, 2, 28)}, Axis::Kind::Numeric, 28},
      {"broken", {serial(2023, 1, 31), serial(2023, 2, 28), serial(2023, 3, 15)}, std::nullopt, 0},
      {"serial zero", {0, 31, 60}, std::nullopt, 0},
      {"one stamp", {5}, std::nullopt, 0},
  };
  for (const AxisCase& c : cases) {
    auto got = functions::ets::detect_axis(c.stamps, false);
    // Handled before the result is dereferenced, since a failed detection holds an error and no
    // axis. The assertions end the whole test at the first wrong outcome, so later cases are then
    // not run.
    if (!c.kind) {
      ASSERT_FALSE(got.has_value()) << c.label;
      EXPECT_EQ(got.error(), CellError::Num) << c.label;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.label;
    EXPECT_EQ(got->kind, *c.kind) << c.label;
    // Only a numeric axis is checked for its start, which is the first stamp; the calendar kinds
    // are checked by their step in months.
    if (*c.kind == Axis::Kind::Numeric) {
      EXPECT_DOUBLE_EQ(got->step, c.step) << c.label;
      EXPECT_EQ(got->start, c.stamps[0]) << c.label;
    } else {
      EXPECT_EQ(got->step_months, static_cast<std::int64_t>(c.step)) << c.label;
    }
  }
}

TEST(Ets, AxisPositions) {
  // same-day axis anchored on the 31st: 30 April is exactly on the timeline
  const std::vector<double> on_31st = {serial(2023, 1, 31), serial(2023, 3, 31), serial(2023, 5, 31),
                                       serial(2023, 7, 31), serial(2023, 8, 31)};
  auto same = functions::ets::detect_axis(on_31st, false);
  ASSERT_TRUE(same.has_value());
  // These dates are month ends too, since each of the months has 31 days. The same-day reading
  // wins when both fit, and this fixes that order.
  EXPECT_EQ(same->kind, Axis::Kind::SameDay);
  // The gaps are 2, 2, 2 and 1 months, so the common step is 1 month.
  EXPECT_EQ(same->step_months, 1);
  // Positions count from 0 at the first stamp, here January, so April is 3. The anchor day 31 is
  // cut to 30 in April, which makes the 30th an exact hit instead of a fraction just below 3.
  EXPECT_EQ(same->position(serial(2023, 4, 30)), 3.0);
  EXPECT_EQ(same->position(serial(2023, 3, 31)), 2.0);
  // noon of 15 March: half a day past 15 days before the anchor of 31 March
  EXPECT_DOUBLE_EQ(*same->position(serial(2023, 3, 16) + 0.5), 2 + (0.5 - 15) / 31);
  // A serial before day zero has no calendar date, so the axis reports no position instead of
  // extrapolating backwards.
  EXPECT_FALSE(same->position(-5).has_value());
  // 1900 keeps 29 February: 28 February 1900 is no month end, 29 February is
  auto feb = functions::ets::detect_axis(std::vector<double>{31, 59, 91}, false);
  // Serials 31, 59 and 91 are 31 January, 28 February and 31 March of 1900. With a 29 February in
  // that year, the middle one breaks both the month-end and the same-day pattern.
  EXPECT_FALSE(feb.has_value());
  auto ends = functions::ets::detect_axis(std::vector<double>{31, 60, 91}, false);
  ASSERT_TRUE(ends.has_value());
  EXPECT_EQ(ends->kind, Axis::Kind::MonthEnd);
  // in the 1904 system the same serials are the 1st of February, March and April
  auto firsts = functions::ets::detect_axis(std::vector<double>{31, 60, 91}, true);
  ASSERT_TRUE(firsts.has_value());
  EXPECT_EQ(firsts->kind, Axis::Kind::SameDay);
}

TEST(Ets, TimelineDetectAndAfterLast) {
  // Stamps may arrive in any order. Here they sort to 1 and 11 with step 10; last is the
  // zero-based position of the final point, so 1, and one step further is 11 + 10 = 21.
  auto two = Timeline::detect(std::vector<double>{11, 1}, false);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->last, 1);
  EXPECT_EQ(two->after_last(1), 21.0);
  EXPECT_FALSE(Timeline::detect(std::vector<double>{1, 2, 5}, false).has_value());  // 2 of 5 points empty
  // Duplicates count once: the distinct stamps 1, 2, 3 and 5 fill four of five positions, and one
  // empty in five is within the limit.
  EXPECT_TRUE(Timeline::detect(std::vector<double>{1, 2, 3, 5, 5, 2}, false).has_value());
  EXPECT_FALSE(Timeline::detect(std::vector<double>{1, 2, NAN}, false).has_value());
  // Step 1 would need 300001 positions for three stamps, so nearly all would be empty.
  EXPECT_FALSE(Timeline::detect(std::vector<double>{0, 1, 300000}, false).has_value());

  auto month_end = Timeline::detect(std::vector<double>{serial(2023, 9, 30), serial(2023, 10, 31), serial(2023, 11, 30),
                                                        serial(2023, 12, 31), serial(2024, 1, 31)},
                                    false);
  ASSERT_TRUE(month_end.has_value());
  EXPECT_EQ(month_end->axis.kind, Axis::Kind::MonthEnd);
  EXPECT_EQ(month_end->last, 4);
  // Stays on month ends instead of keeping a day number: January's 31st is followed by 29 February
  // in the leap year 2024, and the next step returns to 31 March.
  EXPECT_EQ(month_end->after_last(1), serial(2024, 2, 29));
  EXPECT_EQ(month_end->after_last(2), serial(2024, 3, 31));
  // 7 points from July to January, 2 of them empty (within 30%)
  auto same_day = Timeline::detect(std::vector<double>{serial(2023, 7, 31), serial(2023, 8, 31), serial(2023, 10, 31),
                                                       serial(2023, 12, 31), serial(2024, 1, 31)},
                                   false);
  ASSERT_TRUE(same_day.has_value());
  EXPECT_EQ(same_day->axis.kind, Axis::Kind::SameDay);
  // July to January spans seven positions, so the last index is 6 although only five stamps were
  // given. Empty positions count.
  EXPECT_EQ(same_day->last, 6);
  EXPECT_EQ(same_day->after_last(1), serial(2024, 2, 29));  // clamped to the month's length
  // Clamping does not carry over: each date is worked out from the anchor day 31, so April gets
  // its 30th even though February was cut to the 29th.
  EXPECT_EQ(same_day->after_last(3), serial(2024, 4, 30));
  EXPECT_FALSE(same_day->after_last(4'000'000'000u).has_value());  // beyond 9999
}

TEST(Ets, InterpolateAndAggregate) {
  using O = std::optional<double>;
  std::vector<O> slots = {O{}, O{2.0}, O{}, O{}, O{8.0}, O{}};
  // Gaps between known points are filled on a straight line: from 2 to 8 over three steps adds 2
  // each time, giving 4 and 6. Gaps at either end have one known neighbour and repeat it.
  EXPECT_EQ(functions::ets::interpolate(slots), (std::vector<double>{2, 2, 4, 6, 8, 8}));
  std::vector<O> none(3);
  // With no known point there is nothing to draw a line from, and the result is zeros of the same
  // length.
  EXPECT_EQ(functions::ets::interpolate(none), (std::vector<double>{0, 0, 0}));

  // Deliberately unsorted and even in number, so the median has to order the values and average
  // the middle two: (2 + 4) / 2 = 3.
  const std::vector<double> v = {4, 1, 7, 2};
  struct Case {
    int method;
    double want;
  };
  // Method numbers here start at 0 and are one less than the worksheet argument: mean, two counts,
  // maximum, median, minimum and sum. PrepareSeries shows the shift, where argument 7 gives a sum
  // and argument 2 a count.
  for (Case c : {Case{0, 3.5}, {1, 4}, {2, 4}, {3, 7}, {4, 3}, {5, 1}, {6, 14}})
    EXPECT_EQ(functions::ets::aggregate(c.method, v), c.want) << c.method;
  EXPECT_EQ(functions::ets::aggregate(4, std::vector<double>{5, 1, 3}), 3.0);
  // The two counts have a natural answer for an empty group. The other methods have none, so they
  // return no value, which callers must test before use.
  EXPECT_EQ(functions::ets::aggregate(1, {}), 0.0);
  EXPECT_EQ(functions::ets::aggregate(2, {}), 0.0);
  for (int m : {0, 3, 4, 5, 6}) EXPECT_FALSE(functions::ets::aggregate(m, {}).has_value()) << m;
}

// ---- options and series preparation ------------------------------------------------------

std::vector<Arg> args_of(std::initializer_list<Value> vals) {
  std::vector<Arg> a;
  for (const auto& v : vals) a.push_back(Arg::val(v));
  return a;
}

// Argument positions as FORECAST.ETS.STAT has them: values 0, timeline 1, then seasonality 3,
// completion 4 and aggregation 5. Position 2 is the statistic code, which is why the argument
// lists below carry a filler 1.0 there.
constexpr functions::ets::Layout kStat{0, 1, 3, 4, 5};

// Reads the options first and stops at their error before the data is looked at. The "seasonality
// read first" case below depends on this order.
std::expected<functions::ets::Series, CellError> prep(std::vector<Arg> a) {
  functions::FixedCtx ctx;
  auto opt = functions::ets::options(a, kStat);
  if (!opt) return std::unexpected(opt.error());
  return functions::ets::prepare(a, ctx, kStat, *opt);
}

TEST(Ets, PrepareSeries) {
  auto plain = prep(args_of({row({1.0, 2.0, 3.0, 4.0}), row({1.0, 2.0, 3.0, 4.0}), 1.0}));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->y, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(plain->step, 1.0);
  // Season 0 stands for no season.
  EXPECT_EQ(plain->season, 0);  // a straight line has nothing beyond its trend

  // a gap at position 3, interpolated or zero-filled
  auto gap = prep(args_of({row({1.0, 2.0, 3.0, 5.0}), row({1.0, 2.0, 3.0, 5.0}), 1.0}));
  ASSERT_TRUE(gap.has_value());
  // The gap sits between 3 and 5 and is filled with their midpoint, 4, the default completion.
  EXPECT_EQ(gap->y, (std::vector<double>{1, 2, 3, 4, 5}));
  // The empty Value() keeps seasonality at its default so that the 0.0 lands in the completion
  // position.
  auto zeros = prep(args_of({row({1.0, 2.0, 3.0, 5.0}), row({1.0, 2.0, 3.0, 5.0}), 1.0, Value(), 0.0}));
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(zeros->y, (std::vector<double>{1, 2, 3, 0, 5}));

  // duplicates aggregated: mean by default and for code 1, a count for code 2
  for (auto [code, first] : {std::pair{Value(), 3.0}, {Value(1.0), 3.0}, {Value(2.0), 2.0}, {Value(7.0), 6.0}}) {
    // Stamp 1 occurs twice with values 2 and 4, so the first point is their mean 3, their count 2
    // or their sum 6, depending on the code.
    auto agg = prep(args_of({row({2.0, 4.0, 6.0, 8.0}), row({1.0, 1.0, 2.0, 3.0}), 1.0, Value(), Value(), code}));
    ASSERT_TRUE(agg.has_value());
    EXPECT_EQ(agg->y[0], first) << show(code);
  }
  // empty value with empty stamp skipped; empty value with a stamp counts the stamp only
  auto skipped = prep(args_of({row({1.0, Value(), 3.0, 4.0, Value()}), row({1.0, Value(), 3.0, 4.0, 2.0}), 1.0}));
  ASSERT_TRUE(skipped.has_value());
  // Stamp 2 comes last and has no value, so its position counts as a gap and is interpolated
  // between 1 and 3.
  EXPECT_EQ(skipped->y, (std::vector<double>{1, 2, 3, 4}));
  // sorted by time stamp
  auto unsorted = prep(args_of({row({30.0, 10.0, 20.0}), row({3.0, 1.0, 2.0}), 1.0}));
  ASSERT_TRUE(unsorted.has_value());
  EXPECT_EQ(unsorted->y, (std::vector<double>{10, 20, 30}));
  // month starts a year apart: step in days per point
  std::vector<Value> months;
  std::vector<Value> vals;
  for (int i = 0; i <= 12; ++i) {
    // At i = 12 the month argument is 13, so this relies on the conversion rolling over to 1
    // January 2024.
    months.push_back(serial(2023, 1 + i, 1));
    vals.push_back(10.0 + i);
  }
  auto monthly = prep({Arg::val(Value(Array::row(vals))), Arg::val(Value(Array::row(months))), Arg::val(8.0)});
  ASSERT_TRUE(monthly.has_value());
  // Thirteen month starts make twelve steps over the 365 days of 2023, so the step reported is the
  // average month and not 28 to 31 days.
  EXPECT_EQ(monthly->step, 365.0 / 12);
}

TEST(Ets, PrepareAndOptionErrors) {
  struct Case {
    const char* label;
    std::vector<Arg> args;
    CellError want;
  };
  Value t4 = row({1.0, 2.0, 3.0, 4.0});
  // The rows also fix precedence. An error in the timeline beats one in the values, and a bad
  // option beats both: in the last row the lengths differ, yet the seasonality of 9999 decides.
  // "one stamp" has two equal stamps, which collapse to a single point, and "too many gaps" leaves
  // 3 and 4 empty out of 1 to 5.
  const Case cases[] = {
      {"text value", args_of({row({1.0, "x", 3.0, 4.0}), t4, 1.0}), kVal},
      {"logical value", args_of({row({1.0, true, 3.0, 4.0}), t4, 1.0}), kVal},
      {"value without numeric stamp", args_of({row({1.0, 2.0, 3.0, 4.0}), row({1.0, "t", 3.0, 4.0}), 1.0}), kVal},
      {"stamp without value, text stamp", args_of({row({1.0, Value(), 3.0, 4.0}), row({1.0, "t", 3.0, 4.0}), 1.0}), kVal},
      {"counts differ", args_of({row({1.0, 2.0, 3.0}), t4, 1.0}), kNA},
      {"stamp error before value error",
       args_of({row({1.0, Value(kDiv), 3.0, 4.0}), row({1.0, Value(kNA), 3.0, 4.0}), 1.0}), kNA},
      {"value error", args_of({row({1.0, Value(kDiv), 3.0, 4.0}), t4, 1.0}), kDiv},
      {"one stamp", args_of({row({1.0, 2.0}), row({5.0, 5.0}), 1.0}), kNum},
      {"nothing", args_of({row({Value(), Value()}), row({Value(), Value()}), 1.0}), kNum},
      {"irregular", args_of({row({1.0, 2.0, 3.0}), row({1.0, 2.5, 3.7}), 1.0}), kNum},
      {"too many gaps", args_of({row({1.0, 2.0, 3.0}), row({1.0, 2.0, 5.0}), 1.0}), kNum},
      {"seasonality 8761", args_of({t4, t4, 1.0, 8761.0}), kNum},
      {"seasonality -1", args_of({t4, t4, 1.0, -1.0}), kNum},
      {"seasonality text", args_of({t4, t4, 1.0, "x"}), kVal},
      {"completion 2", args_of({t4, t4, 1.0, Value(), 2.0}), kNum},
      {"aggregation 8", args_of({t4, t4, 1.0, Value(), Value(), 8.0}), kNum},
      {"aggregation -1", args_of({t4, t4, 1.0, Value(), Value(), -1.0}), kNum},
      {"seasonality read first", args_of({row({"x"}), t4, 1.0, 9999.0, 2.0}), kNum},
  };
  for (const Case& c : cases) {
    auto got = prep(c.args);
    ASSERT_FALSE(got.has_value()) << c.label;
    EXPECT_EQ(got.error(), c.want) << c.label;
  }
  std::vector<Value> big(200001, Value(1.0));
  Value huge(Array::column(big));
  auto too_long = prep({Arg::val(huge), Arg::val(huge), Arg::val(1.0)});
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), kNum);
}

// ---- forecast functions -------------------------------------------------------------------

TEST(Ets, SeasonDetection) {
  std::vector<double> periodic(48);
  // Four full cycles of length 12 on a slope of 0.3 per step, so the season must be found despite
  // the trend.
  for (int i = 0; i < 48; ++i) periodic[i] = 50 + 0.3 * i + 10 * std::sin(2 * M_PI * i / 12.0);
  EXPECT_EQ(functions::ets::detect_season(periodic), 12);
  std::vector<double> line(30);
  // Nothing remains once the trend is removed, and rounding residue must not be taken for a cycle.
  for (int i = 0; i < 30; ++i) line[i] = 3 + 2 * i;
  EXPECT_EQ(functions::ets::detect_season(line), 0);
  const std::vector<double> noise = {5, 3, 8, 1, 9, 2, 7, 7, 1, 6, 4, 9, 3, 2, 8, 5, 1, 7, 6, 3};
  EXPECT_EQ(callv("FORECAST.ETS.SEASONALITY", {column_of(noise), steps_1_to(noise.size())}), Value(0.0));
  EXPECT_EQ(callv("FORECAST.ETS.SEASONALITY", {column_of(periodic), steps_1_to(48)}), Value(12.0));
}

// With no variation, the fit has no error, so MAE, RMSE and the confidence half-width are exactly
// 0. MASE divides by the mean change from point to point, which is also 0, hence the division
// error for code 4.
TEST(Ets, ConstantSeries) {
  Value values = column_of(std::vector<double>(10, 4.0));
  Value timeline = steps_1_to(10);
  for (double t : {10.0, 11.0, 15.5, 40.0}) EXPECT_NEAR_VALUE(callv("FORECAST.ETS", {t, values, timeline}), Value(4.0), 1e-12);
  EXPECT_VALUE(callv("FORECAST.ETS.STAT", {values, timeline, 6.0}), Value(0.0));
  EXPECT_VALUE(callv("FORECAST.ETS.STAT", {values, timeline, 7.0}), Value(0.0));
  EXPECT_VALUE(callv("FORECAST.ETS.STAT", {values, timeline, 4.0}), Value(kDiv));
  EXPECT_VALUE(callv("FORECAST.ETS.CONFINT", {12.0, values, timeline}), Value(0.0));
}

TEST(Ets, HorizonsAndOptionalArguments) {
  Value values = column_of(kTrend);
  Value timeline = steps_1_to(kTrend.size());
  EXPECT_VALUE(callv("FORECAST.ETS", {11.0, values, timeline}), Value(kNum));  // a step before the last
  Value at_last = callv("FORECAST.ETS", {12.0, values, timeline});
  // A target a hair before the last stamp is treated as the last stamp, so rounding in computed
  // dates does not turn into #NUM!.
  EXPECT_VALUE(callv("FORECAST.ETS", {12.0 - 1e-10, values, timeline}), at_last);
  EXPECT_VALUE(callv("FORECAST.ETS", {"x", values, timeline}), Value(kVal));
  // an explicit automatic seasonality equals the default
  EXPECT_VALUE(callv("FORECAST.ETS", {15.0, values, timeline, 1.0}), callv("FORECAST.ETS", {15.0, values, timeline}));
  // confidence: empty gives 0.95, 1 and 0 are refused
  Value c95 = callv("FORECAST.ETS.CONFINT", {13.0, values, timeline});
  EXPECT_VALUE(callv("FORECAST.ETS.CONFINT", {13.0, values, timeline, Value()}), c95);
  EXPECT_VALUE(callv("FORECAST.ETS.CONFINT", {13.0, values, timeline, 1.0}), Value(kNum));
  EXPECT_VALUE(callv("FORECAST.ETS.CONFINT", {13.0, values, timeline, 0.0}), Value(kNum));
  // less than two steps ahead: h = 1, so the half-width is z sigma
  EXPECT_VALUE(callv("FORECAST.ETS.CONFINT", {13.9, values, timeline}), c95);
  // statistic codes are checked before the data
  EXPECT_VALUE(callv("FORECAST.ETS.STAT", {"junk", "junk", 0.0}), Value(kNum));
  EXPECT_VALUE(callv("FORECAST.ETS.STAT", {"junk", "junk", 9.0}), Value(kNum));
  // step size: numeric step 7
  Value sevens = row({0.0, 7.0, 14.0, 21.0, 28.0});
  // Code 8 returns the step found on the timeline and does not depend on the quality of the fit.
  EXPECT_VALUE(callv("FORECAST.ETS.STAT", {row({1.0, 3.0, 2.0, 5.0, 4.0}), sevens, 8.0}), Value(7.0));
  // target dates are lifted: an array of dates gives an array of forecasts
  Value many = callv("FORECAST.ETS", {row({12.0, 13.0}), values, timeline});
  ASSERT_TRUE(many.is_array());
  EXPECT_VALUE(many.as_array().at(0, 0), at_last);
}

// An array of targets shares one fitted model; each element is what its own call gives,
// errors included, and option arrays still pair with the targets element by element.
TEST(Ets, ArrayOfTargetsMatchesSingleCalls) {
  std::vector<Value> ys, ts;
  for (int i = 0; i < 24; ++i) {
    // A trend of 1 with a bump of 3 on every fourth point and a small ripple of period 3. At i = 4
    // this is 10 + 4 + 3 + 0.1 = 17.1.
    ys.emplace_back(10.0 + i + 3.0 * ((i % 4) == 0) + 0.1 * (i % 3));
    ts.emplace_back(static_cast<double>(i + 1));
  }
  const Value values(Array::column(ys)), timeline(Array::column(ts));
  // Mixes valid targets, one between two steps, the last stamp itself, an error, a text and a
  // target before the last point. An element that fails must not spoil its neighbours.
  const std::vector<Value> targets = {25.0, 30.5, 24.0, Value(kNA), "x", 10.0, 40.0};
  for (const char* name : {"FORECAST.ETS", "FORECAST.ETS.CONFINT"}) {
    Value got = callv(name, {Value(Array::row(targets)), values, timeline});
    ASSERT_TRUE(got.is_array()) << name;
    for (std::size_t i = 0; i < targets.size(); ++i)
      EXPECT_VALUE(got.as_array().at(0, i), callv(name, {targets[i], values, timeline}));
  }
  // seasonality {1, 4} against targets {25, 26}: element k uses season k.
  Value paired = callv("FORECAST.ETS", {row({25.0, 26.0}), values, timeline, row({1.0, 4.0})});
  ASSERT_TRUE(paired.is_array());
  EXPECT_VALUE(paired.as_array().at(0, 0), callv("FORECAST.ETS", {25.0, values, timeline, 1.0}));
  EXPECT_VALUE(paired.as_array().at(0, 1), callv("FORECAST.ETS", {26.0, values, timeline, 4.0}));
  // A bad series is every element's error, after the element's own.
  Value bad = callv("FORECAST.ETS", {row({25.0, Value(kNA)}), values, row({1.0, 2.0})});
  ASSERT_TRUE(bad.is_array());
  EXPECT_VALUE(bad.as_array().at(0, 1), Value(kNA));
  // The timeline has 2 stamps for 24 values. The expected error comes from the single call, so the
  // two paths cannot drift apart.
  EXPECT_VALUE(bad.as_array().at(0, 0), callv("FORECAST.ETS", {25.0, values, row({1.0, 2.0})}));
}

// Monthly dates: forecasts one month ahead land on the next month's position.
TEST(Ets, MonthlyTimeline) {
  std::vector<Value> dates;
  // Integer division gives the year and the remainder the month, so the 36 stamps run from January
  // 2020 to December 2022.
  for (int i = 0; i < 36; ++i) dates.push_back(serial(2020 + i / 12, 1 + i % 12, 1));
  Value timeline(Array::column(dates));
  Value values = column_of(kMonthly);
  // January 2023 is one step past the end and March three, matching forecast[2] and forecast[3].
  // The numbers equal those of the 1..36 timeline because positions are counted in months, not
  // days.
  EXPECT_NEAR_VALUE(callv("FORECAST.ETS", {serial(2023, 1, 1), values, timeline}), Value(kSeries[2].forecast[2]), 1e-12);
  EXPECT_NEAR_VALUE(callv("FORECAST.ETS", {serial(2023, 3, 1), values, timeline}), Value(kSeries[2].forecast[3]), 1e-12);
  EXPECT_VALUE(callv("FORECAST.ETS.SEASONALITY", {values, timeline}), Value(12.0));
}

TEST(Ets, Rows) {
  auto rows = functions::ets::specs();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "FORECAST.ETS");
  EXPECT_EQ(rows[3].name, "FORECAST.ETS.STAT");
  for (const auto& r : rows) {
    EXPECT_EQ(r.category, functions::Category::Statistical);
    EXPECT_FALSE(r.is_volatile);
    // Must hold before the next line dereferences the result.
    ASSERT_NE(functions::lookup_function(r.name), nullptr);
    EXPECT_EQ(functions::lookup_function(r.name)->implementation, r.implementation);
  }
  // The target date is lifted, and by the implementation itself, which lets an array of targets
  // share one fit. Option arguments such as seasonality are not self-lifted, and values and
  // timeline are taken whole.
  EXPECT_TRUE(rows[0].lifted(0));
  EXPECT_TRUE(rows[0].self_lifted(0));
  EXPECT_FALSE(rows[0].self_lifted(3));
  EXPECT_FALSE(rows[0].lifted(1));
  EXPECT_FALSE(rows[0].lifted(2));
  EXPECT_TRUE(rows[0].lifted(5));
  EXPECT_FALSE(rows[2].lifted(1));
  EXPECT_TRUE(rows[3].lifted(2));
  EXPECT_EQ(rows[1].max_args, 7u);
}

}  // namespace ets_test
