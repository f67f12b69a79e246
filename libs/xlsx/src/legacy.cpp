#include "xlsx/legacy.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "functions/registry.h"
#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace xlsx::legacy {

using formula::ast::BinaryOp;
using formula::ast::Expr;
using formula::ast::UnaryKind;
using formula::ast::UnaryOp;

namespace {

// How an argument position reads its argument in the older evaluation.
enum class Pos : std::uint8_t {
  Any,     // a range or an array as it is
  Single,  // one value: a range is intersected
  Pass,    // handed on as the call's result: read as the call itself is read
};

bool named(std::string_view fn, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (fn == n) return true;
  return false;
}

// Calls whose arguments are evaluated later or as arrays: nothing inside them is touched.
bool closed(std::string_view fn) {
  return array_formula::array_context_fn(fn) ||
         named(fn, {"LET", "LAMBDA", "MAP", "REDUCE", "SCAN", "BYROW", "BYCOL", "MAKEARRAY", "ISOMITTED"});
}

// Arguments the older evaluation reads as arrays in any formula, their parameters taking
// arrays: nothing inside them is intersected.
bool array_arg(std::string_view fn, std::size_t i) {
  if (named(fn, {"CORREL", "COVAR", "COVARIANCE.P", "COVARIANCE.S", "PEARSON", "RSQ", "SLOPE", "STEYX", "INTERCEPT",
                 "FTEST", "F.TEST", "CHITEST", "CHISQ.TEST", "SUMXMY2", "SUMX2MY2", "SUMX2PY2"}))
    return true;
  if (named(fn, {"FORECAST", "FORECAST.LINEAR", "XNPV"})) return i == 1 || i == 2;
  if (named(fn, {"PROB", "TTEST", "T.TEST", "XIRR"})) return i <= 1;
  if (fn == "SERIESSUM") return i == 3;
  if (fn == "FVSCHEDULE") return i == 1;
  return fn == "INDEX" && i == 0;
}

Pos position(std::string_view fn, std::size_t i, std::size_t n);

// An argument read as an array keeps what it hands on whole, but an IF or CHOOSE there
// still takes one value of its condition: that stays a place for one value, as the
// older form's compiler classes it, and is left to the rules below.
template <class Mark>
void mark_array_arg(const Expr& e, const Mark& mark, int depth = 0) {
  if (depth < 64) {
    if (const auto* p = e.get_if<Expr::Paren>()) return mark_array_arg(p->inner, mark, depth + 1);
    const auto* f = e.get_if<Expr::Func>();
    if (f && named(f->name, {"IF", "IFS", "IFERROR", "IFNA", "CHOOSE", "SWITCH"})) {
      for (std::size_t i = 0; i < f->args.size(); ++i)
        if (position(f->name, i, f->args.size()) == Pos::Pass) mark_array_arg(f->args[i], mark, depth + 1);
      return;
    }
  }
  mark(e);
}

Pos position(std::string_view fn, std::size_t i, std::size_t n) {
  if (fn == "IF") return i == 0 ? Pos::Single : Pos::Pass;
  if (fn == "IFS") return i % 2 == 0 ? Pos::Single : Pos::Pass;
  if (fn == "IFERROR" || fn == "IFNA") return Pos::Pass;
  if (fn == "CHOOSE") return i == 0 ? Pos::Single : Pos::Pass;
  if (fn == "SWITCH") {
    if (i == 0) return Pos::Single;
    if (n % 2 == 0 && i == n - 1) return Pos::Pass;  // the default
    return i % 2 == 1 ? Pos::Single : Pos::Pass;
  }
  if (fn == "TEXT" || fn == "INDIRECT") return Pos::Single;
  if (fn == "OFFSET") return i >= 1 ? Pos::Single : Pos::Any;
  if (fn == "CELL" || fn == "SUBTOTAL") return i == 0 ? Pos::Single : Pos::Any;
  if (fn == "AGGREGATE") return i <= 1 ? Pos::Single : Pos::Any;
  if (fn == "TRIMRANGE") return i >= 1 ? Pos::Single : Pos::Any;
  if (named(fn, {"ROW", "COLUMN", "ROWS", "COLUMNS", "AREAS", "ISREF", "ISFORMULA", "FORMULATEXT", "SHEET", "SHEETS"}))
    return Pos::Any;
  // Ordinary functions: where an array lifts the call and no older reader takes a range.
  const functions::FnSpec* row = functions::lookup_function(fn);
  if (!row) return Pos::Any;
  return row->lifted(i) && !array_formula::takes_array(fn, i) ? Pos::Single : Pos::Any;
}

struct Rewrite {
  const model::workbook::Workbook& wb;
  std::size_t sheet;
  core::addr::CellRef at;
  array_formula::NameTrees* names;
  std::unordered_set<const Expr::Node*> closed_nodes;

  bool may_cover_many(const Expr& e) {
    array_formula::Scan scan{{}, wb, at.row, at.col, array_formula::kBudget, names};
    return scan.expr(e, sheet, false, 0).array;
  }

  // Whether the expression stands for a reference that may cover more than one cell.
  bool range_like(const Expr& e) {
    switch (e.kind()) {
      case Expr::Kind::Ref:
      case Expr::Kind::Name:
      case Expr::Kind::Struct:
        return may_cover_many(e);
      case Expr::Kind::Binary: {
        BinaryOp op = e.get_if<Expr::Binary>()->op;
        return op == BinaryOp::Range || op == BinaryOp::Union || op == BinaryOp::Intersect;
      }
      case Expr::Kind::Func:
        return named(e.get_if<Expr::Func>()->name, {"INDEX", "OFFSET", "INDIRECT"}) && may_cover_many(e);
      default:
        return false;
    }
  }

  // A call giving an array as the cell's result shows its first value. Taken by another
  // call or an operator, the array stays one (element by element where that reads one
  // value), as the older array evaluation has it. (IF, CHOOSE and the like hand one of
  // their arguments on: those are read instead.)
  bool array_call(const Expr& e) {
    const auto* f = e.get_if<Expr::Func>();
    return f && !named(f->name, {"IF", "IFS", "IFERROR", "IFNA", "CHOOSE", "SWITCH"}) && may_cover_many(e);
  }

  // The expression as read where one value is expected; `result` when that is the cell's.
  Expr single(const Expr& e, int depth, bool result = false) {
    if (closed_nodes.contains(&e.node())) return e;
    if (range_like(e) || (result && array_call(e))) return Expr::unary(UnaryOp::implicit(), e);
    if (depth >= 32) return e;
    if (const auto* p = e.get_if<Expr::Paren>()) {
      Expr inner = single(p->inner, depth + 1, result);
      return inner.same_node(p->inner) ? e : Expr::paren(std::move(inner));
    }
    const auto* f = e.get_if<Expr::Func>();
    if (!f || closed(f->name)) return e;
    std::vector<Expr> args = f->args;
    bool changed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (position(f->name, i, args.size()) != Pos::Pass) continue;
      Expr a = single(args[i], depth + 1, result);
      changed = changed || !a.same_node(args[i]);
      args[i] = std::move(a);
    }
    return changed ? Expr::func(f->name, std::move(args)) : e;
  }

  static bool pushes(const Expr& e) {
    if (const auto* b = e.get_if<Expr::Binary>())
      return b->op != BinaryOp::Range && b->op != BinaryOp::Union && b->op != BinaryOp::Intersect;
    if (const auto* u = e.get_if<Expr::Unary>()) return u->op.kind == UnaryKind::Neg || u->op.kind == UnaryKind::Plus;
    return e.is<Expr::Paren>();
  }

  // The top-left value of an array result. Operators work element by element, so the @
  // goes on their array operands, where it reads as written; deeper than that, or around
  // anything else, on the expression itself (in parentheses where it must be).
  Expr top_left(const Expr& e, int depth) {
    if (depth < 32 && pushes(e)) {
      if (const auto* b = e.get_if<Expr::Binary>()) {
        Expr l = may_cover_many(b->left) ? top_left(b->left, depth + 1) : b->left;
        Expr r = may_cover_many(b->right) ? top_left(b->right, depth + 1) : b->right;
        return Expr::binary(b->op, std::move(l), std::move(r));
      }
      if (const auto* u = e.get_if<Expr::Unary>()) return Expr::unary(u->op, top_left(u->operand, depth + 1));
      if (const auto* p = e.get_if<Expr::Paren>(); p && pushes(p->inner)) return Expr::paren(top_left(p->inner, depth + 1));
    }
    return one_value(e);
  }

  // `@` on the expression, in parentheses where the operand would not read back whole.
  static Expr one_value(const Expr& e) {
    if (e.is<Expr::Binary>() || e.is<Expr::Unary>()) return Expr::unary(UnaryOp::implicit(), Expr::paren(e));
    return Expr::unary(UnaryOp::implicit(), e);
  }

  // One node whose children are done: the positions that take one value. `picks`: an IF
  // or CHOOSE that takes one value of its first argument and picks its result by it.
  Expr node(Expr e, bool picks) {
    if (closed_nodes.contains(&e.node())) return e;
    switch (e.kind()) {
      case Expr::Kind::Unary: {
        const auto& u = *e.get_if<Expr::Unary>();
        if (u.op.kind != UnaryKind::Neg && u.op.kind != UnaryKind::Plus && u.op.kind != UnaryKind::Percent) return e;
        Expr o = single(u.operand, 0);
        return o.same_node(u.operand) ? e : Expr::unary(u.op, std::move(o));
      }
      case Expr::Kind::Binary: {
        const auto& b = *e.get_if<Expr::Binary>();
        if (b.op == BinaryOp::Range || b.op == BinaryOp::Union || b.op == BinaryOp::Intersect) return e;
        Expr l = single(b.left, 0);
        Expr r = single(b.right, 0);
        if (l.same_node(b.left) && r.same_node(b.right)) return e;
        return Expr::binary(b.op, std::move(l), std::move(r));
      }
      case Expr::Kind::Func: {
        const auto& f = *e.get_if<Expr::Func>();
        // ROW and COLUMN of several cells, read outside an array formula, give the first.
        if ((f.name == "ROW" || f.name == "COLUMN") && !f.args.empty() && may_cover_many(f.args[0]))
          return Expr::unary(UnaryOp::implicit(), e);
        if (closed(f.name)) return e;
        std::vector<Expr> args = f.args;
        bool changed = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
          if (position(f.name, i, args.size()) != Pos::Single) continue;
          Expr a = single(args[i], 0);
          changed = changed || !a.same_node(args[i]);
          args[i] = std::move(a);
        }
        // An array there is not lifted over: its first value is the one taken.
        if (picks && !args.empty() && may_cover_many(args[0])) {
          args[0] = one_value(args[0]);
          changed = true;
        }
        return changed ? Expr::func(f.name, std::move(args)) : e;
      }
      default:
        return e;
    }
  }
};

bool picking_call(const Expr::Func& f) { return (f.name == "IF" || f.name == "CHOOSE") && !f.args.empty(); }

// The IF and CHOOSE calls standing where one value is taken (`one`), as the older form's
// compiler marks them: the formula's result, operands of the value operators, parameters
// that take one value; the arguments IF and the like hand on stand where the call stands.
void picking_calls(const Expr& e, bool one, const std::unordered_set<const Expr::Node*>& closed,
                   std::unordered_set<const Expr::Node*>& out, int depth) {
  if (depth > 256 || closed.contains(&e.node())) return;
  switch (e.kind()) {
    case Expr::Kind::Paren: picking_calls(e.get_if<Expr::Paren>()->inner, one, closed, out, depth + 1); return;
    case Expr::Kind::Unary: {
      const auto& u = *e.get_if<Expr::Unary>();
      const bool value = u.op.kind == UnaryKind::Neg || u.op.kind == UnaryKind::Plus || u.op.kind == UnaryKind::Percent;
      picking_calls(u.operand, value, closed, out, depth + 1);
      return;
    }
    case Expr::Kind::Binary: {
      const auto& b = *e.get_if<Expr::Binary>();
      const bool value = b.op != BinaryOp::Range && b.op != BinaryOp::Union && b.op != BinaryOp::Intersect;
      picking_calls(b.left, value, closed, out, depth + 1);
      picking_calls(b.right, value, closed, out, depth + 1);
      return;
    }
    case Expr::Kind::Func: {
      const auto& f = *e.get_if<Expr::Func>();
      if (one && picking_call(f)) out.insert(&e.node());
      for (std::size_t i = 0; i < f.args.size(); ++i) {
        const Pos p = position(f.name, i, f.args.size());
        picking_calls(f.args[i], p == Pos::Single || (p == Pos::Pass && one), closed, out, depth + 1);
      }
      return;
    }
    default: return;
  }
}

}  // namespace

Expr implicit(const Expr& tree, const model::workbook::Workbook& wb, std::size_t sheet, core::addr::CellRef at,
              array_formula::NameTrees* names, const Classes* tokens) {
  Rewrite rw{wb, sheet, at, names, {}};
  // Arguments read as arrays (and lambda bodies) keep their element-wise meaning: marked
  // before the bottom-up rewrite, parents first.
  tree.walk([&](const Expr& x) {
    if (rw.closed_nodes.contains(&x.node())) return;
    const auto* f = x.get_if<Expr::Func>();
    auto mark = [&](const Expr& sub) { sub.walk([&](const Expr& y) { rw.closed_nodes.insert(&y.node()); }); };
    // A closed call's own result is still read as its place expects.
    if (x.is<Expr::Call>()) {
      mark(x);
    } else if (f && closed(f->name)) {
      for (const Expr& a : f->args) mark(a);
    } else if (f) {
      for (std::size_t i = 0; i < f->args.size(); ++i)
        if (array_arg(f->name, i)) mark_array_arg(f->args[i], mark);
    }
  });
  // The IF and CHOOSE calls that take one value of their first argument: as the tokens
  // record them, else where the tree places them.
  std::unordered_set<const Expr::Node*> picks;
  if (tokens) {
    std::uint32_t place = 0;
    tree.walk([&](const Expr& x) {
      if (std::binary_search(tokens->arrays.begin(), tokens->arrays.end(), place)) rw.closed_nodes.insert(&x.node());
      const auto* f = x.get_if<Expr::Func>();
      if (f && picking_call(*f) && std::binary_search(tokens->picks.begin(), tokens->picks.end(), place))
        picks.insert(&x.node());
      ++place;
    });
  } else {
    picking_calls(tree, true, rw.closed_nodes, picks, 0);
  }
  // Known by their nodes in the tree as given: the rewrite rebuilds the nodes above what
  // it changes.
  std::vector<const Expr::Node*> order;  // the tree's nodes in the order the rewrite meets them
  if (!picks.empty())
    (void)tree.map([&](Expr e) {
      order.push_back(&e.node());
      return e;
    });
  std::size_t met = 0;
  Expr out = tree.map([&](Expr e) {
    const Expr::Node* given = met < order.size() ? order[met++] : nullptr;
    return rw.node(std::move(e), given && picks.contains(given));
  });
  out = rw.single(out, 0, true);
  // An array result shows its top-left value.
  if (rw.may_cover_many(out)) out = rw.top_left(out, 0);
  return out;
}

namespace {

const Expr* implicit_operand(const Expr& e) {
  const auto* u = e.get_if<Expr::Unary>();
  return u && u->op.kind == UnaryKind::Implicit ? &u->operand : nullptr;
}

bool has_implicit(const Expr& tree) {
  bool has_at = false;
  tree.walk([&](const Expr& x) { has_at = has_at || implicit_operand(x); });
  return has_at;
}

// A formula's tree beside another, the same tree with `@`s that differ: the first without
// each `@` the other has at its place too.
struct WithoutSharedAts {
  bool unmatched = false;  // the other has an `@` where the first has none

  // `alone`: the expression stands where parentheses around it add nothing (an argument,
  // the whole formula).
  Expr operator()(const Expr& t, const Expr& r, bool alone = true, int depth = 0) {
    if (depth > 512) return t;
    const Expr* to = implicit_operand(t);
    const Expr* ro = implicit_operand(r);
    if (to && ro) {
      // A union keeps its parentheses: without them it reads as two arguments.
      const auto* tp = to->get_if<Expr::Paren>();
      const auto* inner = tp ? tp->inner.get_if<Expr::Binary>() : nullptr;
      if (alone && tp && !(inner && inner->op == BinaryOp::Union)) {
        const auto* rp = ro->get_if<Expr::Paren>();
        return (*this)(tp->inner, rp ? rp->inner : *ro, true, depth + 1);
      }
      return (*this)(*to, *ro, alone, depth + 1);
    }
    if (to) return Expr::unary(UnaryOp::implicit(), (*this)(*to, r, false, depth + 1));
    if (ro) {
      unmatched = true;
      return (*this)(t, *ro, alone, depth + 1);
    }
    const auto* tp = t.get_if<Expr::Paren>();
    const auto* rp = r.get_if<Expr::Paren>();
    if (tp && !rp) return Expr::paren((*this)(tp->inner, r, true, depth + 1));
    if (rp && !tp) return (*this)(t, rp->inner, alone, depth + 1);
    if (t.kind() != r.kind()) return t;
    switch (t.kind()) {
      case Expr::Kind::Paren: return Expr::paren((*this)(tp->inner, rp->inner, true, depth + 1));
      case Expr::Kind::Unary: {
        const auto& u = *t.get_if<Expr::Unary>();
        return Expr::unary(u.op, (*this)(u.operand, r.get_if<Expr::Unary>()->operand, false, depth + 1));
      }
      case Expr::Kind::Binary: {
        const auto& b = *t.get_if<Expr::Binary>();
        const auto& rb = *r.get_if<Expr::Binary>();
        return Expr::binary(b.op, (*this)(b.left, rb.left, false, depth + 1), (*this)(b.right, rb.right, false, depth + 1));
      }
      case Expr::Kind::Func: {
        const auto& f = *t.get_if<Expr::Func>();
        auto a = args(f.args, r.get_if<Expr::Func>()->args, depth);
        return a ? Expr::func(f.name, std::move(*a)) : t;
      }
      case Expr::Kind::Call: {
        const auto& c = *t.get_if<Expr::Call>();
        const auto& rc = *r.get_if<Expr::Call>();
        auto a = args(c.args, rc.args, depth);
        return a ? Expr::call((*this)(c.callee, rc.callee, false, depth + 1), std::move(*a)) : t;
      }
      default: return t;
    }
  }

  std::optional<std::vector<Expr>> args(const std::vector<Expr>& t, const std::vector<Expr>& r, int depth) {
    if (t.size() != r.size()) return std::nullopt;
    std::vector<Expr> out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) out.push_back((*this)(t[i], r[i], true, depth + 1));
    return out;
  }
};

}  // namespace

bool reads_alike(const Expr& tree, const model::workbook::Workbook& wb, std::size_t sheet, core::addr::CellRef at,
                 array_formula::NameTrees* names) {
  return !has_implicit(tree) && implicit(tree, wb, sheet, at, names) == tree;
}

std::optional<Expr> file_form(const Expr& tree, const model::workbook::Workbook& wb, std::size_t sheet,
                              core::addr::CellRef at, array_formula::NameTrees* names) {
  if (!has_implicit(tree)) return std::nullopt;
  Expr plain = WithoutSharedAts{}(tree, tree);
  if (!(implicit(plain, wb, sheet, at, names) == tree)) return std::nullopt;
  return plain;
}

std::optional<LegacyForm> legacy_form(const Expr& tree, const model::workbook::Workbook& wb, std::size_t sheet,
                                      core::addr::CellRef at, array_formula::NameTrees* names) {
  // An `@` on one value does nothing in any reader.
  Expr needed = tree;
  if (has_implicit(tree)) {
    Rewrite rw{wb, sheet, at, names, {}};
    needed = tree.map([&](Expr e) {
      const Expr* o = implicit_operand(e);
      return o && !rw.may_cover_many(*o) ? *o : e;
    });
  }
  // Every `@` out, then the older reading of that: the `@`s it puts back are the ones the
  // older form needs none for.
  const Expr plain = has_implicit(needed) ? WithoutSharedAts{}(needed, needed) : needed;
  const Expr older = implicit(plain, wb, sheet, at, names);
  WithoutSharedAts against_older;
  Expr saved = older == needed ? plain : against_older(needed, older);
  LegacyForm out;
  out.array_entered = against_older.unmatched;
  // Read whole where its text alone is intersected (as a binary workbook's tokens may
  // have it): array-entered that reads so, unless it intersects elsewhere itself.
  if (out.array_entered && has_implicit(saved)) return std::nullopt;
  if (!(saved == tree)) out.tree = std::move(saved);
  return out;
}

std::optional<std::vector<std::uint32_t>> places(const Expr& decoded, std::span<const Expr::Node* const> nodes,
                                                 const Expr& read) {
  std::vector<const Expr::Node*> sorted(nodes.begin(), nodes.end());
  std::sort(sorted.begin(), sorted.end(), std::less<>());
  std::vector<Expr::Kind> kinds;
  std::vector<std::uint32_t> out;
  decoded.walk([&](const Expr& x) {
    if (std::binary_search(sorted.begin(), sorted.end(), &x.node(), std::less<>()))
      out.push_back(static_cast<std::uint32_t>(kinds.size()));
    kinds.push_back(x.kind());
  });
  std::size_t i = 0;
  bool same = true;
  read.walk([&](const Expr& x) { same = same && i < kinds.size() && kinds[i++] == x.kind(); });
  if (!same || i != kinds.size()) return std::nullopt;
  return out;
}

void apply(model::workbook::Workbook& wb, std::size_t sheet, std::span<const core::addr::CellRef> cells,
           const ArrayPlaces* tokens_of) {
  if (cells.empty() || !wb.sheet(sheet)) return;
  array_formula::NameTrees names;
  // Cells filled from one another share a tree: its rewrite is worked out once (for the
  // same nodes read whole), unless a structured reference makes it depend on the cell's table.
  struct Done {
    Classes classes;
    std::optional<Expr> result;
  };
  static const Classes kNone;  // a binary workbook's cell its tokens record nothing of
  std::unordered_map<const Expr*, Done> done;
  std::vector<std::pair<core::addr::CellRef, model::cell::FormulaRef>> changed;
  const model::sheet::Sheet& sh = *wb.sheet(sheet);
  for (core::addr::CellRef at : cells) {
    const model::cell::Cell* c = sh.cells.get(at);
    if (!c || !c->formula) continue;
    const model::cell::Formula& f = *c->formula;
    const Expr* tree = f.tree();
    if (!tree) continue;
    const Classes* marked = tokens_of ? tokens_of->get(at) : nullptr;
    const Classes* tokens = tokens_of ? (marked ? marked : &kNone) : nullptr;
    const Classes& classes = marked ? *marked : kNone;
    auto it = done.find(tree);
    if (it == done.end() || it->second.classes != classes) {
      bool structured = false;
      tree->walk([&](const Expr& x) { structured = structured || x.is<Expr::Struct>(); });
      Expr out = implicit(*tree, wb, sheet, f.anchor(), &names, tokens);
      std::optional<Expr> result;
      if (!out.same_node(*tree)) result = std::move(out);
      if (structured) {
        if (result)
          changed.emplace_back(at, model::cell::Formula::from_tree(std::move(*result), f.anchor(), f.array(), true));
        continue;
      }
      it = done.insert_or_assign(tree, Done{classes, std::move(result)}).first;
    }
    if (it->second.result)
      changed.emplace_back(at, model::cell::Formula::from_tree(*it->second.result, f.anchor(), f.array(), true));
  }
  if (changed.empty()) return;
  model::sheet::Sheet* out = wb.sheet_mut(sheet);
  for (auto& [pos, f] : changed)
    if (model::cell::Cell* c = out->cells.get_mut(pos)) c->formula = std::move(f);
}

}  // namespace xlsx::legacy
