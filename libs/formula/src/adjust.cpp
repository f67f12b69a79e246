/*
 * Rewrites the references in a formula tree after the workbook changes: lines or cells inserted or
 * deleted, blocks moved, sheets deleted or renamed, or the formula itself copied elsewhere. The
 * tree functions run a callback over the nodes through Expr::map; a callback that has nothing to
 * change hands back the node it was given, which lets map keep the surrounding subtree shared. The
 * arithmetic works on a single Reference and reports a place that no longer exists as nullopt,
 * which the tree functions turn into a #REF! node. adjust_ref never looks at which sheet a
 * reference names, so adjust makes that check before calling it.
 */
#include "formula/adjust.h"

#include <algorithm>

#include "core/text.h"
#include "formula/printer.h"

namespace formula::adjust {

namespace {
namespace adjust_detail {

using ast::Expr;
using ast::Reference;
using ast::RefKind;
using core::addr::kLastCol;
using core::addr::kLastRow;
using core::text::iequals_ascii;

// One insertion or deletion along one axis.
struct LineEdit {
  // Zero-based lines: `at` is the first line inserted or deleted, and `columns` picks the axis.
  bool insert;
  std::uint32_t at;
  std::uint32_t count;
  bool columns;
  // One past the last affected line. The sum is taken in 64 bits so that a huge count cannot wrap
  // round to a small line number; at 4 with count 3 gives 7.
  std::uint64_t end() const { return std::min<std::uint64_t>(std::uint64_t(at) + count, 0xFFFFFFFFull); }
  std::uint64_t last() const { return columns ? kLastCol : kLastRow; }
};

std::optional<std::uint32_t> shift_point(std::uint32_t c, const LineEdit& e) {
  if (!e.insert) {
    if (c >= e.at && c < e.end()) return std::nullopt;
    if (c >= e.end()) return static_cast<std::uint32_t>(c - e.count);
    return c;
  }
  if (c < e.at) return c;
  std::uint64_t moved = std::uint64_t(c) + e.count;
  if (moved > e.last()) return std::nullopt;
  return static_cast<std::uint32_t>(moved);
}

// A span lo..hi after the edit, in ascending order.
std::optional<std::pair<std::uint32_t, std::uint32_t>> shift_span(std::uint32_t a, std::uint32_t b,
                                                                  const LineEdit& e) {
  // The ends may come in either order, so a reference written backwards is sorted before the cases
  // below compare it with the edit.
  std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
  std::uint64_t nlo, nhi;
  if (!e.insert) {
    const std::uint64_t end = e.end();
    // Only a span that lies wholly in the deleted lines disappears; a partly covered one shrinks.
    if (e.at <= lo && hi < end) return std::nullopt;
    // A start inside the gap lands on the first line after it, and an end inside falls back to the
    // line before it. Deleting 4..6 turns 2..5 into 2..3 and 5..9 into 4..6.
    nlo = lo < e.at ? lo : (lo < end ? e.at : lo - e.count);
    nhi = hi < e.at ? hi : (hi < end ? (e.at == 0 ? 0 : e.at - 1) : hi - e.count);
    nhi = std::max(nhi, nlo);
  } else {
    // The two ends are tested separately, so a span that straddles the insertion grows: three
    // lines inserted at 4 turn 2..8 into 2..11.
    nlo = lo >= e.at ? lo + e.count : lo;
    nhi = hi >= e.at ? hi + e.count : hi;
    // An end pushed off the sheet is cut to the last line, which keeps a full-height area valid.
    // The span is lost only when its start has gone past that line too.
    nhi = std::min(nhi, e.last());
    if (nhi < nlo) return std::nullopt;
  }
  return std::pair{static_cast<std::uint32_t>(nlo), static_cast<std::uint32_t>(nhi)};
}

std::optional<Reference> apply_line(const Reference& ref, const LineEdit& e) {
  // The copy keeps the sheet and the "$" flags. Those flags are not consulted, because a line edit
  // moves the cells themselves and so affects fixed references as well.
  Reference out = ref;
  if (auto* c = std::get_if<RefKind::Cell>(&out.kind.v)) {
    auto v = shift_point(e.columns ? c->col : c->row, e);
    if (!v) return std::nullopt;
    (e.columns ? c->col : c->row) = *v;
  } else if (auto* a = std::get_if<RefKind::Area>(&out.kind.v)) {
    // Only the edited axis changes. It comes back in ascending order, so an area written backwards
    // can differ from its input even when the edit lies beyond it.
    auto s = e.columns ? shift_span(a->start.col, a->end.col, e) : shift_span(a->start.row, a->end.row, e);
    if (!s) return std::nullopt;
    (e.columns ? a->start.col : a->start.row) = s->first;
    (e.columns ? a->end.col : a->end.row) = s->second;
  } else if (auto* r = std::get_if<RefKind::Rows>(&out.kind.v)) {
    // A whole-row reference covers the full width, so a column edit has nothing to change in it;
    // whole columns treat row edits the same way.
    if (e.columns) return out;
    auto s = shift_span(r->first, r->last, e);
    if (!s) return std::nullopt;
    r->first = s->first;
    r->last = s->second;
  } else if (auto* c2 = std::get_if<RefKind::Cols>(&out.kind.v)) {
    if (!e.columns) return out;
    auto s = shift_span(c2->first, c2->last, e);
    if (!s) return std::nullopt;
    c2->first = s->first;
    c2->last = s->second;
  }
  return out;
}

// Adds an offset to every row and column of a reference lying inside `from`.
std::optional<Reference> move_block(const Reference& ref, const core::addr::RangeRef& from,
                                    const core::addr::CellRef& to, bool& moved) {
  // Tells the caller whether the reference lay in the block, which a returned reference alone does
  // not show when the offset is zero.
  moved = false;
  auto rect = ref.range();
  // A reference that only partly overlaps the moved block keeps pointing at the old cells.
  if (!(from.contains(rect.start) && from.contains(rect.end))) return ref;
  moved = true;
  // Signed offsets, since a block can move up or left: from row 4 to row 1 gives -3, so row 5
  // becomes row 2.
  const std::int64_t dr = std::int64_t(to.row) - from.start.row;
  const std::int64_t dc = std::int64_t(to.col) - from.start.col;
  // Set to false by any coordinate that leaves the sheet. The half-moved copy is then dropped as a
  // whole.
  bool ok = true;
  auto row = [&](std::uint32_t& v) {
    std::int64_t n = std::int64_t(v) + dr;
    if (n < 0 || n > kLastRow) ok = false;
    else v = static_cast<std::uint32_t>(n);
  };
  auto col = [&](std::uint32_t& v) {
    std::int64_t n = std::int64_t(v) + dc;
    if (n < 0 || n > kLastCol) ok = false;
    else v = static_cast<std::uint32_t>(n);
  };
  Reference out = ref;
  if (auto* c = std::get_if<RefKind::Cell>(&out.kind.v)) {
    row(c->row);
    col(c->col);
  } else if (auto* a = std::get_if<RefKind::Area>(&out.kind.v)) {
    row(a->start.row);
    row(a->end.row);
    col(a->start.col);
    col(a->end.col);
  } else if (auto* r = std::get_if<RefKind::Rows>(&out.kind.v)) {
    row(r->first);
    row(r->last);
  } else if (auto* k = std::get_if<RefKind::Cols>(&out.kind.v)) {
    col(k->first);
    col(k->last);
  }
  if (!ok) return std::nullopt;
  return out;
}

// Shifts cells sideways (`columns`) or vertically, but only for references that fit within the
// block's rows or columns. Inserting at B2:C3 sideways turns D2 into F2, while D2:D5 stays as it
// is because rows 4 and 5 do not move.
std::optional<Reference> cells_edit(const Reference& ref, const core::addr::RangeRef& range, bool columns,
                                    bool insert) {
  auto rect = ref.range();
  if (columns) {
    if (rect.start.row < range.start.row || rect.end.row > range.end.row) return ref;
    return apply_line(ref, {insert, range.start.col, static_cast<std::uint32_t>(range.cols()), true});
  }
  if (rect.start.col < range.start.col || rect.end.col > range.end.col) return ref;
  return apply_line(ref, {insert, range.start.row, static_cast<std::uint32_t>(range.rows()), false});
}

Expr ref_error() { return Expr::Error{core::value::CellError::Ref}; }

// Maps every Ref node through `f` (which returns nothing for #REF!).
template <class F>
Expr map_refs(const Expr& tree, F&& f) {
  return tree.map([&](Expr e) -> Expr {
    const auto* r = e.get_if<Expr::Ref>();
    if (!r) return e;
    return f(e, r->ref);
  });
}

// Moves the coordinates without "$" by dr and dc. `fix` receives the moved value and the axis size
// and decides what happens off the sheet: nullopt makes the whole reference #REF!, a number is
// stored. The ends of an area are moved independently and not sorted again.
template <class Fix>
Expr shift_with(const Expr& tree, std::int64_t dr, std::int64_t dc, Fix&& fix) {
  return map_refs(tree, [&](const Expr& e, const Reference& ref) -> Expr {
    Reference out = ref;
    bool ok = true;
    bool changed = false;
    auto row = [&](std::uint32_t& v, bool abs) {
      if (abs || dr == 0) return;
      auto n = fix(std::int64_t(v) + dr, std::int64_t(core::addr::kMaxRows));
      if (!n) ok = false;
      else v = static_cast<std::uint32_t>(*n), changed = true;
    };
    auto col = [&](std::uint32_t& v, bool abs) {
      if (abs || dc == 0) return;
      auto n = fix(std::int64_t(v) + dc, std::int64_t(core::addr::kMaxCols));
      if (!n) ok = false;
      else v = static_cast<std::uint32_t>(*n), changed = true;
    };
    if (auto* c = std::get_if<RefKind::Cell>(&out.kind.v)) {
      row(c->row, c->row_abs);
      col(c->col, c->col_abs);
    } else if (auto* a = std::get_if<RefKind::Area>(&out.kind.v)) {
      row(a->start.row, a->start.row_abs);
      col(a->start.col, a->start.col_abs);
      row(a->end.row, a->end.row_abs);
      col(a->end.col, a->end.col_abs);
    } else if (auto* r = std::get_if<RefKind::Rows>(&out.kind.v)) {
      row(r->first, r->first_abs);
      row(r->last, r->last_abs);
    } else if (auto* k = std::get_if<RefKind::Cols>(&out.kind.v)) {
      col(k->first, k->first_abs);
      col(k->last, k->last_abs);
    }
    if (!ok) return ref_error();
    if (!changed) return e;
    return Expr::Ref{std::move(out)};
  });
}

// The sheet name of a qualified name's text ("Sheet1!Rate" or "'My Sheet'!Rate") and the
// length of the qualifier including "!".
std::optional<std::pair<std::string, std::size_t>> name_qualifier(std::string_view text) {
  // In quoted form a doubled apostrophe stands for one, and the closing apostrophe must be
  // followed directly by "!". For 'My Sheet'!Rate the result is My Sheet and 11, the offset of
  // Rate.
  if (!text.empty() && text[0] == '\'') {
    std::string name;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '\'') {
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          name += '\'';
          ++i;
          continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '!') return std::pair{name, i + 2};
        return std::nullopt;
      }
      name += text[i];
    }
    return std::nullopt;
  }
  auto bang = text.find('!');
  if (bang == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(text.substr(0, bang)), bang + 1};
}

std::optional<std::size_t> position_of(std::span<const std::string> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (iequals_ascii(names[i], name)) return i;
  return std::nullopt;
}

}  // namespace adjust_detail
}  // namespace

std::optional<ast::Reference> adjust_ref(const ast::Reference& ref, const Edit& edit) {
  using namespace adjust_detail;
  return std::visit(
      [&](const auto& e) -> std::optional<Reference> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Edit::Insert>) {
          return apply_line(ref, {true, e.at, e.count, e.columns});
        } else if constexpr (std::is_same_v<T, Edit::Delete>) {
          return apply_line(ref, {false, e.at, e.count, e.columns});
        } else if constexpr (std::is_same_v<T, Edit::Move>) {
          // Required by move_block; the outcome matters only for the move to another sheet below.
          bool moved;
          return move_block(ref, e.from, e.to, moved);
        } else if constexpr (std::is_same_v<T, Edit::InsertCells>) {
          return cells_edit(ref, e.range, e.columns, true);
        } else if constexpr (std::is_same_v<T, Edit::DeleteCells>) {
          return cells_edit(ref, e.range, e.columns, false);
        } else {
          bool moved;
          auto out = move_block(ref, e.from, e.to, moved);
          // The cells now live on another sheet, so a reference that moved with them must name it,
          // even if it had no sheet before. References outside the block keep their sheet.
          if (out && moved) out->sheet = ast::SheetSel::one(e.sheet);
          return out;
        }
      },
      edit.v);
}

// host_sheet is where the formula stands, and references without a sheet belong to it. References
// to a span of sheets are left alone whatever the edit.
ast::Expr adjust(const ast::Expr& tree, std::string_view host_sheet, std::string_view edited_sheet, const Edit& edit) {
  using namespace adjust_detail;
  const bool own_edited = iequals_ascii(host_sheet, edited_sheet);
  return map_refs(tree, [&](const Expr& e, const Reference& ref) -> Expr {
    bool applies = false;
    if (ref.sheet.is_own()) applies = own_edited;
    else if (const auto* one = ref.sheet.one()) applies = iequals_ascii(one->name.view(), edited_sheet);
    if (!applies) return e;
    auto out = adjust_ref(ref, edit);
    if (!out) return ref_error();
    // An equal result returns the original node, so map does not have to rebuild its parents.
    if (*out == ref) return e;
    return Expr::Ref{std::move(*out)};
  });
}

// `names` is the sheet order and must still contain the deleted sheet, because both ends of a span
// are looked up in it. With Jan, Feb, Mar, deleting Jan turns Jan:Mar into Feb:Mar and Jan:Feb
// into plain Feb; deleting Feb leaves Jan:Mar untouched.
ast::Expr delete_sheet(const ast::Expr& tree, std::string_view deleted, std::span<const std::string> names) {
  using namespace adjust_detail;
  return map_refs(tree, [&](const Expr& e, const Reference& ref) -> Expr {
    if (const auto* one = ref.sheet.one()) return iequals_ascii(one->name.view(), deleted) ? ref_error() : e;
    const auto* span = ref.sheet.span();
    if (!span) return e;
    const bool first_gone = iequals_ascii(span->first.view(), deleted);
    const bool last_gone = iequals_ascii(span->last.view(), deleted);
    if (!first_gone && !last_gone) return e;
    auto pf = position_of(names, span->first.view());
    auto pl = position_of(names, span->last.view());
    if (!pf || !pl) return e;
    // Both ends name the deleted sheet, so nothing of the span is left.
    if (*pf == *pl) return ref_error();
    std::int64_t f = std::int64_t(*pf), l = std::int64_t(*pl);
    // A span may be written from a later sheet to an earlier one; the lost end steps towards the
    // other end, whichever side that is.
    const std::int64_t toward_last = l > f ? 1 : -1;
    if (first_gone) f += toward_last;
    if (last_gone) l -= toward_last;
    const auto n = std::int64_t(names.size());
    if (f < 0 || f >= n || l < 0 || l >= n) return ref_error();
    Reference out = ref;
    const std::string& a = names[static_cast<std::size_t>(f)];
    const std::string& b = names[static_cast<std::size_t>(l)];
    out.sheet = iequals_ascii(a, b) ? ast::SheetSel::one(a) : ast::SheetSel::span(a, b);
    return Expr::Ref{std::move(out)};
  });
}

// Changes sheet names in references and also in qualified names, which carry their sheet inside
// the name's text. Sheets are matched without regard to ASCII case.
ast::Expr rename_sheet(const ast::Expr& tree, std::string_view old_name, std::string_view new_name) {
  using namespace adjust_detail;
  return tree.map([&](Expr e) -> Expr {
    if (const auto* r = e.get_if<Expr::Ref>()) {
      const Reference& ref = r->ref;
      if (const auto* one = ref.sheet.one()) {
        if (!iequals_ascii(one->name.view(), old_name)) return e;
        Reference out = ref;
        out.sheet = ast::SheetSel::one(new_name);
        return Expr::Ref{std::move(out)};
      }
      if (const auto* span = ref.sheet.span()) {
        const bool f = iequals_ascii(span->first.view(), old_name);
        const bool l = iequals_ascii(span->last.view(), old_name);
        if (!f && !l) return e;
        Reference out = ref;
        out.sheet = ast::SheetSel::span(f ? new_name : span->first.view(), l ? new_name : span->last.view());
        return Expr::Ref{std::move(out)};
      }
      return e;
    }
    if (const auto* n = e.get_if<Expr::Name>()) {
      auto q = name_qualifier(n->name.view());
      if (!q || !iequals_ascii(q->first, old_name)) return e;
      std::string text = printer::quote_sheet(new_name);
      text += '!';
      // Keeps the part after "!" exactly as it was; only the qualifier is replaced and quoted
      // again if the new name needs it.
      text += n->name.view().substr(q->second);
      return Expr::Name{core::value::Text(text)};
    }
    return e;
  });
}

ast::Expr shift_relative(const ast::Expr& tree, std::int64_t rows, std::int64_t cols) {
  // Offsets beyond the sheet give #REF! either way; clamping keeps the sums in range.
  constexpr std::int64_t kFar = std::int64_t(1) << 33;
  rows = std::clamp(rows, -kFar, kFar);
  cols = std::clamp(cols, -kFar, kFar);
  // Leaving the sheet is an error in this variant: A1 shifted by two rows becomes A3, by minus one
  // row #REF!, and $A$1 stays.
  return adjust_detail::shift_with(tree, rows, cols, [](std::int64_t v, std::int64_t size) -> std::optional<std::int64_t> {
    if (v < 0 || v >= size) return std::nullopt;
    return v;
  });
}

ast::Expr shift_relative_wrapping(const ast::Expr& tree, std::int64_t rows, std::int64_t cols) {
  // Taking the remainder first changes nothing in the wrapped result and keeps the later additions
  // from overflowing.
  rows %= std::int64_t(core::addr::kMaxRows);
  cols %= std::int64_t(core::addr::kMaxCols);
  return adjust_detail::shift_with(tree, rows, cols, [](std::int64_t v, std::int64_t size) -> std::optional<std::int64_t> {
    // The remainder of a negative number is negative or zero in C++, so the size is added before
    // the second one: row 0 moved by -1 ends on the last row.
    return ((v % size) + size) % size;
  });
}

bool has_relative_refs(const ast::Expr& tree) {
  bool found = false;
  tree.walk([&](const ast::Expr& e) {
    // The walk cannot be stopped early. Without this return a later fixed reference would
    // overwrite a true result.
    if (found) return;
    const auto* r = e.get_if<ast::Expr::Ref>();
    if (!r) return;
    const auto& k = r->ref.kind;
    if (const auto* c = k.cell()) found = !c->row_abs || !c->col_abs;
    else if (const auto* a = k.area())
      found = !a->start.row_abs || !a->start.col_abs || !a->end.row_abs || !a->end.col_abs;
    else if (const auto* rw = k.rows()) found = !rw->first_abs || !rw->last_abs;
    else if (const auto* cl = k.cols()) found = !cl->first_abs || !cl->last_abs;
  });
  return found;
}

}  // namespace formula::adjust
