#pragma once
// Least-squares fitting shared by TREND, GROWTH, LINEST and LOGEST and by any other
// function that needs a linear fit (the hypothesis tests may call it too).
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/value.h"

namespace functions::stat {

using core::value::CellError;
using core::value::Value;

// More x variables than this would make the k x k cross-product matrix huge
// (16,384 columns is 2 GB); such calls give #NUM! before anything is allocated.
inline constexpr std::size_t kMaxRegressors = 64;

// The fitting input: n observations of y with k x values each.
struct Xy {
  std::vector<double> ys;  // n values, row-major order of known_ys
  std::vector<double> xs;  // n * k values: observation i at [i * k, i * k + k)
  std::size_t k = 1;
  std::size_t rows = 0;    // shape of known_ys
  std::size_t columns = 0;
  bool ys_is_row = false;  // known_ys is one row of more than one column

  std::size_t n() const noexcept { return ys.size(); }
};

// The fitting result. Statistics a fit cannot give hold #NUM!.
struct Fit {
  std::vector<double> coefficients;     // c_1 ... c_k in variable order (0 when dropped)
  std::vector<double> standard_errors;  // se_1 ... se_k
  double intercept = 0;
  std::optional<double> intercept_se;   // only with an intercept
  std::expected<double, CellError> r_squared = 0.0;
  std::expected<double, CellError> sey = 0.0;
  std::expected<double, CellError> f_stat = 0.0;
  double df = 0;
  double ss_reg = 0;
  double ss_resid = 0;
};

// Inverse of a symmetric k x k matrix (row-major) by Gauss-Jordan elimination without
// row exchanges; a variable whose pivot is negligible is dropped: its row and column
// of the inverse are zero and kept[j] is false.
struct SymInverse {
  std::vector<double> b;
  std::vector<bool> kept;
};
SymInverse sym_inverse(std::span<const double> a, std::size_t k);

// A number element, the element's own error, or #VALUE! for anything else.
std::expected<double, CellError> strict_num(const Value& v);

// Reads known_ys and (when given) known_xs into the fitting input.
std::expected<Xy, CellError> parse_xy(const Value& known_ys, const Value* known_xs);

// Fits y on the k x variables of each observation, with or without an intercept.
std::expected<Fit, CellError> regress(std::span<const double> ys, std::span<const double> xs,
                                      std::size_t k, bool with_intercept);

}  // namespace functions::stat
