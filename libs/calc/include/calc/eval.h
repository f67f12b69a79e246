#pragma once
// The formula evaluator: turns a parsed formula tree into a result while one formula
// is calculated. It reads the workbook only through a Host, which computes pending
// formula cells on demand; it writes nothing.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/addr.h"
#include "core/value.h"
#include "formula/ast.h"
#include "functions/functions.h"

namespace model::workbook {
class Workbook;
struct DefinedName;
}

namespace calc::eval {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Array;
using core::value::CellError;
using core::value::Value;
using formula::ast::Expr;
using model::workbook::Workbook;

// Genuine nesting of evaluations (calls, arguments, names, lambda bodies) beyond this
// gives #CALC!. Chains of one binary operator (A1+A2+...+A5000) do not nest.
inline constexpr std::uint32_t kMaxDepth = 400;
// Most cells of an area read as an array (and of MAP, MAKEARRAY and fitted results).
inline constexpr std::uint64_t kMaxAreaCells = 16'000'000;
// Most elements of an array built element by element (operators, IF, TEXT, lifting).
inline constexpr std::uint64_t kMaxArrayCells = 10'000'000;

// One rectangle of one sheet.
struct Area {
  std::size_t sheet = 0;
  RangeRef range;
  friend bool operator==(const Area&, const Area&) = default;
};

struct Lambda;
using LambdaPtr = std::shared_ptr<const Lambda>;

// The result of evaluating an expression: a value, a reference (areas in order) or a lambda.
struct Ev {
  std::variant<Value, std::vector<Area>, LambdaPtr> v;

  Ev() = default;
  Ev(Value x) : v(std::move(x)) {}
  Ev(CellError e) : v(Value(e)) {}
  Ev(std::vector<Area> a) : v(std::move(a)) {}
  Ev(Area a) : v(std::vector<Area>{a}) {}
  Ev(LambdaPtr l) : v(std::move(l)) {}

  const Value* value() const noexcept { return std::get_if<Value>(&v); }
  const std::vector<Area>* areas() const noexcept { return std::get_if<std::vector<Area>>(&v); }
  const LambdaPtr* lambda() const noexcept { return std::get_if<LambdaPtr>(&v); }
  bool is_error() const noexcept { return value() && value()->is_error(); }
};

struct Binding {
  std::string name;
  Ev ev;
};

// A function value: parameters, the names visible where it was written, and its body.
struct Lambda {
  std::vector<std::string> params;
  std::vector<Binding> scope;
  Expr body;
};

using Visitor = formula::ast::FnRef<bool(const Value&)>;

class RangeCache;

// What the evaluator reads the workbook through during a pass or a one-off evaluation.
class Host {
 public:
  virtual ~Host() = default;
  virtual const Workbook& workbook() const = 0;
  // The cell's value as this pass sees it (a pending formula cell is computed first).
  virtual Value cell_value(std::size_t sheet, CellRef cell) = 0;
  // The value cell_value would give, in place, when it stays unchanged for the rest of
  // the evaluation (a stored value of a workbook the pass only reads, say), so that a
  // call reads it without a counted copy; nothing when cell_value must be asked.
  virtual const Value* stable_value(std::size_t sheet, CellRef cell) {
    (void)sheet;
    (void)cell;
    return nullptr;
  }
  virtual double now_serial() = 0;
  virtual double random() = 0;
  virtual void note_volatile() = 0;
  virtual std::optional<RangeRef> spill_range(std::size_t sheet, CellRef anchor) = 0;
  // Exactly rows x columns values, row by row.
  virtual std::vector<Value> range_values(std::size_t sheet, RangeRef range) = 0;
  // range_values, except that formula cells (at least those whose value this host has
  // not computed yet) are left empty and their positions (row by row, ascending) go to
  // `later`: a reader asks cell_value for one only when it uses it, so that it depends on
  // no cell it skips. A host that computes nothing on demand lists none.
  virtual std::vector<Value> range_values_later(std::size_t sheet, RangeRef range, std::vector<std::uint32_t>& later) {
    (void)later;
    return range_values(sheet, range);
  }
  virtual std::optional<RangeRef> used_range(std::size_t sheet) = 0;
  // Offers the stored cells' values to the visitor; false when the caller must read
  // the range with range_values instead.
  virtual bool visit_range(std::size_t sheet, RangeRef range, Visitor visitor) = 0;
  // Reads of areas and their lookup indexes kept while the values this host gives do not
  // change (one pass); none when they may (iterative calculation) or none are kept.
  virtual RangeCache* range_cache() { return nullptr; }
  // A rectangle whose bottom-right corner bounds every cell of the sheet that reads as
  // non-empty through this host; none when no cell does. Lookups and criteria read large
  // areas only up to it.
  virtual std::optional<RangeRef> value_extent(std::size_t sheet) { return used_range(sheet); }
};

class Evaluator;

// The worksheet functions' view of the evaluator.
class FnCtx final : public functions::Ctx {
 public:
  explicit FnCtx(Evaluator& ev) : ev_(ev) {}
  bool date_system() const override;
  double now_serial() override;
  double random() override;

 private:
  Evaluator& ev_;
};

using Args = std::span<const Expr>;

// One formula evaluation.
class Evaluator {
 public:
  Evaluator(Host& host, std::size_t sheet, CellRef cell) : host_(host), sheet_(sheet), cell_(cell) {}
  // A formula entered over a range as one array formula, evaluated at its anchor:
  // ROW() and COLUMN() without arguments give each cell of the range its own.
  void set_array_range(const RangeRef& range) { array_range_ = range; }
  // The cell relative references of a shared formula tree count from (its anchor).
  void set_origin(CellRef at) { origin_ = at; }

  Host& host() noexcept { return host_; }
  const Workbook& workbook() const { return host_.workbook(); }
  std::size_t sheet() const noexcept { return sheet_; }
  CellRef cell() const noexcept { return cell_; }
  std::uint32_t depth() const noexcept { return depth_; }
  const std::vector<Binding>& scope() const noexcept { return scope_; }

  // The depth rule around eval_inner.
  Ev eval(const Expr& e);
  Value value(const Expr& e) { return deref(eval(e)); }
  Value deref(const Ev& ev);
  Value area_value(const Area& a);
  // The area's cells up to the sheet's value extent, for readers that pass over empty
  // cells: whole columns cost what the sheet holds. Empty when nothing is stored there.
  Value used_area_value(const Area& a);
  Value arg_val(const Expr& e) { return value(e); }
  std::expected<double, CellError> arg_num(Args args, std::size_t index, double def);

  Ev eval_inner(const Expr& e);
  // The areas of a Ref node.
  std::expected<std::vector<Area>, CellError> reference_areas(const Expr& ref_node);
  // The area of a Ref node to this sheet or one existing sheet; nothing for any other node.
  std::optional<Area> plain_area(const Expr& e);
  Ev name(std::string_view text);
  Ev call(std::string_view fname, Args args);
  Ev builtin(std::string_view fname, Args args);

  // Lambdas.
  std::optional<LambdaPtr> lambda_arg(const Expr& e);
  Ev apply_lambda(const Lambda& l, Args args);
  Ev call_lambda_values(const Lambda& l, std::vector<Binding> bindings);

  // Trimmed ranges.
  Ev trim_ev(const Ev& ev, bool top, bool bottom, bool left, bool right);
  Area trim_lines(const Area& a);

  Ev offset(Args args);
  Ev cell_info(Args args);

  // XLOOKUP and INDEX, which may give references.
  Ev xlookup(Args args);
  Ev index(Args args);
  Ev index_one(const Ev& first, double row, double col, double area, bool two_args);
  // SUBTOTAL and AGGREGATE, which see the cells behind their references.
  Ev subtotal(std::string_view fname, Args args);

 private:
  friend class FnCtx;
  Value operand_value(const Expr& e);
  Ev eval_binary_chain(const Expr& e);
  Ev reference_op(formula::ast::BinaryOp op, const Expr& l, const Expr& r);
  Ev structured(const formula::ast::StructRef& s);
  Ev implicit_intersection(const Expr& operand);
  Ev spill_ref(const Expr& operand);
  Value array_constant(const Expr::Array& a);
  Ev aggregate_road(int kind, Args args);

  // Special forms.
  Ev form_if(Args args);
  Ev form_ifs(Args args);
  Ev form_iferror(Args args, bool na_only);
  Ev form_switch(Args args);
  Ev form_choose(Args args);
  Ev form_text(Args args);
  Ev form_row_col(Args args, bool row);
  Ev form_rows_cols(Args args, bool rows);
  Ev form_areas(Args args);
  Ev form_isref(Args args);
  Ev form_formula(Args args, bool text);
  Ev form_sheet(Args args);
  Ev form_sheets(Args args);
  Ev form_indirect(Args args);
  Ev form_lambda(Args args);
  Ev form_let(Args args);
  Ev form_map(Args args);
  Ev form_reduce(Args args, bool scan);
  Ev form_by(Args args, bool by_row);
  Ev form_makearray(Args args);
  Ev form_isomitted(Args args);
  Ev form_trimrange(Args args);
  Ev trim_ref(formula::ast::TrimMode mode, const Expr& operand);
  std::expected<std::pair<bool, bool>, CellError> trim_mode(Args args, std::size_t pos);

  Host& host_;
  std::size_t sheet_;
  CellRef cell_;
  CellRef origin_{};
  std::optional<RangeRef> array_range_;
  std::vector<Binding> scope_;
  std::uint32_t depth_ = 1;
};

// Evaluates a formula tree as standing in (sheet, cell): eval_inner of the root, dereferenced;
// `array_range`: the range of the array formula anchored there, if any.
// `origin`: the anchor relative references of the tree count from.
Value evaluate_formula(Host& host, std::size_t sheet, CellRef cell, const Expr& tree,
                       const RangeRef* array_range = nullptr, CellRef origin = {});

// ---- operators

// Binary operator codes in the tree's order; codes 12 to 14 (reference operators) give #VALUE!.
Value binary_values(formula::ast::BinaryOp op, const Value& l, const Value& r);
Value binary_scalar(formula::ast::BinaryOp op, const Value& l, const Value& r);
using UnaryFn = Value (*)(double);
Value map_unary(const Value& v, UnaryFn f, bool keep_text);
Value unary_neg(double x);
Value unary_plus(double x);
Value unary_percent(double x);

// Element-wise broadcasting over the larger shape; positions beyond an operand read #N/A.
using Elem2 = formula::ast::FnRef<Value(const Value&, const Value&)>;
using Elem3 = formula::ast::FnRef<Value(const Value&, const Value&, const Value&)>;
Value zip2(const Value& a, const Value& b, Elem2 f);
Value zip3(const Array& cond, const Value& a, const Value& b, Elem3 f);

// ---- defined names

// A name as a formula on `sheet` reads it: "Sheet2!x" looks for x from Sheet2.
struct NameLookup {
  std::string_view name;      // without its sheet
  std::size_t sheet = 0;      // the sheet it is looked for from
  const model::workbook::DefinedName* def = nullptr;  // null: no defined name of it
  bool sheet_found = true;    // false: the sheet before "!" does not exist
};
NameLookup lookup_name(const Workbook& wb, std::string_view text, std::size_t sheet);
// A defined name's formula as read from `cell` (its relative references moved there);
// nothing when its text does not parse.
std::optional<Expr> name_tree(const model::workbook::DefinedName& def, CellRef cell);

// ---- precedents and R1C1

struct Precedents {
  std::vector<Area> areas;
  bool is_volatile = false;
  // The formula's result depends on the used range of its own sheet (ROW(A:A) and the like).
  bool uses_used_range = false;
  // It changes by itself (a random number or the clock), directly or through a name.
  bool is_random = false;
};
Precedents precedents(const Expr& tree, std::size_t sheet, const Workbook& wb, CellRef origin = {});
// The same into `out`, emptied first: walks over many formulas keep one list.
void precedents_into(const Expr& tree, std::size_t sheet, const Workbook& wb, CellRef origin, Precedents& out);
std::optional<std::string> r1c1_to_a1(std::string_view text, std::uint32_t row, std::uint32_t col);

// ---- CELL helpers
std::string cell_format_code(std::string_view code);
int decimals(std::string_view code);

// ---- the evaluator's own built-in functions, as the function list shows them
struct FormSpec {
  std::string_view name;
  functions::Category category;
  std::string_view signature;
  std::string_view description;
};
std::span<const FormSpec> special_forms();
bool is_special_form(std::string_view name);
// is_special_form(name) or a function of the table by that name, remembered per name on
// each thread: walks over many formulas ask for the same few names.
bool calls_known(std::string_view name);

}  // namespace calc::eval
