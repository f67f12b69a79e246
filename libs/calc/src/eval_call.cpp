// Function calls: the dispatch to the evaluator's own forms and the road through the
// function table, with the area-by-area aggregate road of SUM, COUNT and AVERAGE.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "calc/eval.h"
#include "functions/lift.h"
#include "functions/registry.h"
#include "model_access.h"
#include "range_cache.h"

namespace calc::eval {

namespace {
namespace call_detail {

enum class Form : std::uint8_t {
  If, Ifs, IfError, IfNa, Switch, Choose, Text,
  Row, Rows, Column, Columns, Areas, IsRef, IsFormula, FormulaText, Sheet, Sheets, Indirect, Offset,
  Lambda, Let, Map, Reduce, Scan, ByRow, ByCol, MakeArray, IsOmitted,
  Cell, TrimRange, Index, XLookup, Subtotal, Aggregate, Volatile,
};

using C = functions::Category;
constexpr FormSpec kForms[] = {
    {"IF", C::Logical, "IF(logical_test, [value_if_true], [value_if_false])", "Returns one value if a condition is true and another if it's false."},
    {"IFS", C::Logical, "IFS(test1, value1, ...)", "Returns the value of the first true condition."},
    {"IFERROR", C::Logical, "IFERROR(value, value_if_error)", "Returns a fallback when a value is an error."},
    {"IFNA", C::Logical, "IFNA(value, value_if_na)", "Returns a fallback when a value is #N/A."},
    {"SWITCH", C::Logical, "SWITCH(expression, value1, result1, ..., [default])", "Matches a value against a list of cases."},
    {"CHOOSE", C::Lookup, "CHOOSE(index_num, value1, [value2], ...)", "Picks a value from a list by position."},
    {"TEXT", C::Text, "TEXT(value, format_text)", "Formats a number as text."},
    {"ROW", C::Lookup, "ROW([reference])", "Row number of a reference."},
    {"COLUMN", C::Lookup, "COLUMN([reference])", "Column number of a reference."},
    {"ROWS", C::Lookup, "ROWS(array)", "Number of rows in a reference or array."},
    {"COLUMNS", C::Lookup, "COLUMNS(array)", "Number of columns in a reference or array."},
    {"AREAS", C::Lookup, "AREAS(reference)", "Number of areas in a reference."},
    {"ISREF", C::Information, "ISREF(value)", "TRUE for references."},
    {"ISFORMULA", C::Information, "ISFORMULA(reference)", "TRUE when the cell has a formula."},
    {"FORMULATEXT", C::Lookup, "FORMULATEXT(reference)", "The formula of a cell as text."},
    {"SHEET", C::Information, "SHEET([value])", "Sheet number."},
    {"SHEETS", C::Information, "SHEETS([reference])", "Number of sheets."},
    {"INDIRECT", C::Lookup, "INDIRECT(ref_text, [a1])", "The reference named by a text string."},
    {"OFFSET", C::Lookup, "OFFSET(reference, rows, cols, [height], [width])", "A reference shifted from a starting point."},
    {"LET", C::Logical, "LET(name1, value1, ..., calculation)", "Names intermediate results."},
    {"LAMBDA", C::Logical, "LAMBDA([parameter1, ...], calculation)", "Creates a reusable custom function."},
    {"MAP", C::Logical, "MAP(array1, ..., lambda)", "Applies a LAMBDA to each value."},
    {"REDUCE", C::Logical, "REDUCE(initial_value, array, lambda)", "Accumulates an array into one value."},
    {"SCAN", C::Logical, "SCAN(initial_value, array, lambda)", "Running accumulation of an array."},
    {"BYROW", C::Logical, "BYROW(array, lambda)", "Applies a LAMBDA to each row."},
    {"BYCOL", C::Logical, "BYCOL(array, lambda)", "Applies a LAMBDA to each column."},
    {"MAKEARRAY", C::Logical, "MAKEARRAY(rows, cols, lambda)", "Builds an array from a LAMBDA."},
    {"ISOMITTED", C::Information, "ISOMITTED(argument)", "TRUE when a LAMBDA argument was left out."},
    {"CELL", C::Information, "CELL(info_type, [reference])", "Information about a cell."},
    {"TRIMRANGE", C::Lookup, "TRIMRANGE(range, [trim_rows], [trim_cols])", "A range or array without its blank outer rows and columns."},
    {"SUBTOTAL", C::MathTrig, "SUBTOTAL(function_num, ref1, ...)", "A subtotal that can skip hidden rows."},
    {"AGGREGATE", C::MathTrig, "AGGREGATE(function_num, options, ref1, ...)", "An aggregate that can skip hidden rows and errors."},
};

const std::unordered_map<std::string_view, Form>& form_table() {
  static const std::unordered_map<std::string_view, Form> t = {
      {"IF", Form::If}, {"IFS", Form::Ifs}, {"IFERROR", Form::IfError}, {"IFNA", Form::IfNa},
      {"SWITCH", Form::Switch}, {"CHOOSE", Form::Choose}, {"TEXT", Form::Text},
      {"ROW", Form::Row}, {"ROWS", Form::Rows}, {"COLUMN", Form::Column}, {"COLUMNS", Form::Columns},
      {"AREAS", Form::Areas}, {"ISREF", Form::IsRef}, {"ISFORMULA", Form::IsFormula},
      {"FORMULATEXT", Form::FormulaText}, {"SHEET", Form::Sheet}, {"SHEETS", Form::Sheets},
      {"INDIRECT", Form::Indirect}, {"OFFSET", Form::Offset},
      {"LAMBDA", Form::Lambda}, {"LET", Form::Let}, {"MAP", Form::Map}, {"REDUCE", Form::Reduce},
      {"SCAN", Form::Scan}, {"BYROW", Form::ByRow}, {"BYCOL", Form::ByCol}, {"MAKEARRAY", Form::MakeArray},
      {"ISOMITTED", Form::IsOmitted}, {"CELL", Form::Cell}, {"TRIMRANGE", Form::TrimRange},
      {"INDEX", Form::Index}, {"XLOOKUP", Form::XLookup}, {"SUBTOTAL", Form::Subtotal},
      {"AGGREGATE", Form::Aggregate},
      {"NOW", Form::Volatile}, {"TODAY", Form::Volatile}, {"RAND", Form::Volatile},
      {"RANDBETWEEN", Form::Volatile}, {"RANDARRAY", Form::Volatile},
  };
  return t;
}

enum AggKind : int { kSum = 0, kCount = 1, kAverage = 2 };

struct AggState {
  double sum = 0;
  std::uint64_t count = 0;
  std::optional<Value> fail;
};

const functions::FnSpec* sum_row() {
  static const functions::FnSpec* r = functions::lookup_function("SUM");
  return r;
}
const functions::FnSpec* count_row() {
  static const functions::FnSpec* r = functions::lookup_function("COUNT");
  return r;
}

// One cell's value (or array element) into the running sum and count: a number counts,
// an error stops SUM and AVERAGE (COUNT passes over it), anything else is passed over.
// Every road adds its numbers here one at a time, in argument order and row by row, so
// that a sum has the same bits whichever road read the cells (a host may visit an area
// or decline it, depending on spills).
std::optional<Value> add_cell(int kind, const Value& v, AggState& st) {
  if (v.is_number()) {
    st.sum += v.as_number();
    if (st.count != std::numeric_limits<std::uint64_t>::max()) ++st.count;
  } else if (v.is_error() && kind != kCount) {
    return v;
  }
  return std::nullopt;
}

// One value into the running sum and count; the failure is the non-number result. Cells
// of references and elements of arrays go one by one; a single value given directly
// follows the table's SUM and COUNT (a text that reads as a number counts there).
std::optional<Value> aggregate_value(int kind, const Value& v, bool from_ref, AggState& st, functions::Ctx& ctx) {
  if (v.is_array() || from_ref) {
    // An array given directly fails as the table's SUM fails when its own sum overflows.
    double own = 0;
    const std::span<const Value> cells = v.is_array() ? v.as_array().data() : std::span<const Value>(&v, 1);
    for (const Value& x : cells) {
      if (auto stop = add_cell(kind, x, st)) return stop;
      if (x.is_number()) own += x.as_number();
    }
    if (!from_ref && kind != kCount && !std::isfinite(own)) return Value(CellError::Num);
    return std::nullopt;
  }
  functions::Arg a{v, from_ref};
  if (kind == kSum || kind == kAverage) {
    const auto* row = sum_row();
    if (!row) return Value(CellError::Name);
    Value r = functions::lift::call_lifted(*row, std::span(&a, 1), ctx);
    if (!r.is_number()) return r;
    st.sum += r.as_number();
    if (kind == kSum) return std::nullopt;
  }
  const auto* row = count_row();
  if (!row) return Value(CellError::Value);
  Value r = functions::lift::call_lifted(*row, std::span(&a, 1), ctx);
  if (!r.is_number()) return r;
  double c = std::trunc(r.as_number());
  if (c > 0) {
    auto add = c >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(c);
    st.count = st.count > std::numeric_limits<std::uint64_t>::max() - add ? std::numeric_limits<std::uint64_t>::max()
                                                                           : st.count + add;
  }
  return std::nullopt;
}

// Functions whose reference arguments count only non-empty cells, so that an area can be
// cut to what the sheet holds without changing the result.
bool skips_blank_cells(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "AVERAGEA", "COUNTA", "MAX", "MAXA", "MEDIAN", "MIN", "MINA", "PRODUCT", "STDEV", "STDEV.P", "STDEV.S",
      "STDEVA", "STDEVP", "STDEVPA", "SUMSQ", "VAR", "VAR.P", "VAR.S", "VARA", "VARP", "VARPA"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// What a function name calls, resolved once per name rather than on every call.
struct Dispatch {
  std::optional<Form> form;
  const functions::FnSpec* fn = nullptr;
  Road road = Road::None;
  int aggregate = -1;  // kSum, kCount or kAverage
  bool sumif = false;  // SUMIF or AVERAGEIF: the sum range takes the criteria range's size
  bool skips_blanks = false;
};

Dispatch resolve(std::string_view name) {
  Dispatch d;
  if (auto it = form_table().find(name); it != form_table().end()) d.form = it->second;
  d.fn = functions::lookup_function(name);
  if (!d.fn) return d;
  const std::string_view n = d.fn->name;
  d.road = road_of(n);
  d.aggregate = n == "SUM" ? kSum : n == "COUNT" ? kCount : n == "AVERAGE" ? kAverage : -1;
  d.sumif = n == "SUMIF" || n == "AVERAGEIF";
  d.skips_blanks = skips_blank_cells(n);
  return d;
}

// A small table by name, looked at before the full resolution: a pass calls few names.
const Dispatch& dispatch_of(std::string_view name) {
  struct Slot {
    std::string name;
    Dispatch d;
    bool used = false;
  };
  thread_local std::array<Slot, 64> slots;
  std::uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  Slot& s = slots[h % slots.size()];
  if (!s.used || s.name != name) {
    s.name = name;
    s.d = resolve(name);
    s.used = true;
  }
  return s.d;
}


// What `call` resolved, handed to `builtin` which it calls next, so that the name is
// not looked up twice. Taken (and cleared) as builtin starts.
struct Handoff {
  const char* data = nullptr;
  std::size_t size = 0;
  const Dispatch* d = nullptr;
};
thread_local Handoff g_handoff;

// An element-wise formula over tall areas (A:A*1, (B:B>5)*C:C): below the sheets' value
// extent every element is the operators applied to empty cells. When that element is 0
// the aggregate reads only the rows above it and counts the rest as zeros.
struct Trimmed {
  Value head;              // the elements above the cut, row by row (an array)
  std::uint64_t tail = 0;  // elements below it, each 0
};

class TrimmedRoad {
 public:
  explicit TrimmedRoad(Evaluator& ev) : ev_(ev) {}

  std::optional<Trimmed> run(const Expr& e) {
    if (!e.is<Expr::Binary>() && !e.is<Expr::Unary>()) return std::nullopt;
    if (ev_.depth() + 2 * kMaxNodes >= kMaxDepth || !shape_ok(e, 0)) return std::nullopt;
    for (const Expr* leaf : refs_) {
      auto areas = ev_.reference_areas(*leaf);
      if (!areas || areas->size() != 1) return std::nullopt;
      const Area& a = (*areas)[0];
      if (a.range.rows() < 2) continue;
      if (!talls_.empty()) {
        const Area& f = talls_.front().second;
        if (a.range.start.row != f.range.start.row || a.range.end.row != f.range.end.row || a.range.cols() != f.range.cols())
          return std::nullopt;
      }
      talls_.emplace_back(leaf, a);
    }
    if (talls_.empty()) return std::nullopt;
    const RangeRef full = talls_.front().second.range;
    if (full.rows() * full.cols() > kMaxArrayCells) return std::nullopt;
    // The element of empty cells, computed before anything is read.
    fill_ = true;
    Value fill = compute(e);
    if (!fill.is_number() || fill.as_number() != 0) return std::nullopt;
    const auto cut = lowest_extent_row();
    if (cut && *cut >= full.end.row) return std::nullopt;
    Trimmed out;
    const bool any = cut && *cut >= full.start.row;
    if (any) {
      cut_ = *cut;
      fill_ = false;
      out.head = compute(e);
      // Formula cells read above may have spilled further down: the plain road then.
      if (lowest_extent_row() != cut) return std::nullopt;
      if (!out.head.is_array()) out.head = Value(*Array::create(1, 1, {out.head}));
    }
    const std::uint64_t head_rows = any ? *cut - full.start.row + 1 : 0;
    out.tail = (full.rows() - head_rows) * full.cols();
    return out;
  }

 private:
  static constexpr int kMaxNodes = 16;

  // Operators, constants and plain references only: nothing read has side effects.
  bool shape_ok(const Expr& e, int depth) {
    if (depth > kMaxNodes || ++nodes_ > kMaxNodes) return false;
    using K = Expr::Kind;
    switch (e.kind()) {
      case K::Number:
      case K::Bool:
      case K::Text: return true;
      case K::Ref: refs_.push_back(&e); return true;
      case K::Paren: return shape_ok(e.get_if<Expr::Paren>()->inner, depth + 1);
      case K::Unary: {
        const auto& u = *e.get_if<Expr::Unary>();
        using formula::ast::UnaryKind;
        if (u.op.kind != UnaryKind::Neg && u.op.kind != UnaryKind::Plus && u.op.kind != UnaryKind::Percent) return false;
        return shape_ok(u.operand, depth + 1);
      }
      case K::Binary: {
        const auto& b = *e.get_if<Expr::Binary>();
        using formula::ast::BinaryOp;
        if (b.op == BinaryOp::Range || b.op == BinaryOp::Union || b.op == BinaryOp::Intersect) return false;
        return shape_ok(b.left, depth + 1) && shape_ok(b.right, depth + 1);
      }
      default: return false;
    }
  }

  // The last row any tall area's sheet holds a value in; none when they hold nothing.
  std::optional<std::uint32_t> lowest_extent_row() {
    std::optional<std::uint32_t> cut;
    for (const auto& [leaf, a] : talls_)
      if (auto ext = ev_.host().value_extent(a.sheet); ext && (!cut || ext->end.row > *cut)) cut = ext->end.row;
    return cut;
  }

  Value compute(const Expr& e) {
    using K = Expr::Kind;
    switch (e.kind()) {
      case K::Ref:
        for (const auto& [leaf, a] : talls_) {
          if (leaf != &e) continue;
          if (fill_) return Value();
          RangeRef head{a.range.start, {cut_, a.range.end.col}};
          return ev_.area_value(Area{a.sheet, head});
        }
        return ev_.value(e);
      case K::Paren: return compute(e.get_if<Expr::Paren>()->inner);
      case K::Unary: {
        const auto& u = *e.get_if<Expr::Unary>();
        using formula::ast::UnaryKind;
        Value v = compute(u.operand);
        if (u.op.kind == UnaryKind::Neg) return map_unary(v, unary_neg, false);
        if (u.op.kind == UnaryKind::Plus) return map_unary(v, unary_plus, true);
        return map_unary(v, unary_percent, false);
      }
      case K::Binary: {
        const auto& b = *e.get_if<Expr::Binary>();
        Value l = compute(b.left);
        return binary_values(b.op, l, compute(b.right));
      }
      default: return ev_.value(e);
    }
  }

  Evaluator& ev_;
  int nodes_ = 0;
  std::vector<const Expr*> refs_;
  std::vector<std::pair<const Expr*, Area>> talls_;
  bool fill_ = false;
  std::uint32_t cut_ = 0;
};

std::uint64_t add_count(std::uint64_t count, std::uint64_t add) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return count > kMax - add ? kMax : count + add;
}

}  // namespace call_detail
}  // namespace

std::span<const FormSpec> special_forms() { return call_detail::kForms; }

bool is_special_form(std::string_view name) {
  auto it = call_detail::form_table().find(name);
  return it != call_detail::form_table().end() && it->second != call_detail::Form::Volatile;
}

bool calls_known(std::string_view name) {
  const call_detail::Dispatch& d = call_detail::dispatch_of(name);
  return (d.form && *d.form != call_detail::Form::Volatile) || d.fn;
}

Ev Evaluator::call(std::string_view fname, Args args) {
  using call_detail::Form;
  const call_detail::Dispatch& d = call_detail::dispatch_of(fname);
  const std::optional<Form> form = d.form;
  if (!form) {
    call_detail::g_handoff = {fname.data(), fname.size(), &d};
    return builtin(fname, args);
  }
  switch (*form) {
    case Form::If: return form_if(args);
    case Form::Ifs: return form_ifs(args);
    case Form::IfError: return form_iferror(args, false);
    case Form::IfNa: return form_iferror(args, true);
    case Form::Switch: return form_switch(args);
    case Form::Choose: return form_choose(args);
    case Form::Text: return form_text(args);
    case Form::Row: return form_row_col(args, true);
    case Form::Column: return form_row_col(args, false);
    case Form::Rows: return form_rows_cols(args, true);
    case Form::Columns: return form_rows_cols(args, false);
    case Form::Areas: return form_areas(args);
    case Form::IsRef: return form_isref(args);
    case Form::IsFormula: return form_formula(args, false);
    case Form::FormulaText: return form_formula(args, true);
    case Form::Sheet: return form_sheet(args);
    case Form::Sheets: return form_sheets(args);
    case Form::Indirect: return form_indirect(args);
    case Form::Offset: return offset(args);
    case Form::Lambda: return form_lambda(args);
    case Form::Let: return form_let(args);
    case Form::Map: return form_map(args);
    case Form::Reduce: return form_reduce(args, false);
    case Form::Scan: return form_reduce(args, true);
    case Form::ByRow: return form_by(args, true);
    case Form::ByCol: return form_by(args, false);
    case Form::MakeArray: return form_makearray(args);
    case Form::IsOmitted: return form_isomitted(args);
    case Form::Cell: return cell_info(args);
    case Form::TrimRange: return form_trimrange(args);
    case Form::Index: return index(args);
    case Form::XLookup: return xlookup(args);
    case Form::Subtotal: return subtotal("SUBTOTAL", args);
    case Form::Aggregate: return subtotal("AGGREGATE", args);
    case Form::Volatile:
      host_.note_volatile();
      return builtin(fname, args);
  }
  return builtin(fname, args);
}

Ev Evaluator::builtin(std::string_view fname, Args args) {
  // A copy: evaluating the arguments calls other names, which may take its slot.
  const call_detail::Handoff given = std::exchange(call_detail::g_handoff, {});
  const call_detail::Dispatch d = given.d && given.data == fname.data() && given.size == fname.size()
                                      ? *given.d
                                      : call_detail::dispatch_of(fname);
  const functions::FnSpec* f = d.fn;
  if (!f) {
    Ev n = name(fname);
    if (const auto* l = n.lambda()) return apply_lambda(**l, args);
    // A name cut off by the nesting limit says so, rather than being unknown.
    if (n.is_error() && n.value()->as_error() == CellError::Calc) return n;
    return Ev(CellError::Name);
  }
  if (args.size() < f->min_args || args.size() > f->max_args) return Ev(CellError::Value);
  if (d.aggregate >= 0) return aggregate_road(d.aggregate, args);

  const bool sumif = args.size() == 3 && d.sumif;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> shape;
  CallList<functions::Arg> av(args.size());
  // Single cells given to the call without a count (see Value::borrow), let go before
  // the arguments are destroyed, whichever way the call ends.
  struct Borrowed {
    CallList<functions::Arg>& av;
    std::uint64_t mask = 0;  // argument i when bit i is set (the first 64)
    ~Borrowed() {
      for (std::size_t i = 0; mask; ++i, mask >>= 1)
        if (mask & 1) av[i].value.forget();
    }
  } borrowed{av};
  // Lookup and criteria functions read their ranges only up to the used part.
  const Road road = d.road;
  CallList<AreaReadPtr> reads(road == Road::None ? 0 : args.size());
  bool road_open = road != Road::None;
  const bool blanks_skipped = d.skips_blanks;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A plain reference gives its area without a list of areas to hold it.
    Area one;
    Ev r;
    std::span<Area> areas;
    bool is_ref = false;
    if (auto plain = depth_ < kMaxDepth ? plain_area(args[i]) : std::nullopt) {
      one = *plain;
      areas = std::span(&one, 1);
      is_ref = true;
    } else {
      r = eval(args[i]);
      if (auto* list = std::get_if<std::vector<Area>>(&r.v)) {
        areas = *list;
        is_ref = true;
      }
    }
    const bool grid_pos = road_open && road_reads(road, i, args);
    if (is_ref) {
      if (sumif && i == 0 && areas.size() == 1) shape = std::pair{areas[0].range.rows(), areas[0].range.cols()};
      if (sumif && i == 2 && areas.size() == 1 && shape) {
        // The sum range takes the criteria range's size from its own top-left cell.
        Area& a = areas[0];
        std::uint64_t er = std::min<std::uint64_t>(std::uint64_t(a.range.start.row) + shape->first - 1, core::addr::kLastRow);
        std::uint64_t ec = std::min<std::uint64_t>(std::uint64_t(a.range.start.col) + shape->second - 1, core::addr::kLastCol);
        a.range.end = CellRef{std::uint32_t(er), std::uint32_t(ec)};
      }
      if (grid_pos && areas.size() == 1) {
        if ((reads[i] = read_area(*this, areas[0]))) {
          // Criteria ranges are read whole, as the argument is evaluated; tables and
          // values only where the function comes to them.
          if (road_criteria(road, i)) reads[i]->read_all();
          av[i] = functions::Arg::ref(Value());
          continue;
        }
      }
      road_open = road_open && !grid_pos;
      if (areas.empty()) {
        av[i] = functions::Arg::ref(Value(CellError::Value));
      } else if (const Value* in_place = i < 64 && areas.size() == 1 && areas[0].range.start == areas[0].range.end
                                             ? host_.stable_value(areas[0].sheet, areas[0].range.start)
                                             : nullptr) {
        // A stored cell is inside the used part: as read either way.
        av[i] = functions::Arg::ref(Value::borrow(*in_place));
        borrowed.mask |= std::uint64_t(1) << i;
      } else if (areas.size() == 1) {
        av[i] = functions::Arg::ref(blanks_skipped ? used_area_value(areas[0]) : area_value(areas[0]));
      } else {
        std::vector<Value> all;
        for (const Area& a : areas) {
          Value v = blanks_skipped ? used_area_value(a) : area_value(a);
          if (v.is_array()) {
            for (const Value& x : v.as_array().data()) all.push_back(x);
          } else {
            all.push_back(std::move(v));
          }
        }
        av[i] = functions::Arg::ref(Value(Array::row(std::move(all))));
      }
    } else if (const Value* v = r.value()) {
      road_open = road_open && !grid_pos;
      if (sumif && i == 0)
        shape = v->is_array() ? std::pair{v->as_array().rows(), v->as_array().cols()} : std::pair<std::uint64_t, std::uint64_t>{1, 1};
      av[i] = functions::Arg::val(*v);
    } else {
      road_open = road_open && !grid_pos;
      av[i] = functions::Arg::val(Value(CellError::Calc));
    }
  }
  if (args.size() > functions::kMaxCallArgs) return Ev(CellError::Value);
  FnCtx ctx(*this);
  if (road_open) return Ev(run_road(road, *f, av.span(), reads.span(), ctx));
  // A range given some other way: the function reads every argument as a value.
  for (std::size_t i = 0; i < reads.size(); ++i)
    if (reads[i]) av[i] = functions::Arg::ref(area_value(reads[i]->area));
  return Ev(functions::lift::call_lifted(*f, av.span(), ctx));
}

Ev Evaluator::aggregate_road(int kind, Args args) {
  call_detail::AggState st;
  FnCtx ctx(*this);
  auto note = [&](std::optional<Value> f) {
    if (f && !st.fail) st.fail = std::move(*f);
  };
  for (const Expr& arg : args) {
    if (auto t = call_detail::TrimmedRoad(*this).run(arg)) {
      if (t->head.is_array()) note(call_detail::aggregate_value(kind, t->head, false, st, ctx));
      if (kind != call_detail::kSum) st.count = call_detail::add_count(st.count, t->tail);
      continue;
    }
    Ev r = eval(arg);
    if (const auto* areas = r.areas()) {
      for (const Area& a : *areas) {
        if (a.range.start != a.range.end) {
          std::optional<Value> stop;
          bool visited = host_.visit_range(a.sheet, a.range, [&](const Value& v) {
            stop = call_detail::add_cell(kind, v, st);
            return !stop;
          });
          if (visited) {
            note(std::move(stop));
            continue;
          }
        }
        note(call_detail::aggregate_value(kind, used_area_value(a), true, st, ctx));
      }
    } else {
      note(call_detail::aggregate_value(kind, deref(r), false, st, ctx));
    }
  }
  if (st.fail) return Ev(*st.fail);
  double res;
  if (kind == call_detail::kSum) {
    res = st.sum;
  } else if (kind == call_detail::kCount) {
    return Ev(Value(static_cast<double>(st.count)));
  } else {
    if (st.count == 0) return Ev(CellError::Div0);
    res = st.sum / static_cast<double>(st.count);
  }
  if (!std::isfinite(res)) return Ev(CellError::Num);
  return Ev(Value(res == 0 ? 0.0 : res));
}

}  // namespace calc::eval
