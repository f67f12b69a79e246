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

// The tree of a formula read without the dynamic-array flag, with its implicit
// intersections made explicit; the same tree when it needs none. The tree may be relative
// to `at` (as `Formula::tree` keeps it) or absolute.
// `arrays`: the places (in the tree's walk order, ascending) of nodes the file records as
// read whole, as arrays; nothing goes on or in them. `values`: the places of calls the file
// records as giving one value: one that may give an array gets an `@`.
formula::ast::Expr implicit(const formula::ast::Expr& tree, const model::workbook::Workbook& wb, std::size_t sheet,
                            core::addr::CellRef at, array_formula::NameTrees* names = nullptr,
                            std::span<const std::uint32_t> arrays = {}, std::span<const std::uint32_t> values = {});

// The tree to save without the flag: the tree without its `@`s, when `implicit` of that
// gives the tree back; none otherwise, and for a tree without `@`.
std::optional<formula::ast::Expr> file_form(const formula::ast::Expr& tree, const model::workbook::Workbook& wb,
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

// The places of the nodes a cell's file records as read whole (`arrays`) and of the calls
// it records as giving one value (`values`).
struct Classes {
  std::vector<std::uint32_t> arrays;
  std::vector<std::uint32_t> values;
  friend bool operator==(const Classes&, const Classes&) = default;
};

// Per cell, what its file records of its nodes' classes.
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
// tables are known.
void apply(model::workbook::Workbook& wb, std::size_t sheet, std::span<const core::addr::CellRef> cells,
           const ArrayPlaces* arrays = nullptr);

}  // namespace xlsx::legacy
