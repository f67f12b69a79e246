#pragma once
// Calculated pivot fields: formulas over field names, compiled with the names turned
// into placeholders __pcf0, __pcf1, ... and evaluated as a LET binding them to one
// group's values.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/value.h"
#include "formula/ast.h"
#include "model/features.h"

namespace model::workbook {
class Workbook;
}

namespace engine::pivot_calc {

using core::value::Value;

inline constexpr std::string_view kPlaceholder = "__pcf";
inline constexpr std::size_t kMaxFormulaBytes = 8'192;
inline constexpr std::size_t kMaxCalcFields = 256;
inline constexpr int kMaxDepth = 64;

struct Compiled {
  std::vector<std::string> names;
  formula::ast::Expr expr;
};

using Resolver = std::function<std::optional<std::string>(std::string_view)>;

std::expected<Compiled, std::string> compile(std::string_view formula, const Resolver& resolve);
Value eval(const model::workbook::Workbook& wb, const Compiled& compiled, const std::vector<Value>& args);
formula::ast::Expr literal(const Value& v);

class CalcSet {
 public:
  // CalcSet::new
  static CalcSet create(const model::features::PivotTable& pivot, const std::vector<std::string>& source_names);

  std::optional<std::size_t> index(std::string_view name) const;
  std::vector<std::string> source_refs(std::size_t p) const;
  bool is_cyclic(std::size_t p) const;
  // The field's value for one group; `field_value` gives a source field's value there.
  Value value(const model::workbook::Workbook& wb, std::size_t p,
              const std::function<Value(std::string_view)>& field_value) const;

  std::vector<std::string> names;
  std::vector<std::variant<Compiled, std::string>> compiled;

 private:
  const Compiled* get(std::size_t p) const;
  std::optional<std::size_t> calc_of(std::string_view name) const;
};

}  // namespace engine::pivot_calc
