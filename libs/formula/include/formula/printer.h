#pragma once
// Syntax tree to formula text (without the leading "="). The A1 form is the canonical
// text of a formula; the R1C1 form is written relative to the cell holding the formula.
// Printing is literal: parentheses are the tree's own Paren nodes and no blank is added
// except the intersection operator.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/addr.h"
#include "formula/ast.h"

namespace formula::printer {

// Appends the expression's text; with an anchor, references are written in R1C1 form.
void write_expr(std::string& out, const ast::Expr& e, std::optional<core::addr::CellRef> r1c1_anchor = std::nullopt);
// The canonical A1 text.
std::string print(const ast::Expr& e);
// The A1 text with structured references as files store them: no "@" shorthand, so
// Sales[@Amount] is written Sales[[#This Row],[Amount]] and [@] as [#This Row].
std::string print_file_form(const ast::Expr& e);
// The A1 text of a tree whose relative references are offsets from `at` (see ast::to_relative).
std::string print_at(const ast::Expr& e, core::addr::CellRef at);
void write_expr_at(std::string& out, const ast::Expr& e, core::addr::CellRef at);

std::string range_a1(const ast::Reference& r, std::string_view sep = ":");
std::string range_r1c1(const ast::Reference& r, std::uint32_t anchor_row, std::uint32_t anchor_col,
                       std::string_view sep = ":");
std::string anchor_a1(const ast::Corner& c);
std::string anchor_r1c1(const ast::Corner& c, std::uint32_t anchor_row, std::uint32_t anchor_col);
// Empty for the own sheet, else the sheet part and "!".
std::string sheet_prefix(const ast::SheetSel& sel);
// A sheet name as it stands before "!": in apostrophes (doubled inside) when it needs them.
std::string quote_sheet(std::string_view name);
bool needs_quotes(std::string_view name);
std::string struct_ref(const ast::StructRef& s);

void append_quote_sheet(std::string& out, std::string_view name);
void append_struct_ref(std::string& out, const ast::StructRef& s);
void append_struct_ref_file(std::string& out, const ast::StructRef& s);

}  // namespace formula::printer
