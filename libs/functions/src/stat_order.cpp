// Order statistics, ranks, frequency and the AGGREGATE / SUBTOTAL computations.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "functions/stat.h"
#include "functions/util.h"
#include "stat_kernels.h"

namespace functions::stat {

namespace {
namespace order_detail {

using util::Res;

// Total order of doubles: -0 before +0 (equal doubles are otherwise identical, so an
// unstable sort gives the same list as a stable one).
bool total_less(double a, double b) {
  // The two comparisons settle unequal values, so the sign test is reached only for equal ones,
  // where it separates the zeros: total_less(-0.0, 0.0) is true and the reverse is false.
  if (a < b) return true;
  if (a > b) return false;
  return std::signbit(a) && !std::signbit(b);
}

// h = p (n - 1) (inclusive) or p (n + 1) - 1 (exclusive): x[i] + f (x[i+1] - x[i]).
double interpolate(const std::vector<double>& xs, double h) {
  // Expects xs sorted and not empty, with h between 0 and n - 1. For {10, 20, 40} and h = 1.5, i
  // is 1 and f is 0.5, giving 20 + 0.5 * 20 = 30.
  const double fl = std::floor(h);
  const auto i = static_cast<std::size_t>(fl);
  const double f = h - fl;
  double r = xs[i];
  // At h = n - 1 there is no next element to read, so the last value is returned as it is.
  if (f > 0 && i + 1 < xs.size()) r += f * (xs[i + 1] - xs[i]);
  return r;
}

// MODE's collection: direct logicals count, empty values and texts are #VALUE!.
Res<std::vector<double>> mode_numbers(Args args) {
  // Arguments are read left to right and the first error or refused value ends the collection. A
  // logical that came from a reference is skipped, not refused.
  std::vector<double> xs;
  for (const Arg& a : args) {
    const Value& v = a.value;
    switch (v.kind()) {
      case core::value::Kind::Number: xs.push_back(v.as_number()); break;
      case core::value::Kind::Bool:
        if (!a.from_ref) xs.push_back(v.as_bool() ? 1.0 : 0.0);
        break;
      case core::value::Kind::Empty:
      case core::value::Kind::Text: return std::unexpected(CellError::Value);
      case core::value::Kind::Error: return std::unexpected(v.as_error());
      case core::value::Kind::Array:
        // Inside an array only numbers and errors matter; texts, logicals and empty elements are
        // passed over, although the same kinds are treated differently as direct arguments.
        for (const Value& e : v.as_array().data()) {
          if (e.is_number()) xs.push_back(e.as_number());
          else if (e.is_error()) return std::unexpected(e.as_error());
        }
        break;
    }
  }
  return xs;
}

// The numbers of the array argument, then a scalar parameter; errors in that order.
struct DataAndParam {
  std::vector<double> xs;
  double p = 0;
};
Res<DataAndParam> data_and_param(Args a) {
  FN_TRY(std::vector<double> xs, util::array_numbers(a[0].value));
  FN_TRY(double p, util::num(a, 1));
  return DataAndParam{std::move(xs), p};
}

// Ranks by counting in one pass, so the list needs no sorting. For x = 20 in {30, 20, 20, 10} with
// order 0, before is 1 and ties is 2: the plain rank is 2 and the average rank is 1 + 1 + 0.5 =
// 2.5.
Res<double> rank_impl(Args a, bool average) {
  FN_TRY(double x, util::num(a, 0));
  if (a.size() < 2) return std::unexpected(CellError::Value);
  FN_TRY(std::vector<double> xs, util::array_numbers(a[1].value));
  FN_TRY(double order, util::opt_num(a, 2, 0));
  double ties = 0, before = 0;
  for (double v : xs) {
    // Order 0 ranks from the largest down, so larger values come before x; a nonzero order ranks
    // from the smallest up.
    if (v == x) ties += 1;
    else if (order == 0 ? v > x : v < x) before += 1;
  }
  // A value that does not occur in the list has no rank, which is #N/A.
  if (ties == 0) return std::unexpected(CellError::NA);
  return average ? before + 1 + (ties - 1) * 0.5 : before + 1;
}

// Finds where x lies in the sorted data as a fraction, interpolating between neighbours when x is
// absent. For {1, 2, 4, 5} and x = 3, inclusive: 2 maps to 1/3 and 4 to 2/3, so halfway between
// them gives 0.5.
Res<double> percentrank_impl(Args a, bool exclusive) {
  if (a.empty()) return std::unexpected(CellError::Value);
  FN_TRY(std::vector<double> xs, util::array_numbers(a[0].value));
  // The range test and the binary searches below all need ascending order.
  xs = sorted(std::move(xs));
  FN_TRY(double x, util::num(a, 1));
  FN_TRY(double sig, util::opt_num(a, 2, 3));
  // Truncation comes before the test, so 3.9 digits act as 3 and 0.9 becomes 0 and is #NUM!.
  sig = std::trunc(sig);
  if (sig < 1 || xs.empty()) return std::unexpected(CellError::Num);
  // Past this test the search below finds an element, and when that element is not x it has a
  // predecessor, so reading *(it - 1) stays inside the list.
  if (x < xs.front() || x > xs.back()) return std::unexpected(CellError::NA);
  const double n = static_cast<double>(xs.size());
  // Fraction of a value from the count of elements strictly below it.
  auto fraction = [&](double v) {
    const double below = static_cast<double>(std::lower_bound(xs.begin(), xs.end(), v) - xs.begin());
    // This form stays strictly between 0 and 1: in {1, 2, 4, 5} the value 1 gives 1/5 and 5 gives
    // 4/5.
    if (exclusive) return (below + 1) / (n + 1);
    // A single element would divide 0 by 0, so it is given the fraction 1.
    return n <= 1 ? 1.0 : below / (n - 1);
  };
  double f;
  const auto it = std::lower_bound(xs.begin(), xs.end(), x);
  if (it != xs.end() && *it == x) {
    f = fraction(x);
  } else {
    // Here lo < x < hi holds strictly, so the division by hi - lo cannot be by zero.
    const double hi = *it, lo = *(it - 1);
    f = fraction(lo) + (x - lo) / (hi - lo) * (fraction(hi) - fraction(lo));
  }
  // Truncated, not rounded; the nudge keeps 29/100 * 100 from truncating to 28.
  const double s = std::pow(10.0, sig);
  // With three digits 2/3 becomes floor(666.67) / 1000 = 0.666.
  return std::floor(s * f + 1e-9) / s;
}

// Shared body of LARGE and SMALL; an error in the data or in k is returned before any selection is
// done.
template <bool Largest>
Value kth_fn(Args a, Ctx&) {
  auto d = data_and_param(a);
  if (!d) return Value(d.error());
  return util::finish(kth(std::move(d->xs), Largest, d->p));
}

}  // namespace order_detail
}  // namespace

// Takes the list by value, so a caller that moves its list in avoids a copy.
std::vector<double> sorted(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end(), order_detail::total_less);
  return xs;
}

// A fractional k is rounded up, so 1.2 selects the second value. The negated comparison also
// refuses NaN, and an empty list fails because kc is then above n.
std::expected<double, CellError> kth(std::vector<double> xs, bool largest, double k) {
  const double kc = std::ceil(k);
  const double n = static_cast<double>(xs.size());
  if (!(kc >= 1) || kc > n) return std::unexpected(CellError::Num);
  // Both directions become an index into ascending order: with five values and k = 2, the largest
  // side uses index 3 and the smallest side index 1.
  const std::size_t idx = largest ? xs.size() - static_cast<std::size_t>(kc) : static_cast<std::size_t>(kc) - 1;
  // Only the element at idx has to be in its sorted place, which costs less than a full sort. The
  // reordering touches this function's own copy.
  std::nth_element(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(idx), xs.end(), order_detail::total_less);
  return xs[idx];
}

// The ends 0 and 1 are allowed and give the minimum and maximum. Five values with p = 0.25 give h
// = 1, exactly the second smallest.
std::expected<double, CellError> percentile_inc(std::vector<double> xs, double p) {
  if (xs.empty() || !(p >= 0 && p <= 1)) return std::unexpected(CellError::Num);
  xs = sorted(std::move(xs));
  return order_detail::interpolate(xs, p * static_cast<double>(xs.size() - 1));
}

std::expected<double, CellError> percentile_exc(std::vector<double> xs, double p) {
  if (xs.empty() || !(p > 0 && p < 1)) return std::unexpected(CellError::Num);
  const double n = static_cast<double>(xs.size());
  const double h = p * (n + 1);
  // Keeps h - 1 within 0 to n - 1, the range interpolate can index.
  if (!(h >= 1 && h <= n)) return std::unexpected(CellError::Num);
  xs = sorted(std::move(xs));
  return order_detail::interpolate(xs, h - 1);
}

std::vector<double> modes(std::span<const double> xs) {
  // Equal values grouped by a stable sort of positions; each group's first position
  // is where the value first appeared.
  std::vector<std::size_t> order(xs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return xs[i] < xs[j]; });
  std::vector<std::pair<std::size_t, std::size_t>> firsts;  // (first position, count)
  // Each pass consumes one run of equal values; stability makes order[i] the earliest position in
  // that run.
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j < order.size() && xs[order[j]] == xs[order[i]]) ++j;
    firsts.emplace_back(order[i], j - i);
    i = j;
  }
  std::size_t best = 0;
  for (const auto& f : firsts) best = std::max(best, f.second);
  std::vector<std::size_t> picked;
  // When no value repeats there is no mode, and the result stays empty; callers turn that into
  // #N/A.
  if (best > 1)
    for (const auto& f : firsts)
      if (f.second == best) picked.push_back(f.first);
  // Puts the winners back in order of first appearance. For {3, 1, 3, 1, 2} the groups yield
  // positions 1 and 0, sorted to 0 and 1, so the result is {3, 1}.
  std::sort(picked.begin(), picked.end());
  std::vector<double> out;
  out.reserve(picked.size());
  for (std::size_t p : picked) out.push_back(xs[p]);
  return out;
}

// Gathers the values once, then computes the statistic chosen by fn, 1 to 19. Codes 101 to 111 are
// folded onto 1 to 11, so both ranges compute the same here.
std::expected<double, CellError> aggregate_impl(std::uint32_t fn, std::span<const Value> values, const Value* k) {
  if (fn >= 101 && fn <= 111) fn -= 100;
  std::vector<double> xs;
  double non_empty = 0;
  // Sorts one value into the two tallies: numbers feed xs and non_empty, texts and logicals feed
  // only non_empty, and empty values feed neither. An error is handed back for the caller to
  // return.
  auto take = [&](const Value& v) -> std::optional<CellError> {
    switch (v.kind()) {
      case core::value::Kind::Number:
        xs.push_back(v.as_number());
        non_empty += 1;
        break;
      case core::value::Kind::Text:
      case core::value::Kind::Bool: non_empty += 1; break;
      case core::value::Kind::Error: return v.as_error();
      default: break;
    }
    return std::nullopt;
  };
  // This runs before fn is checked, so an error among the values wins over an invalid function
  // code.
  for (const Value& v : values) {
    if (v.is_array()) {
      for (const Value& e : v.as_array().data())
        if (auto err = take(e)) return std::unexpected(*err);
    } else if (auto err = take(v)) {
      return std::unexpected(*err);
    }
  }
  double kv = 0;
  // Only these codes use k, so a missing or unusable k does not disturb the others.
  if (fn >= 14 && fn <= 19) {
    if (k == nullptr) return std::unexpected(CellError::Value);
    auto x = k->scalar().to_number();
    if (!x) return std::unexpected(x.error());
    kv = *x;
  }
  // Leaves 19 as the only code that can reach the default branch of the switch.
  if (fn < 1 || fn > 19) return std::unexpected(CellError::Value);

  const double n = static_cast<double>(xs.size());
  auto total = [&] {
    double s = 0;
    for (double x : xs) s += x;
    return s;
  };
  auto ss = [&] { return util::sum_sq_dev(xs); };
  switch (fn) {
    case 1:
      if (xs.empty()) return std::unexpected(CellError::Div0);
      return total() / n;
    case 2: return n;
    case 3: return non_empty;
    case 4: return xs.empty() ? 0.0 : *std::max_element(xs.begin(), xs.end());
    case 5: return xs.empty() ? 0.0 : *std::min_element(xs.begin(), xs.end());
    // The product over no numbers is 0, not the empty product 1.
    case 6: {
      if (xs.empty()) return 0.0;
      double p = 1;
      for (double x : xs) p *= x;
      return p;
    }
    // The sample form divides by n - 1, so it needs two numbers where the population form below
    // needs one.
    case 7:
      if (xs.size() < 2) return std::unexpected(CellError::Div0);
      return std::sqrt(ss() / (n - 1));
    case 8:
      if (xs.empty()) return std::unexpected(CellError::Div0);
      return std::sqrt(ss() / n);
    case 9: return total();
    case 10:
      if (xs.size() < 2) return std::unexpected(CellError::Div0);
      return ss() / (n - 1);
    case 11:
      if (xs.empty()) return std::unexpected(CellError::Div0);
      return ss() / n;
    case 12: return median(std::move(xs));
    // With several modes, the one that appears first in the values is returned.
    case 13: {
      const std::vector<double> m = modes(xs);
      if (m.empty()) return std::unexpected(CellError::NA);
      return m.front();
    }
    case 14: return kth(std::move(xs), true, kv);
    case 15: return kth(std::move(xs), false, kv);
    case 16: return percentile_inc(std::move(xs), kv);
    // The quartile number is truncated and then scaled, so 2.9 acts as 2 and asks for the 0.5
    // percentile.
    case 17: {
      const double q = std::trunc(kv);
      if (!(q >= 0 && q <= 4)) return std::unexpected(CellError::Num);
      return percentile_inc(std::move(xs), q * 0.25);
    }
    case 18: return percentile_exc(std::move(xs), kv);
    default: {
      const double q = std::trunc(kv);
      if (!(q >= 1 && q <= 3)) return std::unexpected(CellError::Num);
      return percentile_exc(std::move(xs), q * 0.25);
    }
  }
}

// Without a k, codes 14 to 19 end in #VALUE! unless one of the values is an error, which is
// returned first.
Value aggregate_values(std::uint32_t fn, std::span<const Value> values) {
  return util::finish(aggregate_impl(fn, values, nullptr));
}
Value aggregate_values_k(std::uint32_t fn, std::span<const Value> values, const Value& k) {
  return util::finish(aggregate_impl(fn, values, &k));
}

namespace kernels {

using util::Res;

Value mode_sngl(Args a, Ctx&) {
  auto xs = order_detail::mode_numbers(a);
  if (!xs) return Value(xs.error());
  const std::vector<double> m = modes(*xs);
  if (m.empty()) return Value(CellError::NA);
  return util::finish(m.front());
}

Value mode_mult(Args a, Ctx&) {
  auto xs = order_detail::mode_numbers(a);
  if (!xs) return Value(xs.error());
  const std::vector<double> m = modes(*xs);
  if (m.empty()) return Value(CellError::NA);
  std::vector<Value> vals(m.begin(), m.end());
  // Read before the move below, since the vector may already be emptied by the time another
  // argument is evaluated.
  const std::size_t count = vals.size();
  return util::finish(util::array_val(count, 1, std::move(vals)));
}

Value large(Args a, Ctx& c) { return order_detail::kth_fn<true>(a, c); }
Value small(Args a, Ctx& c) { return order_detail::kth_fn<false>(a, c); }
Value rank_eq(Args a, Ctx&) { return util::finish(order_detail::rank_impl(a, false)); }
Value rank_avg(Args a, Ctx&) { return util::finish(order_detail::rank_impl(a, true)); }

Value percentile_inc(Args a, Ctx&) {
  auto d = order_detail::data_and_param(a);
  if (!d) return Value(d.error());
  // The stat:: prefix selects the computation on a list; the bare name would find this kernel
  // instead.
  return util::finish(stat::percentile_inc(std::move(d->xs), d->p));
}
Value percentile_exc(Args a, Ctx&) {
  auto d = order_detail::data_and_param(a);
  if (!d) return Value(d.error());
  return util::finish(stat::percentile_exc(std::move(d->xs), d->p));
}
Value quartile_inc(Args a, Ctx&) {
  auto d = order_detail::data_and_param(a);
  if (!d) return Value(d.error());
  const double q = std::trunc(d->p);
  if (!(q >= 0 && q <= 4)) return Value(CellError::Num);
  return util::finish(stat::percentile_inc(std::move(d->xs), q * 0.25));
}
Value quartile_exc(Args a, Ctx&) {
  auto d = order_detail::data_and_param(a);
  if (!d) return Value(d.error());
  const double q = std::trunc(d->p);
  if (!(q >= 1 && q <= 3)) return Value(CellError::Num);
  return util::finish(stat::percentile_exc(std::move(d->xs), q * 0.25));
}
Value percentrank_inc(Args a, Ctx&) { return util::finish(order_detail::percentrank_impl(a, false)); }
Value percentrank_exc(Args a, Ctx&) { return util::finish(order_detail::percentrank_impl(a, true)); }

// FREQUENCY: each value counts in the first bin (by bin value) not below it.
Value frequency(Args a, Ctx&) {
  auto data = util::array_numbers(a[0].value);
  if (!data) return Value(data.error());
  if (a.size() < 2) return Value(CellError::Value);
  auto bins = util::array_numbers(a[1].value);
  if (!bins) return Value(bins.error());
  // With no bins everything falls in one class, so the result is the count of all numbers.
  if (bins->empty()) {
    std::vector<Value> one{Value(static_cast<double>(data->size()))};
    return util::finish(util::array_val(1, 1, std::move(one)));
  }
  const std::size_t nb = bins->size();
  // Maps a position in sorted bins to the bin's place in the argument, so counts come out in the
  // order the bins were given. For bins {20, 10} and data {5, 7, 15, 25} the result is {1, 2, 1}.
  std::vector<std::size_t> order(nb);
  std::iota(order.begin(), order.end(), 0);
  // Stability lets the first of several equal bins take the count, because lower_bound lands on
  // the first match; the repeats stay at 0.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return (*bins)[i] < (*bins)[j]; });
  std::vector<double> by_value(nb);
  for (std::size_t i = 0; i < nb; ++i) by_value[i] = (*bins)[order[i]];
  std::vector<double> counts(nb + 1, 0.0);
  for (double v : *data) {
    const auto it = std::lower_bound(by_value.begin(), by_value.end(), v);
    // The extra last slot holds values above the largest bin.
    if (it == by_value.end()) counts[nb] += 1;
    else counts[order[static_cast<std::size_t>(it - by_value.begin())]] += 1;
  }
  std::vector<Value> vals(counts.begin(), counts.end());
  return util::finish(util::array_val(nb + 1, 1, std::move(vals)));
}

}  // namespace kernels

}  // namespace functions::stat
