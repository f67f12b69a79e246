/*
 * Fits least-squares models to worksheet ranges and turns them into the results of TREND, GROWTH,
 * LINEST and LOGEST. The ranges first become flat number lists, with the xs stored observation by
 * observation, so variable j of observation i sits at xs[i * k + j]. The fit then solves the
 * normal equations through a symmetric inverse that drops redundant variables, and the kernels
 * shape the outcome into an array. The exponential pair runs on the same linear fit: logarithms of
 * the ys are taken before it and the results are exponentiated after it.
 */
#include "functions/regress.h"

#include <cmath>
#include <limits>

#include "functions/util.h"
#include "stat_kernels.h"

namespace functions::stat {

namespace {
namespace regress_detail {

using core::value::Array;

// Element (r, c) of a value viewed as an array; a non-array is a 1 x 1 array.
struct Grid {
  const Value* data;
  std::size_t rows;
  std::size_t cols;
  const Value& at(std::size_t r, std::size_t c) const { return data[r * cols + c]; }
  std::size_t size() const { return rows * cols; }
};

// Owns nothing: the Grid points into the Value, or at the Value itself for a scalar, so the Value
// must outlive it.
Grid grid_of(const Value& v) {
  if (v.is_array()) {
    const Array& a = v.as_array();
    return {a.data().data(), static_cast<std::size_t>(a.rows()), static_cast<std::size_t>(a.cols())};
  }
  return {&v, 1, 1};
}

}  // namespace regress_detail
}  // namespace

// Nothing is coerced: an error passes through as itself and whatever else is not a number becomes
// #VALUE!.
std::expected<double, CellError> strict_num(const Value& v) {
  if (v.is_number()) return v.as_number();
  if (v.is_error()) return std::unexpected(v.as_error());
  return std::unexpected(CellError::Value);
}

// Gauss-Jordan elimination without row exchanges, turning the copy a into the identity while b
// turns into the inverse. A dropped variable ends with a zero row and column in b, so b is the
// inverse over the kept variables alone. For {2, 2, 2, 2}, two identical variables, the first step
// leaves a zero second pivot; the result is b = {0.5, 0, 0, 0} with kept = {true, false}, so the
// earlier of two collinear variables survives.
SymInverse sym_inverse(std::span<const double> a_in, std::size_t k) {
  std::vector<double> a(a_in.begin(), a_in.end());
  std::vector<double> b(k * k, 0.0);
  std::vector<bool> kept(k, true);
  for (std::size_t j = 0; j < k; ++j) b[j * k + j] = 1.0;
  std::vector<double> diag(k);
  // The original diagonal is saved because elimination shrinks it; a pivot is judged by how much
  // of its starting size is left, which makes the test independent of the variable's units.
  for (std::size_t j = 0; j < k; ++j) diag[j] = std::fabs(a[j * k + j]);

  for (std::size_t j = 0; j < k; ++j) {
    // Copied because the division below overwrites this element when c reaches j.
    const double p = a[j * k + j];
    if (std::fabs(p) < 1e-300 || std::fabs(p) <= 1e-12 * diag[j]) {
      // Collinear or constant variable: drop it rather than divide by noise.
      kept[j] = false;
      // Clearing column j as well as row j keeps the dropped variable out of all later row
      // operations.
      for (std::size_t r = 0; r < k; ++r) a[r * k + j] = 0.0;
      for (std::size_t c = 0; c < k; ++c) {
        a[j * k + c] = 0.0;
        b[j * k + c] = 0.0;
      }
      continue;
    }
    for (std::size_t c = 0; c < k; ++c) {
      a[j * k + c] /= p;
      b[j * k + c] /= p;
    }
    for (std::size_t r = 0; r < k; ++r) {
      if (r == j) continue;
      // Must be read before the inner loop, which sets this element to zero when c equals j.
      const double f = a[r * k + j];
      if (f == 0.0) continue;
      for (std::size_t c = 0; c < k; ++c) {
        a[r * k + c] -= f * a[j * k + c];
        b[r * k + c] -= f * b[j * k + c];
      }
    }
  }
  return {std::move(b), std::move(kept)};
}

// Reads ys in row-major order and arranges xs to match. The first cell that is not a number fails
// the whole parse with that cell's error.
std::expected<Xy, CellError> parse_xy(const Value& known_ys, const Value* known_xs) {
  using regress_detail::Grid;
  const Grid y = regress_detail::grid_of(known_ys);
  Xy out;
  out.rows = y.rows;
  out.columns = y.cols;
  out.ys_is_row = y.rows == 1 && y.cols > 1;
  const std::size_t n = y.size();
  out.ys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto v = strict_num(y.data[i]);
    if (!v) return std::unexpected(v.error());
    out.ys.push_back(*v);
  }

  // Without xs the single variable is 1, 2, ..., n.
  if (known_xs == nullptr) {
    out.k = 1;
    out.xs.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.xs[i] = static_cast<double>(i + 1);
    return out;
  }

  const Grid x = regress_detail::grid_of(*known_xs);
  // How observation i and variable j map onto X.
  enum class Layout { Same, Columns, Rows } layout;
  // Equal shapes are tested first, so a block of any shape pairs cell by cell as one variable.
  // Otherwise the direction of ys decides: ys of 1 x 4 with xs of 2 x 4 gives two variables in
  // rows, while ys of 5 x 1 with xs of 5 x 3 gives three in columns.
  if (x.rows == y.rows && x.cols == y.cols) {
    layout = Layout::Same;
    out.k = 1;
  } else if (out.ys_is_row) {
    if (x.cols != n) return std::unexpected(CellError::Ref);
    layout = Layout::Columns;
    out.k = x.rows;
  } else {
    if (x.rows != n) return std::unexpected(CellError::Ref);
    layout = Layout::Rows;
    out.k = x.cols;
  }
  if (out.k > kMaxRegressors) return std::unexpected(CellError::Num);

  out.xs.reserve(n * out.k);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < out.k; ++j) {
      const Value& e = layout == Layout::Same      ? x.data[i]
                       : layout == Layout::Columns ? x.at(j, i)
                                                   : x.at(i, j);
      auto v = strict_num(e);
      if (!v) return std::unexpected(v.error());
      out.xs.push_back(*v);
    }
  }
  return out;
}

// Fits on deviations from the means when there is an intercept, then recovers the intercept from
// the means. With x = 1, 2, 3 and y = 3, 5, 7 the centred sums are xtx = 4 - 2 = 2 and xty = 4, so
// the slope is 0.5 * 4 = 2 and the intercept 5 - 2 * 2 = 1.
std::expected<Fit, CellError> regress(std::span<const double> ys, std::span<const double> xs,
                                      std::size_t k, bool with_intercept) {
  const std::size_t n = ys.size();
  if (n == 0 || k == 0 || xs.size() != n * k) return std::unexpected(CellError::Value);
  if (k > kMaxRegressors) return std::unexpected(CellError::Num);
  const double dn = static_cast<double>(n);

  // The means stay zero without an intercept, so the centring below then leaves the data as it is.
  std::vector<double> xbar(k, 0.0);
  double ybar = 0;
  if (with_intercept) {
    std::vector<double> column(n);
    for (std::size_t j = 0; j < k; ++j) {
      for (std::size_t i = 0; i < n; ++i) column[i] = xs[i * k + j];
      xbar[j] = util::mean(column);
    }
    ybar = util::mean(ys);
  }

  std::vector<double> xtx(k * k, 0.0);
  std::vector<double> xty(k, 0.0);
  std::vector<double> d(k);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < k; ++j) d[j] = xs[i * k + j] - xbar[j];
    const double dy = ys[i] - ybar;
    for (std::size_t j = 0; j < k; ++j) {
      for (std::size_t l = 0; l < k; ++l) xtx[j * k + l] += d[j] * d[l];
      xty[j] += dy * d[j];
    }
  }

  SymInverse inv = sym_inverse(xtx, k);
  const std::vector<double>& b = inv.b;

  Fit fit;
  fit.coefficients.assign(k, 0.0);
  // m counts the variables actually fitted. A dropped one keeps coefficient 0 and uses up no
  // degree of freedom.
  std::size_t m = 0;
  for (std::size_t j = 0; j < k; ++j) {
    if (!inv.kept[j]) continue;
    ++m;
    double c = 0;
    for (std::size_t l = 0; l < k; ++l) c += b[j * k + l] * xty[l];
    fit.coefficients[j] = c;
  }
  if (with_intercept) {
    double s = 0;
    for (std::size_t j = 0; j < k; ++j) s += fit.coefficients[j] * xbar[j];
    fit.intercept = ybar - s;
  }

  double ss_resid = 0;
  double ss_tot = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double yhat = fit.intercept;
    for (std::size_t j = 0; j < k; ++j) yhat += fit.coefficients[j] * xs[i * k + j];
    const double r = ys[i] - yhat;
    ss_resid += r * r;
    // Total variation is measured about the mean with an intercept, and about zero without one.
    const double t = with_intercept ? ys[i] - ybar : ys[i];
    ss_tot += t * t;
  }
  fit.ss_resid = ss_resid;
  fit.ss_reg = ss_tot - ss_resid;

  const double dm = static_cast<double>(m);
  fit.df = with_intercept ? dn - dm - 1 : dn - dm;
  if (ss_tot == 0) fit.r_squared = std::unexpected(CellError::Num);
  else fit.r_squared = fit.ss_reg / ss_tot;

  // With df zero this division yields infinity or NaN; the uses below check df first.
  const double s2 = ss_resid / fit.df;
  if (fit.df <= 0) fit.sey = std::unexpected(CellError::Num);
  else fit.sey = std::sqrt(s2);

  // Works out to m in both cases: n = 5 and m = 2 with an intercept give df = 2 and df_reg = 5 - 2
  // - 1 = 2.
  const double df_reg = with_intercept ? dn - fit.df - 1 : dn - fit.df;
  if (fit.df > 0 && s2 > 0 && df_reg > 0) fit.f_stat = (fit.ss_reg / df_reg) / s2;
  else fit.f_stat = std::unexpected(CellError::Num);

  // NaN carries the lack of residual degrees of freedom into the standard errors, which then show
  // as #NUM! in their cells.
  const double v = fit.df > 0 ? s2 : std::numeric_limits<double>::quiet_NaN();
  fit.standard_errors.assign(k, 0.0);
  for (std::size_t j = 0; j < k; ++j)
    if (inv.kept[j]) fit.standard_errors[j] = std::sqrt(v * b[j * k + j]);

  if (with_intercept) {
    // The intercept's variance is v * (1/n + xbar' b xbar); dropped variables add nothing because
    // their entries in b are zero.
    double q = 0;
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t l = 0; l < k; ++l) q += xbar[j] * b[j * k + l] * xbar[l];
    fit.intercept_se = std::sqrt(v * (1.0 / dn + q));
  }
  return fit;
}

namespace {
namespace regress_detail {

using util::Res;

bool present(Args a, std::size_t i) { return i < a.size() && !util::omitted(a, i); }

// A number cell of a result array; non-finite numbers become #NUM! in their cell.
Value cell(double x) { return util::finish(x); }
Value cell(const std::expected<double, CellError>& x) { return x ? util::finish(*x) : Value(x.error()); }

Res<Xy> read_known(Args a, bool logarithm) {
  FN_TRY(Xy xy, parse_xy(a[0].value, present(a, 1) ? &a[1].value : nullptr));
  if (logarithm) {
    for (double& y : xy.ys) {
      // Written as a negation so that NaN is refused along with zero and negatives.
      if (!(y > 0)) return std::unexpected(CellError::Num);
      y = std::log(y);
    }
  }
  return xy;
}

double predict(const Fit& fit, std::span<const double> x) {
  double y = fit.intercept;
  for (std::size_t j = 0; j < x.size(); ++j) y += fit.coefficients[j] * x[j];
  return y;
}

// TREND (exponential = false) and GROWTH.
Res<Value> trend_impl(Args a, bool exponential) {
  FN_TRY(Xy xy, read_known(a, exponential));
  bool with_const = true;
  if (present(a, 3)) {
    FN_TRY(bool c, util::boolean(a, 3));
    with_const = c;
  }
  FN_TRY(Fit fit, regress(xy.ys, xy.xs, xy.k, with_const));
  auto out = [&](double y) { return cell(exponential ? std::exp(y) : y); };
  const std::size_t k = xy.k;

  // Without new xs the model is evaluated at the fitted ones, and the result takes the shape of
  // ys.
  if (!present(a, 2)) {
    std::vector<Value> vals;
    vals.reserve(xy.n());
    for (std::size_t i = 0; i < xy.n(); ++i)
      vals.push_back(out(predict(fit, std::span<const double>(xy.xs).subspan(i * k, k))));
    return util::array_val(xy.rows, xy.columns, std::move(vals));
  }

  const util::ArrayRef nx = util::as_array(a[2].value);
  std::vector<Value> vals;
  // With one variable each cell of the new xs is an observation, so any shape is accepted and
  // returned.
  if (k == 1) {
    vals.reserve(nx.size());
    for (std::size_t i = 0; i < nx.size(); ++i) {
      FN_TRY(double x, strict_num(nx[i]));
      vals.push_back(out(predict(fit, std::span<const double>(&x, 1))));
    }
    return util::array_val(nx.rows(), nx.cols(), std::move(vals));
  }
  // Several variables: one observation per column (row-shaped ys) or per row.
  const bool by_column = xy.ys_is_row;
  // New xs must run the same way as ys: for ys of 1 x 4 and two variables, new xs of 2 x 3 give a
  // 1 x 3 result.
  if ((by_column ? nx.rows() : nx.cols()) != k) return std::unexpected(CellError::Ref);
  const std::size_t m = by_column ? nx.cols() : nx.rows();
  std::vector<double> obs(k);
  vals.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < k; ++j) {
      FN_TRY(double x, strict_num(by_column ? nx.at(j, i) : nx.at(i, j)));
      obs[j] = x;
    }
    vals.push_back(out(predict(fit, obs)));
  }
  if (by_column) return util::array_val(1, m, std::move(vals));
  return util::array_val(m, 1, std::move(vals));
}

// LINEST (logarithm = false) and LOGEST: coefficients in reverse variable order, then
// the intercept, and with stats four more rows.
Res<Value> linest_impl(Args a, bool logarithm) {
  FN_TRY(Xy xy, read_known(a, logarithm));
  bool with_const = true, stats = false;
  if (present(a, 2)) {
    FN_TRY(bool c, util::boolean(a, 2));
    with_const = c;
  }
  if (present(a, 3)) {
    FN_TRY(bool s, util::boolean(a, 3));
    stats = s;
  }
  FN_TRY(Fit fit, regress(xy.ys, xy.xs, xy.k, with_const));
  const std::size_t k = xy.k, cols = k + 1;
  auto shown = [&](double x) { return cell(logarithm ? std::exp(x) : x); };
  std::vector<Value> vals;
  vals.reserve(cols * (stats ? 5 : 1));
  // Testing before decrementing lets the unsigned index count down through 0: k = 2 visits 1, then
  // 0.
  for (std::size_t j = k; j-- > 0;) vals.push_back(shown(fit.coefficients[j]));
  vals.push_back(shown(fit.intercept));
  if (!stats) return util::array_val(1, cols, std::move(vals));

  // Standard errors are not exponentiated, so for LOGEST they refer to the logarithms of the
  // coefficients shown above them.
  for (std::size_t j = k; j-- > 0;) vals.push_back(cell(fit.standard_errors[j]));
  vals.push_back(fit.intercept_se ? cell(*fit.intercept_se) : Value(CellError::NA));
  // Pads each row to the full width with #N/A; cols is at least 2 because regress refuses k = 0.
  auto stat_row = [&](Value first, Value second) {
    vals.push_back(std::move(first));
    vals.push_back(std::move(second));
    for (std::size_t j = 2; j < cols; ++j) vals.emplace_back(CellError::NA);
  };
  stat_row(cell(fit.r_squared), cell(fit.sey));
  stat_row(cell(fit.f_stat), cell(fit.df));
  stat_row(cell(fit.ss_reg), cell(fit.ss_resid));
  return util::array_val(5, cols, std::move(vals));
}

}  // namespace regress_detail
}  // namespace

namespace kernels {

Value trend(Args a, Ctx&) { return util::finish(regress_detail::trend_impl(a, false)); }
Value growth(Args a, Ctx&) { return util::finish(regress_detail::trend_impl(a, true)); }
Value linest(Args a, Ctx&) { return util::finish(regress_detail::linest_impl(a, false)); }
Value logest(Args a, Ctx&) { return util::finish(regress_detail::linest_impl(a, true)); }

}  // namespace kernels

}  // namespace functions::stat
