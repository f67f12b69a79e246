/*
 * Fits an exponential smoothing model with additive trend and season to a time series, and answers
 * forecasts, interval half-widths, season lengths and fit statistics from it. Arguments pass
 * through options() and prepare(), which sort the points, find a regular or monthly axis, merge
 * points of one step and fill gaps, leaving an evenly spaced series. fit() seeds the model from
 * the first points, scans a coarse parameter grid and refines the best point by Nelder-Mead;
 * forecasts then extend the state reached at the end of the history. Detected seasons and fits are
 * kept in static memos under a mutex.
 */
#include "functions/ets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <numeric>

#include "core/date.h"
#include "functions/special.h"
#include "functions/util.h"

namespace functions::ets {

namespace {
namespace ets_detail {

using util::Res;

// Bounds the slots that prepare() allocates. The number of stamps alone does not: days 0, 1 and
// 300000 are three points but 300001 steps.
constexpr std::int64_t kMaxSteps = 200000;
constexpr std::size_t kMaxElements = 200000;
// Serves as the start value of minimum searches and as the score of parameters whose error sum is
// not finite.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Month length; the 1900 date system keeps its 29 February 1900.
int month_length(std::int64_t year, int month, bool is1904) {
  if (!is1904 && year == 1900 && month == 2) return 29;
  return core::date::days_in_month(year, month);
}

// Nearest integer, halves away from zero.
double round_away(double x) { return std::round(x); }

// The tolerance is for ratios of gaps and absorbs rounding in fractional steps: 2.0000004 counts
// as whole, 2.00001 does not.
bool near_integer(double q) { return std::fabs(q - round_away(q)) <= 1e-6; }

// ---- model ------------------------------------------------------------------------

struct State {
  double level;
  double trend;
  // One index for each phase, where point i uses entry i % m; empty when there is no season.
  std::vector<double> season;
};

// One pass of the additive model over y; records errors when asked.
double run_model(std::span<const double> y, State& s, const Params& p, std::vector<double>* errors) {
  // Leaves s at the state after the last point. With level 10, trend 1, no season and alpha = beta
  // = 0.5, a value of 13 is forecast as 11; the error 2 moves the level to 12 and the trend to
  // 1.5.
  std::size_t m = s.season.size();
  double sse = 0;
  // The trend's gain is the product, so beta acts as a share of alpha, and the trend stands still
  // when alpha is 0.
  double ab = p.alpha * p.beta;
  for (std::size_t i = 0; i < y.size(); ++i) {
    double* slot = m >= 2 ? &s.season[i % m] : nullptr;
    // Taken before the updates, so the error is a true one-step-ahead error that has not yet seen
    // y[i].
    double f = s.level + s.trend + (slot ? *slot : 0.0);
    double e = y[i] - f;
    if (slot) *slot = *slot + p.gamma * e;
    // Must precede the trend update, because the new level builds on the old trend.
    s.level = (s.level + s.trend) + p.alpha * e;
    s.trend = s.trend + ab * e;
    sse += e * e;
    if (errors) errors->push_back(e);
  }
  return sse;
}

// Initial seasonal indices, summing to zero.
std::vector<double> initial_season(std::span<const double> y, std::size_t m) {
  // Needs m of at least 2. Two ways lead to the indices: residuals from a straight line for short
  // histories, and distances from a centred moving average when two full seasons exist.
  std::size_t n = y.size();
  std::vector<double> sum(m, 0.0);
  std::vector<double> cnt(m, 0.0);
  if (n < 2 * m) {
    Line line = fit_line(y);
    for (std::size_t i = 0; i < n; ++i) {
      double r = y[i] - (line.intercept + line.slope * static_cast<double>(i));
      sum[i % m] += r;
      cnt[i % m] += 1;
    }
  } else {
    // Only the first four seasons count, because these are starting values that run_model adjusts
    // as it goes.
    std::size_t w = std::min(n, 4 * m);
    // Running totals: cs[b] - cs[a] is the sum of y[a] to y[b - 1], so each window costs two
    // lookups.
    std::vector<double> cs(w + 1, 0.0);
    for (std::size_t i = 0; i < w; ++i) cs[i + 1] = cs[i] + y[i];
    std::size_t h = m / 2;
    double md = static_cast<double>(m);
    // The bounds keep the whole window t - h to t + h inside the first w points.
    for (std::size_t t = h; t + h < w; ++t) {
      // An even season has no middle point, so the window takes m + 1 points with half weight at
      // both ends: for m = 4, half of y[t-2] and y[t+2] plus the three between, over 4. An odd
      // season uses m whole points.
      double ma = (m % 2 == 0) ? ((y[t - h] + y[t + h]) * 0.5 + (cs[t + h] - cs[t - h + 1])) / md
                               : (cs[t + h + 1] - cs[t - h]) / md;
      sum[t % m] += y[t] - ma;
      cnt[t % m] += 1;
    }
  }
  std::vector<double> s0(m, 0.0);
  // A history shorter than one season leaves phases without samples, such as phases 8 to 11 with 8
  // points and m = 12; they start at 0 before centring.
  for (std::size_t j = 0; j < m; ++j) s0[j] = cnt[j] > 0 ? sum[j] / cnt[j] : 0.0;
  double mean = 0;
  for (double v : s0) mean += v;
  mean /= static_cast<double>(m);
  // Without centring, a common offset could sit in either the season or the level.
  for (double& v : s0) v -= mean;
  return s0;
}

// Least-squares line of (x, y) pairs; slope 0 when the x values do not spread.
Line line_of(std::span<const double> x, std::span<const double> y) {
  std::size_t n = y.size();
  // An empty input gets the default line and avoids dividing by a zero count.
  if (n == 0) return {};
  double cnt = 0;
  double sx = 0;
  double sy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    cnt += 1;
    sx += x[i];
    sy += y[i];
  }
  double mx = sx / cnt;
  double my = sy / cnt;
  double sxy = 0;
  double sxx = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
  }
  // A single point has no spread and becomes a flat line through its value. For x = 1, 2, 3 and y
  // = 2, 4, 6 the sums are 4 and 2, so the slope is 2 and the intercept 4 - 2 * 2 = 0.
  double slope = sxx > 0 ? sxy / sxx : 0.0;
  return {my - mx * slope, slope};
}

// A simplex corner with its score. The third coordinate stays 0 without a season, and sse must
// always belong to p.
struct Vertex {
  std::array<double, 3> p;
  double sse;
};

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// Nelder-Mead on (alpha, beta[, gamma]), every point clamped to the unit cube.
Params optimise(std::span<const double> y, const State& s0, const Params& start, bool seasonal) {
  // Changes its argument: the point is clamped in place, so what the caller stores afterwards is
  // the point that was scored.
  auto eval = [&](std::array<double, 3>& p) {
    for (double& c : p) c = clamp01(c);
    if (!seasonal) p[2] = 0;
    return objective(y, s0.level, s0.trend, s0.season, Params{p[0], p[1], p[2]});
  };
  // The simplex has dims + 1 corners. Without a season gamma is left out, as moving it would
  // change nothing and flatten the simplex.
  std::size_t dims = seasonal ? 3 : 2;
  std::vector<Vertex> v;
  std::array<double, 3> base{start.alpha, start.beta, seasonal ? start.gamma : 0.0};
  v.push_back({base, eval(base)});
  for (std::size_t k = 0; k < dims; ++k) {
    std::array<double, 3> p = base;
    // Steps towards the middle of the range, so the clamp cannot push the new corner back onto the
    // start: 0.95 goes to 0.85, 0.05 to 0.15.
    p[k] += p[k] <= 0.5 ? 0.1 : -0.1;
    double sse = eval(p);
    v.push_back({p, sse});
  }
  auto by_sse = [](const Vertex& a, const Vertex& b) { return a.sse < b.sse; };
  for (int pass = 0; pass < 400; ++pass) {
    // The steps below rely on this order: best first, worst last. A stable sort keeps ties in
    // place, so equal input takes the same path.
    std::stable_sort(v.begin(), v.end(), by_sse);
    const Vertex& best = v.front();
    const Vertex& worst = v.back();
    // The test is relative to the best score; the tiny constant lets it succeed when both scores
    // are 0, as for a perfect fit.
    if (std::fabs(worst.sse - best.sse) <= std::fabs(best.sse) * 1e-12 + 1e-300) break;
    double spread = 0;
    for (const Vertex& u : v)
      for (std::size_t k = 0; k < 3; ++k) spread = std::max(spread, std::fabs(u.p[k] - best.p[k]));
    // Stops once the corners have practically merged, even if their scores still differ.
    if (!(spread >= 1e-7)) break;
    std::size_t nv = v.size();
    std::array<double, 3> c{0, 0, 0};
    // The centroid leaves out the worst corner, since the moves below go through it away from that
    // corner.
    for (std::size_t i = 0; i + 1 < nv; ++i)
      for (std::size_t k = 0; k < 3; ++k) c[k] += v[i].p[k];
    for (double& ck : c) ck /= static_cast<double>(nv - 1);
    std::array<double, 3> d;
    // d points from the centroid to the worst corner. With centroid 0.4 and worst 0.6 in one
    // coordinate, reflection tries 0.2, expansion 0.0 and contraction 0.5.
    for (std::size_t k = 0; k < 3; ++k) d[k] = v[nv - 1].p[k] - c[k];
    std::array<double, 3> r;
    for (std::size_t k = 0; k < 3; ++k) r[k] = c[k] - d[k];
    double fr = eval(r);
    if (fr < v.front().sse) {
      std::array<double, 3> e;
      for (std::size_t k = 0; k < 3; ++k) e[k] = c[k] - 2 * d[k];
      double fe = eval(e);
      v[nv - 1] = fe < fr ? Vertex{e, fe} : Vertex{r, fr};
    } else if (fr < v[nv - 2].sse) {
      // An ordinary improvement, better than the second-worst corner but not a new best, is taken
      // without trying to expand.
      v[nv - 1] = {r, fr};
    } else {
      // Contracts on the worst corner's side, also when the reflected point was slightly better
      // than the worst.
      std::array<double, 3> k3;
      for (std::size_t k = 0; k < 3; ++k) k3[k] = c[k] + 0.5 * d[k];
      double fk = eval(k3);
      if (fk < v[nv - 1].sse) {
        v[nv - 1] = {k3, fk};
      } else {
        // No move helped, so every corner except the best moves halfway towards it and is scored
        // again.
        for (std::size_t i = 1; i < nv; ++i) {
          for (std::size_t k = 0; k < 3; ++k) v[i].p[k] = v[0].p[k] + (v[i].p[k] - v[0].p[k]) * 0.5;
          v[i].sse = eval(v[i].p);
        }
      }
    }
  }
  // The loop may end at its pass limit right after replacing a corner, so the best one need not be
  // in front.
  std::stable_sort(v.begin(), v.end(), by_sse);
  const auto& p = v.front().p;
  return {clamp01(p[0]), clamp01(p[1]), seasonal ? clamp01(p[2]) : 0.0};
}

// ---- forecast functions ----------------------------------------------------------

struct Prepared {
  Series series;
  Options opt;
};

Res<Prepared> read_series(Args a, Ctx& ctx, const Layout& layout) {
  // Options come first because prepare() needs them; an invalid option is therefore reported ahead
  // of a fault in the series.
  FN_TRY(Options opt, options(a, layout));
  FN_TRY(Series s, prepare(a, ctx, layout, opt));
  return Prepared{std::move(s), opt};
}

// Steps from the last point to the target date; a target before it is refused.
Res<double> horizon(const Series& s, double target) {
  auto pos = s.axis.position(target);
  if (!pos) return std::unexpected(CellError::Num);
  // The series fills positions 0 to size - 1. With 24 points, a target at position 26.5 is 3.5
  // steps ahead.
  double steps = *pos - static_cast<double>(s.y.size() - 1);
  // The small negative margin accepts a target on the last point whose position rounded slightly
  // low; the callers raise it to 0.
  if (!std::isfinite(steps) || steps < -1e-9) return std::unexpected(CellError::Num);
  return steps;
}

// Seasonal index that observation N - 1 + k would use.
double season_at(const Fit& f, double k) {
  if (f.m < 2) return 0.0;
  double md = static_cast<double>(f.m);
  // Expects whole k. With 10 points and a season of 4, the first forecast step gives (1 + 9) mod 4
  // = 2, the phase that the next observation would have.
  double idx = std::fmod(k + static_cast<double>(f.n) - 1, md);
  if (idx < 0) idx += md;
  return f.season[static_cast<std::size_t>(idx)];
}

// The trend continues as a straight line and the season repeats. At k = 0 this is the smoothed
// level plus season, which generally differs from the last observation.
double forecast_at(const Fit& f, double k) { return season_at(f, k) + (f.level + k * f.trend); }

// Season detection and the fit depend on the series (and the season length) alone and
// are costly on long histories. A forecast sheet asks for the same ones from every
// forecast, bound and statistic formula of one recalculation, so the last few results
// are kept, matched on the whole series bit for bit, and shared (also between
// calculation threads).
template <class T>
class SeriesMemo {
 public:
  template <class F>
  T get(std::span<const double> y, int key, F&& compute) {
    {
      // The lock covers the lookup only and is released before the computation, so a slow fit does
      // not hold up other threads. Two threads missing at once may both compute and store the same
      // result.
      std::lock_guard guard(lock_);
      // The key is compared first because it is cheap; the four-iterator form of std::equal also
      // requires equal lengths.
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->key == key && std::equal(it->y.begin(), it->y.end(), y.begin(), y.end(), same)) {
          // Moves the hit to the front without copying, which keeps the list in order of last use.
          entries_.splice(entries_.begin(), entries_, it);
          return entries_.front().result;
        }
    }
    T result = compute();
    std::lock_guard guard(lock_);
    // Copies the values, since the span refers to storage of the caller that may be gone by the
    // next lookup.
    entries_.push_front(Entry{std::vector<double>(y.begin(), y.end()), key, result});
    // The back holds the entry unused for longest.
    if (entries_.size() > kKept) entries_.pop_back();
    return result;
  }

 private:
  static constexpr std::size_t kKept = 4;
  struct Entry {
    std::vector<double> y;
    int key;
    T result;
  };
  // Compares bytes, so a NaN matches the same NaN, while 0.0 and -0.0 differ and merely cause a
  // new computation.
  static bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
  std::mutex lock_;
  std::list<Entry> entries_;
};

// The season length is the key, as one series gives different fits for different lengths.
Fit shared_fit(std::span<const double> y, int m) {
  static SeriesMemo<Fit> memo;
  return memo.get(y, m, [&] { return fit(y, m); });
}

// Detection depends on the values alone, so the key is constant.
int shared_season(std::span<const double> y) {
  static SeriesMemo<int> memo;
  return memo.get(y, 0, [&] { return detect_season(y); });
}

// The positions are those of values, timeline, seasonality, completion and aggregation, in that
// order. The target date is argument 0.
constexpr Layout kEtsLayout{1, 2, 3, 4, 5};
// Skips argument 3, the confidence level, which confint() reads itself.
constexpr Layout kConfintLayout{1, 2, 4, 5, 6};
// The function has no seasonality argument, and kNoArg makes options() treat it as left out.
constexpr Layout kSeasonalityLayout{0, 1, kNoArg, 2, 3};
constexpr Layout kStatLayout{0, 1, 3, 4, 5};

// The series and its fit, read and made on first use and shared by every target of
// one call.
class Model {
 public:
  // Keeps references to the context and the layout, so both must outlive the model. Nothing is
  // read yet: targets that are all errors cost no fit.
  Model(Args a, Ctx& ctx, const Layout& layout) : a_(a), ctx_(ctx), layout_(layout) {}
  // A failure is kept as well, so a bad series is read once and not again for each target. The
  // pointer stays valid as long as the model, because the stored result is not replaced.
  Res<const Prepared*> series() {
    if (!prepared_) prepared_ = read_series(a_, ctx_, layout_);
    if (!*prepared_) return std::unexpected(prepared_->error());
    return &**prepared_;
  }
  // Only after series() succeeded.
  const Fit& fitted() {
    if (!fit_) fit_ = shared_fit((*prepared_)->series.y, (*prepared_)->series.season);
    return *fit_;
  }

 private:
  Args a_;
  Ctx& ctx_;
  const Layout& layout_;
  // Two layers: the optional tells whether reading was tried, the result inside whether it
  // succeeded.
  std::optional<Res<Prepared>> prepared_;
  std::optional<Fit> fit_;
};

// Applies `at` to the target date (argument 0), or to each element of an array of
// them: one model serves every element, and an element's own error is its result.
template <class At>
Value map_targets(Args a, At&& at) {
  // Wraps the value as a one-argument list, so array elements and a single target go through the
  // same numeric conversion.
  auto one = [&](const Arg& target_arg) -> Value {
    const Arg single[] = {target_arg};
    auto target = util::num(Args(single), 0);
    if (!target) return Value(target.error());
    return util::finish(at(*target));
  };
  if (!a[0].value.is_array()) return one(a[0]);
  const auto& targets = a[0].value.as_array();
  std::vector<Value> out;
  out.reserve(targets.size());
  for (std::uint64_t r = 0; r < targets.rows(); ++r)
    for (std::uint64_t c = 0; c < targets.cols(); ++c) {
      // Starts from a copy of the whole argument, so its other fields stay as they were and only
      // the value changes.
      Arg element = a[0];
      element.value = targets.at(r, c).scalar();
      out.push_back(one(element));
    }
  return util::finish(util::array_val(targets.rows(), targets.cols(), std::move(out)));
}

Value forecast(Args a, Ctx& ctx) {
  Model model(a, ctx, kEtsLayout);
  return map_targets(a, [&](double target) -> Res<double> {
    // The order saves work: a target before the end of the history fails in horizon(), before a
    // fit is made.
    FN_TRY(const Prepared* p, model.series());
    FN_TRY(double steps, horizon(p->series, target));
    const Fit& f = model.fitted();
    // Raises the slightly negative distances that horizon() tolerates, which floor would otherwise
    // turn into -1.
    double w = std::max(steps, 0.0);
    double d = std::floor(w);
    double fd = forecast_at(f, d);
    if (w == d) return fd;
    // The season is defined at whole steps only, so a target between two steps lies on the line
    // between their forecasts: 2.25 steps gives the value at 2 plus a quarter of the change to 3.
    return fd + (w - d) * (forecast_at(f, d + 1) - fd);
  });
}

// z times the one-step error's deviation, widened by the horizon's variance factor.
Value confint(Args a, Ctx& ctx) {
  Model model(a, ctx, kConfintLayout);
  return map_targets(a, [&](double target) -> Res<double> {
    double level = 0.95;
    if (!util::omitted(a, 3)) {
      FN_TRY(double c, util::num(a, 3));
      // Both ends are excluded: a level of 1 would need an infinite quantile. NaN fails as well.
      if (!(c > 0 && c < 1)) return std::unexpected(CellError::Num);
      level = c;
    }
    FN_TRY(const Prepared* p, model.series());
    FN_TRY(double steps, horizon(p->series, target));
    // The interval has two tails, so a level of 0.95 asks for the 0.975 quantile, about 1.96.
    double z = special::norm_inv((level + 1) * 0.5);
    const Fit& f = model.fitted();
    // Part steps are dropped and the last point itself counts as one step: 3.7 gives 3, and 0
    // gives 1.
    double h = std::max(std::trunc(std::max(steps, 0.0)), 1.0);
    double k = h - 1;
    double al = f.alpha;
    double ab = f.alpha * f.beta;
    // Closed form of the sum of (al + ab * i)^2 for i from 1 to k, the weights of earlier errors
    // in the forecast. For k = 2, al = 0.5 and ab = 0.1 it is 0.36 + 0.49 = 0.85.
    double v = al * k * al + (k + 1) * k * al * ab + ((2 * k + 1) * (k + 1) * k * ab * ab) / 6;
    if (f.m >= 2) {
      double md = static_cast<double>(f.m);
      double j = std::trunc(k / md);
      // Every m-th weight also contains gamma, so this adds the cross terms and squares for the j
      // full seasons within k steps; k = 25 and a season of 12 give j = 2.
      v = v + (al * j + ab * md * j * (j + 1) * 0.5) * (f.gamma + f.gamma) + j * f.gamma * f.gamma;
    }
    double sigma2 = f.sse / std::max(static_cast<double>(f.n), 1.0);
    // The added 1 is the target step's own error. One step ahead v is 0, which leaves z times the
    // root mean square error.
    return z * std::sqrt(sigma2 * (v + 1));
  });
}

// Needs no fit; the answer is 0 when no season was found.
Res<double> seasonality(Args a, Ctx& ctx) {
  FN_TRY(Prepared p, read_series(a, ctx, kSeasonalityLayout));
  return static_cast<double>(p.series.season);
}

Res<double> stat(Args a, Ctx& ctx) {
  // The statistic number is checked before the series is read, so a bad number is reported first.
  // It is truncated: 8.9 means 8.
  FN_TRY(double kind_num, util::num(a, 2));
  if (!std::isfinite(kind_num)) return std::unexpected(CellError::Num);
  double kind = std::trunc(kind_num);
  if (kind < 1 || kind > 8) return std::unexpected(CellError::Num);
  FN_TRY(Prepared p, read_series(a, ctx, kStatLayout));
  // The step comes from the axis alone, so the costly fit is skipped.
  if (kind == 8) return p.series.step;
  Fit f = shared_fit(p.series.y, p.series.season);
  const std::vector<double>& y = p.series.y;
  const std::vector<double>& e = f.errors;
  double n = std::max(static_cast<double>(e.size()), 1.0);
  double abs_sum = 0;
  double sq_sum = 0;
  for (double ei : e) {
    abs_sum += std::fabs(ei);
    sq_sum += ei * ei;
  }
  double mae = abs_sum / n;
  switch (static_cast<int>(kind)) {
    case 1: return f.alpha;
    case 2: return f.beta;
    case 3: return f.gamma;
    case 4: {
      double diff = 0;
      for (std::size_t t = 1; t < y.size(); ++t) diff += std::fabs(y[t] - y[t - 1]);
      double mean_diff = diff / std::max(static_cast<double>(y.size()) - 1, 1.0);
      // A constant series has no change to scale by. Otherwise the scale is the mean change
      // between neighbours: for 1, 3, 2 it is 1.5, so a mean error of 0.75 gives 0.5.
      if (mean_diff == 0) return std::unexpected(CellError::Div0);
      return mae / mean_diff;
    }
    case 5: {
      double total = 0;
      double terms = 0;
      for (std::size_t i = 0; i < y.size() && i < e.size(); ++i) {
        // y - e recovers the forecast. A value of 10 with error 2 had forecast 8, so the term is 2
        // / 9. Points where both are 0 are left out of the sum and of the count.
        double den = (std::fabs(y[i]) + std::fabs(y[i] - e[i])) * 0.5;
        if (den > 0) {
          total += std::fabs(e[i]) / den;
          terms += 1;
        }
      }
      return total / std::max(terms, 1.0);
    }
    case 6: return mae;
    // Only 7 arrives here, as 8 returned earlier and the range check stopped the rest.
    default: return std::sqrt(sq_sum / n);
  }
}

// The target dates map over one fitted model (kSelfLifted); the options lift as usual.
constexpr std::uint8_t kLiftEts[] = {1 | kSelfLifted, 0, 0, 1, 1, 1};
// One entry for each argument in signature order; the 0 entries are values and timeline, which
// prepare() reads as whole ranges.
constexpr std::uint8_t kLiftConfint[] = {1 | kSelfLifted, 0, 0, 1, 1, 1, 1};
constexpr std::uint8_t kLiftSeasonality[] = {0, 0, 1, 1};
constexpr std::uint8_t kLiftStat[] = {0, 0, 1, 1, 1, 1};

}  // namespace ets_detail
}  // namespace

// ---- timelines ------------------------------------------------------------------------

std::optional<double> Axis::position(double t) const {
  if (kind == Kind::Numeric) return (t - start) / step;
  // Separates the day from the time of day, which returns below as part of the offset.
  double f = std::floor(t);
  auto date = core::date::datetime_from_serial(is1904, f);
  if (!date || date->day == 0 || date->month > 12) return std::nullopt;
  double len = ets_detail::month_length(date->year, date->month, is1904);
  // The day on which a whole position falls in this month: a first day of 31 is capped at 30 in
  // April, and a month-end axis takes the last day.
  double anchor = kind == Kind::SameDay ? std::min(static_cast<double>(first_day), len) : len;
  double offset = (t - f) + (date->day - anchor);
  double months = static_cast<double>(static_cast<std::int64_t>(date->year) * 12 + date->month - 1 - first_month);
  // Days away from the anchor become a fraction of the month. With anchor day 15, a step of one
  // month and a start in January, 22 April is 3 + 7 / 30.
  return (months + offset / len) / static_cast<double>(step_months);
}

// Expects sorted, distinct stamps. An even numeric step is tried first and calendar months second.
std::expected<Axis, CellError> detect_axis(std::span<const double> ts, bool is1904) {
  std::size_t n = ts.size();
  if (n < 2) return std::unexpected(CellError::Num);
  double step = ets_detail::kInf;
  // The smallest gap is the candidate step, and the other gaps must be whole multiples of it: 1,
  // 3, 7 passes with step 2. First days of January, February and March fail, since 31 / 28 is not
  // whole, and go on to the month test.
  for (std::size_t i = 1; i < n; ++i) step = std::min(step, ts[i] - ts[i - 1]);
  if (step > 0 && std::isfinite(step)) {
    bool regular = true;
    for (std::size_t i = 1; i < n && regular; ++i) regular = ets_detail::near_integer((ts[i] - ts[i - 1]) / step);
    if (regular) {
      Axis a;
      a.kind = Axis::Kind::Numeric;
      a.start = ts[0];
      a.step = step;
      return a;
    }
  }
  std::vector<std::int64_t> months(n);
  bool same = true;
  bool ends = true;
  int first_day = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A month axis needs whole days, so a time of day rules it out.
    if (ts[i] != std::trunc(ts[i])) return std::unexpected(CellError::Num);
    auto d = core::date::datetime_from_serial(is1904, ts[i]);
    if (!d || d->day == 0) return std::unexpected(CellError::Num);
    // Counting months from year 0 makes gaps across a year's end plain differences.
    months[i] = static_cast<std::int64_t>(d->year) * 12 + d->month - 1;
    if (i == 0) first_day = d->day;
    if (d->day != first_day) same = false;
    if (d->day != ets_detail::month_length(d->year, d->month, is1904)) ends = false;
  }
  if (!same && !ends) return std::unexpected(CellError::Num);
  std::int64_t g = 0;
  for (std::size_t i = 1; i < n; ++i) {
    std::int64_t diff = months[i] - months[i - 1];
    if (diff < 1) return std::unexpected(CellError::Num);
    // The common divisor allows missing months: gaps of 3 and 6 months give a step of 3.
    g = std::gcd(g, diff);
  }
  Axis a;
  // Same day wins when both hold: after 30 April, 30 June and 30 September the October point is
  // the 30th, not the 31st.
  a.kind = same ? Axis::Kind::SameDay : Axis::Kind::MonthEnd;
  a.first_day = first_day;
  a.first_month = months[0];
  a.step_months = g;
  a.is1904 = is1904;
  return a;
}

std::optional<Timeline> Timeline::detect(std::span<const double> stamps, bool is1904) {
  // Must precede the sort, as NaN breaks the ordering that std::sort requires.
  for (double t : stamps)
    if (!std::isfinite(t)) return std::nullopt;
  std::vector<double> ts(stamps.begin(), stamps.end());
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
  auto axis = detect_axis(ts, is1904);
  if (!axis) return std::nullopt;
  auto pos = axis->position(ts.back());
  if (!pos) return std::nullopt;
  double last = ets_detail::round_away(*pos);
  if (!(last >= 0 && last < static_cast<double>(ets_detail::kMaxSteps))) return std::nullopt;
  double points = last + 1;
  // At most 30 percent of the steps may lack a stamp: 6 stamps over 10 steps leave 4 open, more
  // than 3, and are refused.
  if (points - static_cast<double>(ts.size()) > 0.3 * points) return std::nullopt;
  return Timeline{*axis, static_cast<std::int64_t>(last)};
}

std::optional<double> Timeline::after_last(std::uint32_t k) const {
  std::int64_t index;
  // Whole-step inverse of position(); k = 0 gives the last stamp's own step.
  if (__builtin_add_overflow(last, static_cast<std::int64_t>(k), &index)) return std::nullopt;
  if (axis.kind == Axis::Kind::Numeric) {
    double t = axis.start + axis.step * static_cast<double>(index);
    if (!std::isfinite(t)) return std::nullopt;
    return t;
  }
  std::int64_t m;
  if (__builtin_mul_overflow(index, axis.step_months, &m)) return std::nullopt;
  if (__builtin_add_overflow(m, axis.first_month, &m)) return std::nullopt;
  // Rounds down for negative month counts too: m = -1 gives year -1 and month 12, where plain
  // division would give year 0.
  std::int64_t year = m >= 0 ? m / 12 : -((-m + 11) / 12);
  int month = static_cast<int>(m - year * 12) + 1;
  if (year < 1900 || year > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  int len = ets_detail::month_length(year, month, axis.is1904);
  // Derived from the first day and not from the preceding date, so a series on the 31st gives 30
  // April and returns to 31 May.
  int day = axis.kind == Axis::Kind::SameDay ? std::min(len, axis.first_day) : len;
  return core::date::serial_from_ymd(axis.is1904, year, month, day);
}

// ---- aggregation and completion -----------------------------------------------------------

std::optional<double> aggregate(int method, std::span<const double> values) {
  // Comes before the empty test on purpose: counting no values is 0, a real result, so such a step
  // counts as filled, while the other methods leave a gap.
  if (method == 1 || method == 2) return static_cast<double>(values.size());
  if (values.empty()) return std::nullopt;
  switch (method) {
    case 3: return *std::max_element(values.begin(), values.end());
    case 4: {
      std::vector<double> v(values.begin(), values.end());
      std::sort(v.begin(), v.end());
      std::size_t n = v.size();
      // An even count averages the two middle values: 1, 2, 3, 10 gives 2.5.
      return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    case 5: return *std::min_element(values.begin(), values.end());
    case 6: {
      double s = 0;
      for (double x : values) s += x;
      return s;
    }
    default: {
      double s = 0;
      for (double x : values) s += x;
      return s / static_cast<double>(values.size());
    }
  }
}

std::vector<double> interpolate(std::span<const std::optional<double>> slots) {
  std::size_t n = slots.size();
  std::vector<double> out(n, 0.0);
  std::size_t prev = n;  // index of the last value seen, n for none
  for (std::size_t i = 0; i < n; ++i) {
    if (!slots[i]) continue;
    double v = *slots[i];
    out[i] = v;
    if (prev == n) {
      // Nothing precedes the first value, so the slots before it repeat it.
      for (std::size_t j = 0; j < i; ++j) out[j] = v;
    } else {
      double c = out[prev];
      double span_len = static_cast<double>(i - prev);
      // A straight line between the neighbours: 2, gap, gap, 8 becomes 2, 4, 6, 8.
      for (std::size_t j = prev + 1; j < i; ++j) out[j] = c + (v - c) * static_cast<double>(j - prev) / span_len;
    }
    prev = i;
  }
  // Slots after the last value repeat it. With no value at all the output stays zero.
  if (prev != n)
    for (std::size_t j = prev + 1; j < n; ++j) out[j] = out[prev];
  return out;
}

// ---- options and preparation -----------------------------------------------------------

std::expected<Options, CellError> options(Args a, const Layout& layout) {
  Options opt;
  // An argument left out returns an empty optional, so the default in Options stands. Numbers are
  // truncated before they are compared with the codes.
  auto read = [&](std::size_t i) -> util::Res<std::optional<double>> {
    if (i == kNoArg || util::omitted(a, i)) return std::optional<double>{};
    FN_TRY(double x, util::num(a, i));
    if (!std::isfinite(x)) return std::unexpected(CellError::Num);
    return std::optional<double>{std::trunc(x)};
  };
  FN_TRY(std::optional<double> season, read(layout.seasonality));
  if (season) {
    double s = *season;
    if (s == 1) {
      opt.season = SeasonMode::Automatic;
    } else if (s == 0) {
      opt.season = SeasonMode::None;
    } else if (s >= 2 && s <= 8760) {
      // The length is not compared with the history; initial_season handles a season longer than
      // the data.
      opt.season = SeasonMode::Fixed;
      opt.season_length = static_cast<int>(s);
    } else {
      return std::unexpected(CellError::Num);
    }
  }
  FN_TRY(std::optional<double> completion, read(layout.completion));
  if (completion) {
    if (*completion != 0 && *completion != 1) return std::unexpected(CellError::Num);
    opt.interpolate = *completion == 1;
  }
  FN_TRY(std::optional<double> agg, read(layout.aggregation));
  if (agg) {
    double c = *agg;
    if (c < 0 || c > 7) return std::unexpected(CellError::Num);
    // Codes 0 and 1 both mean the average; the others move down by one to the numbers aggregate()
    // uses, so 4 becomes 3, the maximum.
    opt.aggregation = c <= 1 ? 0 : static_cast<int>(c) - 1;
  }
  return opt;
}

std::expected<Series, CellError> prepare(Args a, Ctx& ctx, const Layout& layout, const Options& opt) {
  if (a.size() <= layout.values || a.size() <= layout.timeline) return std::unexpected(CellError::Value);
  bool is1904 = ctx.date_system();
  util::ArrayRef values = util::as_array(a[layout.values].value);
  util::ArrayRef times = util::as_array(a[layout.timeline].value);
  // Only the counts must agree, so a row can be paired with a column.
  if (values.size() != times.size()) return std::unexpected(CellError::NA);
  if (values.size() > ets_detail::kMaxElements) return std::unexpected(CellError::Num);

  struct Stamp {
    double t;
    std::optional<double> v;
  };
  std::vector<Stamp> pairs;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Value& t = times[i];
    const Value& v = values[i];
    if (t.is_error()) return std::unexpected(t.as_error());
    bool t_ok = t.is_number() && std::isfinite(t.as_number());
    if (v.is_empty()) {
      // A fully blank pair is skipped, so ranges may contain unused cells. A date with a blank
      // value is kept: it marks a step without contributing a value.
      if (t.is_empty()) continue;
      if (!t_ok) return std::unexpected(CellError::Value);
      pairs.push_back({t.as_number(), std::nullopt});
    } else if (v.is_number()) {
      if (!t_ok) return std::unexpected(CellError::Value);
      pairs.push_back({t.as_number(), v.as_number()});
    } else if (v.is_error()) {
      return std::unexpected(v.as_error());
    } else {
      return std::unexpected(CellError::Value);
    }
  }
  // Sorting puts the stamps of one step next to each other, which the grouping below depends on.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Stamp& x, const Stamp& y) { return x.t < y.t; });
  if (pairs.empty()) return std::unexpected(CellError::Num);
  std::vector<double> distinct;
  for (const Stamp& s : pairs)
    if (distinct.empty() || distinct.back() != s.t) distinct.push_back(s.t);
  if (distinct.size() < 2) return std::unexpected(CellError::Num);
  FN_TRY(Axis axis, detect_axis(distinct, is1904));

  auto last_pos = axis.position(distinct.back());
  if (!last_pos) return std::unexpected(CellError::Num);
  double last = ets_detail::round_away(*last_pos);
  // Checked before the slots are allocated, and at least two steps must remain.
  if (!(last >= 1 && last < static_cast<double>(ets_detail::kMaxSteps))) return std::unexpected(CellError::Num);
  std::size_t n = static_cast<std::size_t>(last) + 1;

  std::vector<std::optional<double>> slots(n);
  std::vector<double> group;
  double group_pos = 0;
  bool have_group = false;
  // Closes the current group. A group with no values still goes to aggregate(), which decides
  // between a gap and a count of 0.
  auto flush = [&]() {
    if (have_group) slots[static_cast<std::size_t>(group_pos)] = aggregate(opt.aggregation, group);
    group.clear();
  };
  for (const Stamp& s : pairs) {
    auto pos = axis.position(s.t);
    if (!pos) return std::unexpected(CellError::Num);
    double p = ets_detail::round_away(*pos);
    if (!(p >= 0 && p < static_cast<double>(n))) return std::unexpected(CellError::Num);
    // Positions do not fall in sorted order, so a changed position means the previous group is
    // complete.
    if (!have_group || p != group_pos) {
      flush();
      group_pos = p;
      have_group = true;
    }
    if (s.v) group.push_back(*s.v);
  }
  // The last group has no successor to close it.
  flush();

  std::size_t filled = 0;
  for (const auto& s : slots) filled += s ? 1 : 0;
  // Counts steps without a value, so dates with blank values can be missing here too. Of 10 steps,
  // 3 may be missing but not 4.
  if (filled == 0 || static_cast<double>(n - filled) > 0.3 * static_cast<double>(n))
    return std::unexpected(CellError::Num);

  Series out;
  if (opt.interpolate) {
    out.y = interpolate(slots);
  } else {
    out.y.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.y[i] = slots[i].value_or(0.0);
  }
  out.axis = axis;
  // Months differ in length, so the step is the average in days: 1 January to 1 December of a
  // common year is 334 / 11, about 30.4.
  out.step = axis.kind == Axis::Kind::Numeric ? axis.step : (distinct.back() - distinct.front()) / last;
  switch (opt.season) {
    // Under four points detection would return 0 anyway, and skipping it leaves the memo's few
    // entries to longer series.
    case SeasonMode::Automatic: out.season = n >= 4 ? ets_detail::shared_season(out.y) : 0; break;
    case SeasonMode::None: out.season = 0; break;
    case SeasonMode::Fixed: out.season = opt.season_length; break;
  }
  return out;
}

// ---- season detection and fit --------------------------------------------------------------

Line fit_line(std::span<const double> y) {
  // Counts x from 0, so the intercept is the line's value at the first point; fit() counts from 1
  // instead.
  std::vector<double> x(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) x[i] = static_cast<double>(i);
  return ets_detail::line_of(x, y);
}

// detect_season needs this because a trend would make neighbouring lags look alike and hide the
// season's peak.
std::vector<double> detrend(std::span<const double> y) {
  Line line = fit_line(y);
  std::vector<double> r(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) r[i] = y[i] - (line.intercept + line.slope * static_cast<double>(i));
  return r;
}

int detect_season(std::span<const double> y) {
  std::size_t n = y.size();
  if (n < 4) return 0;
  std::vector<double> r = detrend(y);
  double sr = 0;
  double sy = 0;
  for (double v : r) sr += v * v;
  for (double v : y) sy += v * v;
  // A straight or constant series leaves only rounding noise, in which any season would be chance.
  // A residual sum of 0 also ends here, so the division by sr is defined.
  if (!std::isfinite(sr) || sr <= std::max(sy, 2.2250738585072014e-308) * 1e-20) return 0;
  // A season must fit into the history twice to be seen repeating.
  std::size_t maxlag = std::min<std::size_t>(n / 2, 8760);
  // One lag more than the longest candidate, so that this candidate also has a right-hand
  // neighbour.
  std::size_t len = std::min(n - 1, maxlag + 1);
  std::vector<double> acf(len + 1);
  for (std::size_t k = 0; k <= len; ++k) {
    double s = 0;
    for (std::size_t i = 0; i + k < n; ++i) s += r[i] * r[i + k];
    // Longer lags sum fewer products under the same divisor, which favours a season over its
    // multiples.
    acf[k] = s / sr;
  }
  // Roughly the 95 percent band for pure noise: with 100 points a peak must exceed 0.2.
  double best = 2 / std::sqrt(static_cast<double>(n));
  int found = 0;
  for (std::size_t lag = 2; lag <= maxlag; ++lag) {
    if (lag > len) break;
    double next = lag + 1 <= len ? acf[lag + 1] : -ets_detail::kInf;
    // Accepts a local peak that beats the best so far; the strict comparison keeps the shorter lag
    // on a tie.
    if (acf[lag] > acf[lag - 1] && acf[lag] >= next && acf[lag] > best) {
      best = acf[lag];
      found = static_cast<int>(lag);
    }
  }
  return found;
}

double objective(std::span<const double> y, double level0, double trend0, std::span<const double> season0,
                 const Params& p) {
  // Works on a copy, so every parameter set starts from the same season. A result that is not
  // finite becomes infinity, since NaN would upset the comparisons in the search.
  ets_detail::State s{level0, trend0, std::vector<double>(season0.begin(), season0.end())};
  double sse = ets_detail::run_model(y, s, p, nullptr);
  return std::isfinite(sse) ? sse : ets_detail::kInf;
}

Fit fit(std::span<const double> y, int m_in) {
  std::size_t n = y.size();
  // Lengths below 2 mean no season and are stored as 0.
  std::size_t m = m_in >= 2 ? static_cast<std::size_t>(m_in) : 0;
  bool seasonal = m >= 2;
  ets_detail::State s0{0, 0, {}};
  if (seasonal) s0.season = ets_detail::initial_season(y, m);

  std::size_t k = std::min<std::size_t>(n, 10);
  std::vector<double> xs(k);
  std::vector<double> ds(k);
  for (std::size_t i = 0; i < k; ++i) {
    // Counting from 1 puts the intercept one step before the first point, where run_model starts:
    // 3, 5, 7 gives trend 2 and level 1, so the first forecast is 1 + 2 = 3.
    xs[i] = static_cast<double>(i + 1);
    // Takes the season out first, so that it does not tilt the starting trend.
    ds[i] = y[i] - (seasonal ? s0.season[i % m] : 0.0);
  }
  Line line = ets_detail::line_of(xs, ds);
  s0.trend = line.slope;
  s0.level = line.intercept;

  // Nelder-Mead finds only a nearby minimum, so 25 combinations, or 125 with a season, choose
  // where it starts.
  constexpr double kGrid[] = {0.05, 0.25, 0.5, 0.75, 0.95};
  constexpr double kNoGamma[] = {0.0};
  std::span<const double> gammas = seasonal ? std::span<const double>(kGrid) : std::span<const double>(kNoGamma);
  Params best_p;
  double best = ets_detail::kInf;
  for (double a : kGrid)
    for (double b : kGrid)
      for (double g : gammas) {
        Params p{a, b, g};
        double sse = objective(y, s0.level, s0.trend, s0.season, p);
        if (sse < best) {
          best = sse;
          best_p = p;
        }
      }
  // Every grid point may be infinite; the first one then starts the search.
  if (!(best < ets_detail::kInf)) best_p = Params{kGrid[0], kGrid[0], seasonal ? kGrid[0] : 0.0};
  Params p = ets_detail::optimise(y, s0, best_p, seasonal);

  Fit f;
  ets_detail::State s = s0;
  f.errors.reserve(n);
  // The search kept only scores, so the chosen parameters run once more from the starting state to
  // obtain the errors and the end state.
  f.sse = ets_detail::run_model(y, s, p, &f.errors);
  f.season = std::move(s.season);
  f.level = s.level;
  f.trend = s.trend;
  f.alpha = p.alpha;
  f.beta = p.beta;
  f.gamma = p.gamma;
  f.m = static_cast<int>(m);
  f.n = n;
  return f;
}

// ---- rows -----------------------------------------------------------------------------------

Value forecast_ets(Args args, Ctx& ctx) { return ets_detail::forecast(args, ctx); }
Value forecast_ets_confint(Args args, Ctx& ctx) { return ets_detail::confint(args, ctx); }
// Seasonality and stat give a plain result that util::finish turns into a cell value; the two
// functions above already do this for each target in map_targets.
Value forecast_ets_seasonality(Args args, Ctx& ctx) { return util::finish(ets_detail::seasonality(args, ctx)); }
Value forecast_ets_stat(Args args, Ctx& ctx) { return util::finish(ets_detail::stat(args, ctx)); }

namespace {
namespace ets_rows {
// The largest argument count of a row equals the number of entries in its lift table, so a new
// argument changes both, and the layout as well.
const FnSpec kRows[] = {
    {"FORECAST.ETS", ets_detail::kLiftEts,
     "FORECAST.ETS(target_date, values, timeline, [seasonality], [data_completion], [aggregation])",
     "Forecasts a value by additive (AAA) exponential smoothing.", 3, 6, forecast_ets, Category::Statistical, false},
    {"FORECAST.ETS.CONFINT", ets_detail::kLiftConfint,
     "FORECAST.ETS.CONFINT(target_date, values, timeline, [confidence_level], [seasonality], [data_completion], "
     "[aggregation])",
     "Half-width of the confidence interval around a FORECAST.ETS value.", 3, 7, forecast_ets_confint,
     Category::Statistical, false},
    {"FORECAST.ETS.SEASONALITY", ets_detail::kLiftSeasonality,
     "FORECAST.ETS.SEASONALITY(values, timeline, [data_completion], [aggregation])",
     "Length of the repeating pattern detected in a time series.", 2, 4, forecast_ets_seasonality,
     Category::Statistical, false},
    {"FORECAST.ETS.STAT", ets_detail::kLiftStat,
     "FORECAST.ETS.STAT(values, timeline, statistic_type, [seasonality], [data_completion], [aggregation])",
     "A statistic of the FORECAST.ETS model: 1 alpha, 2 beta, 3 gamma, 4 MASE, 5 SMAPE, 6 MAE, 7 RMSE, 8 step size.", 3,
     6, forecast_ets_stat, Category::Statistical, false},
};
}  // namespace ets_rows
}  // namespace

std::span<const FnSpec> specs() { return ets_rows::kRows; }

}  // namespace functions::ets
