/*
 * Turns a formula syntax tree back into formula text, in A1 notation or, when an anchor cell is
 * given, in R1C1 notation. The public functions at the end either call the small append helpers
 * directly or build a Writer over the output string and run it on the root. The Writer pops nodes
 * and literal pieces off one explicit stack, writes a node's leading text at once and pushes the
 * rest in reverse order. It also remembers the output lengths at which a bare number or a range
 * separator ended, because the next piece may then need a decimal point, a blank or quotes to read
 * back as the same formula. Sheet names pass through needs_quotes, which decides whether they can
 * stand bare.
 */
#include "formula/printer.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "chars.h"
#include "small_stack.h"
#include "core/text.h"
#include "core/value.h"
#include "formula/lexer.h"

namespace formula::printer {

namespace {
namespace printer_detail {

using ast::Expr;

// The parameter is 64 bits wide so that callers can add one to the largest 32-bit index without
// wrapping to 0. The longest 64-bit value has 20 digits, so the buffer cannot run short.
void append_u32(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}


// Writes at `p`, which has room for 12 characters; returns the end.
char* put_u32_plus_one(char* p, std::uint32_t v) { return std::to_chars(p, p + 12, std::uint64_t(v) + 1).ptr; }

// Rows are stored from zero and written from one, so row 4 with row_abs set ends in "$5". The
// caller provides the room; nothing is checked here.
char* put_anchor_a1(char* p, const ast::Corner& c) {
  if (c.col_abs) *p++ = '$';
  p = core::addr::write_col_letters(p, c.col);
  if (c.row_abs) *p++ = '$';
  return put_u32_plus_one(p, c.row);
}

void append_anchor_a1(std::string& out, const ast::Corner& c) {
  char buf[24];
  out.append(buf, put_anchor_a1(buf, c));
}

// One R1C1 part: "R3" anchored, "R" for the anchor's own line, "R[-2]" relative.
void append_part(std::string& out, char letter, std::uint32_t v, bool abs, std::uint32_t anchor) {
  out += letter;
  if (abs) {
    // Absolute parts are one-based in the text: a stored 2 gives "R3".
    append_u32(out, std::uint64_t(v) + 1);
    return;
  }
  // Both operands are widened to signed 64 bits first, since an unsigned difference would wrap.
  // Row 1 seen from anchor row 3 gives -2 and so "R[-2]".
  std::int64_t d = std::int64_t(v) - std::int64_t(anchor);
  if (d == 0) return;
  out += '[';
  append_i64(out, d);
  out += ']';
}

void append_anchor_r1c1(std::string& out, const ast::Corner& c, std::uint32_t ar, std::uint32_t ac) {
  append_part(out, 'R', c.row, c.row_abs, ar);
  append_part(out, 'C', c.col, c.col_abs, ac);
}

// An apostrophe inside the name is doubled so that it does not end the quoted part: Bob's becomes
// 'Bob''s'.
void append_quoted(std::string& out, std::string_view name) {
  out += '\'';
  for (char c : name) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// `force_quotes` quotes even names that need no quotes.
void append_sheet_prefix(std::string& out, const ast::SheetSel& sel, bool force_quotes = false) {
  // A selector that is neither a single sheet nor a span writes nothing at all, not even the "!".
  if (const auto* one = sel.one()) {
    if (force_quotes) append_quoted(out, one->name.view());
    else append_quote_sheet(out, one->name.view());
    out += '!';
  } else if (const auto* span = sel.span()) {
    std::string joined(span->first.view());
    joined += ':';
    joined += span->last.view();
    // The two names are tested separately because the joined text contains ":", which would always
    // ask for quotes. If either name needs them, one pair encloses the whole span, as in 'Q
    // 1:Data'!.
    if (force_quotes || needs_quotes(span->first.view()) || needs_quotes(span->last.view())) {
      append_quoted(out, joined);
    } else {
      out += joined;
    }
    out += '!';
  }
}

void append_range_a1(std::string& out, const ast::Reference& r, std::string_view sep, bool force_quotes = false) {
  append_sheet_prefix(out, r.sheet, force_quotes);
  // Each end takes at most 12 characters.
  char buf[64];
  char* p = buf;
  // Two ends of 12 characters and a separator of up to 16 make 40, which fits the 64-byte buffer.
  // A longer separator goes straight to the output after the buffered first end is flushed, and p
  // then starts over, so the final append adds only the second end.
  auto put_sep = [&] {
    if (sep.size() > 16) {
      out.append(buf, p);
      out += sep;
      p = buf;
    } else {
      for (char ch : sep) *p++ = ch;
    }
  };
  // A single cell has no second end, so sep is ignored for it.
  if (const auto* c = r.kind.cell()) {
    p = put_anchor_a1(p, *c);
  } else if (const auto* a = r.kind.area()) {
    p = put_anchor_a1(p, a->start);
    put_sep();
    p = put_anchor_a1(p, a->end);
  } else if (const auto* rows = r.kind.rows()) {
    if (rows->first_abs) *p++ = '$';
    p = put_u32_plus_one(p, rows->first);
    put_sep();
    if (rows->last_abs) *p++ = '$';
    p = put_u32_plus_one(p, rows->last);
  } else if (const auto* cols = r.kind.cols()) {
    if (cols->first_abs) *p++ = '$';
    p = core::addr::write_col_letters(p, cols->first);
    put_sep();
    if (cols->last_abs) *p++ = '$';
    p = core::addr::write_col_letters(p, cols->last);
  }
  out.append(buf, p);
}

void append_range_r1c1(std::string& out, const ast::Reference& r, std::uint32_t ar, std::uint32_t ac,
                       std::string_view sep, bool force_quotes = false) {
  append_sheet_prefix(out, r.sheet, force_quotes);
  if (const auto* c = r.kind.cell()) {
    append_anchor_r1c1(out, *c, ar, ac);
  } else if (const auto* a = r.kind.area()) {
    append_anchor_r1c1(out, a->start, ar, ac);
    out += sep;
    append_anchor_r1c1(out, a->end, ar, ac);
  } else {
    // Whatever is not a cell, an area or rows is taken to be cols, so the reference must hold one
    // of these four kinds.
    const bool rows = r.kind.rows() != nullptr;
    std::uint32_t first, last;
    bool first_abs, last_abs;
    if (rows) {
      const auto* x = r.kind.rows();
      first = x->first, last = x->last, first_abs = x->first_abs, last_abs = x->last_abs;
    } else {
      const auto* x = r.kind.cols();
      first = x->first, last = x->last, first_abs = x->first_abs, last_abs = x->last_abs;
    }
    const char letter = rows ? 'R' : 'C';
    const std::uint32_t anchor = rows ? ar : ac;
    // Both ends are built apart so that they can be compared as text before anything is joined.
    std::string head, tail;
    append_part(head, letter, first, first_abs, anchor);
    append_part(tail, letter, last, last_abs, anchor);
    out += head;
    // Equal ends collapse when the separator is a plain ":": row 2, absolute at both ends, prints
    // as "R3" and not "R3:R3". With any other separator both ends stay, because dropping them
    // would lose the separator and its meaning.
    if (head != tail || sep != ":") {
      out += sep;
      out += tail;
    }
  }
}

// Zero skips the whole-number path and is left to append_number_text. The range test there comes
// before the cast to a 64-bit integer because converting a value out of range, or a NaN, is
// undefined; a NaN fails the comparisons.
void append_number(std::string& out, double x) {
  // Whole numbers below 1e15 are their digits.
  if (x >= -1e15 && x <= 1e15 && x == static_cast<double>(static_cast<std::int64_t>(x)) && x != 0) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x));
    // Exactly 1e15 and -1e15 pass the outer test but are not written here; they fall through to
    // the general number text.
    if (std::fabs(x) < 1e15) {
      out.append(buf, r.ptr);
      return;
    }
  }
  std::size_t start = out.size();
  // Just below 1e15 and 1e-9 the fifteen-digit text crosses into the other notation
  // and would read back as a number that prints differently: print that number.
  const double ax = std::fabs(x);
  if ((ax > 999'999'999'999'999.0 && ax < 1e15) || (ax >= 9.9999999999999e-10 && ax < 1e-9)) {
    char digits[32];
    // Precision 14 after the point means fifteen significant digits. For example
    // 999999999999999.75 becomes 1.00000000000000e+15, and x is then reread as 1e15 before it is
    // printed.
    auto r = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::scientific, 14);
    std::from_chars(digits, r.ptr, x);
  }
  core::value::append_number_text(out, x);
  // Fifteen digits can round the largest finite numbers up past the largest double;
  // those are written exactly so that they read back.
  if (std::fabs(x) > 1.7976931348623e308 && std::isfinite(x)) {
    double back = 0;
    // Reading back only from start tests this number alone, whatever the string held before. The
    // largest double, 1.7976931348623157e308, rounds to 1.79769313486232e308 at fifteen digits,
    // which from_chars reports as out of range.
    auto r = std::from_chars(out.data() + start, out.data() + out.size(), back);
    if (r.ec != std::errc()) {
      out.resize(start);
      char buf[40];
      // Without a precision, to_chars gives the shortest digits that read back as exactly x.
      auto w = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
      out.append(buf, w.ptr);
      for (std::size_t i = start; i < out.size(); ++i)
        if (out[i] == 'e') out[i] = 'E';
    }
  }
}

// Whether "left sep right" lexes back with the trim separator between the two operands:
// the left side must end a token on its own (a cell, or a closing parenthesis) and the
// right side must begin as the separator requires, without a sheet prefix that would
// merge with the word before it. Other ranges are written through TRIMRANGE.
bool trim_sides_read_back(const ast::Expr::Binary& b, ast::TrimMode mode) {
  using K = ast::Expr::Kind;
  bool left_ok = false;
  switch (b.left.kind()) {
    // Only a single cell qualifies among references; an area, rows or cols on the left fails.
    case K::Ref: left_ok = b.left.get_if<ast::Expr::Ref>()->ref.kind.cell() != nullptr; break;
    case K::Func:
    case K::Call:
    case K::Paren: left_ok = true; break;
    default: break;
  }
  if (!left_ok) return false;
  switch (b.right.kind()) {
    case K::Ref: {
      const auto& r = b.right.get_if<ast::Expr::Ref>()->ref;
      // Both conditions matter: the right side must be one cell, and it must carry no sheet of its
      // own choosing.
      return r.kind.cell() && r.sheet.is_own();
    }
    case K::Func: {
      const std::string& n = b.right.get_if<ast::Expr::Func>()->name;
      return !n.empty() && chars::ascii_alpha(static_cast<unsigned char>(n[0]));
    }
    // An opening parenthesis is accepted only after the Leading separator; for the other modes the
    // caller falls back to TRIMRANGE.
    case K::Paren: return mode == ast::TrimMode::Leading;
    default: return false;
  }
}

// Empty text counts as false, and so does anything with a sign, a point or an exponent.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The iterative writer: a stack of pending nodes and literal pieces.
class Writer {
 public:
  Writer(std::string& out, std::optional<core::addr::CellRef> anchor, core::addr::CellRef at = {},
         bool file_form = false)
      : out_(out), anchor_(anchor), at_(at), file_form_(file_form) {}

  // Last in, first out: whatever node() pushes last is written next. Nesting therefore grows this
  // stack and not the call stack, except for array elements, which run their own Writer. The tree
  // must stay alive and unchanged until the loop ends, as the items point into it.
  void run(const Expr& root) {
    stack_.push_back({&root, {}});
    while (!stack_.empty()) {
      Item it = stack_.pop();
      if (it.e) {
        node(*it.e);
      } else {
        literal(it.lit);
      }
    }
  }

 private:
  // A non-null e is a node still to be written; with a null e the item is the literal text in lit.
  // The text is only viewed, so it must outlive the item.
  struct Item {
    const Expr* e;
    std::string_view lit;
  };

  void push(const Expr& e) { stack_.push_back({&e, {}}); }
  void push(std::string_view s) { stack_.push_back({nullptr, s}); }

  // Range separators after a number written as bare digits would make the lexer read
  // the digits as a row ("1:3"), so such a number keeps a decimal point.
  void literal(std::string_view s) {
    // Equality with number_end_ means that nothing was written since the number. For the range of
    // the numbers 1 and 3, "1" sets number_end_ to 1, and the ":" then turns the output into
    // "1.0:". The test against 0 keeps the initial value from matching an empty output.
    if (!s.empty() && (s[0] == ':' || s[0] == '.') && out_.size() == number_end_ && number_end_ != 0) {
      out_ += ".0";
    }
    // A word ending in "." right before ":" would lose its "." to a trim operator
    // (P1.:C9), so a blank, which means nothing there, keeps them apart.
    if (!s.empty() && s[0] == ':' && !out_.empty() && out_.back() == '.' && dot_word_is_range_end()) out_ += ' ';
    out_ += s;
    // Stored as a length, so the mark expires by itself as soon as anything more is appended.
    if (!s.empty() && (s.back() == ':' || s[0] == ':' || s[0] == '.')) after_range_sep_ = out_.size();
  }

  // A word starting with "." right after ":" would turn the pair into a trim operator
  // (A:.C9); a blank there means nothing to the parser.
  void begin_word(std::string_view word) {
    if (!word.empty() && word[0] == '.' && !out_.empty() && out_.back() == ':' && out_.size() == after_range_sep_)
      out_ += ' ';
  }

  // Requires a non-empty output ending in ".", which literal() checks first. It walks back over
  // the ASCII word characters before that dot and asks the lexer about the word without it: for
  // "P1." the word tested is "P1".
  bool dot_word_is_range_end() const {
    std::size_t end = out_.size() - 1;
    std::size_t k = end;
    while (k > 0) {
      unsigned char c = static_cast<unsigned char>(out_[k - 1]);
      if (c >= 0x80 || !lexer::is_word_char(c)) break;
      --k;
    }
    // A lone "." starts a trim operator by itself.
    return k == end || lexer::is_range_end(std::string_view(out_).substr(k, end - k));
  }

  // Right after a range separator an unquoted sheet name would join the word before the
  // separator into a 3-D prefix (A1:Sheet2!B2), so the name is quoted there.
  bool quote_sheet_here() const { return out_.size() == after_range_sep_; }

  void ref(const ast::Reference& r, std::string_view sep) {
    // Taken before anything is written, because the first appended character makes the answer
    // false.
    const bool force = quote_sheet_here();
    if (anchor_) {
      append_range_r1c1(out_, r, anchor_->row, anchor_->col, sep, force);
    } else {
      append_range_a1(out_, r, sep, force);
    }
  }

  // Text that comes first is appended immediately and the remainder is pushed back to front. A
  // node must not append anything after pushing a child, since that text would land before the
  // child.
  void node(const Expr& e) {
    using K = Expr::Kind;
    switch (e.kind()) {
      case K::Number: {
        std::size_t start = out_.size();
        append_number(out_, e.get_if<Expr::Number>()->value);
        // Only bare digits can be mistaken for a row, so the mark is left alone for a text such as
        // 1.5.
        if (all_digits(std::string_view(out_).substr(start))) number_end_ = out_.size();
        return;
      }
      case K::Text: {
        std::string_view text = e.get_if<Expr::Text>()->value.view();
        out_ += '"';
        // Quotes inside are doubled.
        for (auto q = text.find('"'); q != std::string_view::npos; q = text.find('"')) {
          // Copies up to and including the quote, then adds the second one; a"b becomes a""b
          // between the outer quotes.
          out_.append(text.substr(0, q + 1));
          out_ += '"';
          text.remove_prefix(q + 1);
        }
        out_ += text;
        out_ += '"';
        return;
      }
      case K::Bool: out_ += e.get_if<Expr::Bool>()->value ? "TRUE" : "FALSE"; return;
      case K::Error: out_ += core::value::error_literal(e.get_if<Expr::Error>()->value); return;
      case K::Array: {
        const auto& rows = e.get_if<Expr::Array>()->rows;
        out_ += '{';
        for (std::size_t r = 0; r < rows.size(); ++r) {
          if (r) out_ += ';';
          for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c) out_ += ',';
            const Expr& el = rows[r][c];
            switch (el.kind()) {
              // Written without setting number_end_, which is not needed because a comma, a
              // semicolon or the closing brace follows, never a range separator.
              case K::Number: append_number(out_, el.get_if<Expr::Number>()->value); break;
              default: {
                // Texts, logicals and errors; written through the general path.
                Writer w(out_, anchor_, at_, file_form_);
                // The element has to be complete before the next separator is appended, so it
                // cannot wait on the outer stack. The inner Writer appends to the same string but
                // has its own stack and marks.
                w.run(el);
              }
            }
          }
        }
        out_ += '}';
        return;
      }
      case K::Ref:
        if (e.is_relative_ref()) {
          // Relative references are turned into concrete ones for the cell at_ before printing;
          // the others are printed as stored.
          ref(ast::resolve(e.get_if<Expr::Ref>()->ref, at_), ":");
        } else {
          ref(e.get_if<Expr::Ref>()->ref, ":");
        }
        return;
      case K::Name: {
        std::string_view name = e.get_if<Expr::Name>()->name.view();
        auto bang = name.find('!');
        // A name may carry its sheet inside its text. After "A1:" the name Sheet2!Rate is written
        // as 'Sheet2'!Rate, for the same reason as a sheet prefix; one that already starts with an
        // apostrophe is left as it is.
        if (quote_sheet_here() && bang != std::string_view::npos && name[0] != '\'') {
          append_quoted(out_, name.substr(0, bang));
          out_ += name.substr(bang);
          return;
        }
        begin_word(name);
        out_ += name;
        return;
      }
      case K::Struct: {
        const auto& ref = e.get_if<Expr::Struct>()->ref;
        begin_word(ref.table.view());
        if (file_form_) {
          append_struct_ref_file(out_, ref);
        } else {
          append_struct_ref(out_, ref);
        }
        return;
      }
      case K::Unary: {
        const auto& u = *e.get_if<Expr::Unary>();
        switch (u.op.kind) {
          case ast::UnaryKind::Neg: out_ += '-'; push(u.operand); return;
          case ast::UnaryKind::Plus: out_ += '+'; push(u.operand); return;
          case ast::UnaryKind::Implicit: out_ += '@'; push(u.operand); return;
          case ast::UnaryKind::Percent:
            // The sign follows its operand, so it is pushed first and popped last.
            push("%");
            push(u.operand);
            return;
          case ast::UnaryKind::Spill:
            // An error operand is printed alone, without the trailing "#".
            if (u.operand.kind() != K::Error) push("#");
            push(u.operand);
            return;
          case ast::UnaryKind::Trim: {
            std::string_view sep = ast::trim_separator(u.op.mode);
            if (u.operand.kind() == K::Error) {
              push(u.operand);
              return;
            }
            // An area, rows or cols reference takes the trim separator in place of its own ":". A
            // single cell has no place for one and goes on to TRIMRANGE.
            if (const auto* r = u.operand.get_if<Expr::Ref>(); r && !r->ref.kind.cell()) {
              ref(r->ref, sep);
              return;
            }
            if (const auto* b = u.operand.get_if<Expr::Binary>();
                b && b->op == ast::BinaryOp::Range && trim_sides_read_back(*b, u.op.mode)) {
              push(b->right);
              push(sep);
              push(b->left);
              return;
            }
            // Indexed by the numeric value of the mode, so the order of these entries must match
            // the TrimMode enumerators, and a fourth mode would need a fourth entry. The operand
            // is pushed after the arguments and so comes out before them.
            static constexpr std::string_view kArgs[3] = {",1,1)", ",2,2)", ",3,3)"};
            out_ += "TRIMRANGE(";
            push(kArgs[static_cast<int>(u.op.mode)]);
            push(u.operand);
            return;
          }
        }
        return;
      }
      case K::Binary: {
        const auto& b = *e.get_if<Expr::Binary>();
        // No parentheses are added for precedence; grouping comes only from Paren nodes in the
        // tree. A product whose left side is the sum 1+2 without a Paren node prints as 1+2*3, so
        // code that builds or rewrites trees must insert them.
        push(b.right);
        push(ast::binary_op_text(b.op));
        push(b.left);
        return;
      }
      case K::Func: {
        const auto& f = *e.get_if<Expr::Func>();
        begin_word(f.name);
        out_ += f.name;
        out_ += '(';
        push(")");
        // Runs from the last argument to the first, with each comma pushed after the argument it
        // precedes. Two arguments are pushed as ")", second, ",", first and come out as first,
        // ",", second, ")". With no arguments only ")" is left, giving "()".
        for (std::size_t i = f.args.size(); i-- > 0;) {
          push(f.args[i]);
          if (i) push(",");
        }
        return;
      }
      case K::Call: {
        const auto& c = *e.get_if<Expr::Call>();
        push(")");
        for (std::size_t i = c.args.size(); i-- > 0;) {
          push(c.args[i]);
          if (i) push(",");
        }
        push("(");
        // Pushed last so that the callee is written before its argument list.
        push(c.callee);
        return;
      }
      // Writes nothing, while the surrounding commas still appear, so an omitted middle argument
      // prints as in F(1,,2).
      case K::Missing: return;
      case K::Paren: {
        out_ += '(';
        push(")");
        push(e.get_if<Expr::Paren>()->inner);
        return;
      }
    }
  }

  // The caller's string, which may already hold text; the two marks below are lengths of this
  // whole string.
  std::string& out_;
  std::optional<core::addr::CellRef> anchor_;
  core::addr::CellRef at_;  // the cell relative references are read from
  bool file_form_ = false;  // structured references in the long form files store
  detail::SmallStack<Item, 64> stack_;
  std::size_t number_end_ = 0;
  // Starts at npos, which no real length equals, so an empty output does not count as standing
  // after a separator.
  std::size_t after_range_sep_ = std::string::npos;
};

}  // namespace printer_detail
}  // namespace

// Appends to out without clearing it. An empty anchor selects A1 notation; relative references are
// resolved from a default CellRef, so use write_expr_at when the position matters.
void write_expr(std::string& out, const ast::Expr& e, std::optional<core::addr::CellRef> r1c1_anchor) {
  printer_detail::Writer w(out, r1c1_anchor);
  w.run(e);
}

void write_expr_at(std::string& out, const ast::Expr& e, core::addr::CellRef at) {
  printer_detail::Writer w(out, std::nullopt, at);
  w.run(e);
}

std::string print_file_form(const ast::Expr& e) {
  std::string out;
  out.reserve(64);
  printer_detail::Writer w(out, std::nullopt, {}, true);
  w.run(e);
  return out;
}

std::string print_at(const ast::Expr& e, core::addr::CellRef at) {
  std::string out;
  out.reserve(64);
  write_expr_at(out, e, at);
  return out;
}

std::string print(const ast::Expr& e) {
  std::string out;
  // Room for most formulas at once.
  out.reserve(64);
  write_expr(out, e);
  return out;
}

// Quotes the sheet name only if it needs them; forced quoting is for references that follow a
// range separator inside a formula.
std::string range_a1(const ast::Reference& r, std::string_view sep) {
  std::string out;
  printer_detail::append_range_a1(out, r, sep);
  return out;
}

std::string range_r1c1(const ast::Reference& r, std::uint32_t anchor_row, std::uint32_t anchor_col,
                       std::string_view sep) {
  std::string out;
  printer_detail::append_range_r1c1(out, r, anchor_row, anchor_col, sep);
  return out;
}

std::string anchor_a1(const ast::Corner& c) {
  std::string out;
  printer_detail::append_anchor_a1(out, c);
  return out;
}

std::string anchor_r1c1(const ast::Corner& c, std::uint32_t anchor_row, std::uint32_t anchor_col) {
  std::string out;
  printer_detail::append_anchor_r1c1(out, c, anchor_row, anchor_col);
  return out;
}

std::string sheet_prefix(const ast::SheetSel& sel) {
  std::string out;
  printer_detail::append_sheet_prefix(out, sel);
  return out;
}

// Errs towards quoting: an empty name, a leading digit, or any character other than a letter,
// digit, "." or "_" is enough.
bool needs_quotes(std::string_view name) {
  if (name.empty()) return true;
  if (chars::ascii_digit(static_cast<unsigned char>(name[0]))) return true;
  // A leading "." before a digit would read as a number.
  if (name[0] == '.' && name.size() > 1 && chars::ascii_digit(static_cast<unsigned char>(name[1]))) return true;
  for (std::size_t i = 0; i < name.size();) {
    // next_cp moves i past the code point it returns, which is why the loop header has no
    // increment.
    char32_t c = core::text::next_cp(name, i);
    if (!(chars::is_alnum(c) || c == '.' || c == '_')) return true;
  }
  auto p = core::addr::parse_a1_prefix(name);
  // Only a name that is an address from start to end, such as Q1, is caught here; one with text
  // left over after the address is not.
  if (p && p->rest.empty()) return true;
  // Bare, these would read as logical values, in whatever mix of upper and lower case.
  return core::text::iequals_ascii(name, "TRUE") || core::text::iequals_ascii(name, "FALSE");
}

// Adds the quotes but not the "!"; the name My Data gives 'My Data'.
void append_quote_sheet(std::string& out, std::string_view name) {
  if (!needs_quotes(name)) {
    out += name;
    return;
  }
  out += '\'';
  for (char c : name) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

std::string quote_sheet(std::string_view name) {
  std::string out;
  append_quote_sheet(out, name);
  return out;
}

}  // namespace formula::printer
