#pragma once
// Formulas as the formula bar shows and accepts them in a second convention,
// Spanish: ten translated names, the decimal comma, ";" between arguments and
// "\" between array columns. Stored formulas stay canonical.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/ast.h"
#include "formula/parse_error.h"

namespace formula::input {

enum class FormulaLocale : std::uint8_t { Canonical, Spanish };

inline constexpr std::size_t kMaxNesting = 256;

// What the workbook says about a name, seen from the sheet being edited: a defined
// name visible there or a table name. Such names are never translated.
class UserNames {
 public:
  virtual ~UserNames() = default;
  virtual bool is_user_name(std::string_view name) const = 0;
};

// No defined names and no tables.
class NoUserNames final : public UserNames {
 public:
  bool is_user_name(std::string_view) const override { return false; }
};

// FormulaLocale::function_name: the localised name of a canonical one (ASCII case
// ignored); any other name comes back as given.
std::string function_name(FormulaLocale locale, std::string_view canonical);
// FormulaLocale::canonical_name: the canonical name of a localised one.
std::string canonical_name(FormulaLocale locale, std::string_view name);
// VERDADERO and FALSO in any ASCII case.
std::optional<bool> boolean_alias(std::string_view word) noexcept;

enum class Direction : std::uint8_t { ToCanonical, ToLocal };

// Rewrites the tree toward canonical or localised names; `scope` holds the LET and
// LAMBDA parameters visible at the node; fails past 256 levels of nesting.
std::expected<void, parser::ParseError> normalize(ast::Expr& tree, Direction direction, const UserNames& names,
                                                  std::vector<std::string>& scope, std::size_t depth = 0);

// Text typed in a locale to a canonical tree.
std::expected<ast::Expr, parser::ParseError> parse_input(std::string_view text, FormulaLocale locale,
                                                         const UserNames& names);
// A canonical tree as the locale shows it (without "=").
std::expected<std::string, parser::ParseError> print_input(const ast::Expr& tree, FormulaLocale locale,
                                                           const UserNames& names);

}  // namespace formula::input
