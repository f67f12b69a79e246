#pragma once
// Formulas between the model's canonical text and the form files store: newer functions
// carry "_xlfn." ("_xlfn._xlws." for two), LAMBDA and LET parameters "_xlpm.", and the
// @, # and trim-range operators are written as SINGLE, ANCHORARRAY and TRIMRANGE calls.
// Text that does not parse passes through unchanged.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formula/ast.h"

namespace model::cell {
class Formula;
}

namespace xlsx::fmla {

std::string to_file(const model::cell::Formula& f);
std::string text_to_file(std::string_view text);
std::string from_file(std::string_view text);

// Every LAMBDA or LET parameter, declared or used, with the "_xlpm." prefix.
formula::ast::Expr prefix_params(const formula::ast::Expr& e, std::span<const std::string> scope);
std::string_view strip_param_prefix(std::string_view name) noexcept;
// The canonical tree in file form (no parameter prefixes added).
formula::ast::Expr expr_to_file(const formula::ast::Expr& e);

}  // namespace xlsx::fmla

namespace xlsx::tables {

// "_xlfn.NAME" (or "_xlfn._xlws.NAME") for a function that needs a prefix in files.
std::optional<std::string> file_function_name(std::string_view name);

}  // namespace xlsx::tables
