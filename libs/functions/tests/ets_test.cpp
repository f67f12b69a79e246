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

Value column_of(const std::vector<double>& v) {
  std::vector<Value> vals(v.begin(), v.end());
  return Value(Array::column(std::move(vals)));
}
Value steps_1_to(std::size_t n) {
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i + 1);
  return column_of(t);
}
double serial(int y, int m, int d) { return *core::date::serial_from_ymd(false, y, m, d); }

// Series and expected outputs from an independent script that follows the model's
// algorithm step by step (numeric timeline 1..N).
const std::vector<double> kSeasonal = {13.3, 9.3,  7.1,   13.5, 14.6, 11.7, 9.1,  15.4,  17.25, 13.2,
                                       11.05, 17.65, 18.8, 15.6, 13.0, 19.85, 20.85, 17.7, 14.95, 21.6};
const std::vector<double> kTrend = {5.0, 7.1, 8.9, 11.2, 13.0, 14.8, 17.1, 19.2, 20.9, 23.1, 24.8, 27.2};
const std::vector<double> kMonthly = {112, 118, 132, 129, 121, 135, 148, 148, 136, 119, 104, 118,
                                      115, 126, 141, 135, 125, 149, 170, 170, 158, 133, 114, 140,
                                      145, 150, 178, 163, 172, 178, 199, 199, 184, 162, 146, 166};

struct SeriesCase {
  const char* label;
  const std::vector<double>* y;
  double season;
  double forecast[5];  // 0, 0.5, 1, 3 and 7.25 steps after the last point
  double confint[3];   // 95%, 1, 4 and 9 steps ahead
  double stat[7];      // alpha, beta, gamma, MASE, SMAPE, MAE, RMSE
};
const double kSteps[5] = {0, 0.5, 1, 3, 7.25};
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

TEST(Ets, ForecastsMatchIndependentModel) {
  for (const SeriesCase& c : kSeries) {
    Value values = column_of(*c.y);
    Value timeline = steps_1_to(c.y->size());
    double last = static_cast<double>(c.y->size());
    EXPECT_VALUE(callv("FORECAST.ETS.SEASONALITY", {values, timeline}), Value(c.season)) << c.label;
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR_VALUE(callv("FORECAST.ETS", {last + kSteps[i], values, timeline}), Value(c.forecast[i]), 1e-12)
          << c.label << " step " << kSteps[i];
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR_VALUE(callv("FORECAST.ETS.CONFINT", {last + kConfSteps[i], values, timeline}),
                        Value(c.confint[i]), 1e-12)
          << c.label << " step " << kConfSteps[i];
    for (int k = 0; k < 7; ++k) {
      Value got = callv("FORECAST.ETS.STAT", {values, timeline, k + 1.0});
      if (c.stat[k] == 0) {
        EXPECT_TRUE(got.is_number() && std::fabs(got.as_number()) < 1e-12) << c.label << " stat " << k + 1 << " " << show(got);
      } else {
        EXPECT_NEAR_VALUE(got, Value(c.stat[k]), 1e-12) << c.label << " stat " << k + 1;
      }
    }
  }
}

}  // namespace ets_test
