// Descriptive statistics: per variable a block of labelled summary rows, the k-th
// largest and smallest values and the confidence half-width of the mean.
#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/analysis_parts.h"

namespace engine::cmd::analysis {

namespace {
namespace describe_detail {

// The most frequent value by exact equality, the first in input order among ties;
// #N/A when no value occurs twice.
Value mode(const std::vector<double>& xs) {
  std::vector<std::pair<double, std::size_t>> keyed(xs.size());
  // The input index travels with each value, so after the sort a run of equal values starts with
  // its earliest occurrence.
  for (std::size_t i = 0; i < xs.size(); ++i) keyed[i] = {xs[i], i};
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
  });
  std::size_t best_count = 1, best_first = 0;
  bool found = false;
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i;
    while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
    const std::size_t count = j - i, first = keyed[i].second;
    // A longer run wins, and at equal length the one seen earlier in the input. For 3, 1, 3, 1 the
    // run of 1 is taken first with index 1, then the run of 3 replaces it with index 0.
    if (count >= 2 && (count > best_count || (count == best_count && first < best_first))) {
      best_count = count;
      best_first = first;
      found = true;
    }
    i = j;
  }
  if (!found) return Value::error(CellError::NA);
  return Value::number(xs[best_first] == 0 ? 0.0 : xs[best_first]);
}

}  // namespace describe_detail
}  // namespace

Result descriptive(Session& s, const json& p) {
  auto in = input_range(s, p, "range", "input");
  if (!in) return std::unexpected(in.error());
  auto vars = variables(s, in->first, in->second, by_rows(p), flag(p, "labels"), column_tight);
  if (!vars) return std::unexpected(vars.error());
  // The summary is on when the key is absent; only a key that is present can turn it off.
  const bool summary = !(p.is_object() && p.contains("summary")) || flag(p, "summary");
  std::optional<double> level;
  if (auto c = num(p, "confidence")) {
    double v = *c;
    // A fraction is read as a share, so 0.95 becomes 95, while exactly 1 stays one percent.
    if (v > 0 && v < 1) v *= 100;
    if (!(v > 0 && v < 100)) return std::unexpected(invalid(std::string(kConfidence)));
    level = v;
  }
  // A k below 1 or NaN counts as not asked for, and a fraction is cut off: 2.7 becomes 2.
  auto kth = [&](std::string_view key) -> std::optional<double> {
    auto k = num(p, key);
    if (!k || !(*k >= 1)) return std::nullopt;
    return std::trunc(*k);
  };
  const auto largest_k = kth("kthLargest"), smallest_k = kth("kthSmallest");
  if (!summary && !level && !largest_k && !smallest_k)
    return std::unexpected(invalid("choose at least one of summary, confidence, kthLargest or kthSmallest"));
  std::vector<std::vector<double>> data;
  for (const Var& v : *vars) {
    auto xs = numbers(v.values, true);
    if (!xs) return std::unexpected(xs.error());
    data.push_back(std::move(*xs));
  }
  Grid g;
  const Value div0 = Value::error(CellError::Div0);
  for (std::size_t j = 0; j < vars->size(); ++j) {
    // Each variable takes a label column and a value column, so the third one uses columns 4 and
    // 5.
    const auto lc = static_cast<std::uint32_t>(2 * j), vc = lc + 1;
    g.txt(0, lc, (*vars)[j].name);
    const auto& xs = data[j];
    const std::size_t n = xs.size();
    const double dn = static_cast<double>(n);
    // A copy is sorted because `mode` breaks its ties by the input order of xs.
    std::vector<double> sorted = xs;
    std::stable_sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
    double sum = 0;
    for (double x : xs) sum += x;
    const double m = sum / dn;
    double ss = 0;
    for (double x : xs) ss += (x - m) * (x - m);
    // With n = 0 this is 0 / -1, a finite zero and not NaN, so the rows below test n < 2
    // themselves.
    const double v = ss / (dn - 1);
    const double sd = std::sqrt(v);
    std::uint32_t row = 2;
    // `row` is shared by reference, so the order of the calls is the order of the rows, and parts
    // left out leave no gap.
    auto put = [&](std::string_view label, Value value) {
      g.txt(row, lc, label);
      g.put(row, vc, std::move(value));
      ++row;
    };
    if (summary) {
      double z3 = 0, z4 = 0;
      for (double x : xs) {
        const double z = (x - m) / sd;
        z3 += z * z * z;
        z4 += z * z * z * z;
      }
      put("Mean", or_error(m, CellError::Div0));
      put("Standard Error", n < 2 ? div0 : or_error(sd / std::sqrt(dn), CellError::Div0));
      double median = std::nan("");
      // For 1, 2, 3, 10 the two middle values give 2.5; an odd n has its middle at n / 2 rounded
      // down. Without numbers the NaN becomes #NUM!.
      if (n > 0) median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
      put("Median", or_error(median, CellError::Num));
      put("Mode", describe_detail::mode(xs));
      put("Standard Deviation", n < 2 ? div0 : or_error(sd, CellError::Div0));
      put("Sample Variance", n < 2 ? div0 : or_error(v, CellError::Div0));
      // The formula divides by dn - 3, so it needs four values, and zero variance would make the z
      // scores NaN. Skewness divides by dn - 2 and needs three.
      if (n < 4 || !(v > 0))
        put("Kurtosis", div0);
      else
        put("Kurtosis", or_error((dn + 1) * dn / ((dn - 1) * (dn - 2) * (dn - 3)) * z4 +
                                     (dn - 1) * (-3) * (dn - 1) / ((dn - 2) * (dn - 3)),
                                 CellError::Num));
      if (n < 3 || !(v > 0))
        put("Skewness", div0);
      else
        put("Skewness", or_error(dn / ((dn - 1) * (dn - 2)) * z3, CellError::Num));
      const double lo = n ? sorted.front() : 0, hi = n ? sorted.back() : 0;
      put("Range", or_error(hi - lo, CellError::Num));
      put("Minimum", or_error(lo, CellError::Num));
      put("Maximum", or_error(hi, CellError::Num));
      put("Sum", or_error(sum, CellError::Num));
      put("Count", Value::number(dn));
    }
    if (largest_k) {
      // The cap keeps the cast within range for a huge k. The comparison uses the uncapped k and
      // comes before the index is evaluated, so n - k can't wrap; k = 2 on 1, 4, 9 reads index 1,
      // which is 4.
      const auto k = static_cast<std::size_t>(std::min(*largest_k, 1e15));
      put(fmt::format("Largest({})", k), dn < *largest_k ? Value::error(CellError::Num)
                                                          : or_error(sorted[n - k], CellError::Num));
    }
    if (smallest_k) {
      const auto k = static_cast<std::size_t>(std::min(*smallest_k, 1e15));
      put(fmt::format("Smallest({})", k), dn < *smallest_k ? Value::error(CellError::Num)
                                                            : or_error(sorted[k - 1], CellError::Num));
    }
    if (level) {
      // The level becomes the probability left in both tails, 95 giving 0.05. An error from the
      // function, as text or otherwise not a number, passes on as NaN.
      const Value tv = callf("T.INV.2T", 1 - *level / 100, dn - 1);
      const double t = tv.is_number() ? tv.as_number() : std::nan("");
      put("Confidence Level(" + percent_text(*level) + ")", n < 2 ? div0 : or_error(t * sd / std::sqrt(dn), CellError::Div0));
    }
  }
  return g;
}

}  // namespace engine::cmd::analysis
