/*
 * Applies functions written for single values to whole arrays. call_lifted finds the arrays in the
 * positions a table row marks as lifted, calls the implementation once per cell of their combined
 * size, and gathers the results in row order. With no such array, or when the implementation maps
 * arrays itself, the arguments go through in one call.
 */
#include "functions/lift.h"

#include <algorithm>
#include <vector>

#include "functions/util.h"

namespace functions::lift {

Value call_lifted(const FnSpec& row, Args args, Ctx& ctx) {
  if (args.empty() || row.lift.empty()) return row.implementation(args, ctx);

  std::uint64_t rows = 0, cols = 0;
  std::vector<std::size_t> lifted;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!row.lifted(i) || !args[i].value.is_array()) continue;
    const auto& a = args[i].value.as_array();
    rows = std::max(rows, a.rows());
    cols = std::max(cols, a.cols());
    lifted.push_back(i);
  }
  if (lifted.empty()) return row.implementation(args, ctx);
  // Arrays only where the implementation maps them itself: one call does all elements.
  if (std::all_of(lifted.begin(), lifted.end(), [&](std::size_t i) { return row.self_lifted(i); }))
    return row.implementation(args, ctx);

  std::uint64_t cells;
  if (__builtin_mul_overflow(rows, cols, &cells) || cells > util::kMaxArrayCells) return Value(CellError::Num);

  // One copy of the arguments, reused for every element call; only the lifted
  // positions are overwritten, and each keeps its from_ref flag.
  std::vector<Arg> call(args.begin(), args.end());
  std::vector<Value> out;
  out.reserve(cells);
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) {
      for (std::size_t pos : lifted) {
        const auto& a = args[pos].value.as_array();
        std::uint64_t ri = a.rows() == 1 ? 0 : r;
        std::uint64_t ci = a.cols() == 1 ? 0 : c;
        // Past the edge of a shorter array the argument is #N/A: with 3 rows against 2, the third
        // call gets it for the second array.
        if (ri >= a.rows() || ci >= a.cols()) {
          call[pos].value = Value(CellError::NA);
        } else {
          const Value& e = a.at(ri, ci);
          call[pos].value = e.is_array() ? e.scalar() : e;
        }
      }
      Value v = row.implementation(Args(call), ctx);
      out.push_back(v.is_array() ? v.scalar() : std::move(v));
    }
  }
  // A 1x1 result is returned as a plain value, not as an array of one.
  if (cells == 1) return std::move(out.front());
  auto arr = core::value::Array::create(rows, cols, std::move(out));
  if (!arr) return Value(CellError::Calc);
  return Value(std::move(*arr));
}

}  // namespace functions::lift
