#pragma once
// Whether a cell formula must be saved as a dynamic-array formula, decided from its tree
// alone. Whatever cannot be settled counts as an array.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/ast.h"

namespace model::cell {
class Formula;
}
namespace model::workbook {
class Workbook;
struct DefinedName;
}

namespace xlsx::array_formula {

struct Shape {
  bool array = false;   // may cover more than one cell
  bool lifted = false;  // an array reaches a single-value position outside an array context
  friend bool operator==(const Shape&, const Shape&) = default;
};

inline constexpr int kBudget = 4096;
inline constexpr int kMaxDepth = 64;

// Defined-name formulas parsed once and reused for every cell of one save.
class NameTrees {
 public:
  // None when the formula does not parse.
  const formula::ast::Expr* get(const model::workbook::DefinedName& name);

 private:
  std::unordered_map<const model::workbook::DefinedName*, std::optional<formula::ast::Expr>> trees_;
};

struct Scan {
  std::vector<std::pair<std::string, Shape>> names;  // LET-bound names, innermost last
  const model::workbook::Workbook& workbook;
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  int budget = kBudget;
  NameTrees* trees = nullptr;

  Shape expr(const formula::ast::Expr& e, std::size_t sheet, bool ctx, int depth);
  Shape call(const formula::ast::Expr::Func& f, std::size_t sheet, bool ctx, int depth);
};

// Whether an array at argument position i of the function leaves the call unlifted.
bool takes_array(std::string_view fn, std::size_t i);
// Whether every argument of the function is read in an array context.
bool array_context_fn(std::string_view fn);

bool needs_array(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row, std::uint32_t col,
                 const model::cell::Formula& f, NameTrees* trees = nullptr);

}  // namespace xlsx::array_formula
