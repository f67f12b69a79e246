#pragma once
// Formulas saved without the dynamic-array flag were written for evaluation with implicit
// intersection: a range where one value is expected gives the value in the formula's row
// or column, and a result that is an array shows its top-left value without spilling.
// Reading such a formula puts an explicit `@` at each of those places, so it evaluates
// and shows as those files mean it; saving takes the `@`s out again when the older form
// reads back to the same tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/addr.h"
#include "formula/ast.h"
#include "xlsx/array_formula.h"

namespace model::workbook {
class Workbook;
}

namespace xlsx::legacy {

struct Classes;

// The tree of a formula read without the dynamic-array flag, with its implicit
// intersections made explicit; the same tree when it needs none. The tree may be relative
// to `at` (as `Formula::tree` keeps it) or absolute. One rule for every such formula: a
// range where one value is taken gives the value in the formula's row or column; an array
// there is read element by element (the call or operator is lifted); an IF or CHOOSE
// standing where one value is taken takes one value of its first argument (the first of
// an array) and picks its result by it; an array result shows its top-left value.
// `tokens`: what a binary workbook's tokens record of how its writer read the formula, in
// place of what the tree alone says.
formula::ast::Expr implicit(const formula::ast::Expr& tree, const model::workbook::Workbook& wb, std::size_t sheet,
                            core::addr::CellRef at, array_formula::NameTrees* names = nullptr,
                            const Classes* tokens = nullptr);

// The tree to save without the flag: the tree without its `@`s, when `implicit` of that
// gives the tree back; none otherwise, and for a tree without `@`.
std::optional<formula::ast::Expr> file_form(const formula::ast::Expr& tree, const model::workbook::Workbook& wb,
                                            std::size_t sheet, core::addr::CellRef at,
                                            array_formula::NameTrees* names = nullptr);

// How a legacy formula is saved without the flag: each `@` the older reading puts there
// anyway left out (with the parentheses it alone needed), an `@` it would not put kept.
struct LegacyForm {
  std::optional<formula::ast::Expr> tree;  // none: the formula's own
  // Array-entered, in its one cell: it reads whole what its text alone would intersect.
  bool array_entered = false;
};
// None when no such form means the same (a formula that reads whole what its text alone
// would intersect, and intersects elsewhere).
std::optional<LegacyForm> legacy_form(const formula::ast::Expr& tree, const model::workbook::Workbook& wb,
                                      std::size_t sheet, core::addr::CellRef at,
                                      array_formula::NameTrees* names = nullptr);

// Whether a tree without `@` reads back from the older form as itself, so that saving it
// without the flag keeps its meaning (an array a call returns, read by another call).
bool reads_alike(const formula::ast::Expr& tree, const model::workbook::Workbook& wb, std::size_t sheet,
                 core::addr::CellRef at, array_formula::NameTrees* names = nullptr);

// The places in walk order of the given nodes of a decoded tree, when `read` (the formula
// as its printed text parses) has the same shape; none otherwise.
std::optional<std::vector<std::uint32_t>> places(const formula::ast::Expr& decoded,
                                                 std::span<const formula::ast::Expr::Node* const> nodes,
                                                 const formula::ast::Expr& read);

// What a cell's tokens record, by places in the tree's walk order (ascending): nodes read
// whole, as arrays, with nothing going on or in them (`arrays`); the IF and CHOOSE calls
// that take one value of their first argument (`picks`; no other does).
struct Classes {
  std::vector<std::uint32_t> arrays;
  std::vector<std::uint32_t> picks;
  friend bool operator==(const Classes&, const Classes&) = default;
};

// Per cell, what its tokens record; a cell not named records nothing.
class ArrayPlaces {
 public:
  void put(core::addr::CellRef at, Classes places) { by_cell_.insert_or_assign(key(at), std::move(places)); }
  const Classes* get(core::addr::CellRef at) const {
    auto it = by_cell_.find(key(at));
    return it == by_cell_.end() ? nullptr : &it->second;
  }

 private:
  static std::uint64_t key(core::addr::CellRef at) { return std::uint64_t{at.row} << 32 | at.col; }
  std::unordered_map<std::uint64_t, Classes> by_cell_;
};

// Makes the implicit intersections explicit in the formulas of the given cells of one sheet
// (the cells whose formulas a file stored without the flag), once the workbook's names and
// tables are known. The formulas it rewrites stay legacy ones. `tokens`: of a binary
// workbook, what each cell's tokens record.
void apply(model::workbook::Workbook& wb, std::size_t sheet, std::span<const core::addr::CellRef> cells,
           const ArrayPlaces* tokens = nullptr);

}  // namespace xlsx::legacy
