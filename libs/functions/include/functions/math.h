#pragma once
// Math and trigonometry functions: aggregates, conditional aggregates, rounding,
// matrices, elementary functions, combinatorics and numeral conversions.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "functions/functions.h"
#include "functions/util.h"

namespace functions::math {

// The module's 86 rows, SUM to MINIFS.
std::span<const FnSpec> specs();

// ---- conditional aggregation -------------------------------------------------
// SUMIF / AVERAGEIF: numbers of the value range (or the range) beside matching cells.
util::Res<std::vector<double>> if_numbers(Args args, std::size_t n);
// One flag per cell of rows x cols: true while every criteria pair from `start` matches.
util::Res<std::vector<std::uint8_t>> criteria_mask(Args args, std::size_t n, std::size_t start,
                                                   std::uint64_t rows, std::uint64_t cols);
// SUMIFS / AVERAGEIFS / MAXIFS / MINIFS: numbers of the target range under the mask.
util::Res<std::vector<double>> ifs_numbers(Args args, std::size_t n);

// ---- rounding ----------------------------------------------------------------
// Rounds x away from zero (away) or toward zero to `digits`, with 15-digit steps.
double round_dir(int digits, bool away, double x);
// CEILING.PRECISE and ISO.CEILING.
util::Res<double> ceiling_precise(Args args, std::size_t n);

// ---- matrices ----------------------------------------------------------------
struct Matrix {
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  std::vector<double> data;  // row-major
};
// Every element must be a number: the first error element is the error, any other
// non-number #VALUE!.
util::Res<Matrix> matrix(const Value& v);
// Numbers back to an array value; a non-finite element becomes #NUM!.
util::Res<Value> to_value_array(std::uint64_t rows, std::uint64_t cols, const std::vector<double>& numbers);
using PairTerm = double (*)(double x, double y);
util::Res<double> pair_sum(Args args, std::size_t n, PairTerm term);

// ---- combinatorics -----------------------------------------------------------
// n over k for whole 0 <= k <= n; #NUM! on overflow.
util::Res<double> binomial(double n, double k);
// GCD / LCM arguments as integers in [0, 2^53).
util::Res<std::vector<std::uint64_t>> integer_args(Args args, std::size_t n);

// ---- numerals ----------------------------------------------------------------
struct RomanToken {
  std::string text;
  std::uint32_t value = 0;
};
// Letters and the subtractive pairs allowed in form 0..4, largest value first.
std::vector<RomanToken> roman_tokens(int form);

}  // namespace functions::math
