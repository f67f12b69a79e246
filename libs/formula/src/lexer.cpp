#include "formula/lexer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "chars.h"
#include "core/text.h"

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
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ptr != t.data() + t.size()) return std::nullopt;
  if (r.ec == std::errc()) return v;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: decide between overflow and underflow by the decimal magnitude.
  std::size_t i = 0;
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
    for (; j < t.size(); ++j) ex = std::min<long long>(ex * 10 + (t[j] - '0'), 1'000'000'000);
    order += neg ? -ex : ex;
  }
  if (order > 0) return std::nullopt;
  return 0.0;
}

class Lexer {
 public:
  Lexer(std::string_view s, bool comma_decimal) : s_(s), comma_decimal_(comma_decimal) {}

  std::expected<std::vector<Token>, ParseError> run() {
    out_.reserve(s_.size() / 2 + 2);
    std::size_t i = 0;
    while (i < s_.size()) {
      auto r = step(i);
      if (!r) return std::unexpected(std::move(r.error()));
      i = *r;
    }
    push(Tok{}, s_.size(), s_.size());
    return std::move(out_);
  }

 private:
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  char32_t cp_at(std::size_t i, std::size_t& next) const {
    next = i;
    if (i >= s_.size()) return 0;
    return core::text::next_cp(s_, next);
  }
  bool word_char(char32_t c) const {
    if (c == '\\' && comma_decimal_ && brace_ > 0) return false;
    return is_word_char(c);
  }
  // End of the run of word characters starting at i.
  std::size_t word_end(std::size_t i) const {
    while (i < s_.size()) {
      std::size_t next;
      char32_t c = cp_at(i, next);
      if (!word_char(c)) break;
      i = next;
    }
    return i;
  }
  void push(Tok t, std::size_t start, std::size_t end) {
    out_.push_back(Token{std::move(t), static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
  }
  static Tok simple(TokKind k) {
    Tok t;
    t.kind = k;
    return t;
  }
  static Tok with_text(TokKind k, std::string text) {
    Tok t;
    t.kind = k;
    t.text = std::move(text);
    return t;
  }
  static std::unexpected<ParseError> fail(std::string msg, std::size_t pos) {
    return std::unexpected(ParseError{std::move(msg), static_cast<std::uint32_t>(pos)});
  }

  std::expected<std::size_t, ParseError> step(std::size_t i) {
    const char c = s_[i];
    const char dec = comma_decimal_ ? ',' : '.';
    // Blanks.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      std::size_t j = i;
      while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t' || s_[j] == '\n' || s_[j] == '\r')) ++j;
      push(simple(TokKind::Space), i, j);
      return j;
    }
    // Spill operator right after a word, else an error literal.
    if (c == '#') {
      if (!out_.empty() && out_.back().tok.kind == TokKind::Word && out_.back().end == i) {
        push(with_text(TokKind::Op, "#"), i, i + 1);
        return i + 1;
      }
      std::string_view rest = s_.substr(i);
      for (const auto& [lit, err] : kErrorLiterals) {
        if (starts_with_ci(rest, lit)) {
          Tok t = simple(TokKind::Error);
          t.error = err;
          push(std::move(t), i, i + lit.size());
          return i + lit.size();
        }
      }
      return fail("unknown error literal", i);
    }
    // Text literal.
    if (c == '"') {
      std::string text;
      std::size_t j = i + 1;
      for (;;) {
        if (j >= s_.size()) return fail("unterminated text", i);
        if (s_[j] == '"') {
          if (at(j + 1) == '"') {
            text += '"';
            j += 2;
            continue;
          }
          break;
        }
        text += s_[j++];
      }
      push(with_text(TokKind::Text, std::move(text)), i, j + 1);
      return j + 1;
    }
    // Leading or two-sided trim operator.
    if (c == '.' && at(i + 1) == ':') {
      char n = at(i + 2);
      char m = at(i + 3);
      Tok t = simple(TokKind::Trim);
      if (n == '.' && (m == '$' || chars::ascii_alpha(static_cast<unsigned char>(m)) ||
                       chars::ascii_digit(static_cast<unsigned char>(m)))) {
        t.trim = ast::TrimMode::All;
        push(std::move(t), i, i + 3);
        return i + 3;
      }
      t.trim = ast::TrimMode::Leading;
      push(std::move(t), i, i + 2);
      return i + 2;
    }
    // Quoted sheet name.
    if (c == '\'') {
      std::string name;
      std::size_t j = i + 1;
      for (;;) {
        if (j >= s_.size()) return fail("unterminated sheet name", i);
        if (s_[j] == '\'') {
          if (at(j + 1) == '\'') {
            name += '\'';
            j += 2;
            continue;
          }
          break;
        }
        name += s_[j++];
      }
      std::size_t bang = j + 1;
      if (bang >= s_.size() || s_[bang] != '!') return fail("expected ! after sheet name", std::min(bang, s_.size()));
      Tok t = simple(TokKind::Sheet);
      auto colon = name.find(':');
      if (colon != std::string::npos) {
        t.last = name.substr(colon + 1);
        name.resize(colon);
      }
      t.text = std::move(name);
      push(std::move(t), i, bang + 1);
      return bang + 1;
    }
    // Structured reference: up to the bracket that balances this one.
    if (c == '[') {
      int depth = 0;
      std::size_t j = i;
      while (j < s_.size()) {
        char d = s_[j];
        if (d == '\'') {
          ++j;
          if (j < s_.size()) cp_at(j, j);
          continue;
        }
        if (d == '[') ++depth;
        if (d == ']' && --depth == 0) {
          push(with_text(TokKind::Struct, std::string(s_.substr(i + 1, j - i - 1))), i, j + 1);
          return j + 1;
        }
        ++j;
      }
      return fail("unbalanced [", i);
    }
    // Numbers.
    if (chars::ascii_digit(static_cast<unsigned char>(c)) ||
        (c == dec && chars::ascii_digit(static_cast<unsigned char>(at(i + 1))))) {
      std::size_t j = i;
      while (chars::ascii_digit(static_cast<unsigned char>(at(j)))) ++j;
      // Digits before ":" and a row number are the start of a row range (1:3, 1.:3).
      if (j > i) {
        std::size_t k = 0;
        if (at(j) == ':') k = j + 1;
        else if (at(j) == '.' && at(j + 1) == ':') k = j + 2;
        if (k) {
          if (at(k) == '.') ++k;
          if (at(k) == '$') ++k;
          if (chars::ascii_digit(static_cast<unsigned char>(at(k)))) {
            push(with_text(TokKind::Word, std::string(s_.substr(i, j - i))), i, j);
            return j;
          }
        }
      }
      if (at(j) == dec) {
        ++j;
        while (chars::ascii_digit(static_cast<unsigned char>(at(j)))) ++j;
      }
      if (at(j) == 'e' || at(j) == 'E') {
        std::size_t k = j + 1;
        if (at(k) == '+' || at(k) == '-') ++k;
        if (chars::ascii_digit(static_cast<unsigned char>(at(k)))) {
          while (chars::ascii_digit(static_cast<unsigned char>(at(k)))) ++k;
          j = k;
        }
      }
      std::string_view written = s_.substr(i, j - i);
      std::string norm(written);
      if (comma_decimal_)
        for (char& ch : norm)
          if (ch == ',') ch = '.';
      auto v = read_number(norm);
      if (!v) return fail("bad number `" + std::string(written) + "`", i);
      Tok t = simple(TokKind::Number);
      t.number = *v;
      push(std::move(t), i, j);
      return j;
    }
    switch (c) {
      case '(': push(simple(TokKind::LParen), i, i + 1); return i + 1;
      case ')': push(simple(TokKind::RParen), i, i + 1); return i + 1;
      case '{':
        ++brace_;
        push(simple(TokKind::LBrace), i, i + 1);
        return i + 1;
      case '}':
        if (brace_ > 0) --brace_;
        push(simple(TokKind::RBrace), i, i + 1);
        return i + 1;
      default: break;
    }
    // Separators.
    if (brace_ == 0) {
      if (!comma_decimal_ && c == ',') {
        push(simple(TokKind::Comma), i, i + 1);
        return i + 1;
      }
      if (c == ';') {
        push(simple(comma_decimal_ ? TokKind::Comma : TokKind::Semicolon), i, i + 1);
        return i + 1;
      }
    } else {
      if (c == (comma_decimal_ ? '\\' : ',')) {
        push(simple(TokKind::Comma), i, i + 1);
        return i + 1;
      }
      if (c == ';') {
        push(simple(TokKind::Semicolon), i, i + 1);
        return i + 1;
      }
    }
    // Operators.
    switch (c) {
      case '%': case '&': case '*': case '+': case '-': case '/': case '=': case '@': case '^':
        push(with_text(TokKind::Op, std::string(1, c)), i, i + 1);
        return i + 1;
      case '<':
        if (at(i + 1) == '=' || at(i + 1) == '>') {
          push(with_text(TokKind::Op, std::string(s_.substr(i, 2))), i, i + 2);
          return i + 2;
        }
        push(with_text(TokKind::Op, "<"), i, i + 1);
        return i + 1;
      case '>':
        if (at(i + 1) == '=') {
          push(with_text(TokKind::Op, ">="), i, i + 2);
          return i + 2;
        }
        push(with_text(TokKind::Op, ">"), i, i + 1);
        return i + 1;
      case ':': {
        char n = at(i + 1);
        char m = at(i + 2);
        if (n == '.' && (m == '$' || chars::ascii_alpha(static_cast<unsigned char>(m)) ||
                         chars::ascii_digit(static_cast<unsigned char>(m)))) {
          Tok t = simple(TokKind::Trim);
          t.trim = ast::TrimMode::Trailing;
          push(std::move(t), i, i + 2);
          return i + 2;
        }
        push(simple(TokKind::Colon), i, i + 1);
        return i + 1;
      }
      default: break;
    }
    // Words: references, names, sheet prefixes, function names, logicals.
    std::size_t next;
    char32_t cp = cp_at(i, next);
    if (word_char(cp)) {
      std::size_t w = word_end(i);
      std::string_view word = s_.substr(i, w - i);
      if (at(w) == ':') {
        std::size_t k = word_end(w + 1);
        if (k > w + 1 && at(k) == '!') {
          Tok t = with_text(TokKind::Sheet, std::string(word));
          t.last = std::string(s_.substr(w + 1, k - w - 1));
          push(std::move(t), i, k + 1);
          return k + 1;
        }
      }
      if (at(w) == '!') {
        push(with_text(TokKind::Sheet, std::string(word)), i, w + 1);
        return w + 1;
      }
      if (at(w) == '(') {
        push(with_text(TokKind::Func, std::string(word)), i, w + 1);
        return w + 1;
      }
      if (at(w) != '[' && (core::text::iequals_ascii(word, "true") || core::text::iequals_ascii(word, "false"))) {
        Tok t = simple(TokKind::Bool);
        t.boolean = word.size() == 4;
        push(std::move(t), i, w);
        return w;
      }
      if (word.size() > 1 && word.back() == '.' && at(w) == ':' && is_range_end(word.substr(0, word.size() - 1))) {
        push(with_text(TokKind::Word, std::string(word.substr(0, word.size() - 1))), i, w - 1);
        return w - 1;
      }
      push(with_text(TokKind::Word, std::string(word)), i, w);
      return w;
    }
    std::string shown;
    core::text::append_utf8(shown, cp);
    return fail("unexpected character `" + shown + "`", i);
  }

  std::string_view s_;
  bool comma_decimal_;
  int brace_ = 0;
  std::vector<Token> out_;
};

void append_debug_text(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = core::text::next_cp(s, i);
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
  if (ax != 0 && (ax >= 1e16 || ax < 1e-4)) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
    auto e = t.find('e');
    out.append(t.substr(0, e));
    out += 'e';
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
  return lexer_detail::Lexer(text, comma_decimal).run();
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
