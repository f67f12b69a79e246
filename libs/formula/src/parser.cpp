/*
 * Builds the expression tree of a formula from the lexer's tokens. parse_syntax strips a leading
 * "=", runs the lexer, removes blanks that do not mean intersection and then requires one
 * expression that reaches the Eof token. Parser::expr climbs operator precedence: prefix reads an
 * operand, and the loop attaches operators that bind at least as tightly as its caller allows.
 * Parentheses, arguments and signs lead back into expr, while words go to reference_from_word to
 * become cells, ranges or names. The first error ends the parse and is passed up unchanged.
 */
#include "formula/parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/addr.h"
#include "core/text.h"
#include "formula/printer.h"
#include "lex.h"
#include "small_stack.h"

namespace formula::parser {

namespace {
namespace parser_detail {

using ast::BinaryOp;
using ast::Expr;
using lex::Token;
using lexer::TokKind;
using Result = std::expected<Expr, ParseError>;

std::unexpected<ParseError> fail(std::string msg, std::uint32_t pos) {
  return std::unexpected(ParseError{std::move(msg), pos});
}

struct OpInfo {
  // Entries are found by the numeric value of lex::Op, so their order must follow that enum. A
  // higher prec binds tighter. The levels used in Parser continue the scale: 60 for the operand of
  // a sign, 70 percent, 80 union, 85 intersection, 90 range, 95 for the operand of "@".
  BinaryOp op;
  int prec;  // 0: not a binary operator
};
// Binary operators by lex::Op.
constexpr std::array<OpInfo, 15> kOps = {{
    {BinaryOp::Add, 0},      // %
    {BinaryOp::Concat, 20},  // &
    {BinaryOp::Mul, 40},     // *
    {BinaryOp::Add, 30},     // +
    {BinaryOp::Sub, 30},     // -
    {BinaryOp::Div, 40},     // /
    {BinaryOp::Eq, 10},      // =
    {BinaryOp::Add, 0},      // @
    {BinaryOp::Pow, 50},     // ^
    {BinaryOp::Lt, 10},      // <
    {BinaryOp::Le, 10},      // <=
    {BinaryOp::Ne, 10},      // <>
    {BinaryOp::Gt, 10},      // >
    {BinaryOp::Ge, 10},      // >=
    {BinaryOp::Add, 0},      // #
}};

// The value of a Text or Sheet token's slice.
core::value::Text text_value(const Token& t, std::string_view slice) {
  return t.escaped ? core::value::Text(lex::unescape(slice, t.kind)) : core::value::Text(slice);
}

// A sheet name as the formulas parsed just before on this thread hold it: a workbook's
// formulas name a few sheets over and over, and one shared text for each stays in cache
// when they are computed, where a text per formula is a cache miss per reference.
core::value::Text sheet_text(const Token& t, std::string_view slice) {
  thread_local std::array<core::value::Text, 4> recent;
  thread_local std::size_t next = 0;
  // A slice without doubled quotes can be compared as it stands, so a hit builds no new text. An
  // escaped one has to be unescaped first and is looked up below.
  if (!t.escaped) {
    for (const auto& r : recent)
      if (r.view() == slice && !r.empty()) return r;
  }
  core::value::Text v = text_value(t, slice);
  if (t.escaped) {
    for (const auto& r : recent)
      if (r.view() == v.view() && !r.empty()) return r;
  }
  // The four slots are refilled in turn, so a new name replaces the one stored longest ago,
  // however often that one was used.
  recent[next++ % recent.size()] = v;
  return v;
}

std::optional<core::addr::A1Prefix> whole_a1(std::string_view word) {
  auto p = core::addr::parse_a1_prefix(word);
  // The whole word must be a cell address: A1 passes, while a word with anything left after the
  // address is refused and can still be a name.
  if (!p || !p->rest.empty()) return std::nullopt;
  return p;
}

ast::Corner corner_of(const core::addr::A1Prefix& p) { return {p.row, p.col, p.row_abs, p.col_abs}; }

// A whole-column text: any leading "$", then 1 to 3 letters within A..XFD.
std::optional<std::pair<std::uint32_t, bool>> word_is_col(std::string_view t) {
  // The marker is noted before the loop strips it, since only the bare letters go to
  // letters_to_col.
  bool abs = !t.empty() && t[0] == '$';
  while (!t.empty() && t[0] == '$') t.remove_prefix(1);
  for (char c : t)
    if (!((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return std::nullopt;
  auto col = core::addr::letters_to_col(t);
  if (!col) return std::nullopt;
  return std::pair{*col, abs};
}

// The localised logical words accepted in array constants of the comma-decimal convention.
std::optional<bool> boolean_word(std::string_view w) {
  if (core::text::iequals_ascii(w, "VERDADERO")) return true;
  if (core::text::iequals_ascii(w, "FALSO")) return false;
  return std::nullopt;
}

// Whether "@" followed by the operand's text reads back as that operand, whatever
// follows: operands that are read whole at the prefix level.
bool reads_whole_after_at(const Expr& e) {
  switch (e.kind()) {
    case Expr::Kind::Number:
    case Expr::Kind::Text:
    case Expr::Kind::Bool:
    case Expr::Kind::Error:
    case Expr::Kind::Array:
    case Expr::Kind::Ref:
    case Expr::Kind::Name:
    case Expr::Kind::Struct:
    case Expr::Kind::Func:
    case Expr::Kind::Call:
    case Expr::Kind::Paren: return true;
    case Expr::Kind::Unary: {
      const auto& u = *e.get_if<Expr::Unary>();
      // reference_from_word takes the "#" together with its cell, so @A1# covers the spill without
      // parentheses.
      if (u.op.kind == ast::UnaryKind::Spill) return u.operand.kind() == Expr::Kind::Ref;
      if (u.op.kind == ast::UnaryKind::Trim) {
        const auto* r = u.operand.get_if<Expr::Ref>();
        // A trimmed area, column range or row range is read in one go by reference_from_word. A
        // trim over anything else is put together in the expr loop, which "@" does not wait for.
        return r && !r->ref.kind.cell();
      }
      return false;
    }
    // Binary operations end up here: @A1+B1 reads as (@A1)+B1, so such an operand needs
    // parentheses.
    default: return false;
  }
}

class Parser {
 public:
  Parser(const lex::Tokens& toks, std::string_view text, bool comma_decimal)
      : toks_(toks), text_(text), comma_decimal_(comma_decimal) {}

  // Positions past the end give the last token, Eof, so looking ahead and taking too many tokens
  // stay within the list. The list must therefore never be empty.
  const Token& cur() const { return pos_ < toks_.size() ? toks_[pos_] : toks_.back(); }
  const Token& peek(std::size_t k) const { return pos_ + k < toks_.size() ? toks_[pos_ + k] : toks_.back(); }
  const Token& take() {
    const Token& t = cur();
    ++pos_;
    return t;
  }
  // A token as a message names it: what was typed there.
  std::string named(const Token& t) const {
    // The start is limited to the text's length because substr throws for an offset beyond it.
    return describe(t.kind, text_.substr(std::min<std::size_t>(t.start, text_.size()), t.end - t.start));
  }
  // Offset of the current token; past the last token, 0.
  std::uint32_t here() const { return pos_ < toks_.size() ? toks_[pos_].start : 0; }

  Result expr(int min_prec, bool unions) {
    // The level is given back only on success; on an error the whole parse ends, so the count no
    // longer matters. A chain like 1+1+1 does not use the limit up, because each right operand
    // returns its level before the next is read.
    if (++depth_ > kMaxDepth) return fail("formula is nested too deeply", here());
    auto first = prefix(unions);
    if (!first) return first;
    Expr left = std::move(*first);
    for (;;) {
      const Token& t = cur();
      const TokKind k = t.kind;
      if (t.is_op(lex::Op::Percent)) {
        // At 70, percent binds tighter than a sign or "^", so -5% is -(5%). It binds looser than a
        // range, so A1:B1% applies to the whole range.
        if (min_prec > 70) break;
        take();
        left = Expr::Unary{ast::UnaryOp::percent(), std::move(left)};
        continue;
      }
      if (k == TokKind::LParen) {
        auto lk = left.kind();
        // A parenthesis after one of these operands calls its value, as in LAMBDA(x,x)(1). No
        // precedence is tested, so a call binds tighter than any operator. After other operands
        // the parenthesis ends the expression, and 5(1) is reported as unexpected.
        if (lk == Expr::Kind::Name || lk == Expr::Kind::Func || lk == Expr::Kind::Call || lk == Expr::Kind::Paren) {
          take();
          auto a = args();
          if (!a) return std::unexpected(std::move(a.error()));
          left = Expr::Call{std::move(left), std::move(*a)};
          continue;
        }
      }
      if (k == TokKind::Trim) {
        if (min_prec > 90) break;
        auto mode = static_cast<ast::TrimMode>(t.code);
        take();
        // Trimmed ranges that reference_from_word did not take whole arrive here, for example
        // A1.:.INDEX(B:B,3). The level is that of a colon, and 91 on the right keeps a chain
        // grouping from the left.
        auto right = expr(91, unions);
        if (!right) return right;
        left = Expr::Unary{ast::UnaryOp::trim(mode), combine(BinaryOp::Range, std::move(left), std::move(*right))};
        continue;
      }
      BinaryOp op;
      int prec;
      if (k == TokKind::Colon) {
        op = BinaryOp::Range;
        prec = 90;
      } else if (k == TokKind::Space) {
        op = BinaryOp::Intersect;
        prec = 85;
      } else if (k == TokKind::Comma && unions) {
        op = BinaryOp::Union;
        prec = 80;
      } else if (k == TokKind::Op) {
        const OpInfo& found = kOps[t.code];
        // Percent was handled above, so this stops at "@" and "#", neither of which can join two
        // operands.
        if (found.prec == 0) break;
        op = found.op;
        prec = found.prec;
      } else {
        break;
      }
      if (prec < min_prec) break;
      take();
      // One level higher on the right makes operators of equal rank group from the left: in 8-3-2
      // the right side is read at 31, stops at the second "-" (30) and gives (8-3)-2. "^" follows
      // the same rule, so 2^3^2 is (2^3)^2.
      auto right = expr(prec + 1, unions);
      if (!right) return right;
      left = combine(op, std::move(left), std::move(*right));
    }
    --depth_;
    return left;
  }

 private:
  Result prefix(bool unions) {
    const Token& t = take();
    switch (t.kind) {
      case TokKind::Number: return Expr::Number{t.number};
      case TokKind::Text: return Expr::Text{text_value(t, t.text)};
      case TokKind::Bool: return Expr::Bool{t.code != 0};
      case TokKind::Error: return Expr::Error{static_cast<core::value::CellError>(t.code)};
      case TokKind::Word: {
        // Sales[Qty] takes both tokens as one structured reference. A word that is a cell address
        // is not treated as a table name; its bracket is left over and reported as unexpected.
        if (cur().kind == TokKind::Struct && !whole_a1(t.text)) {
          const Token& st = take();
          auto s = parse_struct(t.text, st.text);
          if (!s) return fail(std::move(s.error()), st.start);
          return Expr::Struct{std::move(*s)};
        }
        return reference_from_word(ast::SheetSel{}, t.text);
      }
      case TokKind::Sheet: {
        ast::SheetSel sel = t.has_last ? ast::SheetSel{ast::SheetSel::Span{sheet_text(t, t.text), sheet_text(t, t.last)}}
                                       : ast::SheetSel{ast::SheetSel::One{sheet_text(t, t.text)}};
        const Token& n = take();
        // A qualified #REF! becomes the plain error; the sheet name is dropped.
        if (n.kind == TokKind::Error && static_cast<core::value::CellError>(n.code) == core::value::CellError::Ref)
          return Expr::Error{core::value::CellError::Ref};
        if (n.kind == TokKind::Word) return reference_from_word(std::move(sel), n.text);
        return fail("expected a reference after the sheet name, found " + named(n), here());
      }
      case TokKind::Func: {
        std::string name = normalize_function_name(t.text);
        // The Func token already includes its "(", so args begins at the first argument and takes
        // the closing parenthesis as well.
        auto a = args();
        if (!a) return std::unexpected(std::move(a.error()));
        // Function forms of operators; only names starting with "S", "_" or "A" can be one.
        if (a->size() == 1 && !name.empty() && (name[0] == 'S' || name[0] == '_' || name[0] == 'A')) {
          Expr& arg = (*a)[0];
          const std::string_view nv = name;
          if (nv == "SINGLE") {
            // "@" binds tighter than any binary operator, so an operand that would not
            // read back whole after "@" keeps its extent in parentheses.
            if (!reads_whole_after_at(arg)) arg = Expr::Paren{std::move(arg)};
            return Expr::Unary{ast::UnaryOp::implicit(), std::move(arg)};
          }
          if (nv == "_TRO_LEADING") return Expr::Unary{ast::UnaryOp::trim(ast::TrimMode::Leading), std::move(arg)};
          if (nv == "_TRO_TRAILING")
            return Expr::Unary{ast::UnaryOp::trim(ast::TrimMode::Trailing), std::move(arg)};
          if (nv == "_TRO_ALL") return Expr::Unary{ast::UnaryOp::trim(ast::TrimMode::All), std::move(arg)};
          if (nv == "ANCHORARRAY") {
            const auto* r = arg.get_if<Expr::Ref>();
            // The spill mark can only follow a single cell, so ANCHORARRAY(A1) becomes A1#, while
            // any other argument leaves an ordinary function call.
            if (r && r->ref.kind.cell()) return Expr::Unary{ast::UnaryOp::spill(), std::move(arg)};
          }
        }
        return Expr::Func{std::move(name), std::move(*a)};
      }
      case TokKind::Struct: {
        auto s = parse_struct("", t.text);
        if (!s) return fail(std::move(s.error()), here());
        return Expr::Struct{std::move(*s)};
      }
      case TokKind::Op: {
        if (t.is_op(lex::Op::Add) || t.is_op(lex::Op::Sub)) {
          auto op = t.is_op(lex::Op::Add) ? ast::UnaryOp::plus() : ast::UnaryOp::neg();
          // 60 lies above "^" at 50, so -2^2 is (-2)^2. It lies below percent and the reference
          // operators, so -A1:B1 negates the whole range.
          auto e = expr(60, unions);
          if (!e) return e;
          return Expr::Unary{op, std::move(*e)};
        }
        if (t.is_op(lex::Op::At)) {
          // 95 is above the range level, so @A1:INDEX(B:B,3) applies "@" to A1 alone. @A1:B1 still
          // covers the area, since reference_from_word takes both corners before any level is
          // compared.
          auto e = expr(95, unions);
          if (!e) return e;
          return Expr::Unary{ast::UnaryOp::implicit(), std::move(*e)};
        }
        break;
      }
      case TokKind::LParen: {
        // Parentheses start again at the lowest level and turn unions on. The flag passes down to
        // nested operands until args turns it off for its own arguments.
        auto e = expr(0, true);
        if (!e) return e;
        if (cur().kind != TokKind::RParen) return fail("expected `)`, found " + named(cur()), here());
        take();
        return Expr::Paren{std::move(*e)};
      }
      case TokKind::LBrace: return array();
      default: break;
    }
    return fail("unexpected " + named(t), here());
  }

  std::expected<std::vector<Expr>, ParseError> args() {
    // This separates F() with no arguments from F(,) with two empty ones; the loop below would
    // give F() one empty argument.
    if (cur().kind == TokKind::RParen) {
      take();
      return std::vector<Expr>{};
    }
    // Collected on a small stack first so the list is allocated once at its size.
    detail::SmallStack<Expr, 8> list;
    for (;;) {
      TokKind k = cur().kind;
      // A separator where an argument should start means the argument was left out. In IF(A1,,2)
      // the second becomes a default Expr, and a trailing comma as in F(1,) adds one at the end.
      if (k == TokKind::RParen || k == TokKind::Comma) {
        list.push_back(Expr());
      } else {
        auto e = expr(0, false);
        if (!e) return std::unexpected(std::move(e.error()));
        list.push_back(std::move(*e));
      }
      const Token& sep = take();
      if (sep.kind == TokKind::Comma) continue;
      if (sep.kind == TokKind::RParen) break;
      return fail("expected `,` or `)`, found " + named(sep), here());
    }
    if (list.size() > kMaxArgs) return fail("too many arguments", here());
    std::vector<Expr> out(std::make_move_iterator(list.data()), std::make_move_iterator(list.data() + list.size()));
    return out;
  }

  Result array() {
    std::vector<std::vector<Expr>> rows(1);
    for (;;) {
      // An element must come first, so an empty pair of braces and a trailing separator are both
      // refused here.
      const Token& t = take();
      Expr el;
      switch (t.kind) {
        case TokKind::Number: el = Expr::Number{t.number}; break;
        case TokKind::Text: el = Expr::Text{text_value(t, t.text)}; break;
        case TokKind::Bool: el = Expr::Bool{t.code != 0}; break;
        case TokKind::Error: el = Expr::Error{static_cast<core::value::CellError>(t.code)}; break;
        case TokKind::Op:
          if (t.is_op(lex::Op::Add) || t.is_op(lex::Op::Sub)) {
            bool neg = t.is_op(lex::Op::Sub);
            // A sign is folded into the number that follows, so array elements stay constants.
            // Only one is accepted: {-1} is read, {--1} is not.
            const Token& n = take();
            if (n.kind != TokKind::Number)
              return fail("expected a number in array, found " + named(n), here());
            el = Expr::Number{neg ? -n.number : n.number};
            break;
          }
          return fail("array constants may only contain constants, found " + named(t), here());
        case TokKind::Word:
          // The lexer makes logicals only of TRUE and FALSE, so the localised words arrive as
          // plain words.
          if (comma_decimal_) {
            if (auto b = boolean_word(t.text)) {
              el = Expr::Bool{*b};
              break;
            }
          }
          return fail("array constants may only contain constants, found " + named(t), here());
        default: return fail("array constants may only contain constants, found " + named(t), here());
      }
      rows.back().push_back(std::move(el));
      const Token& sep = take();
      if (sep.kind == TokKind::Comma) continue;
      if (sep.kind == TokKind::Semicolon) {
        rows.emplace_back();
        continue;
      }
      if (sep.kind == TokKind::RBrace) break;
      return fail("expected `,`, `;` or `}`, found " + named(sep), here());
    }
    // {1,2;3,4} gives two rows of two; {1,2;3} fails because its second row has one element.
    for (const auto& r : rows)
      if (r.size() != rows[0].size()) return fail("array rows must have the same length", here());
    return Expr::Array{std::move(rows)};
  }

  Result reference_from_word(ast::SheetSel sel, std::string_view word) {
    const Token& next = cur();
    const Token& after = peek(1);
    const bool range_sep = next.kind == TokKind::Colon || next.kind == TokKind::Trim;
    auto wrap = [&](Expr ref, const Token& sep) -> Expr {
      if (sep.kind != TokKind::Trim) return ref;
      return Expr::Unary{ast::UnaryOp::trim(static_cast<ast::TrimMode>(sep.code)), std::move(ref)};
    };
    // The readings are tried from narrow to wide: cell or area, then whole columns or rows, then a
    // name. Tokens after the word are taken only once a reading fits, so one that does not fit
    // leaves them for the next or for expr.
    if (auto a = whole_a1(word)) {
      // A1:B2 is built here as one area. In A1:Total the second word is no address, so only the
      // cell is returned and the expr loop makes a range operation of the two.
      if (range_sep && after.kind == TokKind::Word) {
        if (auto b = whole_a1(after.text)) {
          const Token& sep = take();
          take();
          Expr ref = Expr::Ref{{std::move(sel), ast::RefKind::Area{corner_of(*a), corner_of(*b)}}};
          return wrap(std::move(ref), sep);
        }
      }
      Expr ref = Expr::Ref{{std::move(sel), ast::RefKind::Cell{corner_of(*a)}}};
      if (next.is_op(lex::Op::Spill)) {
        take();
        return Expr::Unary{ast::UnaryOp::spill(), std::move(ref)};
      }
      return ref;
    }
    if (range_sep) {
      std::optional<std::string_view> second;
      char digits[24];
      if (after.kind == TokKind::Word) {
        second = after.text;
      } else if (after.kind == TokKind::Number) {
        double x = after.number;
        // The lexer reads the second row of 1:3 as the number 3, so it is turned back into digits
        // for word_is_row. The bounds make the cast exact and keep fractions and zero out.
        if (x >= 1 && x <= 4294967295.0 && std::floor(x) == x) {
          auto r = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(x));
          second = std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
        }
      }
      if (second) {
        std::optional<ast::RefKind> kind;
        auto c1 = word_is_col(word);
        auto c2 = word_is_col(*second);
        // Both ends must be of one sort: A:C gives columns and $1:$3 rows, while A:3 is neither
        // and falls through to the name handling.
        if (c1 && c2) {
          kind = ast::RefKind::Cols{c1->first, c2->first, c1->second, c2->second};
        } else {
          auto r1 = word_is_row(word);
          auto r2 = word_is_row(*second);
          if (r1 && r2) kind = ast::RefKind::Rows{r1->first, r2->first, r1->second, r2->second};
        }
        if (kind) {
          const Token& sep = take();
          take();
          return wrap(Expr::Ref{{std::move(sel), std::move(*kind)}}, sep);
        }
      }
    }
    if (const auto* one = sel.one()) {
      // The qualifier is kept as it must be written, so the name reads back.
      std::string qualified = printer::quote_sheet(one->name.view());
      qualified += '!';
      qualified += word;
      return Expr::Name{core::value::Text(qualified)};
    }
    // Cells, areas, columns and rows with a span have returned by now, so this refuses only names,
    // as in Jan:Mar!Total.
    if (sel.span()) return fail("invalid 3-D reference", here());
    // A word starting with a digit exists only because the lexer saw a row range. If the rows are
    // out of bounds, as in 0:3, it must not turn into a name.
    if (!word.empty() && word[0] >= '0' && word[0] <= '9') return fail("unexpected `" + std::string(word) + "`", here());
    return Expr::Name{core::value::Text(word)};
  }

  const lex::Tokens& toks_;
  std::string_view text_;  // the formula without its "=": what the tokens' offsets count in
  // May run past the last token; cur, peek and here allow for that.
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool comma_decimal_;
};

// Tokens around a blank that make it the intersection operator: one that ends an
// operand before it and one that begins an operand after it. Besides words, structured
// references and parentheses, any other operand end (a number, text, logical, array,
// error, "%" or "#") and a leading "@" count too: a blank there would otherwise end in a
// parse error, and the printer writes such neighbours for trees it is given.
bool intersect_left(const Token& t) {
  switch (t.kind) {
    case TokKind::Word:
    case TokKind::Struct:
    case TokKind::RParen:
    case TokKind::Error:
    case TokKind::Number:
    case TokKind::Text:
    case TokKind::Bool:
    case TokKind::RBrace: return true;
    case TokKind::Op: return t.is_op(lex::Op::Percent) || t.is_op(lex::Op::Spill);
    default: return false;
  }
}
// A number, text, array or structured reference is not accepted after the blank. In A1 5 the blank
// is dropped and the 5 is reported, while Sales [Qty] reads like Sales[Qty].
bool intersect_right(const Token& t) {
  switch (t.kind) {
    case TokKind::Word:
    case TokKind::Sheet:
    case TokKind::Func:
    case TokKind::LParen:
    case TokKind::Error: return true;
    case TokKind::Op: return t.is_op(lex::Op::At);
    default: return false;
  }
}

// Where the file-format prefixes of a function name end: they are dropped as long as a
// name that reads as a function is left; a name that is only a prefix stays as written,
// so the printed call reads back.
std::size_t function_prefix_end(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"_XLFN._XLWS.", "_XLFN.", "_XLWS.", "_XLUDF."};
  std::size_t at = 0;
  while (at < name.size() && name[at] == '_') {
    std::string_view rest = name.substr(at);
    bool stripped = false;
    for (auto p : kPrefixes) {
      // The size test leaves a bare prefix alone. _xlfn._xlws.SORT loses 12 characters at once,
      // and _xlfn._TRO_ALL loses 6 and then stops, as _TRO_ALL matches no prefix.
      if (rest.size() > p.size() && core::text::iequals_ascii(rest.substr(0, p.size()), p)) {
        char first = rest[p.size()];
        if ((first >= '0' && first <= '9') || first == '.') break;
        at += p.size();
        stripped = true;
        break;
      }
    }
    if (!stripped) break;
  }
  return at;
}

}  // namespace parser_detail
}  // namespace

std::expected<ast::Expr, ParseError> parse_syntax(std::string_view text, bool comma_decimal) {
  using parser_detail::TokKind;
  // Only one "=" is removed. Token and error offsets count from the character after it, not from
  // the start of the caller's text.
  if (!text.empty() && text[0] == '=') text.remove_prefix(1);
  lex::Tokens all;
  if (auto err = lex::tokenize(text, comma_decimal, all)) return std::unexpected(std::move(*err));
  // Blanks are dropped in place, except those that are the intersection operator.
  std::size_t w = 0;
  // The left neighbour is the last token kept, the right one the next token read. In A1 B1 the
  // blank stays; in A1 + B1 both go. w never passes i, so no token is overwritten before it has
  // been looked at.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind == TokKind::Space) {
      bool keep = w > 0 && parser_detail::intersect_left(all[w - 1]) && i + 1 < all.size() &&
                  parser_detail::intersect_right(all[i + 1]);
      if (!keep) continue;
    }
    if (w != i) all[w] = all[i];
    ++w;
  }
  all.truncate(w);
  parser_detail::Parser p(all, text, comma_decimal);
  // Unions are off at the top level, so A1,B1 without parentheses stops at the comma and is
  // reported below.
  auto e = p.expr(0, false);
  if (!e) return e;
  const auto& t = p.cur();
  if (t.kind != TokKind::Eof) return parser_detail::fail("unexpected " + p.named(t), t.start);
  return e;
}

std::string normalize_function_name(std::string_view name) {
  name.remove_prefix(parser_detail::function_prefix_end(name));
  std::string up(name);
  // Only ASCII letters are raised, so the bytes of other characters stay intact; _xlfn.xlookup
  // becomes XLOOKUP.
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return up;
}

std::string describe(lexer::TokKind kind, std::string_view typed) {
  if (kind == lexer::TokKind::Eof) return "end of formula";
  // A run of blanks, line breaks included, is named as one blank.
  if (kind == lexer::TokKind::Space) typed = " ";
  return "`" + std::string(typed) + "`";
}

ast::Expr combine(ast::BinaryOp op, ast::Expr left, ast::Expr right) {
  if (op == ast::BinaryOp::Range) {
    const auto* l = left.get_if<ast::Expr::Ref>();
    const auto* r = right.get_if<ast::Expr::Ref>();
    // Two plain cells merge into one area under the left cell's sheet. If the right cell has a
    // sheet selector of its own, merging would lose it, so the pair stays a range operation.
    if (l && r && l->ref.kind.cell() && r->ref.kind.cell() && r->ref.sheet.is_own()) {
      return ast::Expr::Ref{{l->ref.sheet, ast::RefKind::Area{*l->ref.kind.cell(), *r->ref.kind.cell()}}};
    }
  }
  return ast::Expr::Binary{op, std::move(left), std::move(right)};
}

std::optional<std::pair<std::uint32_t, bool>> word_is_row(std::string_view t) noexcept {
  bool abs = !t.empty() && t[0] == '$';
  while (!t.empty() && t[0] == '$') t.remove_prefix(1);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Stopping as soon as v exceeds 32 bits keeps the next multiplication by ten far from
    // overflowing, however many digits follow.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (v < 1 || v > core::addr::kMaxRows) return std::nullopt;
  // Rows are typed from 1 and stored from 0, so $3 gives 2 with the absolute mark set.
  return std::pair{static_cast<std::uint32_t>(v - 1), abs};
}

}  // namespace formula::parser
