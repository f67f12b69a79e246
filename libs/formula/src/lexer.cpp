/*
 * Cuts a formula text into tokens in one left-to-right pass and converts them to the forms other
 * code asks for. Lexer::run calls step at each offset; step picks a reader by the first byte, and
 * the reader pushes one token and returns the next offset, or records an error and returns
 * kFailed. The brace depth and the decimal convention decide what a comma, semicolon or backslash
 * means. lex::tokenize yields tokens that view the text, so the text must outlive them;
 * tokenize_locale copies the strings out, and token_spans reuses one buffer per thread.
 */
#include "formula/lexer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "chars.h"
#include "core/text.h"
#include "lex.h"

namespace formula::lexer {

namespace {
namespace lexer_detail {

using core::value::CellError;
using parser::ParseError;

// Error literals the lexer reads, in code order; every literal the printer writes is here.
constexpr std::array<std::pair<std::string_view, CellError>, 11> kErrorLiterals = {{
    {"#NULL!", CellError::Null},
    {"#DIV/0!", CellError::Div0},
    {"#VALUE!", CellError::Value},
    {"#REF!", CellError::Ref},
    {"#NAME?", CellError::Name},
    {"#NUM!", CellError::Num},
    {"#N/A", CellError::NA},
    {"#GETTING_DATA", CellError::GettingData},
    {"#SPILL!", CellError::Spill},
    {"#CALC!", CellError::Calc},
    {"#CIRC!", CellError::Circ},
}};

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && core::text::iequals_ascii(s.substr(0, prefix.size()), prefix);
}

// Reads a number text (decimal separator already "."). Overflow is refused; a value too
// small to hold becomes 0.
std::optional<double> read_number(std::string_view t) {
  // Plain integers of up to 15 digits are exact as doubles.
  if (!t.empty() && t.size() <= 15) {
    // Fifteen digits reach at most 999999999999999, which is below 2^53, so neither the sum nor
    // the cast rounds. The first byte that is no digit, such as the "." of 1.5, sends the text on
    // to from_chars.
    std::uint64_t n = 0;
    bool digits = true;
    for (char ch : t) {
      if (!chars::ascii_digit(static_cast<unsigned char>(ch))) {
        digits = false;
        break;
      }
      n = n * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    if (digits) return static_cast<double>(n);
  }
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars puts ptr past the number it recognised even when the value is out of range, so this
  // one test refuses leftover characters in both cases.
  if (r.ptr != t.data() + t.size()) return std::nullopt;
  if (r.ec == std::errc()) return v;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: decide between overflow and underflow by the decimal magnitude.
  std::size_t i = 0;
  // The power of ten when the value is read as 0.ddd times that power. 1e400 has one integer
  // digit, so 1 + 400 = 401 and it is refused; 0.001e-400 has two zeros after the point, so -2 -
  // 400 = -402 and it becomes 0.
  long long order = 0;
  std::size_t int_digits = 0;
  while (i < t.size() && t[i] == '0') ++i;
  while (i < t.size() && chars::ascii_digit(static_cast<unsigned char>(t[i]))) ++i, ++int_digits;
  if (int_digits > 0) {
    order = static_cast<long long>(int_digits);
  } else if (i < t.size() && t[i] == '.') {
    ++i;
    long long zeros = 0;
    while (i < t.size() && t[i] == '0') ++i, ++zeros;
    order = -zeros;
  }
  auto e = t.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::size_t j = e + 1;
    bool neg = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) neg = t[j++] == '-';
    long long ex = 0;
    // Capping the exponent at one billion while it is read keeps a very long run of exponent
    // digits from overflowing.
    for (; j < t.size(); ++j) ex = std::min<long long>(ex * 10 + (t[j] - '0'), 1'000'000'000);
    order += neg ? -ex : ex;
  }
  if (order > 0) return std::nullopt;
  return 0.0;
}

// ASCII bytes that are word characters (see is_word_char).
constexpr std::array<bool, 128> kAsciiWord = [] {
  std::array<bool, 128> t{};
  // A lower-case ASCII letter minus 32 is its capital, so one pass sets both. The set must stay
  // equal to the ASCII branch of is_word_char: word_end and word use this table for ASCII bytes
  // and that function for the rest.
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 32] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (char c : {'$', '.', '?', '\\', '_'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

class Lexer {
 public:
  Lexer(std::string_view s, bool comma_decimal, lex::Tokens& out)
      : s_(s), comma_decimal_(comma_decimal), out_(out) {}

  std::optional<ParseError> run() {
    std::size_t i = 0;
    // The result is tested before it serves as an offset: kFailed is the largest size_t, so
    // without the test it would merely end the loop and the failure would pass for success. An
    // empty text skips the loop and still gets its Eof token, which the parser falls back on as
    // the last token.
    while (i < s_.size()) {
      i = step(i);
      if (i == kFailed) return std::move(error_);
    }
    push(TokKind::Eof, s_.size(), s_.size());
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

  // Past the end this gives NUL, which is none of the characters the readers look for, so they can
  // look several bytes ahead without checking bounds.
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  char32_t cp_at(std::size_t i, std::size_t& next) const {
    next = i;
    if (i >= s_.size()) return 0;
    return core::text::next_cp(s_, next);
  }
  bool word_char(char32_t c) const {
    // With a decimal comma, a backslash inside braces separates array columns and so must end a
    // word: a\b in braces is two words and a separator. Elsewhere it is an ordinary word
    // character.
    if (c == '\\' && comma_decimal_ && brace_ > 0) return false;
    return is_word_char(c);
  }
  // End of the run of word characters starting at i.
  std::size_t word_end(std::size_t i) const {
    // The table settles ASCII bytes; only bytes from 0x80 up are decoded, and then i moves by a
    // whole code point, so a word never ends inside a multi-byte character.
    while (i < s_.size()) {
      const auto b = static_cast<unsigned char>(s_[i]);
      if (b < 0x80) {
        if (!kAsciiWord[b] || (b == '\\' && comma_decimal_ && brace_ > 0)) break;
        ++i;
        continue;
      }
      std::size_t next;
      char32_t c = cp_at(i, next);
      if (!word_char(c)) break;
      i = next;
    }
    return i;
  }
  // Callers set code, number, escaped or the span through the returned reference at once, before
  // anything else is pushed.
  lex::Token& push(TokKind k, std::size_t start, std::size_t end) {
    lex::Token t;
    t.kind = k;
    t.start = static_cast<std::uint32_t>(start);
    t.end = static_cast<std::uint32_t>(end);
    return out_.emplace_back(t);
  }
  lex::Token& push(TokKind k, std::string_view text, std::size_t start, std::size_t end) {
    lex::Token t;
    t.kind = k;
    t.start = static_cast<std::uint32_t>(start);
    t.end = static_cast<std::uint32_t>(end);
    t.text = text;
    return out_.emplace_back(t);
  }
  std::size_t push_op(lex::Op op, std::size_t i, std::size_t len) {
    // The spelling is stored beside the code: the parser decides by the code, while to_tok copies
    // the spelling into the public token.
    push(TokKind::Op, slice(i, i + len), i, i + len).code = static_cast<std::uint8_t>(op);
    return i + len;
  }
  std::size_t push_trim(ast::TrimMode mode, std::size_t i, std::size_t len) {
    push(TokKind::Trim, i, i + len).code = static_cast<std::uint8_t>(mode);
    return i + len;
  }
  std::size_t fail(std::string msg, std::size_t pos) {
    error_ = ParseError{std::move(msg), static_cast<std::uint32_t>(pos)};
    return kFailed;
  }

  std::string_view slice(std::size_t from, std::size_t to) const { return {s_.data() + from, to - from}; }

  // A case that breaks out of the switch leaves the byte to word, which either reads a word there
  // or reports the character.
  std::size_t step(std::size_t i) {
    const char c = s_[i];
    switch (c) {
      case ' ': case '\t': case '\n': case '\r': return blanks(i);
      case '#': return hash(i);
      case '"': return text(i);
      case '\'': return quoted_sheet(i);
      case '[': return structured(i);
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return number(i);
      case '.':
        // Leading or two-sided trim operator.
        if (at(i + 1) == ':') {
          char n = at(i + 2);
          char m = at(i + 3);
          // In A1.:.B2 the scan arrives at the first dot; after the colon come "." and "B", so
          // three bytes become All. In A1.:B2 the colon is followed by "B" directly, so two bytes
          // become Leading.
          if (n == '.' && (m == '$' || chars::ascii_alpha(static_cast<unsigned char>(m)) ||
                           chars::ascii_digit(static_cast<unsigned char>(m)))) {
            return push_trim(ast::TrimMode::All, i, 3);
          }
          return push_trim(ast::TrimMode::Leading, i, 2);
        }
        // With a decimal point, .5 is a number. With a decimal comma it goes on to word, which
        // refuses a dot followed by a digit.
        if (!comma_decimal_ && chars::ascii_digit(static_cast<unsigned char>(at(i + 1)))) return number(i);
        break;
      case '(': push(TokKind::LParen, i, i + 1); return i + 1;
      case ')': push(TokKind::RParen, i, i + 1); return i + 1;
      case '{':
        ++brace_;
        push(TokKind::LBrace, i, i + 1);
        return i + 1;
      case '}':
        // A stray closing brace must not take the depth to -1: separator tests for exactly 0 and
        // would apply the array rules from then on. The token is pushed all the same, and the
        // parser rejects it.
        if (brace_ > 0) --brace_;
        push(TokKind::RBrace, i, i + 1);
        return i + 1;
      case ',':
        // This catches a number that begins with its decimal comma, such as ,5. In 1,5 the comma
        // does not get here, because number has already read past it.
        if (comma_decimal_ && chars::ascii_digit(static_cast<unsigned char>(at(i + 1)))) return number(i);
        [[fallthrough]];
      case ';':
      case '\\':
        // Here kFailed only says that the character separates nothing in this context; error_ is
        // not set. A backslash may then begin a word, while a comma is reported by word as
        // unexpected.
        if (auto j = separator(c, i); j != kFailed) return j;
        break;
      case '%': return push_op(lex::Op::Percent, i, 1);
      case '&': return push_op(lex::Op::Concat, i, 1);
      case '*': return push_op(lex::Op::Mul, i, 1);
      case '+': return push_op(lex::Op::Add, i, 1);
      case '-': return push_op(lex::Op::Sub, i, 1);
      case '/': return push_op(lex::Op::Div, i, 1);
      case '=': return push_op(lex::Op::Eq, i, 1);
      case '@': return push_op(lex::Op::At, i, 1);
      case '^': return push_op(lex::Op::Pow, i, 1);
      case '<':
        if (at(i + 1) == '=') return push_op(lex::Op::Le, i, 2);
        if (at(i + 1) == '>') return push_op(lex::Op::Ne, i, 2);
        return push_op(lex::Op::Lt, i, 1);
      case '>':
        if (at(i + 1) == '=') return push_op(lex::Op::Ge, i, 2);
        return push_op(lex::Op::Gt, i, 1);
      case ':': {
        char n = at(i + 1);
        char m = at(i + 2);
        // A1:.B2 has "." and "B" after the colon and gives Trailing; A1:B2 gives a plain Colon.
        if (n == '.' && (m == '$' || chars::ascii_alpha(static_cast<unsigned char>(m)) ||
                         chars::ascii_digit(static_cast<unsigned char>(m)))) {
          return push_trim(ast::TrimMode::Trailing, i, 2);
        }
        push(TokKind::Colon, i, i + 1);
        return i + 1;
      }
      default: break;
    }
    return word(i);
  }

  std::size_t blanks(std::size_t i) {
    std::size_t j = i;
    while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t' || s_[j] == '\n' || s_[j] == '\r')) ++j;
    // One token covers the whole run, so two Space tokens never stand side by side. parse_syntax
    // counts on that when it looks at the token right after a blank.
    push(TokKind::Space, i, j);
    return j;
  }

  // Spill operator right after a word, else an error literal.
  std::size_t hash(std::size_t i) {
    // The two must touch: in A1# the word ends at offset 2 and the # stands at 2. In A1 #REF! the
    // last token is a Space, so the literals are tried.
    if (!out_.empty() && out_.back().kind == TokKind::Word && out_.back().end == i) return push_op(lex::Op::Spill, i, 1);
    std::string_view rest = s_.substr(i);
    // No literal is the beginning of another, so the order of the table cannot change which one
    // matches.
    for (const auto& [lit, err] : kErrorLiterals) {
      if (starts_with_ci(rest, lit)) {
        push(TokKind::Error, i, i + lit.size()).code = static_cast<std::uint8_t>(err);
        return i + lit.size();
      }
    }
    return fail("unknown error literal", i);
  }

  // Text literal; a doubled quote stands for one.
  std::size_t text(std::size_t i) {
    // For "a""b" the pair at offsets 2 and 3 is stepped over together, the quote at 5 ends the
    // literal, and the slice keeps a""b with escaped set. Going byte by byte is sound in UTF-8,
    // where no byte of a multi-byte character equals a quote.
    bool escaped = false;
    std::size_t j = i + 1;
    for (;;) {
      if (j >= s_.size()) return fail("unterminated text", i);
      if (s_[j] == '"') {
        if (at(j + 1) == '"') {
          escaped = true;
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    push(TokKind::Text, slice(i + 1, j), i, j + 1).escaped = escaped;
    return j + 1;
  }

  std::size_t quoted_sheet(std::size_t i) {
    bool escaped = false;
    std::size_t j = i + 1;
    for (;;) {
      if (j >= s_.size()) return fail("unterminated sheet name", i);
      if (s_[j] == '\'') {
        if (at(j + 1) == '\'') {
          escaped = true;
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    std::size_t bang = j + 1;
    // The ! has to touch the closing quote. It becomes part of the token, so the parser finds the
    // reference itself as the next token.
    if (bang >= s_.size() || s_[bang] != '!') return fail("expected ! after sheet name", std::min(bang, s_.size()));
    // Doubled quotes never hold a ":", so the span splits the same before unescaping.
    std::string_view name = slice(i + 1, j);
    // For 'Jan:Mar'!A1 the slice is Jan:Mar, which is split below into text Jan and last Mar. The
    // single escaped flag serves both halves, even if only one of them holds a doubled quote.
    lex::Token& t = push(TokKind::Sheet, name, i, bang + 1);
    t.escaped = escaped;
    auto colon = name.find(':');
    if (colon != std::string_view::npos) {
      t.text = name.substr(0, colon);
      t.last = name.substr(colon + 1);
      t.has_last = true;
    }
    return bang + 1;
  }

  // Structured reference: up to the bracket that balances this one.
  std::size_t structured(std::size_t i) {
    int depth = 0;
    std::size_t j = i;
    while (j < s_.size()) {
      char d = s_[j];
      // An apostrophe escapes the character after it, so a bracket written as '] does not change
      // the depth.
      if (d == '\'') {
        ++j;
        if (j < s_.size()) cp_at(j, j);
        continue;
      }
      if (d == '[') ++depth;
      // For [[#All],[Qty]] the depth runs 1, 2, 1, 2, 1, 0, and the slice handed on is
      // [#All],[Qty].
      if (d == ']' && --depth == 0) {
        push(TokKind::Struct, slice(i + 1, j), i, j + 1);
        return j + 1;
      }
      ++j;
    }
    return fail("unbalanced [", i);
  }

  // A number, or the row number that starts a row range.
  std::size_t number(std::size_t i) {
    const char dec = comma_decimal_ ? ',' : '.';
    std::size_t j = i;
    while (chars::ascii_digit(static_cast<unsigned char>(at(j)))) ++j;
    // Digits before ":" and a row number are the start of a row range (1:3, 1.:3).
    if (j > i) {
      // k is the offset after the colon; 0 can stand for "no colon" because a digit comes before
      // it. In 1:3 the 1 becomes a Word, but the 3 has no colon after it and becomes a Number,
      // which Parser::reference_from_word allows for. In 1.:3 the Word stops before the dot, so
      // step can read the trim operator there.
      std::size_t k = 0;
      if (at(j) == ':') k = j + 1;
      else if (at(j) == '.' && at(j + 1) == ':') k = j + 2;
      if (k) {
        if (at(k) == '.') ++k;
        if (at(k) == '$') ++k;
        if (chars::ascii_digit(static_cast<unsigned char>(at(k)))) {
          push(TokKind::Word, slice(i, j), i, j);
          return j;
        }
      }
    }
    if (at(j) == dec) {
      ++j;
      while (chars::ascii_digit(static_cast<unsigned char>(at(j)))) ++j;
    }
    if (at(j) == 'e' || at(j) == 'E') {
      // The exponent is taken only if a digit follows the letter and its sign. In 2e the number is
      // 2 and the "e" is left for the next step.
      std::size_t k = j + 1;
      if (at(k) == '+' || at(k) == '-') ++k;
      if (chars::ascii_digit(static_cast<unsigned char>(at(k)))) {
        while (chars::ascii_digit(static_cast<unsigned char>(at(k)))) ++k;
        j = k;
      }
    }
    std::string_view written = slice(i, j);
    std::optional<double> v;
    if (comma_decimal_) {
      // from_chars knows only the decimal point, so 1,5 is passed to it as 1.5 in a copy. The
      // error message below still quotes the number as typed.
      std::string norm(written);
      for (char& ch : norm)
        if (ch == ',') ch = '.';
      v = read_number(norm);
    } else {
      v = read_number(written);
    }
    if (!v) return fail("bad number `" + std::string(written) + "`", i);
    push(TokKind::Number, i, j).number = *v;
    return j;
  }

  // Argument and array separators; kFailed where `c` is none here.
  std::size_t separator(char c, std::size_t i) {
    // Outside braces, a decimal point makes "," a Comma and ";" a Semicolon, while a decimal comma
    // makes ";" the Comma. Inside braces ";" ends a row in both conventions, and columns are
    // parted by "," or, with a decimal comma, by a backslash.
    if (brace_ == 0) {
      if (!comma_decimal_ && c == ',') {
        push(TokKind::Comma, i, i + 1);
        return i + 1;
      }
      if (c == ';') {
        push(comma_decimal_ ? TokKind::Comma : TokKind::Semicolon, i, i + 1);
        return i + 1;
      }
    } else {
      if (c == (comma_decimal_ ? '\\' : ',')) {
        push(TokKind::Comma, i, i + 1);
        return i + 1;
      }
      if (c == ';') {
        push(TokKind::Semicolon, i, i + 1);
        return i + 1;
      }
    }
    return kFailed;
  }

  // Words: references, names, sheet prefixes, function names, logicals.
  std::size_t word(std::size_t i) {
    const auto b = static_cast<unsigned char>(s_[i]);
    bool starts;
    if (b < 0x80) {
      starts = kAsciiWord[b] && !(b == '\\' && comma_decimal_ && brace_ > 0);
    } else {
      std::size_t next;
      starts = word_char(cp_at(i, next));
    }
    // A word may not begin with "." and a digit: the canonical text, where that is a
    // number, could not read it back.
    const bool number_like = b == '.' && chars::ascii_digit(static_cast<unsigned char>(at(i + 1)));
    if (!starts || number_like) {
      // The whole code point is decoded for the message, so a multi-byte character is shown
      // complete and not as its first byte.
      std::size_t next;
      std::string shown;
      core::text::append_utf8(shown, cp_at(i, next));
      return fail("unexpected character `" + shown + "`", i);
    }
    std::size_t w = word_end(i);
    std::string_view word = slice(i, w);
    const char after = at(w);
    if (after == ':') {
      // Jan:Mar!A1 starts with a span, recognised by a second word with "!" right after it. In
      // A1:B2 that test fails and only A1 is taken. Without this look ahead, Jan would leave as a
      // plain Word.
      std::size_t k = word_end(w + 1);
      if (k > w + 1 && at(k) == '!') {
        lex::Token& t = push(TokKind::Sheet, word, i, k + 1);
        t.last = slice(w + 1, k);
        t.has_last = true;
        return k + 1;
      }
    }
    if (after == '!') {
      push(TokKind::Sheet, word, i, w + 1);
      return w + 1;
    }
    if (after == '(') {
      // The opening parenthesis belongs to the token, so no LParen follows and Parser::args starts
      // right at the first argument.
      push(TokKind::Func, word, i, w + 1);
      return w + 1;
    }
    // The bracket test keeps a table named True usable: True[Qty] stays a Word. TRUE( has already
    // left as a Func. The length then gives the value: 4 letters is TRUE, 5 is FALSE.
    if (after != '[' && (word.size() == 4 || word.size() == 5) &&
        (core::text::iequals_ascii(word, "true") || core::text::iequals_ascii(word, "false"))) {
      push(TokKind::Bool, i, w).code = word.size() == 4;
      return w;
    }
    // A dot is a word character, so A1.:B2 first reads as the word A1. with its dot. Since A1 can
    // end a range, the dot is given back and step finds the trim operator at w - 1. A name such as
    // Total. keeps its dot.
    if (word.size() > 1 && word.back() == '.' && after == ':' && is_range_end(word.substr(0, word.size() - 1))) {
      push(TokKind::Word, word.substr(0, word.size() - 1), i, w - 1);
      return w - 1;
    }
    push(TokKind::Word, word, i, w);
    return w;
  }

  std::string_view s_;
  bool comma_decimal_;
  int brace_ = 0;
  lex::Tokens& out_;
  ParseError error_;
};

void append_debug_text(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = core::text::next_cp(s, i);
    // Each continue goes on with the for loop, so only characters without a short escape reach the
    // code below.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
      continue;
    }
    out.append(s.substr(start, i - start));
  }
  out += '"';
}

void append_debug_number(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  double ax = std::fabs(x);
  // Zero is kept out of the scientific form, though it is below 1e-4, and prints as 0.0.
  if (ax != 0 && (ax >= 1e16 || ax < 1e-4)) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
    auto e = t.find('e');
    out.append(t.substr(0, e));
    out += 'e';
    // to_chars writes the exponent with a sign and at least two digits; 1e+16 is cut down to 1e16
    // here and 1e-05 to 1e-5.
    std::string_view ex = t.substr(e + 1);
    if (!ex.empty() && ex[0] == '-') {
      out += '-';
      ex.remove_prefix(1);
    } else if (!ex.empty() && ex[0] == '+') {
      ex.remove_prefix(1);
    }
    while (ex.size() > 1 && ex[0] == '0') ex.remove_prefix(1);
    out.append(ex);
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  out.append(t);
  if (t.find('.') == std::string_view::npos) out += ".0";
}

}  // namespace lexer_detail
}  // namespace

bool is_word_char(char32_t c) noexcept {
  if (c < 0x80) {
    return chars::ascii_alpha(c) || chars::ascii_digit(c) || c == '$' || c == '.' || c == '?' || c == '\\' ||
           c == '_';
  }
  return chars::is_alnum(c);
}

bool is_range_end(std::string_view t) noexcept {
  // $AB$12, AB, 12 and $12 pass; ABCD1 fails for its four letters. Only the shape is tested, not
  // whether the row or column exists.
  if (!t.empty() && t[0] == '$') t.remove_prefix(1);
  if (t.empty()) return false;
  std::size_t i = 0;
  while (i < t.size() && chars::ascii_alpha(static_cast<unsigned char>(t[i]))) ++i;
  std::size_t letters = i;
  if (letters > 3) return false;
  if (letters > 0 && i == t.size()) return true;  // column
  if (letters > 0 && t[i] == '$') ++i;
  std::size_t digits_start = i;
  while (i < t.size() && chars::ascii_digit(static_cast<unsigned char>(t[i]))) ++i;
  return i > digits_start && i == t.size();
}

std::expected<std::vector<Token>, parser::ParseError> tokenize_locale(std::string_view text, bool comma_decimal) {
  lex::Tokens toks;
  if (auto err = lex::tokenize(text, comma_decimal, toks)) return std::unexpected(std::move(*err));
  std::vector<Token> out;
  out.reserve(toks.size());
  for (std::size_t i = 0; i < toks.size(); ++i) out.push_back(Token{lex::to_tok(toks[i]), toks[i].start, toks[i].end});
  return out;
}

std::optional<parser::ParseError> token_spans(std::string_view text, bool comma_decimal, std::vector<TokenSpan>& out) {
  // The working buffer stays with the thread: a long formula scanned on every keystroke
  // then allocates nothing.
  thread_local lex::Tokens toks;
  // Clearing at the start also removes what a failed call left behind. As out is cleared too and
  // filled only after success, it is empty whenever an error is returned.
  toks.truncate(0);
  out.clear();
  if (auto err = lex::tokenize(text, comma_decimal, toks)) return err;
  out.reserve(toks.size());
  for (std::size_t i = 0; i < toks.size(); ++i)
    out.push_back(TokenSpan{toks[i].kind, toks[i].escaped, toks[i].start, toks[i].end, toks[i].text});
  // The kept buffer must not hold on to slices of a text that may be gone by the next call.
  toks.truncate(0);
  return std::nullopt;
}

std::string debug_string(const Tok& tok) {
  std::string out;
  switch (tok.kind) {
    case TokKind::Number:
      out = "Number(";
      lexer_detail::append_debug_number(out, tok.number);
      out += ')';
      break;
    case TokKind::Text:
      out = "Text(";
      lexer_detail::append_debug_text(out, tok.text);
      out += ')';
      break;
    case TokKind::Bool: out = tok.boolean ? "Bool(true)" : "Bool(false)"; break;
    case TokKind::Error:
      out = "Error(";
      out += core::value::error_name(tok.error);
      out += ')';
      break;
    case TokKind::Word:
      out = "Word(";
      lexer_detail::append_debug_text(out, tok.text);
      out += ')';
      break;
    case TokKind::Sheet:
      out = "Sheet(";
      lexer_detail::append_debug_text(out, tok.text);
      if (tok.last) {
        out += ", Some(";
        lexer_detail::append_debug_text(out, *tok.last);
        out += "))";
      } else {
        out += ", None)";
      }
      break;
    case TokKind::Func:
      out = "Func(";
      lexer_detail::append_debug_text(out, tok.text);
      out += ')';
      break;
    case TokKind::Struct:
      out = "Struct(";
      lexer_detail::append_debug_text(out, tok.text);
      out += ')';
      break;
    case TokKind::Op:
      out = "Op(";
      lexer_detail::append_debug_text(out, tok.text);
      out += ')';
      break;
    case TokKind::LParen: out = "LParen"; break;
    case TokKind::RParen: out = "RParen"; break;
    case TokKind::LBrace: out = "LBrace"; break;
    case TokKind::RBrace: out = "RBrace"; break;
    case TokKind::Comma: out = "Comma"; break;
    case TokKind::Semicolon: out = "Semicolon"; break;
    case TokKind::Colon: out = "Colon"; break;
    case TokKind::Trim:
      out = tok.trim == ast::TrimMode::Leading    ? "Trim(Leading)"
            : tok.trim == ast::TrimMode::Trailing ? "Trim(Trailing)"
                                                  : "Trim(All)";
      break;
    case TokKind::Space: out = "Space"; break;
    case TokKind::Eof: out = "Eof"; break;
  }
  return out;
}

}  // namespace formula::lexer

namespace formula::lex {

std::optional<parser::ParseError> tokenize(std::string_view text, bool comma_decimal, Tokens& out) {
  // Tokens read before an error stay in out, so a caller that reuses the list has to truncate it.
  return lexer::lexer_detail::Lexer(text, comma_decimal, out).run();
}

std::string unescape(std::string_view raw, lexer::TokKind kind) {
  const char quote = kind == lexer::TokKind::Sheet ? '\'' : '"';
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The first quote of a pair is written and its twin skipped, so a""b becomes a"b and four
    // quotes become two.
    out += raw[i];
    if (raw[i] == quote && i + 1 < raw.size() && raw[i + 1] == quote) ++i;
  }
  return out;
}

lexer::Tok to_tok(const Token& t) {
  using lexer::TokKind;
  lexer::Tok r;
  r.kind = t.kind;
  // What code means depends on the kind, so each cast has to match what the lexer stored for that
  // kind. Kinds left to default carry nothing but the kind itself.
  switch (t.kind) {
    case TokKind::Number: r.number = t.number; break;
    case TokKind::Bool: r.boolean = t.code != 0; break;
    case TokKind::Error: r.error = static_cast<core::value::CellError>(t.code); break;
    case TokKind::Trim: r.trim = static_cast<ast::TrimMode>(t.code); break;
    case TokKind::Text:
    case TokKind::Word:
    case TokKind::Func:
    case TokKind::Struct:
    case TokKind::Op: r.text = value_of(t, t.text); break;
    case TokKind::Sheet:
      r.text = value_of(t, t.text);
      if (t.has_last) r.last = value_of(t, t.last);
      break;
    default: break;
  }
  return r;
}

}  // namespace formula::lex
