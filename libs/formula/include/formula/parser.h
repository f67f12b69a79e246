#pragma once
// Formula text to syntax tree: a precedence-climbing parser over the lexer's tokens.
// Only syntax is read: functions, names and sheets are not looked up.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formula/ast.h"
#include "formula/lexer.h"
#include "formula/parse_error.h"

namespace formula::parser {

// Nesting limit of sub-expressions (parentheses, prefix operands, arguments, right operands).
inline constexpr int kMaxDepth = 256;
// Most arguments of one call.
inline constexpr std::size_t kMaxArgs = 255;

// Parses formula text; one leading "=" is dropped and error offsets count from after it.
std::expected<ast::Expr, ParseError> parse_syntax(std::string_view text, bool comma_decimal = false);

// Upper-cases ASCII letters and drops the file-format prefixes "_XLFN._XLWS.", "_XLFN.",
// "_XLWS." and "_XLUDF.".
std::string normalize_function_name(std::string_view name);

// A token as messages name it: what was typed for it in backticks ("`*`", "`SUM(`",
// "`\"a\"`"), a blank for a run of blanks, and "end of formula" for the end.
std::string describe(lexer::TokKind kind, std::string_view typed);

// A binary node, except that a range between two cells (the right one without a sheet)
// becomes one area reference.
ast::Expr combine(ast::BinaryOp op, ast::Expr left, ast::Expr right);

// A whole-row number ("$" anchors allowed): the zero-based row and whether it was anchored.
std::optional<std::pair<std::uint32_t, bool>> word_is_row(std::string_view text) noexcept;

// The bracket text of a structured reference (without the outermost brackets) for a
// table name (empty when none was written), or the error message.
std::expected<ast::StructRef, std::string> parse_struct(std::string_view table, std::string_view text);

}  // namespace formula::parser
