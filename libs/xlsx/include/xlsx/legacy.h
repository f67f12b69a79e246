#pragma once
// Formulas saved without the dynamic-array flag were written for evaluation with implicit
// intersection: a range where one value is expected gives the value in the formula's row
// or column, and a result that is an array shows its top-left value without spilling.
// Reading such a formula puts an explicit `@` at each of those places, so it evaluates
// and shows as those files mean it; saving takes the `@`s out again when the older form
// reads back to the same tree.
#include <cstddef>
#include <optional>
#include <span>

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
formula::ast::Expr implicit(const formula::ast::Expr& tree, const model::workbook::Workbook& wb, std::size_t sheet,
                            core::addr::CellRef at, array_formula::NameTrees* names = nullptr);

// The tree to save without the flag: the tree without its `@`s, when `implicit` of that
// gives the tree back; none otherwise, and for a tree without `@`.
std::optional<formula::ast::Expr> file_form(const formula::ast::Expr& tree, const model::workbook::Workbook& wb,
                                            std::size_t sheet, core::addr::CellRef at,
                                            array_formula::NameTrees* names = nullptr);

// Whether a tree without `@` reads back from the older form as itself, so that saving it
// without the flag keeps its meaning (an array a call returns, read by another call).
bool reads_alike(const formula::ast::Expr& tree, const model::workbook::Workbook& wb, std::size_t sheet,
                 core::addr::CellRef at, array_formula::NameTrees* names = nullptr);

// Makes the implicit intersections explicit in the formulas of the given cells of one sheet
// (the cells whose formulas a file stored without the flag), once the workbook's names and
// tables are known.
void apply(model::workbook::Workbook& wb, std::size_t sheet, std::span<const core::addr::CellRef> cells);

}  // namespace xlsx::legacy
