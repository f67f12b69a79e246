// Precedent areas of a formula read from its tree, and R1C1 reference text to A1.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "calc/eval.h"
#include "core/text.h"
#include "model_access.h"

namespace calc::eval {

namespace {
namespace prec_detail {

bool is_literal(const Expr& e) {
  auto k = e.kind();
  return k == Expr::Kind::Number || k == Expr::Kind::Text || k == Expr::Kind::Bool || k == Expr::Kind::Error ||
         k == Expr::Kind::Array || k == Expr::Kind::Missing;
}

void add_resolved(const formula::ast::Reference& ref, RangeRef rect, std::size_t sheet, const Workbook& wb,
                  std::vector<Area>& out) {
  const auto& sel = ref.sheet;
  if (sel.is_own()) {
    out.push_back(Area{sheet, rect});
  } else if (const auto* one = sel.one()) {
    if (auto s = wb::sheet_index(wb, one->name.view())) out.push_back(Area{*s, rect});
  } else if (const auto* span = sel.span()) {
    auto a = wb::sheet_index(wb, span->first.view());
    auto b = wb::sheet_index(wb, span->last.view());
    if (a && b)
      for (std::size_t s = std::min(*a, *b); s <= std::max(*a, *b); ++s) out.push_back(Area{s, rect});
  }
}

bool has_whole_lines(const Expr& e) {
  bool found = false;
  e.walk([&](const Expr& n) {
    if (const auto* r = n.get_if<Expr::Ref>()) {
      if (r->ref.kind.rows() || r->ref.kind.cols()) found = true;
    }
  });
  return found;
}

// The defined names being read, innermost last: a name that reaches itself again, or
// names nested deeper than the evaluator goes, leave the formula volatile.
struct NameTrail {
  std::vector<const model::workbook::DefinedName*> open;
};
constexpr std::size_t kMaxNameDepth = 64;

void collect(const Expr& tree, std::size_t sheet, const Workbook& wb, CellRef origin, Precedents& out, NameTrail& trail);

// Areas of both operands of a range operator merged into one box per sheet.
void merged_range(const Expr::Binary& b, std::size_t sheet, const Workbook& wb, CellRef origin, Precedents& out,
                  NameTrail& trail) {
  Precedents sub;
  collect(b.left, sheet, wb, origin, sub, trail);
  collect(b.right, sheet, wb, origin, sub, trail);
  std::vector<Area> merged;
  for (const Area& a : sub.areas) {
    auto it = std::find_if(merged.begin(), merged.end(), [&](const Area& m) { return m.sheet == a.sheet; });
    if (it == merged.end()) {
      merged.push_back(a);
      continue;
    }
    it->range.start.row = std::min(it->range.start.row, a.range.start.row);
    it->range.start.col = std::min(it->range.start.col, a.range.start.col);
    it->range.end.row = std::max(it->range.end.row, a.range.end.row);
    it->range.end.col = std::max(it->range.end.col, a.range.end.col);
  }
  out.areas.insert(out.areas.end(), merged.begin(), merged.end());
}

bool is_reference_op(const Expr::Binary& b) {
  using formula::ast::BinaryOp;
  return b.op == BinaryOp::Range || b.op == BinaryOp::Union || b.op == BinaryOp::Intersect;
}

// Functions that read where their reference arguments point, never the cells' values;
// `first_only` when only the first argument is such a reference.
struct PositionReader {
  std::string_view name;
  bool first_only;
};
constexpr PositionReader kPositionReaders[] = {
    {"ROW", false}, {"COLUMN", false}, {"ROWS", false}, {"COLUMNS", false},
    {"AREAS", false}, {"ISREF", false}, {"OFFSET", true},
};

// The nodes of a pure reference expression (references joined by reference operators,
// in parentheses); anything else inside it is left to the ordinary walk.
void mark_reference_shape(const Expr& e, std::vector<const Expr*>& marked) {
  std::vector<const Expr*> todo{&e};
  while (!todo.empty()) {
    const Expr* x = todo.back();
    todo.pop_back();
    if (x->is<Expr::Ref>()) {
      marked.push_back(x);
    } else if (const auto* p = x->get_if<Expr::Paren>()) {
      marked.push_back(x);
      todo.push_back(&p->inner);
    } else if (const auto* b = x->get_if<Expr::Binary>(); b && is_reference_op(*b)) {
      marked.push_back(x);
      todo.push_back(&b->left);
      todo.push_back(&b->right);
    }
  }
}

// The name nodes and calls that a LET or LAMBDA of the tree binds, the binding names
// included: they stand for parts of the same formula, listed where they are written.
// Scopes as the evaluator opens them: a LET name from the value after it on, a LAMBDA
// parameter in the body.
void bound_names(const Expr& root, std::vector<const Expr::Node*>& out) {
  struct Bind {
    std::string_view name;
    int outer;
  };
  std::vector<Bind> binds;
  auto bound = [&](std::string_view n, int scope) {
    for (; scope >= 0; scope = binds[std::size_t(scope)].outer)
      if (core::text::iequals_ascii(binds[std::size_t(scope)].name, n)) return true;
    return false;
  };
  auto bind = [&](std::string_view n, int scope) {
    binds.push_back(Bind{n, scope});
    return int(binds.size() - 1);
  };
  std::vector<std::pair<const Expr*, int>> todo{{&root, -1}};
  while (!todo.empty()) {
    auto [e, scope] = todo.back();
    todo.pop_back();
    switch (e->kind()) {
      case Expr::Kind::Name:
        if (bound(e->get_if<Expr::Name>()->name.view(), scope)) out.push_back(&e->node());
        break;
      case Expr::Kind::Unary:
        todo.emplace_back(&e->get_if<Expr::Unary>()->operand, scope);
        break;
      case Expr::Kind::Binary:
        todo.emplace_back(&e->get_if<Expr::Binary>()->left, scope);
        todo.emplace_back(&e->get_if<Expr::Binary>()->right, scope);
        break;
      case Expr::Kind::Paren:
        todo.emplace_back(&e->get_if<Expr::Paren>()->inner, scope);
        break;
      case Expr::Kind::Call: {
        const auto& c = *e->get_if<Expr::Call>();
        todo.emplace_back(&c.callee, scope);
        for (const Expr& a : c.args) todo.emplace_back(&a, scope);
        break;
      }
      case Expr::Kind::Func: {
        const auto& f = *e->get_if<Expr::Func>();
        const std::size_t n = f.args.size();
        if (!calls_known(f.name) && bound(f.name, scope)) out.push_back(&e->node());
        if (f.name == "LET" && n >= 3 && n % 2 == 1) {
          int inner = scope;
          for (std::size_t i = 0; i + 1 < n; i += 2) {
            todo.emplace_back(&f.args[i + 1], inner);
            if (const auto* nm = f.args[i].get_if<Expr::Name>()) {
              out.push_back(&f.args[i].node());
              inner = bind(nm->name.view(), inner);
            }
          }
          todo.emplace_back(&f.args.back(), inner);
        } else if (f.name == "LAMBDA" && n >= 1) {
          int inner = scope;
          for (std::size_t i = 0; i + 1 < n; ++i) {
            const auto* nm = f.args[i].get_if<Expr::Name>();
            if (!nm) continue;
            out.push_back(&f.args[i].node());
            std::string_view p = nm->name.view();
            while (!p.empty() && p.front() == '[') p.remove_prefix(1);
            while (!p.empty() && p.back() == ']') p.remove_suffix(1);
            inner = bind(p, inner);
          }
          todo.emplace_back(&f.args.back(), inner);
        } else {
          for (const Expr& a : f.args) todo.emplace_back(&a, scope);
        }
        break;
      }
      default:
        break;
    }
  }
}

// Lists the areas a defined name reads, as the evaluator reads it for a formula on
// `sheet`; false when they cannot be known: no such defined name (a table, or a name
// defined later), or a name that reaches itself.
bool read_name(std::string_view text, std::size_t sheet, const Workbook& wb, CellRef origin, Precedents& out,
               NameTrail& trail) {
  const NameLookup found = lookup_name(wb, text, sheet);
  if (!found.def) return false;
  if (trail.open.size() >= kMaxNameDepth || std::find(trail.open.begin(), trail.open.end(), found.def) != trail.open.end())
    return false;
  // Text that does not parse gives #NAME? whatever the cells hold.
  auto tree = name_tree(*found.def, origin);
  if (!tree) return true;
  trail.open.push_back(found.def);
  collect(*tree, found.def->scope ? std::size_t(*found.def->scope) : sheet, wb, origin, out, trail);
  trail.open.pop_back();
  return true;
}

void collect(const Expr& tree, std::size_t sheet, const Workbook& wb, CellRef origin, Precedents& out, NameTrail& trail) {
  // Reference arguments of position readers: no precedents, so that a formula such as
  // ROW(D1:D3) makes no loop with the cells it points at.
  std::vector<const Expr*> position_only;
  auto is_position_only = [&](const Expr& e) {
    return !position_only.empty() && std::find(position_only.begin(), position_only.end(), &e) != position_only.end();
  };
  // Found at the first LET or LAMBDA, which the walk meets before anything it binds.
  std::vector<const Expr::Node*> bound;
  bool binds = false;
  auto is_bound = [&](const Expr& e) { return std::find(bound.begin(), bound.end(), &e.node()) != bound.end(); };
  tree.walk([&](const Expr& e) {
    if (is_position_only(e)) return;
    switch (e.kind()) {
      case Expr::Kind::Ref: {
        add_resolved(e.get_if<Expr::Ref>()->ref, formula::ast::resolved_range(e, origin), sheet, wb, out.areas);
        break;
      }
      case Expr::Kind::Name:
        // A defined name lists what it reads; a LET or LAMBDA name is read where it is bound.
        if (!is_bound(e) && !read_name(e.get_if<Expr::Name>()->name.view(), sheet, wb, origin, out, trail))
          out.is_volatile = true;
        break;
      case Expr::Kind::Struct:
        out.is_volatile = true;
        break;
      case Expr::Kind::Binary: {
        const auto& b = *e.get_if<Expr::Binary>();
        if (b.op == formula::ast::BinaryOp::Range) merged_range(b, sheet, wb, origin, out, trail);
        break;
      }
      case Expr::Kind::Func: {
        const auto& f = *e.get_if<Expr::Func>();
        // Compared as a view: the length first, no strlen of each name.
        const std::string_view n = f.name;
        if (f.args.size() == 3 && (n == "SUMIF" || n == "AVERAGEIF")) {
          const auto* crit = f.args[0].get_if<Expr::Ref>();
          const auto* sum = f.args[2].get_if<Expr::Ref>();
          if (crit && sum) {
            RangeRef c = formula::ast::resolved_range(f.args[0], origin), s = formula::ast::resolved_range(f.args[2], origin);
            std::uint64_t er = std::min<std::uint64_t>(std::uint64_t(s.start.row) + c.rows() - 1, core::addr::kLastRow);
            std::uint64_t ec = std::min<std::uint64_t>(std::uint64_t(s.start.col) + c.cols() - 1, core::addr::kLastCol);
            add_resolved(sum->ref, RangeRef{s.start, {std::uint32_t(er), std::uint32_t(ec)}}, sheet, wb, out.areas);
          } else if (!is_literal(f.args[2])) {
            out.is_volatile = true;
          }
          break;
        }
        if ((n == "LET" || n == "LAMBDA") && !binds) {
          binds = true;
          bound_names(tree, bound);
        }
        if (n == "RAND" || n == "RANDARRAY" || n == "RANDBETWEEN" || n == "NOW" || n == "TODAY") {
          out.is_volatile = true;
          out.is_random = true;
        } else if (n == "INDIRECT" || n == "OFFSET") {
          out.is_volatile = true;
        } else if ((n == "CELL" || n == "INFO") && f.args.size() != 3) {
          out.is_volatile = true;
        } else if (!calls_known(n) && !is_bound(e) && !read_name(n, sheet, wb, origin, out, trail)) {
          // Neither a function nor a name's LAMBDA: it may become one.
          out.is_volatile = true;
        }
        if ((n == "ROW" || n == "COLUMN") && !f.args.empty() && has_whole_lines(f.args[0])) out.uses_used_range = true;
        for (const auto& reader : kPositionReaders) {
          if (n != reader.name) continue;
          for (std::size_t i = 0; i < f.args.size() && (i == 0 || !reader.first_only); ++i)
            mark_reference_shape(f.args[i], position_only);
        }
        if (n == "CELL" && f.args.size() == 2) {
          const auto* info = f.args[0].get_if<Expr::Text>();
          const std::string_view what = info ? info->value.view() : std::string_view();
          if (core::text::iequals_ascii(what, "address") || core::text::iequals_ascii(what, "row") ||
              core::text::iequals_ascii(what, "col"))
            mark_reference_shape(f.args[1], position_only);
        }
        break;
      }
      default:
        break;
    }
  });
}

// A row or column part of an R1C1 cell part, relative to `base`; nothing when malformed.
std::optional<std::pair<std::uint32_t, bool>> r1c1_part(std::string_view t, std::uint32_t base) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  if (t.empty()) return std::pair{base, false};
  if (t.front() == '[') {
    if (t.size() < 3 || t.back() != ']') return std::nullopt;
    std::string_view n = t.substr(1, t.size() - 2);
    bool neg = false;
    if (n.front() == '+' || n.front() == '-') {
      neg = n.front() == '-';
      n.remove_prefix(1);
    }
    if (n.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char ch : n) {
      if (ch < '0' || ch > '9') return std::nullopt;
      v = v * 10 + (ch - '0');
      if (v > kLimit) return std::nullopt;
    }
    std::int64_t r = std::int64_t(base) + (neg ? -v : v);
    if (r < 0 || r >= kLimit) return std::nullopt;
    return std::pair{std::uint32_t(r), false};
  }
  std::string_view n = t;
  if (n.front() == '+') n.remove_prefix(1);
  if (n.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char ch : n) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
    if (v > kLimit) return std::nullopt;
  }
  if (v < 1) return std::nullopt;
  return std::pair{std::uint32_t(v - 1), true};
}

std::optional<std::string> r1c1_cell(std::string_view part, std::uint32_t row, std::uint32_t col) {
  std::string up(part);
  for (char& ch : up)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
  if (up.empty() || up.front() != 'R') return std::nullopt;
  auto cpos = up.find('C', 1);
  if (cpos == std::string::npos) return std::nullopt;
  auto r = r1c1_part(std::string_view(up).substr(1, cpos - 1), row);
  auto c = r1c1_part(std::string_view(up).substr(cpos + 1), col);
  if (!r || !c) return std::nullopt;
  std::string out;
  if (c->second) out.push_back('$');
  out += core::addr::col_to_letters(c->first);
  if (r->second) out.push_back('$');
  out += std::to_string(std::uint64_t(r->first) + 1);
  return out;
}

}  // namespace prec_detail
}  // namespace

Precedents precedents(const Expr& tree, std::size_t sheet, const Workbook& wb, CellRef origin) {
  Precedents out;
  prec_detail::NameTrail trail;
  prec_detail::collect(tree, sheet, wb, origin, out, trail);
  return out;
}

void precedents_into(const Expr& tree, std::size_t sheet, const Workbook& wb, CellRef origin, Precedents& out) {
  out.areas.clear();
  out.is_volatile = false;
  out.uses_used_range = false;
  out.is_random = false;
  prec_detail::NameTrail trail;
  prec_detail::collect(tree, sheet, wb, origin, out, trail);
}

std::optional<std::string> r1c1_to_a1(std::string_view text, std::uint32_t row, std::uint32_t col) {
  std::string prefix;
  if (auto bang = text.rfind('!'); bang != std::string_view::npos) {
    prefix = std::string(text.substr(0, bang + 1));
    text = text.substr(bang + 1);
  }
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    auto a = prec_detail::r1c1_cell(text.substr(0, colon), row, col);
    auto b = prec_detail::r1c1_cell(text.substr(colon + 1), row, col);
    if (!a || !b) return std::nullopt;
    return prefix + *a + ":" + *b;
  }
  auto a = prec_detail::r1c1_cell(text, row, col);
  if (!a) return std::nullopt;
  return prefix + *a;
}

}  // namespace calc::eval
