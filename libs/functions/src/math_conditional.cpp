// Conditional aggregation: cells chosen by criteria, then summed, counted, averaged or
// reduced to their extreme. Criteria are parsed once per argument.
#include <algorithm>
#include <cmath>

#include "functions/criteria.h"
#include "functions/math.h"
#include "functions/util.h"
#include "math_kernels.h"

namespace functions::math {

namespace {
namespace conditional_detail {

using criteria::Criterion;
using util::Res;

// Takes the whole result of a selection step, so an error found while choosing cells passes
// straight through. The sum starts at -0.0, which leaves the sign of any addend unchanged;
// starting at 0.0 would turn a sum of negative zeros positive.
Res<double> sum_of(const Res<std::vector<double>>& xs) {
  if (!xs) return std::unexpected(xs.error());
  double s = -0.0;
  for (double x : *xs) s += x;
  return s;
}

Res<double> average_of(const Res<std::vector<double>>& xs) {
  FN_TRY(double s, sum_of(xs));
  // sum_of has returned by now if xs held an error, so reading the list is valid. An empty
  // selection must stop here, before the division by its size.
  if (xs->empty()) return std::unexpected(CellError::Div0);
  return s / static_cast<double>(xs->size());
}

}  // namespace conditional_detail
}  // namespace

// Tests each cell of the first argument and collects the number at the same row and column of the
// third, or of the first itself when the third is absent or omitted. Chosen text, blanks and
// booleans are skipped. An error value matters just where its cell is chosen.
util::Res<std::vector<double>> if_numbers(Args a, std::size_t n) {
  if (n < 2) return std::unexpected(CellError::Value);
  auto range = util::as_array(a[0].value);
  auto crit = criteria::Criterion::parse(a[1].value.scalar());
  bool given = n >= 3 && !util::omitted(a, 2);
  auto values = util::as_array(given ? a[2].value : a[0].value);
  std::vector<double> out;
  for (std::uint64_t r = 0; r < range.rows(); ++r) {
    for (std::uint64_t c = 0; c < range.cols(); ++c) {
      if (!crit.matches(range.at(r, c))) continue;
      // The two ranges may differ in shape, which is why cells are addressed by row and column
      // instead of a flat index. A match outside the value range adds nothing: with 3 rows tested
      // and 2 rows of values, a match in the third row is ignored.
      if (r >= values.rows() || c >= values.cols()) continue;
      const Value& v = values.at(r, c);
      if (v.is_number()) out.push_back(v.as_number());
      else if (v.is_error()) return std::unexpected(v.as_error());
    }
  }
  return out;
}

// Combines (range, criterion) argument pairs from index start into one flag per cell, 1 where
// every criterion holds. countifs starts at 0; ifs_numbers starts at 1, after its value range.
util::Res<std::vector<std::uint8_t>> criteria_mask(Args a, std::size_t n, std::size_t start, std::uint64_t rows,
                                                   std::uint64_t cols) {
  // Testing n <= start first keeps the unsigned subtraction from wrapping, and rejects a call with
  // no pairs. An odd remainder means a range without its criterion.
  if (n <= start || (n - start) % 2 != 0) return std::unexpected(CellError::Value);
  // Shapes are checked before any cell is tested, so a mismatch never costs a pass.
  for (std::size_t i = start; i < n; i += 2) {
    const Value& v = a[i].value;
    // A single value counts as a 1 by 1 range.
    std::uint64_t r = v.is_array() ? v.as_array().rows() : 1, c = v.is_array() ? v.as_array().cols() : 1;
    if (r != rows || c != cols) return std::unexpected(CellError::Value);
  }
  std::vector<std::uint8_t> mask(rows * cols, 1);
  for (std::size_t i = start; i < n; i += 2) {
    auto range = util::as_array(a[i].value);
    auto crit = criteria::Criterion::parse(a[i + 1].value.scalar());
    auto cells = range.data();
    // A flag can just go from 1 to 0, so a cell that failed an earlier pair is not tested again.
    // The shape check above makes k valid for each range.
    for (std::size_t k = 0; k < mask.size(); ++k)
      if (mask[k]) mask[k] = crit.matches(cells[k]);
  }
  return mask;
}

// Unlike if_numbers, the value range comes first and every criteria range must have its exact
// shape, since one flat index serves both. Numbers are collected from flagged cells, and an error
// in an unflagged cell is ignored.
util::Res<std::vector<double>> ifs_numbers(Args a, std::size_t n) {
  if (n == 0) return std::unexpected(CellError::Value);
  auto target = util::as_array(a[0].value);
  FN_TRY(auto mask, criteria_mask(a, n, 1, target.rows(), target.cols()));
  std::vector<double> out;
  auto cells = target.data();
  std::size_t len = std::min(mask.size(), cells.size());
  for (std::size_t k = 0; k < len; ++k) {
    if (!mask[k]) continue;
    const Value& v = cells[k];
    if (v.is_number()) out.push_back(v.as_number());
    else if (v.is_error()) return std::unexpected(v.as_error());
  }
  return out;
}

namespace impl {

using conditional_detail::average_of;
using conditional_detail::sum_of;

// The argument orders differ: the "if" pair takes the tested range first and the values third, the
// "ifs" pair takes the values first.
Value sumif(Args a, Ctx&) { return util::finish(sum_of(if_numbers(a, a.size()))); }
Value sumifs(Args a, Ctx&) { return util::finish(sum_of(ifs_numbers(a, a.size()))); }
Value averageif(Args a, Ctx&) { return util::finish(average_of(if_numbers(a, a.size()))); }
Value averageifs(Args a, Ctx&) { return util::finish(average_of(ifs_numbers(a, a.size()))); }

// Every cell is offered to the criterion, errors included; errors never propagate.
Value countif(Args a, Ctx&) {
  if (a.size() < 2) return Value(CellError::Value);
  auto range = util::as_array(a[0].value);
  auto crit = criteria::Criterion::parse(a[1].value.scalar());
  double count = 0;
  for (const Value& v : range.data()) count += crit.matches(v) ? 1 : 0;
  return util::finish(count);
}

// The first criteria range sets the shape for the others. Flags are 0 or 1, so adding them counts
// the matching cells. There is no value range, so a matched cell holding an error is simply
// counted.
Value countifs(Args a, Ctx&) {
  if (a.empty()) return Value(CellError::Value);
  auto first = util::as_array(a[0].value);
  auto mask = criteria_mask(a, a.size(), 0, first.rows(), first.cols());
  if (!mask) return Value(mask.error());
  double count = 0;
  for (auto f : *mask) count += f;
  return util::finish(count);
}

// No chosen numbers give 0.
Value maxifs(Args a, Ctx&) {
  auto xs = ifs_numbers(a, a.size());
  if (!xs) return Value(xs.error());
  // This test must come before the dereference below, because max_element on an empty list returns
  // the end iterator.
  if (xs->empty()) return Value(0.0);
  return util::finish(*std::max_element(xs->begin(), xs->end()));
}

Value minifs(Args a, Ctx&) {
  auto xs = ifs_numbers(a, a.size());
  if (!xs) return Value(xs.error());
  if (xs->empty()) return Value(0.0);
  return util::finish(*std::min_element(xs->begin(), xs->end()));
}

}  // namespace impl
}  // namespace functions::math
