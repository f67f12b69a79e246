/*
 * Works out from a formula's parsed tree whether the formula needs array treatment. needs_array
 * starts a Scan, whose expr and call recurse into each other and return a Shape per node: array
 * says the result may hold several values, lifted says an array met an operator or argument that
 * works on single values outside an array context. takes_array supplies the argument positions
 * that accept an array whole. The Scan carries state through the walk: a stack of LET names, a
 * budget of nodes that ends the walk with a yes once spent, and an optional NameTrees that keeps
 * parsed defined names between calls.
 */
#include "xlsx/array_formula.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"
#include "formula/parser.h"
#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace xlsx::array_formula {

using formula::ast::BinaryOp;
using formula::ast::Expr;
using formula::ast::StructItem;
using formula::ast::UnaryKind;

namespace {

// Argument positions at which an array does not lift the call.
enum class Takes : std::uint8_t { Every, Only0, Only1, ZeroOne, OneTwo, OneOn, TwoOn, AllBut1, ZeroAndOdd, Even };

// Built once, on the first call. The keys are views of string literals, so they stay valid for the
// whole run. Lookup is by exact bytes, so function names must arrive in upper case, and emplace
// would keep the first kind if a name were listed twice.
const std::unordered_map<std::string_view, Takes>& takes_table() {
  static const std::unordered_map<std::string_view, Takes> t = [] {
    std::unordered_map<std::string_view, Takes> m;
    auto put = [&m](Takes k, std::initializer_list<std::string_view> names) {
      for (auto n : names) m.emplace(n, k);
    };
    put(Takes::Every, {"OR", "SUM", "MIN", "MAX", "VAR", "AND", "XOR", "RSQ", "ROW", "MINA", "MAXA", "MODE", "VARP",
                       "KURT", "SKEW", "ROWS", "COUNT", "SUMSQ", "STDEV", "VAR.S", "VAR.P", "DEVSQ", "COVAR", "SLOPE",
                       "STEYX", "AREAS", "ISREF", "MMULT", "COUNTA", "MEDIAN", "STDEVP", "AVEDEV", "SKEW.P", "CORREL",
                       "COLUMN", "CONCAT", "VSTACK", "HSTACK", "AVERAGE", "PRODUCT", "STDEV.S", "STDEV.P", "GEOMEAN",
                       "HARMEAN", "SUMXMY2", "PEARSON", "COLUMNS", "MDETERM", "AVERAGEA", "SUMX2MY2", "SUMX2PY2",
                       "MINVERSE", "MODE.SNGL", "INTERCEPT", "TRANSPOSE", "FREQUENCY", "COUNTBLANK", "SUMPRODUCT",
                       "ANCHORARRAY", "COVARIANCE.P", "COVARIANCE.S"});
    put(Takes::Only0, {"IRR", "MIRR", "LARGE", "SMALL", "INDEX", "QUARTILE", "QUARTILE.INC", "QUARTILE.EXC",
                       "PERCENTILE", "PERCENTILE.INC", "PERCENTILE.EXC", "SORT", "TAKE", "DROP", "TOROW", "TOCOL",
                       "COUNTIF", "OFFSET", "UNIQUE", "EXPAND", "WRAPROWS", "WRAPCOLS", "CHOOSECOLS", "CHOOSEROWS"});
    put(Takes::Only1, {"RANK", "RANK.EQ", "RANK.AVG", "MATCH", "XMATCH", "VLOOKUP", "HLOOKUP"});
    put(Takes::ZeroOne, {"XIRR", "TREND", "FILTER", "SORTBY", "LINEST", "LOGEST", "GROWTH", "FORECAST.ETS.STAT",
                         "FORECAST.ETS.SEASONALITY"});
    put(Takes::OneTwo, {"XLOOKUP", "FORECAST.ETS", "FORECAST.ETS.CONFINT"});
    put(Takes::OneOn, {"NPV", "XNPV", "LOOKUP", "SUBTOTAL", "FORECAST", "FORECAST.LINEAR"});
    put(Takes::TwoOn, {"TEXTJOIN", "AGGREGATE"});
    put(Takes::AllBut1, {"SUMIF", "AVERAGEIF"});
    put(Takes::ZeroAndOdd, {"SUMIFS", "MINIFS", "MAXIFS", "AVERAGEIFS"});
    put(Takes::Even, {"COUNTIFS"});
    return m;
  }();
  return t;
}

}  // namespace

// A function missing from the table takes no arrays, so an array in one of its arguments lifts the
// call. Positions count from 0.
bool takes_array(std::string_view fn, std::size_t i) {
  const auto& t = takes_table();
  auto it = t.find(fn);
  if (it == t.end()) return false;
  switch (it->second) {
    case Takes::Every: return true;
    case Takes::Only0: return i == 0;
    case Takes::Only1: return i == 1;
    case Takes::ZeroOne: return i <= 1;
    case Takes::OneTwo: return i == 1 || i == 2;
    case Takes::OneOn: return i >= 1;
    case Takes::TwoOn: return i >= 2;
    // The criterion at position 1 is a single value; the ranges at 0 and 2 are taken whole.
    case Takes::AllBut1: return i != 1;
    // SUMIFS(sum, range1, crit1, range2, crit2) takes arrays at 0, 1 and 3, while an array
    // criterion at 2 or 4 lifts the call.
    case Takes::ZeroAndOdd: return i == 0 || i % 2 == 1;
    case Takes::Even: return i % 2 == 0;
  }
  return false;
}

namespace {

bool in(std::string_view fn, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), fn) != names.end();
}

}  // namespace

// Functions that evaluate their arguments as arrays by themselves. SUMPRODUCT(A1:A3*2) is
// therefore not lifted, while SUM(A1:A3*2) is: SUM takes the array, but the multiplication inside
// it runs outside an array context.
bool array_context_fn(std::string_view fn) {
  return in(fn, {"MMULT", "TREND", "LINEST", "LOGEST", "GROWTH", "MDETERM", "MINVERSE", "TRANSPOSE", "FREQUENCY",
                 "SUMPRODUCT"});
}

namespace {

// These count as array results whatever their arguments are, so TRANSPOSE(A1) is an array too.
bool always_array(std::string_view fn) {
  static const std::unordered_set<std::string_view> s = {
      "SORT",     "TAKE",      "DROP",      "SCAN",       "MAP",        "TOROW",    "TOCOL",      "MMULT",
      "TREND",    "BYROW",     "BYCOL",     "FILTER",     "SORTBY",     "UNIQUE",   "VSTACK",     "HSTACK",
      "EXPAND",   "LINEST",    "LOGEST",    "GROWTH",     "GROUPBY",    "PIVOTBY",  "SEQUENCE",   "WRAPROWS",
      "WRAPCOLS", "MINVERSE",  "RANDARRAY", "TRANSPOSE",  "FREQUENCY",  "MAKEARRAY", "CHOOSEROWS", "CHOOSECOLS",
      "ANCHORARRAY"};
  return s.contains(fn);
}

// Sees a bare number node and nothing else; a parenthesised or computed number gives none, which
// the callers treat as unknown.
std::optional<double> number_literal(const Expr& e) {
  if (const auto* n = e.get_if<Expr::Number>()) return n->value;
  return std::nullopt;
}

// The pointer leads into the tree and is valid while the tree lives.
const formula::ast::Reference* reference(const Expr& e) {
  if (const auto* r = e.get_if<Expr::Ref>()) return &r->ref;
  return nullptr;
}

bool one_column(const formula::ast::Reference& r) {
  auto rg = r.range();
  return rg.start.col == rg.end.col;
}

}  // namespace

Shape Scan::expr(const Expr& e, std::size_t sheet, bool ctx, int depth) {
  // Running out of budget or depth answers yes to both questions, so a formula too large to settle
  // is treated as an array formula. The depth limit also ends defined names that refer to
  // themselves, since following a name goes one level deeper.
  if (budget <= 0 || depth >= kMaxDepth) return {true, true};
  --budget;
  switch (e.kind()) {
    case Expr::Kind::Number:
    case Expr::Kind::Text:
    case Expr::Kind::Bool:
    case Expr::Kind::Error:
    case Expr::Kind::Missing:
      return {};
    case Expr::Kind::Paren:
      return expr(e.get_if<Expr::Paren>()->inner, sheet, ctx, depth + 1);
    case Expr::Kind::Array: {
      const auto& rows = e.get_if<Expr::Array>()->rows;
      // {1} is a single value; {1,2} and {1;2} are arrays.
      return {rows.size() >= 2 || (rows.size() == 1 && rows[0].size() >= 2), false};
    }
    case Expr::Kind::Ref: {
      const auto& r = e.get_if<Expr::Ref>()->ref;
      // Whole rows, whole columns and references across several sheets count as arrays whatever
      // their extent. An area counts when its corners differ, so A1:A1 is still a single cell.
      bool array = r.kind.rows() || r.kind.cols() || r.sheet.span() != nullptr;
      if (const auto* a = r.kind.area()) array = array || a->start.row != a->end.row || a->start.col != a->end.col;
      return {array, false};
    }
    case Expr::Kind::Name: {
      std::string_view name = e.get_if<Expr::Name>()->name.view();
      // Searched from the newest binding back, so an inner LET hides an outer one of the same
      // name, and both hide defined names.
      for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (core::text::iequals_ascii(it->first, name)) return it->second;
      std::size_t eff = sheet;
      // Splits a sheet qualifier off at the last "!" and undoes its quoting: 'It''s'!Rate gives
      // the sheet It's and the name Rate. If no such sheet exists, the lookup goes on from the
      // current sheet.
      if (auto bang = name.rfind('!'); bang != std::string_view::npos) {
        std::string_view q = name.substr(0, bang);
        while (!q.empty() && q.front() == '\'') q.remove_prefix(1);
        while (!q.empty() && q.back() == '\'') q.remove_suffix(1);
        std::string sheet_name;
        for (std::size_t i = 0; i < q.size(); ++i) {
          sheet_name += q[i];
          if (q[i] == '\'' && i + 1 < q.size() && q[i + 1] == '\'') ++i;
        }
        if (auto si = workbook.sheet_index(sheet_name)) eff = *si;
        name = name.substr(bang + 1);
      }
      if (const auto* dn = workbook.name(name, eff)) {
        // Stands in when the caller shares no cache. It has to outlive the recursion below,
        // because tree points into it.
        NameTrees local;
        const Expr* tree = (trees ? *trees : local).get(*dn);
        // A name whose formula does not parse is taken as an array, without being lifted.
        if (!tree) return {true, false};
        // A name with its own scope is read on that sheet, so unqualified names inside it resolve
        // there and not where the formula stands.
        return expr(*tree, dn->scope ? static_cast<std::size_t>(*dn->scope) : eff, ctx, depth + 1);
      }
      // A bare table name stands for the table's cells and so is an array; an unknown name counts
      // as a single value.
      return {workbook.table(name).has_value(), false};
    }
    case Expr::Kind::Struct: {
      const auto& s = e.get_if<Expr::Struct>()->ref;
      const model::features::Table* table = nullptr;
      // An empty table name means the table around the formula's own cell, found through the row
      // and col of the Scan.
      if (!s.table.view().empty()) {
        if (auto t = workbook.table(s.table.view())) table = &workbook.sheet(t->first)->tables[t->second];
      } else if (const auto* sh = workbook.sheet(sheet)) {
        table = sh->table_at(core::addr::CellRef{row, col});
      }
      bool single_row = std::any_of(s.items.begin(), s.items.end(), [](StructItem i) {
        return i == StructItem::Headers || i == StructItem::Totals || i == StructItem::ThisRow;
      });
      // Without a column the reference spans the whole table width, so it is single only for a
      // one-row item in a one-column table. The headers of a three-column table are an array.
      if (!s.first) return {!(single_row && table && table->columns.size() == 1), false};
      if (s.last && !core::text::iequals_ascii(s.first->view(), s.last->view())) return {true, false};
      // A column of no table found cannot be settled.
      return {!single_row || !table, false};
    }
    case Expr::Kind::Unary: {
      const auto& u = *e.get_if<Expr::Unary>();
      Shape s = expr(u.operand, sheet, ctx, depth + 1);
      switch (u.op.kind) {
        // The result is an array whatever the operand's shape; the operand's own lifting is passed
        // on.
        case UnaryKind::Spill:
        case UnaryKind::Trim: return {true, s.lifted};
        // Implicit intersection reduces the result to one value, but lifting that happened inside
        // the operand still counts.
        case UnaryKind::Implicit: return {false, s.lifted};
        default: return {s.array, s.lifted || (s.array && !ctx)};
      }
    }
    case Expr::Kind::Binary: {
      const auto& b = *e.get_if<Expr::Binary>();
      Shape l = expr(b.left, sheet, ctx, depth + 1);
      Shape r = expr(b.right, sheet, ctx, depth + 1);
      // These operators combine references and do not compute cell by cell, so they yield an array
      // without lifting anything.
      if (b.op == BinaryOp::Range || b.op == BinaryOp::Union || b.op == BinaryOp::Intersect)
        return {true, l.lifted || r.lifted};
      bool a = l.array || r.array;
      return {a, l.lifted || r.lifted || (a && !ctx)};
    }
    case Expr::Kind::Call:
      // Neither the called expression nor its arguments are looked into; the result is simply
      // taken as an array.
      return {true, false};
    case Expr::Kind::Func:
      return call(*e.get_if<Expr::Func>(), sheet, ctx, depth);
  }
  return {true, true};
}

// Scans the arguments first, noting whether an array landed where the function wants a single
// value, then derives the result's shape from the function name. LET is handled apart because its
// names must be visible to the later arguments.
Shape Scan::call(const Expr::Func& f, std::size_t sheet, bool ctx, int depth) {
  const std::string& fn = f.name;
  const auto& args = f.args;
  if (fn == "LET" && args.size() >= 3) {
    const std::size_t mark = names.size();
    const std::size_t last = args.size() - 1;
    bool lifted = false;
    // With five arguments last is 4: k = 0 binds arguments 0 and 1, k = 1 binds 2 and 3, and
    // argument 4 is the body. A name is pushed after its value has been scanned, so a value sees
    // the earlier names but not its own.
    for (std::size_t k = 0; 2 * k + 1 < last; ++k) {
      const auto* nm = args[2 * k].get_if<Expr::Name>();
      if (!nm) continue;
      Shape s = expr(args[2 * k + 1], sheet, ctx, depth + 1);
      names.emplace_back(std::string(nm->name.view()), s);
      lifted = lifted || s.lifted;
    }
    Shape body = expr(args[last], sheet, ctx, depth + 1);
    // Drops this LET's names again, so that they do not leak into the rest of the formula.
    names.resize(mark);
    return {body.array, body.lifted || lifted};
  }
  const bool arg_ctx = ctx || array_context_fn(fn);
  // The first argument of INDEX is read in array context even when the call is not, so
  // INDEX(A1:A3*2,1) does not lift.
  const bool index_first = fn == "INDEX" && !arg_ctx;
  if (args.size() > 255) return {true, true};

  std::vector<Shape> shapes;
  shapes.reserve(args.size());
  bool collected = false;
  bool call_lifted = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool w = arg_ctx || (index_first && i == 0);
    Shape s = expr(args[i], sheet, w, depth + 1);
    collected = collected || s.lifted;
    // The two flags differ on purpose. In SUMPRODUCT(ABS(A1:A3)) the ABS call is lifted and so
    // returns an array, but the surrounding array context already provides for that, so collected
    // stays false.
    if (s.array && !takes_array(fn, i)) {
      call_lifted = true;
      if (!w) collected = true;
    }
    shapes.push_back(s);
  }
  auto arg_array = [&](std::size_t i) { return i < shapes.size() && shapes[i].array; };

  Shape out{false, collected};
  // ROW and COLUMN accept a range in the table above, yet return one number per row or column of
  // it. The loop does not notice that, so the lifting is recorded here.
  if ((fn == "ROW" || fn == "COLUMN") && !ctx && arg_array(0)) out.lifted = true;

  if (always_array(fn)) {
    // Any of the arguments can make the result an array, the condition included: IF(A1:A3>0,1,2)
    // has three results.
    out.array = true;
  } else if (in(fn, {"IF", "IFS", "IFNA", "IFERROR", "SWITCH", "CHOOSE"})) {
    out.array = std::any_of(shapes.begin(), shapes.end(), [](const Shape& s) { return s.array; });
  } else if (fn == "ROW" || fn == "COLUMN") {
    out.array = arg_array(0);
  } else if (fn == "INDEX") {
    // Single only when literals pin down one cell. INDEX(A1:A9,3) and INDEX(A1:C9,3,2) are single.
    // INDEX(A1:C9,3) is not, as the range has several columns, and neither is a position of 0,
    // which selects a whole row or column, or one that is computed.
    bool single = false;
    if (args.size() >= 2) {
      auto r = number_literal(args[1]);
      if (r && *r >= 1) {
        if (args.size() == 2) {
          const auto* ref = reference(args[0]);
          single = ref && one_column(*ref);
        } else {
          auto c = number_literal(args[2]);
          single = c && *c >= 1;
        }
      }
    }
    out.array = !single;
  } else if (fn == "OFFSET") {
    // Arguments 3 and 4 are height and width; where one is absent the base reference decides. A
    // computed size yields no literal, which compares unequal to 1.0 and so counts as an array:
    // OFFSET(A1,1,0,1,1) is single, OFFSET(A1,1,0,B1) is an array.
    if (args.size() < 4) {
      out.array = arg_array(0);
    } else if (number_literal(args[3]) != 1.0) {
      out.array = true;
    } else if (args.size() == 4) {
      out.array = arg_array(0);
    } else {
      out.array = number_literal(args[4]) != 1.0;
    }
  } else if (fn == "XLOOKUP") {
    const auto* look = args.size() >= 3 ? reference(args[1]) : nullptr;
    const auto* ret = args.size() >= 3 ? reference(args[2]) : nullptr;
    if (args.size() < 3 || call_lifted || !look || !ret) {
      out.array = true;
    } else {
      // A lookup in one column returns a row of the result range, so its width decides: with A1:A9
      // as lookup range, C1:C9 gives a single value and C1:E9 an array. A lookup along a row is
      // judged by the height instead.
      auto rr = ret->range();
      out.array = one_column(*look) ? rr.start.col != rr.end.col : rr.start.row != rr.end.row;
    }
  } else if (fn == "INDIRECT") {
    // Only literal text can be resolved ahead of calculation. A literal FALSE as second argument
    // means R1C1 notation, which is not parsed here, so it counts as an array like computed text
    // does.
    const auto* text = args.empty() ? nullptr : args[0].get_if<Expr::Text>();
    bool literal = text != nullptr;
    if (literal && args.size() >= 2) {
      const auto* b = args[1].get_if<Expr::Bool>();
      literal = !(b && !b->value);
    }
    if (!literal) {
      out.array = true;
    } else {
      auto tree = formula::parser::parse_syntax(text->value.view());
      out.array = !tree || expr(*tree, sheet, ctx, depth + 1).array;
    }
  } else {
    // A function name that is also a defined name calls the user's own function, whose result is
    // not examined and is assumed to be an array.
    out.array = call_lifted || workbook.name(fn, sheet) != nullptr;
  }
  return out;
}

// Parses a name's formula once and remembers failures as empty entries, so a bad formula is not
// parsed again. The key is the address of the DefinedName, so names must neither move nor change
// while the cache is in use. Scan adds entries while it still holds pointers to earlier ones, so
// trees_ must keep its values in place as it grows.
const Expr* NameTrees::get(const model::workbook::DefinedName& name) {
  auto [it, added] = trees_.try_emplace(&name);
  if (added) {
    std::string_view text = name.formula;
    while (text.starts_with('=')) text.remove_prefix(1);
    if (auto tree = formula::parser::parse_syntax(text)) it->second = std::move(*tree);
  }
  return it->second ? &*it->second : nullptr;
}

// A formula without a tree needs no array. The walk starts outside any array context, so arrays at
// the top level count as lifted as soon as an operator touches them.
bool needs_array(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row, std::uint32_t col,
                 const model::cell::Formula& f, NameTrees* trees) {
  auto tree = f.expr_arc();
  if (!tree) return false;
  Scan scan{{}, wb, row, col, kBudget, trees};
  Shape s = scan.expr(*tree, sheet, false, 0);
  bool implicit = false;
  // The walk above turns an implicit intersection into a single value, which would hide it, so the
  // tree is searched for the operator separately.
  tree->walk([&](const Expr& n) {
    if (const auto* u = n.get_if<Expr::Unary>()) implicit = implicit || u->op.kind == UnaryKind::Implicit;
  });
  return s.array || s.lifted || implicit;
}

}  // namespace xlsx::array_formula
