// Correlation, covariance and the least-squares line of one y on one x.
#include <cmath>

#include "functions/stat.h"
#include "functions/util.h"
#include "stat_kernels.h"

namespace functions::stat {

namespace {
namespace pairs_detail {

using util::Res;

// Means and centred sums of squares and products of paired lists.
struct Moments {
  double n = 0, xbar = 0, ybar = 0, sxx = 0, syy = 0, sxy = 0;
};
Moments moments(const std::vector<double>& x, const std::vector<double>& y) {
  Moments m;
  m.n = static_cast<double>(x.size());
  if (x.empty()) return m;
  m.xbar = util::mean(x);
  m.ybar = util::mean(y);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double dx = x[i] - m.xbar, dy = y[i] - m.ybar;
    m.sxx += dx * dx;
    m.syy += dy * dy;
    m.sxy += dx * dy;
  }
  return m;
}

// (x, y) pairs: x from argument xi, y from argument yi.
Res<Moments> paired(Args a, std::size_t xi, std::size_t yi) {
  FN_TRY(Pairs p, arg_pairs(a, std::min(xi, yi), std::max(xi, yi)));
  if (xi < yi) return moments(p.first, p.second);
  return moments(p.second, p.first);
}

Res<double> correl(Args a) {
  FN_TRY(Moments m, paired(a, 0, 1));
  if (m.n < 2 || m.sxx == 0 || m.syy == 0) return std::unexpected(CellError::Div0);
  return m.sxy / std::sqrt(m.sxx * m.syy);
}

// The line of y (argument yi) on x (argument xi): slope b = Sxy / Sxx.
Res<Moments> line(Args a, std::size_t yi, std::size_t xi) {
  FN_TRY(Moments m, paired(a, xi, yi));
  if (m.n == 0 || m.sxx == 0) return std::unexpected(CellError::Div0);
  return m;
}

}  // namespace pairs_detail
}  // namespace

std::expected<Pairs, CellError> arg_pairs(Args args, std::size_t first, std::size_t second) {
  if (first >= args.size() || second >= args.size()) return std::unexpected(CellError::Value);
  // An argument that is itself an error (an undefined name gives #NAME?) is that error,
  // not a count mismatch against the other list.
  for (std::size_t i : {first, second})
    if (args[i].value.is_error()) return std::unexpected(args[i].value.as_error());
  const util::ArrayRef a = util::as_array(args[first].value);
  const util::ArrayRef b = util::as_array(args[second].value);
  if (a.size() != b.size()) return std::unexpected(CellError::NA);
  Pairs out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Value& x = a[i];
    const Value& y = b[i];
    if (x.is_error()) return std::unexpected(x.as_error());
    if (y.is_error()) return std::unexpected(y.as_error());
    if (x.is_number() && y.is_number()) {
      out.first.push_back(x.as_number());
      out.second.push_back(y.as_number());
    }
  }
  return out;
}

namespace kernels {

using pairs_detail::Moments;
using util::Res;

Value correl(Args a, Ctx&) { return util::finish(pairs_detail::correl(a)); }

Value rsq(Args a, Ctx&) {
  auto r = pairs_detail::correl(a);
  if (!r) return Value(r.error());
  return util::finish(*r * *r);
}

Value slope(Args a, Ctx&) {
  auto m = pairs_detail::line(a, 0, 1);
  if (!m) return Value(m.error());
  return util::finish(m->sxy / m->sxx);
}

Value intercept(Args a, Ctx&) {
  auto m = pairs_detail::line(a, 0, 1);
  if (!m) return Value(m.error());
  return util::finish(m->ybar - m->xbar * (m->sxy / m->sxx));
}

// STEYX: sqrt(max((Syy - Sxy^2 / Sxx) / (n - 2), 0)).
Value steyx(Args a, Ctx&) {
  auto m = pairs_detail::paired(a, 1, 0);
  if (!m) return Value(m.error());
  if (m->n < 3 || m->sxx == 0) return Value(CellError::Div0);
  return util::finish(std::sqrt(std::max((m->syy - m->sxy * m->sxy / m->sxx) / (m->n - 2), 0.0)));
}

// FORECAST: (ybar - xbar b) + x b.
Value forecast(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  auto m = pairs_detail::line(a, 1, 2);
  if (!m) return Value(m.error());
  const double b = m->sxy / m->sxx;
  return util::finish((m->ybar - m->xbar * b) + *x * b);
}

Value covariance_p(Args a, Ctx&) {
  auto m = pairs_detail::paired(a, 0, 1);
  if (!m) return Value(m.error());
  if (m->n == 0) return Value(CellError::Div0);
  return util::finish(m->sxy / m->n);
}

Value covariance_s(Args a, Ctx&) {
  auto m = pairs_detail::paired(a, 0, 1);
  if (!m) return Value(m.error());
  if (m->n < 2) return Value(CellError::Div0);
  return util::finish(m->sxy / (m->n - 1));
}

}  // namespace kernels

}  // namespace functions::stat
