// The evaluator's own forms: conditional and choice forms, TEXT, the reference forms,
// lambdas and the higher-order forms, CELL and trimmed ranges.
#include <algorithm>
#include <cmath>

#include "calc/eval.h"
#include "core/text.h"
#include "formula/parser.h"
#include "functions/registry.h"
#include "functions/util.h"
#include "model_access.h"
#include "numfmt/numfmt.h"

namespace calc::eval {

namespace {
namespace forms_detail {


// Reduces an array to the single value that scalar() gives and passes other values through. The
// forms below use it where one value must come out, such as a test in form_ifs or a lambda's
// result for one cell.
Value top_left(const Value& v) { return v.is_array() ? v.scalar() : v; }

// Turns zero-based bounds into one-based numbers: first 2 and last 4 give 3, 4, 5. Callers must
// pass last >= first, since the reserve subtracts them unsigned. One line gives a plain number
// instead of a 1x1 array.
Value number_list(std::uint32_t first, std::uint32_t last, bool column) {
  if (first == last) return Value(double(first) + 1);
  std::vector<Value> vals;
  vals.reserve(std::size_t(last) - first + 1);
  // The counter is wider than the bounds, so it can step past the largest last and end the loop.
  for (std::uint64_t i = first; i <= last; ++i) vals.push_back(Value(double(i) + 1));
  return column ? Value(Array::column(std::move(vals))) : Value(Array::row(std::move(vals)));
}

Array as_array(const Value& v) {
  if (v.is_array()) return v.as_array();
  return Array::scalar(v);
}

// Row r, column c of an array stretched along a larger shape, #N/A beyond it.
Value stretched(const Array& a, std::uint64_t r, std::uint64_t c) {
  // An array with one row repeats it for each r, and one with a single column does the same for c.
  // A 2x1 array inside a 3x3 shape serves all three columns, but at r = 2 its row index 2 reaches
  // its 2 rows and gives #N/A.
  std::uint64_t i = a.rows() == 1 ? 0 : r;
  std::uint64_t j = a.cols() == 1 ? 0 : c;
  if (i >= a.rows() || j >= a.cols()) return Value(CellError::NA);
  return a.at(i, j);
}

// True for whole columns such as A:A or whole rows such as 1:1; trim_lines shortens only these.
bool whole_lines(const RangeRef& r) {
  return (r.start.row == 0 && r.end.row == core::addr::kLastRow) ||
         (r.start.col == 0 && r.end.col == core::addr::kLastCol);
}

}  // namespace forms_detail
}  // namespace

// ---------------------------------------------------------------- conditional forms

Ev Evaluator::form_if(Args args) {
  // A single condition evaluates just the chosen branch. An array condition evaluates both
  // branches and picks between them element by element.
  if (args.empty() || args.size() > 3) return Ev(CellError::Value);
  Value c = arg_val(args[0]);
  if (c.is_array()) {
    // A branch left off the end counts as the condition's own value, TRUE or FALSE, as it does on
    // the single-value road below.
    Value t = args.size() >= 2 ? arg_val(args[1]) : Value(true);
    Value f = args.size() >= 3 ? arg_val(args[2]) : Value(false);
    return Ev(zip3(c.as_array(), t, f, [](const Value& k, const Value& a, const Value& b) -> Value {
      // A condition element that has no truth value puts its error in its own place only; the
      // other elements still get their branch.
      auto x = k.to_bool();
      if (!x) return Value(x.error());
      return *x ? a : b;
    }));
  }
  auto b = c.to_bool();
  if (!b) return Ev(b.error());
  std::size_t idx = *b ? 1 : 2;
  // IF(FALSE, 1) has two arguments and wants index 2, so the answer is FALSE itself. A branch that
  // is present but blank, as in IF(TRUE,), is the next case and gives 0.
  if (idx >= args.size()) return Ev(Value(*b));
  if (args[idx].is<Expr::Missing>()) return Ev(Value(0.0));
  // Evaluated without turning it into a value, so a branch that is a reference or a lambda comes
  // back as one.
  return eval(args[idx]);
}

// Tests run left to right and the first true one ends the search, so later tests and the values of
// failed tests are not evaluated. A test that cannot be read as a truth value ends the form with
// its error.
Ev Evaluator::form_ifs(Args args) {
  if (args.empty() || args.size() % 2 != 0) return Ev(CellError::Value);
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    Value t = forms_detail::top_left(arg_val(args[i]));
    auto b = t.to_bool();
    if (!b) return Ev(b.error());
    if (*b) return eval(args[i + 1]);
  }
  return Ev(CellError::NA);
}

// The fallback is evaluated only when an error that qualifies was found. With na_only set, errors
// other than #N/A pass through like ordinary values.
Ev Evaluator::form_iferror(Args args, bool na_only) {
  if (args.size() != 2) return Ev(CellError::Value);
  Ev first = eval(args[0]);
  // A lambda has no value to check, so it goes back before deref.
  if (first.lambda()) return first;
  Value v = deref(first);
  auto qualifies = [&](const Value& x) { return x.is_error() && (!na_only || x.as_error() == CellError::NA); };
  if (qualifies(v)) return eval(args[1]);
  if (v.is_array()) {
    const Array& a = v.as_array();
    if (std::any_of(a.data().begin(), a.data().end(), qualifies)) {
      // In an array only the failing elements are replaced. The fallback is evaluated once and cut
      // to its top-left value, so each output position still holds one value and the shape is
      // kept.
      Value fb = forms_detail::top_left(arg_val(args[1]));
      std::vector<Value> out;
      out.reserve(a.size());
      for (const Value& x : a.data()) out.push_back(qualifies(x) ? fb : x);
      return Ev(Value(*Array::create(a.rows(), a.cols(), std::move(out))));
    }
  }
  // Returns the result as first evaluated rather than the dereferenced value, so a reference
  // without errors stays usable as a reference.
  return first;
}

// The arguments are the key, then pairs of case and result, then perhaps a default. Cases are
// evaluated in order up to the first match, and only the matching result is evaluated.
Ev Evaluator::form_switch(Args args) {
  if (args.size() < 3) return Ev(CellError::Value);
  Value key = forms_detail::top_left(arg_val(args[0]));
  if (key.is_error()) return Ev(key);
  std::size_t rest = args.size() - 1;
  // The bound demands a full pair. With four arguments, p = 0 passes as 2 < 4 and p = 1 stops as 4
  // < 4, which leaves the fourth argument as the default.
  for (std::size_t p = 0; 2 * p + 2 < args.size(); ++p) {
    Value c = forms_detail::top_left(arg_val(args[1 + 2 * p]));
    if (c.is_error()) return Ev(c);
    // Values of different kinds do not match, so the text "1" is not the number 1. An empty key or
    // case skips this check and is left to compare.
    bool kinds = key.is_empty() || c.is_empty() || key.kind() == c.kind();
    if (kinds && core::value::compare(key, c) == 0) return eval(args[2 + 2 * p]);
  }
  // An odd number of arguments after the key means the last one has no partner and is the default;
  // an even number means there is none, and the result is #N/A.
  if (rest % 2 == 1) return eval(args.back());
  return Ev(CellError::NA);
}

// A single index evaluates only the choice it names and may return a reference. An array of
// indexes needs all choices as values, so these are evaluated here and handed to the function
// table's CHOOSE.
Ev Evaluator::form_choose(Args args) {
  if (args.size() < 2) return Ev(CellError::Value);
  Value idx = arg_val(args[0]);
  if (idx.is_array()) {
    std::vector<functions::Arg> av;
    av.push_back(functions::Arg::val(idx));
    for (std::size_t i = 1; i < args.size(); ++i) av.push_back(functions::Arg::val(arg_val(args[i])));
    const auto* row = functions::lookup_function("CHOOSE");
    if (!row) return Ev(CellError::Name);
    FnCtx ctx(*this);
    return Ev(functions::call(*row, av, ctx));
  }
  auto n = idx.to_number();
  if (!n) return Ev(n.error());
  double k = std::trunc(*n);
  // The index is truncated first, so 2.9 picks the second choice. args[0] is the index itself,
  // which makes position k also argument k, and the range check has to come before the cast to an
  // unsigned type.
  if (k >= 1 && k < double(args.size())) return eval(args[std::size_t(k)]);
  return Ev(CellError::Value);
}

// Pairs values with format codes through zip2. For each pair an error in the value comes before an
// error in the code, and the workbook's date system is passed on to the formatter.
Ev Evaluator::form_text(Args args) {
  if (args.size() != 2) return Ev(CellError::Value);
  Value v = arg_val(args[0]);
  Value f = arg_val(args[1]);
  bool is1904 = wb::is1904(workbook());
  return Ev(zip2(v, f, [&](const Value& x, const Value& code) -> Value {
    if (x.is_error()) return x;
    auto t = code.to_text();
    if (!t) return Value(t.error());
    auto r = numfmt::text_function(x, t->view(), is1904);
    if (!r) return Value(r.error());
    return Value(std::string_view(*r));
  }));
}

// ---------------------------------------------------------------- reference forms

Area Evaluator::trim_lines(const Area& a) {
  // Moves the end of a whole-row or whole-column area back to the sheet's used range and leaves
  // its start alone; other areas return unchanged. It keeps ROW(A:A) from listing every row of the
  // sheet.
  const auto* sh = wb::sheet(workbook(), a.sheet);
  if (!sh || !forms_detail::whole_lines(a.range)) return a;
  Area out = a;
  auto used = host_.used_range(a.sheet);
  // With nothing used on the sheet the area shrinks to its first cell, because an area has at
  // least one.
  if (!used) {
    out.range.end = out.range.start;
    return out;
  }
  // The clamp keeps the end from falling before the start. For D:F on a sheet used only up to B10,
  // the row end becomes 10 and the column end stays at D.
  out.range.end.row = std::clamp(used->end.row, a.range.start.row, a.range.end.row);
  out.range.end.col = std::clamp(used->end.col, a.range.start.col, a.range.end.col);
  return out;
}

// Without an argument the answer is the position of the formula's own cell, or a list over the
// whole range of an array formula. Rows come out as a column of numbers and columns as a row, so
// that each number lines up with its line.
Ev Evaluator::form_row_col(Args args, bool row) {
  if (args.empty() || args[0].is<Expr::Missing>()) {
    if (array_range_ && !(array_range_->start == array_range_->end)) {
      const RangeRef& r = *array_range_;
      return Ev(row ? forms_detail::number_list(r.start.row, r.end.row, true)
                    : forms_detail::number_list(r.start.col, r.end.col, false));
    }
    return Ev(Value(double(row ? cell_.row : cell_.col) + 1));
  }
  Ev r = eval(args[0]);
  if (r.lambda()) return Ev(CellError::Value);
  // A value has no position: an error is passed on, and anything else becomes #VALUE!.
  if (const Value* v = r.value()) return Ev(v->is_error() ? *v : Value(CellError::Value));
  const auto& areas = *r.areas();
  if (areas.empty()) return Ev(CellError::Ref);
  // Only the first area counts. It is trimmed before the list is built, so the list is never
  // longer than the trimmed area.
  Area a = trim_lines(areas[0]);
  if (row) return Ev(forms_detail::number_list(a.range.start.row, a.range.end.row, true));
  return Ev(forms_detail::number_list(a.range.start.col, a.range.end.col, false));
}

// Counts the area as written, without trim_lines, so a whole column reports its full height. A
// single value counts as 1 by 1, and a reference with several areas gives #REF!.
Ev Evaluator::form_rows_cols(Args args, bool rows) {
  if (args.size() != 1) return Ev(CellError::Value);
  Ev r = eval(args[0]);
  if (r.lambda()) return Ev(CellError::Value);
  if (const Value* v = r.value()) {
    if (v->is_array()) return Ev(Value(double(rows ? v->as_array().rows() : v->as_array().cols())));
    if (v->is_error()) return Ev(*v);
    return Ev(Value(1.0));
  }
  const auto& areas = *r.areas();
  if (areas.size() != 1) return Ev(CellError::Ref);
  return Ev(Value(double(rows ? areas[0].range.rows() : areas[0].range.cols())));
}

Ev Evaluator::form_areas(Args args) {
  if (args.empty()) return Ev(CellError::Value);
  Ev r = eval(args[0]);
  if (const auto* a = r.areas()) return Ev(Value(double(a->size())));
  if (r.is_error()) return r;
  return Ev(CellError::Value);
}

// An argument that evaluates to an error is not a reference, so the answer is FALSE rather than
// that error.
Ev Evaluator::form_isref(Args args) {
  if (args.empty()) return Ev(Value(false));
  Ev r = eval(args[0]);
  return Ev(Value(r.areas() != nullptr));
}

// Looks only at the first cell of the first area. With text set it returns the formula, otherwise
// whether there is one; an argument that is not a reference gives #N/A in both modes.
Ev Evaluator::form_formula(Args args, bool text) {
  if (args.empty()) return Ev(CellError::NA);
  Ev r = eval(args[0]);
  const auto* areas = r.areas();
  if (!areas || areas->empty()) return Ev(CellError::NA);
  const Area& a = (*areas)[0];
  const auto* sh = wb::sheet(workbook(), a.sheet);
  const auto* c = sh ? sh->cells.get(a.range.start) : nullptr;
  bool has = c && c->formula;
  if (!text) return Ev(Value(has));
  if (!has) return Ev(CellError::NA);
  // The stored text has no leading equals sign, so one is put in front.
  return Ev(Value("=" + c->formula->text()));
}

// Sheet indexes are zero-based inside and one-based in the result. A reference answers with its
// first area's sheet, and a text value is looked up as a sheet name.
Ev Evaluator::form_sheet(Args args) {
  if (args.empty()) return Ev(Value(double(sheet_) + 1));
  Ev r = eval(args[0]);
  if (const auto* a = r.areas()) {
    if (a->empty()) return Ev(CellError::Ref);
    return Ev(Value(double((*a)[0].sheet) + 1));
  }
  if (const Value* v = r.value(); v && v->is_text()) {
    auto s = wb::sheet_index(workbook(), v->as_text());
    if (!s) return Ev(CellError::NA);
    return Ev(Value(double(*s) + 1));
  }
  return Ev(CellError::NA);
}

Ev Evaluator::form_sheets(Args args) {
  if (args.empty()) return Ev(Value(double(wb::sheet_count(workbook()))));
  Ev r = eval(args[0]);
  const auto* a = r.areas();
  if (!a) return Ev(CellError::NA);
  // Each sheet counts once: areas on sheets 0, 1 and 0 give 2.
  std::vector<std::size_t> seen;
  for (const Area& x : *a)
    if (std::find(seen.begin(), seen.end(), x.sheet) == seen.end()) seen.push_back(x.sheet);
  return Ev(Value(double(seen.size())));
}

Ev Evaluator::form_indirect(Args args) {
  // Noted before the argument checks, so that the early error returns are volatile too. The cells
  // read depend on a text known only once it is evaluated.
  host_.note_volatile();
  if (args.empty() || args.size() > 2) return Ev(CellError::Value);
  Value tv = forms_detail::top_left(arg_val(args[0]));
  auto text = tv.to_text();
  if (!text) return Ev(text.error());
  bool a1 = true;
  if (args.size() == 2 && !args[1].is<Expr::Missing>()) {
    // Only a clear FALSE selects R1C1 notation; if the argument cannot be read as a truth value,
    // A1 notation stays in force.
    auto b = forms_detail::top_left(arg_val(args[1])).to_bool();
    if (b && !*b) a1 = false;
  }
  std::string ref(text->view());
  if (!a1) {
    // Relative R1C1 parts are resolved against the formula's own cell. If the conversion fails,
    // the text goes to the parser unchanged.
    if (auto conv = r1c1_to_a1(ref, cell_.row, cell_.col)) ref = std::move(*conv);
  }
  auto tree = formula::parser::parse_syntax(ref);
  if (!tree) return Ev(CellError::Ref);
  auto k = tree->kind();
  // Only a plain reference, a name or a structured reference is accepted, so a text such as "A1+1"
  // gives #REF! and is not evaluated.
  if (k != Expr::Kind::Ref && k != Expr::Kind::Name && k != Expr::Kind::Struct) return Ev(CellError::Ref);
  Ev r = eval(*tree);
  // A name can also stand for a constant or a lambda; those have no areas and end as #REF!.
  if (r.areas()) return r;
  return Ev(CellError::Ref);
}

Ev Evaluator::offset(Args args) {
  host_.note_volatile();
  if (args.size() < 3 || args.size() > 5) return Ev(CellError::Value);
  Ev r = eval(args[0]);
  if (r.is_error()) return r;
  const auto* areas = r.areas();
  if (!areas || areas->size() != 1) return Ev(CellError::Value);
  const Area base = (*areas)[0];
  // The defaults for rows, columns, height and width: no shift, and the size of the base area.
  double defs[4] = {0, 0, double(base.range.rows()), double(base.range.cols())};
  std::int64_t n[4];
  for (int i = 0; i < 4; ++i) {
    auto x = arg_num(args, std::size_t(i) + 1, defs[i]);
    if (!x) return Ev(x.error());
    double t = std::trunc(*x);
    // Written as a negated comparison so that NaN fails as well. The bound also keeps the cast and
    // the sums below well inside 64 bits.
    if (!(std::fabs(t) < 4e9)) return Ev(CellError::Ref);
    n[i] = std::int64_t(t);
  }
  if (n[2] == 0 || n[3] == 0) return Ev(CellError::Ref);
  std::int64_t r0 = std::int64_t(base.range.start.row) + n[0];
  std::int64_t c0 = std::int64_t(base.range.start.col) + n[1];
  // A negative height or width grows up or left from the shifted start, which stays part of the
  // area. With r0 = 9 and height -3, rs is 9 - 3 + 1 = 7 and re is 9, three rows in all.
  std::int64_t rs = n[2] > 0 ? r0 : r0 + n[2] + 1, re = n[2] > 0 ? r0 + n[2] - 1 : r0;
  std::int64_t cs = n[3] > 0 ? c0 : c0 + n[3] + 1, ce = n[3] > 0 ? c0 + n[3] - 1 : c0;
  // Checked while the numbers are still signed and wide; the casts to 32 bits below would wrap an
  // index outside the sheet.
  if (re >= std::int64_t(core::addr::kMaxRows) || ce >= std::int64_t(core::addr::kMaxCols) || rs < 0 || cs < 0)
    return Ev(CellError::Ref);
  return Ev(Area{base.sheet, RangeRef{{std::uint32_t(rs), std::uint32_t(cs)}, {std::uint32_t(re), std::uint32_t(ce)}}});
}

// ---------------------------------------------------------------- lambdas

std::optional<LambdaPtr> Evaluator::lambda_arg(const Expr& e) {
  Ev r = eval(e);
  if (const auto* l = r.lambda()) return *l;
  return std::nullopt;
}

// All arguments but the last must be bare names, and the last is the body, which is kept
// unevaluated until the lambda is called.
Ev Evaluator::form_lambda(Args args) {
  if (args.empty()) return Ev(CellError::Value);
  auto l = std::make_shared<Lambda>();
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    const auto* n = args[i].get_if<Expr::Name>();
    if (!n) return Ev(CellError::Value);
    // The brackets that mark a parameter as optional are not part of its name: [x] is bound as x.
    std::string_view p = n->name.view();
    while (!p.empty() && p.front() == '[') p.remove_prefix(1);
    while (!p.empty() && p.back() == ']') p.remove_suffix(1);
    l->params.emplace_back(p);
  }
  l->body = args.back();
  // The names visible here are copied into the lambda, so one made inside a LET still finds them
  // after form_let has dropped them from scope_.
  l->scope = scope_;
  return Ev(LambdaPtr(std::move(l)));
}

// Binds arguments given as expressions. They are evaluated here, in the caller's scope, before
// call_lambda_values switches to the lambda's own.
Ev Evaluator::apply_lambda(const Lambda& l, Args args) {
  if (args.size() > l.params.size()) return Ev(CellError::Value);
  std::vector<Binding> b;
  b.reserve(l.params.size());
  for (std::size_t i = 0; i < l.params.size(); ++i) {
    if (i < args.size() && !args[i].is<Expr::Missing>()) {
      b.push_back(Binding{l.params[i], eval(args[i])});
    } else {
      // A parameter left out or given blank is bound to an empty value, which is what
      // form_isomitted looks for. Too many arguments are an error, too few are not.
      b.push_back(Binding{l.params[i], Ev(Value())});
    }
  }
  return call_lambda_values(l, std::move(b));
}

Ev Evaluator::call_lambda_values(const Lambda& l, std::vector<Binding> bindings) {
  // The body sees the lambda's captured names followed by its parameters, not the names of whoever
  // calls it. Parameters go last, so a search from the end meets them before a captured name of
  // the same spelling.
  std::vector<Binding> next = l.scope;
  for (auto& b : bindings) next.push_back(std::move(b));
  std::swap(scope_, next);
  Ev r = eval(l.body);
  // The first swap left the caller's scope in next, and this one puts it back. A return between
  // the two would leave the caller with the lambda's names.
  std::swap(scope_, next);
  return r;
}

Ev Evaluator::form_let(Args args) {
  // A valid count is odd: pairs of name and value, then the calculation.
  if (args.size() < 3 || args.size() % 2 == 0) return Ev(CellError::Value);
  std::size_t mark = scope_.size();
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const auto* n = args[i].get_if<Expr::Name>();
    if (!n) {
      // Names already pushed have to go on this path too, or they would stay visible to the rest
      // of the formula.
      scope_.resize(mark);
      return Ev(CellError::Value);
    }
    Ev v = eval(args[i + 1]);
    // Bound right after its value is evaluated, so later values can use it: LET(a, 2, b, a+1, a*b)
    // binds b to 3 and gives 6.
    scope_.push_back(Binding{std::string(n->name.view()), std::move(v)});
  }
  Ev r = eval(args.back());
  scope_.resize(mark);
  return r;
}

// The result is as tall as the tallest array and as wide as the widest, and the lambda runs once
// per cell, row by row. Smaller arrays are filled out by stretched().
Ev Evaluator::form_map(Args args) {
  if (args.size() < 2) return Ev(CellError::Value);
  auto l = lambda_arg(args.back());
  if (!l) return Ev(CellError::Value);
  std::vector<Array> arrays;
  std::uint64_t rows = 0, cols = 0;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    arrays.push_back(forms_detail::as_array(value(args[i])));
    rows = std::max(rows, arrays.back().rows());
    cols = std::max(cols, arrays.back().cols());
  }
  // Checked before the reserve, so that an oversized shape claims no memory and calls no lambda.
  if (rows * cols > kMaxAreaCells) return Ev(CellError::Num);
  // Arrays and parameters are paired in order up to the shorter list. An array without a parameter
  // still counts toward the shape.
  std::size_t pairs = std::min(arrays.size(), (*l)->params.size());
  std::vector<Value> out;
  out.reserve(rows * cols);
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) {
      std::vector<Binding> b;
      for (std::size_t k = 0; k < pairs; ++k)
        b.push_back(Binding{(*l)->params[k], Ev(forms_detail::stretched(arrays[k], r, c))});
      // Exactly one value is kept per call, so the list ends with rows * cols values, the count
      // that the shape given to create needs.
      out.push_back(forms_detail::top_left(deref(call_lambda_values(**l, std::move(b)))));
    }
  }
  return Ev(Value(*Array::create(rows, cols, std::move(out))));
}

// The lambda gets the running value first and the element second, row by row. Starting at 10 over
// {1,2,3} with a+b, the running value goes 11, 13, 16: REDUCE returns 16 and SCAN returns
// {11,13,16}, without the starting value.
Ev Evaluator::form_reduce(Args args, bool scan) {
  if (args.size() != 3) return Ev(CellError::Value);
  Value acc = arg_val(args[0]);
  Array arr = forms_detail::as_array(arg_val(args[1]));
  auto l = lambda_arg(args[2]);
  if (!l || (*l)->params.size() != 2) return Ev(CellError::Value);
  std::vector<Value> rec;
  if (scan) rec.reserve(arr.size());
  for (const Value& el : arr.data()) {
    std::vector<Binding> b{{(*l)->params[0], Ev(acc)}, {(*l)->params[1], Ev(el)}};
    acc = deref(call_lambda_values(**l, std::move(b)));
    // Only the recorded copy is cut to one value. The running value may be an array and goes whole
    // into the next step.
    if (scan) rec.push_back(forms_detail::top_left(acc));
  }
  if (!scan) return Ev(acc);
  return Ev(Value(*Array::create(arr.rows(), arr.cols(), std::move(rec))));
}

// Each line reaches the lambda as an array of its own direction, and each call gives one value.
// For a 2x3 array BYROW returns a column of 2 and BYCOL a row of 3.
Ev Evaluator::form_by(Args args, bool by_row) {
  if (args.size() != 2) return Ev(CellError::Value);
  Array arr = forms_detail::as_array(arg_val(args[0]));
  auto l = lambda_arg(args[1]);
  if (!l || (*l)->params.empty()) return Ev(CellError::Value);
  std::uint64_t n = by_row ? arr.rows() : arr.cols();
  std::vector<Value> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::vector<Value> line;
    if (by_row) {
      for (std::uint64_t c = 0; c < arr.cols(); ++c) line.push_back(arr.at(i, c));
    } else {
      for (std::uint64_t r = 0; r < arr.rows(); ++r) line.push_back(arr.at(r, i));
    }
    Value lv = by_row ? Value(Array::row(std::move(line))) : Value(Array::column(std::move(line)));
    std::vector<Binding> b{{(*l)->params[0], Ev(std::move(lv))}};
    out.push_back(forms_detail::top_left(deref(call_lambda_values(**l, std::move(b)))));
  }
  return Ev(by_row ? Value(Array::column(std::move(out))) : Value(Array::row(std::move(out))));
}

Ev Evaluator::form_makearray(Args args) {
  if (args.size() != 3) return Ev(CellError::Value);
  auto rn = arg_num(args, 0, 0);
  auto cn = arg_num(args, 1, 0);
  if (!rn) return Ev(rn.error());
  if (!cn) return Ev(cn.error());
  double r = std::trunc(*rn), c = std::trunc(*cn);
  if (r < 1 || c < 1) return Ev(CellError::Value);
  // Multiplied as doubles, before the casts below, so that huge sizes are refused here and cannot
  // wrap around the limit.
  if (r * c > double(kMaxAreaCells)) return Ev(CellError::Value);
  auto l = lambda_arg(args[2]);
  if (!l || (*l)->params.size() != 2) return Ev(CellError::Value);
  auto rows = std::uint64_t(r), cols = std::uint64_t(c);
  std::vector<Value> out;
  out.reserve(rows * cols);
  // The lambda receives one-based row and column numbers, hence loops that start at 1.
  for (std::uint64_t i = 1; i <= rows; ++i) {
    for (std::uint64_t j = 1; j <= cols; ++j) {
      std::vector<Binding> b{{(*l)->params[0], Ev(Value(double(i)))}, {(*l)->params[1], Ev(Value(double(j)))}};
      out.push_back(forms_detail::top_left(deref(call_lambda_values(**l, std::move(b)))));
    }
  }
  return Ev(Value(*Array::create(rows, cols, std::move(out))));
}

Ev Evaluator::form_isomitted(Args args) {
  if (args.empty()) return Ev(Value(false));
  const auto* n = args[0].get_if<Expr::Name>();
  if (!n) return Ev(Value(false));
  // Searches from the innermost binding outward, so a parameter hides an outer name spelled the
  // same, ignoring ASCII case. Omitted means bound to an empty value, as apply_lambda does; a
  // parameter bound to a reference to a blank cell holds an area and so is not omitted.
  for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
    if (core::text::iequals_ascii(it->name, n->name.view())) {
      const Value* v = it->ev.value();
      return Ev(Value(v && v->is_empty()));
    }
  }
  return Ev(Value(false));
}

// ---------------------------------------------------------------- CELL

int decimals(std::string_view code) {
  // Counts the zeros directly after the first point and stops at any other character: "0.00#"
  // gives 2 and "0.##" gives 0.
  auto dot = code.find('.');
  if (dot == std::string_view::npos || dot + 1 >= code.size()) return 0;
  int n = 0;
  for (std::size_t i = dot + 1; i < code.size() && code[i] == '0'; ++i) ++n;
  return n;
}

// The order of the tests decides, since a code can match several. "$#,##0.00" holds both a dollar
// sign and a comma and gives C2, while "#,##0" gets as far as the comma test and gives ",0".
// "general" is compared first because it contains an e.
std::string cell_format_code(std::string_view code) {
  std::string low(code);
  for (char& ch : low)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
  std::string d = std::to_string(decimals(low));
  auto has = [&](char ch) { return low.find(ch) != std::string::npos; };
  if (low == "general") return "G";
  if (has('%')) return "P" + d;
  if (has('e') && has('0')) return "S" + d;
  if (has('$')) return "C" + d;
  if (has('y') || has('d')) return "D1";
  if (has('h')) return "D9";
  if (has(',')) return "," + d;
  return "F" + d;
}

Ev Evaluator::cell_info(Args args) {
  if (args.empty()) return Ev(CellError::Value);
  Value it = forms_detail::top_left(arg_val(args[0]));
  auto t = it.to_text();
  if (!t) return Ev(t.error());
  std::string info(t->view());
  for (char& ch : info)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
  // Without a reference the answer is about the formula's own cell; with one, about the first cell
  // of its first area.
  std::size_t ts = sheet_;
  CellRef tc = cell_;
  if (args.size() >= 2) {
    Ev r = eval(args[1]);
    const auto* a = r.areas();
    if (!a) return Ev(CellError::Value);
    if (a->empty()) return Ev(CellError::Ref);
    ts = (*a)[0].sheet;
    tc = (*a)[0].range.start;
  }
  const Workbook& w = workbook();
  const auto* sh = wb::sheet(w, ts);
  if (info == "address") {
    std::string s = "$";
    s += core::addr::col_to_letters(tc.col);
    s += '$';
    s += std::to_string(std::uint64_t(tc.row) + 1);
    return Ev(Value(s));
  }
  if (info == "col") return Ev(Value(double(tc.col) + 1));
  if (info == "row") return Ev(Value(double(tc.row) + 1));
  if (info == "color" || info == "parentheses") return Ev(Value(0.0));
  if (info == "filename" || info == "prefix") return Ev(Value(""));
  if (info == "contents") return Ev(host_.cell_value(ts, tc));
  if (info == "type") {
    Value v = host_.cell_value(ts, tc);
    // Empty gives "b", text gives "l", and all else, errors included, gives "v".
    return Ev(Value(v.is_empty() ? "b" : v.is_text() ? "l" : "v"));
  }
  if (info == "sheetname") return Ev(Value(sh ? std::string_view(sh->name) : std::string_view()));
  if (info == "format") {
    if (!sh) return Ev(Value("F0"));
    const auto& st = w.styles.get(sh->style_id(tc));
    return Ev(Value(cell_format_code(st.num_fmt.code())));
  }
  if (info == "protect") {
    if (!sh) return Ev(Value(0.0));
    return Ev(Value(w.styles.get(sh->style_id(tc)).protection.locked ? 1.0 : 0.0));
  }
  if (info == "width") {
    if (!sh) return Ev(Value(8.0));
    double px = sh->col_width(tc.col);
    if (!std::isfinite(px)) return Ev(CellError::Num);
    // Pixels are divided by 7 and rounded to two places, then to a whole number: 64 pixels give
    // 9.14 and then 9.
    double chars = functions::util::round_half_away(px / 7.0, 2);
    return Ev(Value(functions::util::round_half_away(chars, 0)));
  }
  return Ev(CellError::Value);
}

// ---------------------------------------------------------------- trimmed ranges

std::expected<std::pair<bool, bool>, CellError> Evaluator::trim_mode(Args args, std::size_t pos) {
  // Returns whether to trim the leading and the trailing side of one axis. A missing argument
  // trims both.
  if (pos >= args.size() || args[pos].is<Expr::Missing>()) return std::pair{true, true};
  Value v = forms_detail::top_left(value(args[pos]));
  // An empty value matches none of the branches below and keeps this 0, which means no trimming,
  // unlike a missing argument.
  double x = 0;
  if (v.is_error()) return std::unexpected(v.as_error());
  if (v.is_number()) {
    x = v.as_number();
  } else if (v.is_bool()) {
    x = v.as_bool() ? 1 : 0;
  } else if (v.is_text()) {
    auto n = v.to_number();
    if (!n) return std::unexpected(CellError::Value);
    x = *n;
  }
  // Fractions are cut off, so 3.7 counts as 3. Anything outside 0 to 3 after that is #VALUE!.
  double m = std::trunc(x);
  if (m == 0) return std::pair{false, false};
  if (m == 1) return std::pair{true, false};
  if (m == 2) return std::pair{false, true};
  if (m == 3) return std::pair{true, true};
  return std::unexpected(CellError::Value);
}

Ev Evaluator::form_trimrange(Args args) {
  if (args.empty() || args.size() > 3) return Ev(CellError::Value);
  auto rows = trim_mode(args, 1);
  if (!rows) return Ev(rows.error());
  auto cols = trim_mode(args, 2);
  if (!cols) return Ev(cols.error());
  Ev r = eval(args[0]);
  return trim_ev(r, rows->first, rows->second, cols->first, cols->second);
}

// The trim operators carry one mode for both axes: a mode other than Trailing trims the top and
// left, and one other than Leading trims the bottom and right.
Ev Evaluator::trim_ref(formula::ast::TrimMode mode, const Expr& operand) {
  bool lead = mode != formula::ast::TrimMode::Trailing;
  bool trail = mode != formula::ast::TrimMode::Leading;
  Ev r = eval(operand);
  return trim_ev(r, lead, trail, lead, trail);
}

// A reference comes back as a smaller reference and an array as a smaller array. Either way the
// code finds the box around the non-empty cells, then moves only the sides asked for.
Ev Evaluator::trim_ev(const Ev& ev, bool top, bool bottom, bool left, bool right) {
  bool any = top || bottom || left || right;
  if (ev.lambda()) return Ev(CellError::Value);
  if (const auto* areas = ev.areas()) {
    if (areas->size() != 1) return Ev(CellError::Value);
    const Area a = (*areas)[0];
    if (!any) return ev;
    // This copy limits only what is read. The result is built from the full area, so a side that
    // is not trimmed keeps its original edge.
    Area cut = a;
    if (wb::sheet(workbook(), a.sheet)) {
      auto used = host_.used_range(a.sheet);
      if (!used) {
        cut.range.end = cut.range.start;
      } else {
        // The inner min drops rows past the used range, and the outer max keeps the end at or
        // after the start when the used range stops above the area.
        cut.range.end.row = std::max(std::min(used->end.row, a.range.end.row), a.range.start.row);
        cut.range.end.col = std::max(std::min(used->end.col, a.range.end.col), a.range.start.col);
      }
    }
    std::uint64_t rows = cut.range.rows(), cols = cut.range.cols();
    // Tested after the cut, so a whole column with little in it passes.
    if (rows * cols > kMaxAreaCells) return Ev(CellError::Num);
    auto vals = host_.range_values(cut.sheet, cut.range);
    // The minimums start at the largest value and the maximums at 0, so the first non-empty cell
    // sets all four. r0 still at its start value means nothing was found.
    std::uint64_t r0 = UINT64_MAX, r1 = 0, c0 = UINT64_MAX, c1 = 0;
    for (std::uint64_t i = 0; i < rows; ++i)
      for (std::uint64_t j = 0; j < cols; ++j)
        if (i * cols + j < vals.size() && !vals[i * cols + j].is_empty()) {
          r0 = std::min(r0, i);
          r1 = std::max(r1, i);
          c0 = std::min(c0, j);
          c1 = std::max(c1, j);
        }
    if (r0 == UINT64_MAX) return Ev(CellError::Calc);
    RangeRef out = a.range;
    // The box is relative to the area's start. For B3:D10 with values in C5:C7, r0 = 2, r1 = 4 and
    // c0 = c1 = 1, so trimming all sides gives C5:C7.
    if (top) out.start.row = a.range.start.row + std::uint32_t(r0);
    if (bottom) out.end.row = a.range.start.row + std::uint32_t(r1);
    if (left) out.start.col = a.range.start.col + std::uint32_t(c0);
    if (right) out.end.col = a.range.start.col + std::uint32_t(c1);
    return Ev(Area{a.sheet, out});
  }
  const Value& v = *ev.value();
  if (v.is_empty()) return any ? Ev(CellError::Calc) : ev;
  // A single value has no outer rows or columns, so it comes back as it is.
  if (v.is_error() || !v.is_array() || !any) return ev;
  const Array& arr = v.as_array();
  std::uint64_t r0 = UINT64_MAX, r1 = 0, c0 = UINT64_MAX, c1 = 0;
  for (std::uint64_t i = 0; i < arr.rows(); ++i)
    for (std::uint64_t j = 0; j < arr.cols(); ++j)
      if (!arr.at(i, j).is_empty()) {
        r0 = std::min(r0, i);
        r1 = std::max(r1, i);
        c0 = std::min(c0, j);
        c1 = std::max(c1, j);
      }
  if (r0 == UINT64_MAX) return Ev(CellError::Calc);
  // Sides that are not trimmed use the array's own edge. Both ends are inclusive, hence the + 1 in
  // the sizes below.
  std::uint64_t tr = top ? r0 : 0, br = bottom ? r1 : arr.rows() - 1;
  std::uint64_t lc = left ? c0 : 0, rc = right ? c1 : arr.cols() - 1;
  std::vector<Value> out;
  out.reserve((br - tr + 1) * (rc - lc + 1));
  for (std::uint64_t i = tr; i <= br; ++i)
    for (std::uint64_t j = lc; j <= rc; ++j) out.push_back(arr.at(i, j));
  return Ev(Value(*Array::create(br - tr + 1, rc - lc + 1, std::move(out))));
}

}  // namespace calc::eval
