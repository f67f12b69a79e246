#pragma once
// The statistical table: descriptive statistics, order statistics, ranks, frequency,
// correlation and simple regression, least-squares trends, and (spliced in by name)
// the distribution, test and special-function rows. Also the computations behind
// AGGREGATE and SUBTOTAL, which the calculation engine evaluates as special forms.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "functions/functions.h"

namespace functions::stat {

// The 137 rows, AVERAGE ... GAUSS, in table order.
std::span<const FnSpec> specs();

// Median of the numbers; an empty list is #NUM!.
std::expected<double, CellError> median(std::vector<double> xs);
// Sample variance (two-pass, divisor n - 1); fewer than 2 numbers give #DIV/0!.
std::expected<double, CellError> var_s(std::span<const double> xs);

// Ascending in the total order of doubles (-0 before +0).
std::vector<double> sorted(std::vector<double> xs);
// k-th largest or smallest, k rounded up; k outside 1..n is #NUM!.
std::expected<double, CellError> kth(std::vector<double> xs, bool largest, double k);
// Interpolated percentiles: inclusive (0 <= p <= 1) and exclusive (1 <= p (n + 1) <= n).
std::expected<double, CellError> percentile_inc(std::vector<double> xs, double p);
std::expected<double, CellError> percentile_exc(std::vector<double> xs, double p);
// The most frequent values in order of first appearance; empty when nothing repeats.
std::vector<double> modes(std::span<const double> xs);

// Two equally long number lists taken pair by pair from arguments `first` and
// `second`: #N/A for unequal element counts, the first error by position, and only
// positions where both elements are numbers.
struct Pairs {
  std::vector<double> first;
  std::vector<double> second;
};
std::expected<Pairs, CellError> arg_pairs(Args args, std::size_t first, std::size_t second);

// AGGREGATE / SUBTOTAL statistic `function_number` (1-19, 101-111) of the collected
// values; numbers 14 to 19 need k.
Value aggregate_values(std::uint32_t function_number, std::span<const Value> values);
Value aggregate_values_k(std::uint32_t function_number, std::span<const Value> values, const Value& k);
std::expected<double, CellError> aggregate_impl(std::uint32_t function_number, std::span<const Value> values,
                                                const Value* k);

}  // namespace functions::stat
