// Expression evaluation: literals, references, names, structured references, the
// reference operators and the dispatch of function calls.
#include "calc/eval.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "formula/adjust.h"
#include "formula/parser.h"
#include "model_access.h"

namespace calc::eval {

namespace {
namespace eval_detail {

using formula::ast::BinaryOp;
using formula::ast::UnaryKind;


// These three yield areas rather than values, so eval_inner sends them to reference_op, and
// eval_binary_chain ends its walk when it meets one.
bool is_reference_op(BinaryOp op) { return op == BinaryOp::Range || op == BinaryOp::Union || op == BinaryOp::Intersect; }

// Sheet part of a sheet-qualified name: quotes removed from both ends, doubled quotes undone.
std::string unquote_sheet(std::string_view s) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
    s = s.substr(1, s.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      out.push_back(s[i]);
      // Skips the second quote of a pair: 'It''s' comes out as It's. An unpaired inner quote is
      // kept as it is.
      if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
    }
    return out;
  }
  return std::string(s);
}

}  // namespace eval_detail
}  // namespace

// Without a '!' the whole text is looked up from the given sheet. With one, the part before it
// picks the sheet and the rest becomes the name. An unknown sheet clears sheet_found and leaves
// def unset, so callers must test sheet_found first; a null def with the sheet found means no such
// defined name.
NameLookup lookup_name(const Workbook& wb, std::string_view text, std::size_t sheet) {
  NameLookup out{text, sheet};
  if (auto bang = text.find('!'); bang != std::string_view::npos) {
    auto s = wb::sheet_index(wb, eval_detail::unquote_sheet(text.substr(0, bang)));
    if (!s) {
      out.sheet_found = false;
      return out;
    }
    out.sheet = *s;
    out.name = text.substr(bang + 1);
  }
  out.def = wb.name(out.name, out.sheet);
  return out;
}

// Returns the tree by value: evaluating it can reach another name, and that nested call may clear
// the cache while the caller still uses its tree.
std::optional<Expr> name_tree(const model::workbook::DefinedName& def, CellRef cell) {
  // Parsed once per thread (recalculation runs on its own thread, so the cache lives
  // for one run); capped so that it cannot grow without bound.
  thread_local std::unordered_map<std::string, std::optional<Expr>> cache;
  std::string_view text = def.formula;
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  auto it = cache.find(std::string(text));
  if (it == cache.end()) {
    // Clearing invalidates iterators, which is harmless here because it is assigned again from
    // emplace below.
    if (cache.size() > 4096) cache.clear();
    std::optional<Expr> e;
    // A formula that fails to parse is cached as an empty optional, so it is not parsed again on
    // the next lookup.
    if (auto p = formula::parser::parse_syntax(text)) e = std::move(*p);
    it = cache.emplace(std::string(text), std::move(e)).first;
  }
  const std::optional<Expr>& parsed = it->second;
  // The cache holds the unshifted tree, since one name can be used from many cells. Relative
  // references are moved to the asking cell on the way out, and the cached entry stays unchanged.
  if (parsed && formula::adjust::has_relative_refs(*parsed))
    return formula::adjust::shift_relative_wrapping(*parsed, cell.row, cell.col);
  return parsed;
}

// ---------------------------------------------------------------- FnCtx

bool FnCtx::date_system() const { return wb::is1904(ev_.workbook()); }
double FnCtx::now_serial() { return ev_.host().now_serial(); }
double FnCtx::random() { return ev_.host().random(); }

// ---------------------------------------------------------------- accessors

Ev Evaluator::eval(const Expr& e) {
  // Bounds nesting, including names whose formulas lead back to themselves: name() evaluates its
  // tree through here, so such a loop ends in a Calc error instead of exhausting the stack.
  if (depth_ >= kMaxDepth) return Ev(CellError::Calc);
  ++depth_;
  Ev r = eval_inner(e);
  --depth_;
  return r;
}

// Turns a result into a value: values pass through, a single area is read from the host, several
// areas give a Value error, and anything else, such as a lambda, gives Calc.
Value Evaluator::deref(const Ev& ev) {
  if (const Value* v = ev.value()) return *v;
  if (const auto* a = ev.areas()) {
    if (a->size() != 1) return Value(CellError::Value);
    return area_value((*a)[0]);
  }
  return Value(CellError::Calc);
}

Value Evaluator::area_value(const Area& a) {
  // A single cell yields its plain value, not a 1x1 array.
  if (a.range.start == a.range.end) return host_.cell_value(a.sheet, a.range.start);
  // The area keeps its true shape: cells past the used range read as empty.
  std::uint64_t n = a.range.rows() * a.range.cols();
  // Checked before the read, so an oversized area costs no allocation.
  if (n > kMaxAreaCells) return Value(CellError::Num);
  auto vals = host_.range_values(a.sheet, a.range);
  auto arr = Array::create(a.range.rows(), a.range.cols(), std::move(vals));
  if (!arr) return Value(CellError::Value);
  return Value(std::move(*arr));
}

// Reads an area with its end cut to the sheet's used extent: rows 0 to 1048575 with an extent
// ending at row 9 are read as rows 0 to 9. The start is not moved, so positions within the result
// still match the area. The result can therefore be smaller than the area, and is an empty value
// when nothing overlaps.
Value Evaluator::used_area_value(const Area& a) {
  Value out;
  std::optional<RangeRef> seen;
  // Formula cells of the area may spill while read, widening the extent: read again then.
  for (int round = 0; round < 4; ++round) {
    auto ext = host_.value_extent(a.sheet);
    if (!ext) return out;
    // The extent did not change during the last read, so out is complete. A stable sheet is read
    // once and leaves here in the second round; one that keeps growing stops after four reads.
    if (seen && *seen == *ext) return out;
    seen = ext;
    RangeRef cut{a.range.start, {std::min(a.range.end.row, ext->end.row), std::min(a.range.end.col, ext->end.col)}};
    if (cut.end.row < cut.start.row || cut.end.col < cut.start.col) return Value();
    out = area_value(Area{a.sheet, cut});
  }
  return out;
}

std::expected<double, CellError> Evaluator::arg_num(Args args, std::size_t index, double def) {
  // An argument that is absent and one left blank between separators both take the default. A
  // reference to an empty cell does not: it goes through to_number below.
  if (index >= args.size() || args[index].is<Expr::Missing>()) return def;
  Value v = value(args[index]);
  if (v.is_array()) v = v.scalar();
  return v.to_number();
}

// Entry point for one formula. The origin is what references in the tree are resolved against,
// while cell is the position used for implicit intersection, this-row references and relative
// names; the two may differ.
Value evaluate_formula(Host& host, std::size_t sheet, CellRef cell, const Expr& tree, const RangeRef* array_range,
                       CellRef origin) {
  Evaluator ev(host, sheet, cell);
  ev.set_origin(origin);
  if (array_range) ev.set_array_range(*array_range);
  return ev.deref(ev.eval_inner(tree));
}

// ---------------------------------------------------------------- nodes

Value Evaluator::operand_value(const Expr& e) {
  if (depth_ >= kMaxDepth) return Value(CellError::Calc);
  if (const auto* r = e.get_if<Expr::Ref>()) {
    if (r->ref.kind.cell() && r->ref.sheet.is_own()) return host_.cell_value(sheet_, formula::ast::resolved_range(e, origin_).start);
  } else if (const auto* n = e.get_if<Expr::Number>()) {
    // The comparison also matches negative zero, which is replaced by plain zero, as eval_inner
    // does for literals.
    if (std::isfinite(n->value)) return Value(n->value == 0 ? 0.0 : n->value);
  }
  return value(e);
}

// A run of value operators down the left side (A1+A2+...+An) is walked in a loop, so
// its length neither nests evaluations nor uses stack.
Ev Evaluator::eval_binary_chain(const Expr& e) {
  // Operators are collected from the outermost inwards. The first 16 stay in this stack array; the
  // 17th copies them into the vector, which then holds the whole chain.
  const Expr::Binary* one[16];
  std::vector<const Expr::Binary*> many;
  std::size_t n = 0;
  const Expr* cur = &e;
  while (const auto* b = cur->get_if<Expr::Binary>()) {
    if (eval_detail::is_reference_op(b->op)) break;
    if (n < 16) {
      one[n] = b;
    } else {
      if (n == 16) many.assign(one, one + 16);
      many.push_back(b);
    }
    ++n;
    cur = &b->left;
  }
  // The leftmost operand, where the walk stopped. It may itself be a parenthesised expression or a
  // reference operator, which is then evaluated as a unit.
  Value acc = operand_value(*cur);
  // Runs backwards so the innermost operator applies first. For A1-A2-A3 the list is [-A3, -A2]
  // and acc starts as A1, giving (A1-A2)-A3.
  for (std::size_t i = n; i-- > 0;) {
    const Expr::Binary* b = n <= 16 ? one[i] : many[i];
    Value r = operand_value(b->right);
    acc = binary_values(b->op, acc, r);
  }
  return Ev(std::move(acc));
}

Value Evaluator::array_constant(const Expr::Array& a) {
  std::uint64_t rows = a.rows.size();
  // The first row sets the width, and elements are stored row by row. If create rejects the shape
  // or the values, the whole constant becomes a Value error.
  std::uint64_t cols = rows ? a.rows[0].size() : 0;
  std::vector<Value> vals;
  vals.reserve(rows * cols);
  for (const auto& row : a.rows) {
    for (const auto& el : row) {
      Ev r = eval(el);
      if (const Value* v = r.value()) {
        vals.push_back(*v);
      } else if (const auto* ar = r.areas()) {
        vals.push_back(ar->size() == 1 ? area_value((*ar)[0]) : Value(CellError::Value));
      } else {
        vals.push_back(Value(CellError::Calc));
      }
    }
  }
  auto arr = Array::create(rows, cols, std::move(vals));
  if (!arr) return Value(CellError::Value);
  return Value(std::move(*arr));
}

// Dispatches on the node kind without counting depth; eval() does that, so nested nodes should be
// evaluated through eval() rather than by calling this directly.
Ev Evaluator::eval_inner(const Expr& e) {
  using K = Expr::Kind;
  switch (e.kind()) {
    case K::Number: {
      double x = e.get_if<Expr::Number>()->value;
      if (!std::isfinite(x)) return Ev(CellError::Num);
      return Ev(Value(x == 0 ? 0.0 : x));
    }
    case K::Text:
      return Ev(Value(e.get_if<Expr::Text>()->value));
    case K::Bool:
      return Ev(Value(e.get_if<Expr::Bool>()->value));
    case K::Error:
      return Ev(Value(e.get_if<Expr::Error>()->value));
    case K::Array:
      return Ev(array_constant(*e.get_if<Expr::Array>()));
    case K::Ref: {
      auto r = reference_areas(e);
      if (!r) return Ev(r.error());
      return Ev(std::move(*r));
    }
    case K::Name:
      return name(e.get_if<Expr::Name>()->name.view());
    case K::Struct:
      return structured(e.get_if<Expr::Struct>()->ref);
    case K::Unary: {
      const auto& u = *e.get_if<Expr::Unary>();
      switch (u.op.kind) {
        case eval_detail::UnaryKind::Neg:
          return Ev(map_unary(value(u.operand), unary_neg, false));
        case eval_detail::UnaryKind::Plus:
          return Ev(map_unary(value(u.operand), unary_plus, true));
        case eval_detail::UnaryKind::Percent:
          return Ev(map_unary(value(u.operand), unary_percent, false));
        // This operator and the two after it receive the operand unevaluated, because they need
        // the reference itself and value() would already have read its cells.
        case eval_detail::UnaryKind::Implicit:
          return implicit_intersection(u.operand);
        case eval_detail::UnaryKind::Spill:
          return spill_ref(u.operand);
        case eval_detail::UnaryKind::Trim:
          return trim_ref(u.op.mode, u.operand);
      }
      return Ev(CellError::Value);
    }
    case K::Binary: {
      const auto& b = *e.get_if<Expr::Binary>();
      if (eval_detail::is_reference_op(b.op)) return reference_op(b.op, b.left, b.right);
      return eval_binary_chain(e);
    }
    case K::Func: {
      const auto& f = *e.get_if<Expr::Func>();
      return call(f.name, f.args);
    }
    case K::Call: {
      const auto& c = *e.get_if<Expr::Call>();
      // The callee is an expression of its own. An error in it is passed on unchanged, while any
      // other result that is not a lambda becomes a Value error.
      Ev callee = eval(c.callee);
      if (const auto* l = callee.lambda()) return apply_lambda(**l, c.args);
      if (callee.is_error()) return callee;
      return Ev(CellError::Value);
    }
    case K::Missing:
      return Ev(Value());
    case K::Paren:
      return eval(e.get_if<Expr::Paren>()->inner);
  }
  return Ev(CellError::Value);
}

// ---------------------------------------------------------------- references

std::optional<Area> Evaluator::plain_area(const Expr& e) {
  const auto* ref = e.get_if<Expr::Ref>();
  if (!ref) return std::nullopt;
  const auto& sel = ref->ref.sheet;
  if (sel.is_own()) return Area{sheet_, formula::ast::resolved_range(e, origin_)};
  const auto* one = sel.one();
  if (!one) return std::nullopt;
  auto s = wb::sheet_index(workbook(), one->name.view());
  if (!s) return std::nullopt;
  return Area{*s, formula::ast::resolved_range(e, origin_)};
}

// The node must be a reference, as it is dereferenced without a check once plain_area fails.
std::expected<std::vector<Area>, CellError> Evaluator::reference_areas(const Expr& ref_node) {
  if (auto a = plain_area(ref_node)) return std::vector<Area>{*a};
  const formula::ast::Reference& r = ref_node.get_if<Expr::Ref>()->ref;
  const auto& sel = r.sheet;
  // plain_area has handled the own sheet and known names, so a single sheet here is one that was
  // not found. What remains is a span.
  if (sel.one()) return std::unexpected(CellError::Ref);
  RangeRef rect = formula::ast::resolved_range(ref_node, origin_);
  const Workbook& w = workbook();
  const auto* span = sel.span();
  auto a = wb::sheet_index(w, span->first.view());
  auto b = wb::sheet_index(w, span->last.view());
  if (!a || !b) return std::unexpected(CellError::Ref);
  // The span may be written in either order. Sheets at index 2 and 0 give three areas, for sheets
  // 0, 1 and 2, with the same rectangle on each.
  std::size_t lo = std::min(*a, *b), hi = std::max(*a, *b);
  std::vector<Area> out;
  out.reserve(hi - lo + 1);
  for (std::size_t s = lo; s <= hi; ++s) out.push_back(Area{s, rect});
  return out;
}

Ev Evaluator::reference_op(formula::ast::BinaryOp op, const Expr& le, const Expr& re) {
  Ev l = eval(le);
  Ev r = eval(re);
  const auto* la = l.areas();
  const auto* ra = r.areas();
  // If both sides are errors the left one wins. Operands that are neither areas nor errors give
  // Value.
  if (!la || !ra) {
    if (l.is_error()) return l;
    if (r.is_error()) return r;
    return Ev(CellError::Value);
  }
  using formula::ast::BinaryOp;
  // The range operator gives the smallest rectangle around all areas of both sides: A1:B2 joined
  // with D5 is A1:D5. Areas on different sheets have no common rectangle and give Value.
  if (op == BinaryOp::Range) {
    std::optional<Area> box;
    for (const auto* list : {la, ra}) {
      for (const Area& a : *list) {
        if (!box) {
          box = a;
          continue;
        }
        if (box->sheet != a.sheet) return Ev(CellError::Value);
        box->range.start.row = std::min(box->range.start.row, a.range.start.row);
        box->range.start.col = std::min(box->range.start.col, a.range.start.col);
        box->range.end.row = std::max(box->range.end.row, a.range.end.row);
        box->range.end.col = std::max(box->range.end.col, a.range.end.col);
      }
    }
    if (!box) return Ev(CellError::Ref);
    return Ev(*box);
  }
  if (op == BinaryOp::Union) {
    // Overlaps are kept, so a cell present on both sides appears twice in the list.
    std::vector<Area> out = *la;
    out.insert(out.end(), ra->begin(), ra->end());
    return Ev(std::move(out));
  }
  // Intersects every left area with every right one, taking the larger start and the smaller end:
  // A1:C3 with B2:D4 gives B2:C3. Pairs that do not meet are dropped, and if none meet the result
  // is Null.
  std::vector<Area> out;
  for (const Area& a : *la) {
    for (const Area& b : *ra) {
      if (a.sheet != b.sheet) continue;
      RangeRef x{{std::max(a.range.start.row, b.range.start.row), std::max(a.range.start.col, b.range.start.col)},
                 {std::min(a.range.end.row, b.range.end.row), std::min(a.range.end.col, b.range.end.col)}};
      if (x.start.row > x.end.row || x.start.col > x.end.col) continue;
      out.push_back(Area{a.sheet, x});
    }
  }
  if (out.empty()) return Ev(CellError::Null);
  return Ev(std::move(out));
}

// Reduces the operand to one value. A column area gives the cell in the formula's row and a row
// area the cell in its column: in D5, A1:A10 gives A5, while in D12 it gives Value. A block of
// several rows and columns gives Value too.
Ev Evaluator::implicit_intersection(const Expr& operand) {
  Ev r = eval(operand);
  if (r.lambda()) return r;
  if (const Value* v = r.value()) {
    if (v->is_array()) return Ev(v->scalar());
    return r;
  }
  const auto& areas = *r.areas();
  if (areas.size() != 1) return Ev(CellError::Value);
  const Area& a = areas[0];
  if (a.range.start == a.range.end) return Ev(host_.cell_value(a.sheet, a.range.start));
  if (a.range.start.col == a.range.end.col && cell_.row >= a.range.start.row && cell_.row <= a.range.end.row)
    return Ev(host_.cell_value(a.sheet, CellRef{cell_.row, a.range.start.col}));
  if (a.range.start.row == a.range.end.row && cell_.col >= a.range.start.col && cell_.col <= a.range.end.col)
    return Ev(host_.cell_value(a.sheet, CellRef{a.range.start.row, cell_.col}));
  return Ev(CellError::Value);
}

Ev Evaluator::spill_ref(const Expr& operand) {
  Ev r = eval(operand);
  if (r.is_error()) return r;
  const auto* areas = r.areas();
  // The operand must name exactly one cell, the one whose spilled range is wanted. A larger area
  // is rejected, as is a cell for which the host reports no spill range.
  if (!areas || areas->size() != 1 || (*areas)[0].range.start != (*areas)[0].range.end) return Ev(CellError::Ref);
  const Area& a = (*areas)[0];
  auto sr = host_.spill_range(a.sheet, a.range.start);
  if (!sr) return Ev(CellError::Ref);
  return Ev(Area{a.sheet, *sr});
}

// ---------------------------------------------------------------- names and tables

Ev Evaluator::name(std::string_view text) {
  // Searched from the back so that the innermost binding hides outer ones of the same name.
  // Bindings in scope also hide defined names and tables.
  for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
    if (core::text::iequals_ascii(it->name, text)) return it->ev;
  const Workbook& w = workbook();
  const NameLookup found = lookup_name(w, text, sheet_);
  if (!found.sheet_found) return Ev(CellError::Name);
  std::string_view nm = found.name;
  if (const auto* dn = found.def) {
    auto tree = name_tree(*dn, cell_);
    if (!tree) return Ev(CellError::Name);
    std::size_t saved = sheet_;
    // A sheet-scoped name is evaluated on its own sheet, so references without a sheet in its
    // formula resolve there. A workbook-wide name keeps the current sheet. The saved value must be
    // restored before returning, or the rest of the formula would read from the wrong sheet.
    if (dn->scope) sheet_ = static_cast<std::size_t>(*dn->scope);
    Ev r = eval(*tree);
    sheet_ = saved;
    return r;
  }
  // A bare table name means its data rows, without the header and totals rows.
  if (auto t = w.table(nm)) {
    const auto& tab = wb::sheet(w, t->first)->tables[t->second];
    std::uint32_t r0 = tab.range.start.row + (tab.header_row ? 1 : 0);
    // Signed, because subtracting the totals row from row 0 would wrap around in an unsigned type.
    std::int64_t r1 = std::int64_t(tab.range.end.row) - (tab.totals_row ? 1 : 0);
    if (std::int64_t(r0) > r1) return Ev(CellError::Name);
    return Ev(Area{t->first, RangeRef{{r0, tab.range.start.col}, {std::uint32_t(r1), tab.range.end.col}}});
  }
  return Ev(CellError::Name);
}

Ev Evaluator::structured(const formula::ast::StructRef& s) {
  using formula::ast::StructItem;
  const Workbook& w = workbook();
  std::size_t tsheet = 0;
  const model::features::Table* tab = nullptr;
  // Without a table name the reference means the table on the current sheet that contains the cell
  // being calculated; outside any table it is a Ref error.
  if (!s.table.empty()) {
    auto t = w.table(s.table.view());
    if (!t) return Ev(CellError::Ref);
    tsheet = t->first;
    tab = &wb::sheet(w, t->first)->tables[t->second];
  } else if (const auto* sh = wb::sheet(w, sheet_)) {
    for (const auto& t : sh->tables) {
      if (t.range.contains(cell_)) {
        tab = &t;
        tsheet = sheet_;
        break;
      }
    }
    if (!tab) return Ev(CellError::Ref);
  } else {
    return Ev(CellError::Ref);
  }
  std::int64_t R0 = tab->range.start.row, R1 = tab->range.end.row;
  // Data rows lie between the optional header and totals rows. A table on rows 4 to 10 with both
  // has d0 = 5 and d1 = 9; d0 > d1 means there are no data rows.
  std::int64_t d0 = R0 + (tab->header_row ? 1 : 0), d1 = R1 - (tab->totals_row ? 1 : 0);
  auto has = [&](StructItem it) { return std::find(s.items.begin(), s.items.end(), it) != s.items.end(); };
  std::int64_t lo = 0, hi = -1;
  bool only_data = s.items.empty() || std::all_of(s.items.begin(), s.items.end(), [](StructItem i) { return i == StructItem::Data; });
  if (only_data) {
    if (d0 > d1) return Ev(CellError::Ref);
    lo = d0;
    // The row choice goes by precedence: data alone or no item at all, then this row, then the
    // whole table, and last a combination of parts.
    hi = d1;
  } else if (has(StructItem::ThisRow)) {
    if (std::int64_t(cell_.row) < R0 || std::int64_t(cell_.row) > R1) return Ev(CellError::Value);
    lo = hi = cell_.row;
  } else if (has(StructItem::All)) {
    lo = R0;
    hi = R1;
  } else {
    bool any = false;
    // Widens lo..hi to take in another part. The result is one rectangle, so headers together with
    // totals also take in the data rows between them.
    auto cover = [&](std::int64_t a, std::int64_t b) {
      if (!any) {
        lo = a;
        hi = b;
        any = true;
      } else {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
      }
    };
    if (has(StructItem::Headers)) {
      if (!tab->header_row) return Ev(CellError::Ref);
      cover(R0, R0);
    }
    // Missing data rows are passed over here, since the headers or totals can still supply rows.
    // Asking for a header or totals row the table lacks is an error instead.
    if (has(StructItem::Data) && d0 <= d1) cover(d0, d1);
    if (has(StructItem::Totals)) {
      if (!tab->totals_row) return Ev(CellError::Ref);
      cover(R1, R1);
    }
    if (!any) return Ev(CellError::Ref);
  }
  std::uint32_t c0 = tab->range.start.col, c1 = tab->range.end.col;
  if (s.first) {
    auto a = tab->column_index(s.first->view());
    if (!a) return Ev(CellError::Ref);
    std::size_t b = *a;
    if (s.last) {
      auto bb = tab->column_index(s.last->view());
      if (!bb) return Ev(CellError::Ref);
      b = *bb;
    }
    // Columns may be named in either order, and a single name gives a range of one. Indexes count
    // from the table's left edge: for a table starting at column 2, indexes 3 and 1 give columns 3
    // to 5. Without a column name the full width is kept.
    std::size_t x = std::min(*a, b), y = std::max(*a, b);
    c0 = tab->range.start.col + std::uint32_t(x);
    c1 = tab->range.start.col + std::uint32_t(y);
  }
  return Ev(Area{tsheet, RangeRef{{std::uint32_t(lo), c0}, {std::uint32_t(hi), c1}}});
}

}  // namespace calc::eval
