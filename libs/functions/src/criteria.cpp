/*
 * Decides whether values satisfy criteria such as ">=5", "<>abc" or "a*", and supplies the
 * wildcard matching, wildcard search and lookup equality that go with them. Criterion::parse sorts
 * its argument once into an operator and a typed operand, and matches then tests one value at a
 * time against that stored form. Patterns become lower-cased tokens in tokenize, and match_from
 * runs them over lower-cased code points, so both sides must be folded by append_lower_chars.
 * Patterns without active wildcards skip the matcher and are compared as lowered bytes.
 */
#include "functions/criteria.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include "core/parse.h"
#include "core/text.h"

namespace functions::criteria {

namespace {
namespace criteria_detail {

using core::value::Kind;

// ASCII bytes are lowered directly. Other characters go through the full mapping, which may yield
// several code points, so out can grow by more than one per character. next_cp moves i forward
// itself, which is why the loop header has no increment.
void append_lower_chars(std::u32string& out, std::string_view text) {
  std::string tmp;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char32_t>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    char32_t cp = core::text::next_cp(text, i);
    tmp.clear();
    core::text::append_lower(tmp, cp);
    for (std::size_t j = 0; j < tmp.size();) out.push_back(core::text::next_cp(tmp, j));
  }
}

// Which outcomes of a comparison (bit 0 less, bit 1 equal, bit 2 greater) each
// operator accepts; a table instead of a branch per cell.
constexpr std::uint8_t kAccept[] = {0b010, 0b101, 0b001, 0b011, 0b100, 0b110};

// The row is picked by the numeric value of op, so kAccept must stay in the order of the Op
// enumerators. Example: for "<=" the mask is 0b011, an equal outcome is bit 1, and 0b011 >> 1 is
// odd, so it is accepted.
bool apply(Op op, std::weak_ordering c) {
  int bit = c < 0 ? 0 : c == 0 ? 1 : 2;
  return (kAccept[static_cast<int>(op)] >> bit) & 1;
}

// Orders booleans and error codes after their conversion to int, so false sorts before true.
std::weak_ordering order(int a, int b) {
  return a < b ? std::weak_ordering::less : a > b ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Case-insensitive equality of a text with an already lower-cased one; ASCII bytes
// are compared in place, anything else through the full lower-case mapping.
bool equal_lowered(std::string_view text, std::string_view lowered) {
  const std::size_t n = std::min(text.size(), lowered.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]), l = static_cast<unsigned char>(lowered[i]);
    // Lower-casing can change the byte length of non-ASCII text, so from here a bytewise walk
    // proves nothing and the whole text is mapped.
    if ((c | l) & 0x80) return core::text::to_lower(text) == lowered;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (c != l) return false;
  }
  if (text.size() == lowered.size()) return true;
  // The shared part is equal at this point. A purely ASCII tail means the lengths really differ; a
  // non-ASCII byte in it calls for the full mapping once more.
  std::string_view rest = text.size() > n ? text.substr(n) : lowered.substr(n);
  for (char ch : rest)
    if (static_cast<unsigned char>(ch) & 0x80) return core::text::to_lower(text) == lowered;
  return false;
}

// compare_numbers (equal to 15 significant digits) as an outcome bit (0 less, 1 equal,
// 2 greater), with the clear cases decided inline and without branching on the order.
int number_bit(double a, double b) {
  double d = a - b;
  double m = std::max(std::fabs(a), std::fabs(b));
  // The sum gives 2, 1 or 0 for greater, equal or less: 5 against 3 has d = 2 and yields 2. Values
  // closer than 1e-13 relative but not identical, such as 1 and 1 + 1e-15, are left to
  // compare_numbers.
  if (d == 0 || std::fabs(d) > 1e-13 * m) return 1 + (d > 0) - (d < 0);
  auto c = core::value::compare_numbers(a, b);
  return c < 0 ? 0 : c == 0 ? 1 : 2;
}

}  // namespace criteria_detail
}  // namespace

// One element per code point lets "?" consume a character, not a byte.
std::u32string lower_chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  criteria_detail::append_lower_chars(out, text);
  return out;
}

std::vector<Tok> tokenize(std::string_view pattern) {
  std::vector<Tok> toks;
  std::u32string lowered;
  for (std::size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (c == '*') {
      toks.push_back({Tok::Kind::AnyRun, 0});
      ++i;
    } else if (c == '?') {
      toks.push_back({Tok::Kind::AnyOne, 0});
      ++i;
    } else if (c == '~' && i + 1 < pattern.size() &&
               (pattern[i + 1] == '*' || pattern[i + 1] == '?' || pattern[i + 1] == '~')) {
      // The escape applies only to the three special characters; "~" before any
      // other character stands for itself, so "a~b" finds the text a~b.
      toks.push_back({Tok::Kind::Literal, static_cast<char32_t>(pattern[i + 1])});
      i += 2;
    } else {
      // next_cp finds the end of the character, and that slice is lowered just as the searched
      // text is. A character that lowers to several code points therefore becomes several literal
      // tokens.
      std::size_t start = i;
      core::text::next_cp(pattern, i);
      lowered.clear();
      criteria_detail::append_lower_chars(lowered, pattern.substr(start, i - start));
      for (char32_t ch : lowered) toks.push_back({Tok::Kind::Literal, ch});
    }
  }
  return toks;
}

// Greedy matching that remembers just the latest "*" and, on a mismatch, lets it swallow one more
// character. For "a*c" on "abcc" as a whole, the first "c" fits at 2 but leaves text over, so the
// star grows and the second "c" ends the match at 4. The returned position is the end of the
// match, relative to chars.
MatchEnd match_from(std::span<const Tok> toks, std::u32string_view chars, bool whole) {
  const std::size_t n = chars.size();
  if (toks.empty()) return {n == 0 || !whole, 0};
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t p = 0, t = 0, star_p = kNone, star_t = 0;
  for (;;) {
    // Without whole, the match ends as soon as the tokens run out. With whole, leftover text falls
    // through to the star step below.
    if (p == toks.size() && (!whole || t == n)) return {true, t};
    if (p < toks.size()) {
      const Tok& tok = toks[p];
      if (tok.kind == Tok::Kind::AnyRun) {
        star_p = p;
        star_t = t;
        ++p;
        continue;
      }
      if (t < n && (tok.kind == Tok::Kind::AnyOne || tok.ch == chars[t])) {
        ++p;
        ++t;
        continue;
      }
    }
    // The star may grow up to the end of the text; past that, or without a star, there is no other
    // way to match.
    if (star_p != kNone && star_t < n) {
      t = ++star_t;
      p = star_p + 1;
      continue;
    }
    return {false, 0};
  }
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  auto toks = tokenize(pattern);
  return match_from(toks, lower_chars(text), true).matched;
}

// Positions count lower-cased code points from 0. The leftmost match wins, and an empty pattern is
// found at start itself, even just past the last character.
Found wildcard_find(std::string_view pattern, std::string_view text, std::size_t start) {
  auto toks = tokenize(pattern);
  auto chars = lower_chars(text);
  const std::size_t n = chars.size();
  if (toks.empty()) return start <= n ? Found{true, start} : Found{false, start};
  if (start >= n) return {false, start};
  std::u32string_view all(chars);
  for (std::size_t i = start; i < n; ++i)
    if (match_from(toks, all.substr(i), false).matched) return {true, i};
  return {false, n};
}

// "~" counts too, because a text such as "~*" must pass through tokenize to lose its escape.
bool has_wildcards(std::string_view text) {
  return text.find_first_of("*?~") != std::string_view::npos;
}

bool lookup_equal(const Value& needle, const Value& candidate, bool wildcards) {
  using core::value::Kind;
  // Kinds are not converted: the number 1 equals neither the text "1" nor TRUE.
  if (needle.kind() != candidate.kind()) return false;
  switch (needle.kind()) {
    case Kind::Empty: return true;
    case Kind::Number: return core::value::compare_numbers(needle.as_number(), candidate.as_number()) == 0;
    case Kind::Text:
      if (wildcards) return wildcard_match(needle.as_text(), candidate.as_text());
      return lower_chars(needle.as_text()) == lower_chars(candidate.as_text());
    case Kind::Bool: return needle.as_bool() == candidate.as_bool();
    case Kind::Error: return needle.as_error() == candidate.as_error();
    case Kind::Array: return false;
  }
  return false;
}

Criterion Criterion::parse(const Value& arg) {
  using core::value::Kind;
  Criterion c;
  Value v = arg.scalar();
  switch (v.kind()) {
    case Kind::Empty:
    // A blank criterion argument is treated as the number 0, not as a search for blanks.
    case Kind::Array: c.operand_ = Operand::Number; c.num_ = 0; return c;
    case Kind::Number: c.operand_ = Operand::Number; c.num_ = v.as_number(); return c;
    case Kind::Bool: c.operand_ = Operand::Bool; c.flag_ = v.as_bool(); return c;
    case Kind::Error: c.operand_ = Operand::Error; c.err_ = v.as_error(); return c;
    case Kind::Text: break;
  }
  std::string_view t = v.as_text();
  if (t.empty()) {
    c.operand_ = Operand::Blank;
    return c;
  }
  std::string_view rest = t;
  // Two-character operators are tested first; otherwise ">=5" would be read as ">" with the
  // operand "=5". Without an operator op_ keeps its initial value.
  if (t.starts_with(">=")) c.op_ = Op::Ge, rest = t.substr(2);
  else if (t.starts_with("<=")) c.op_ = Op::Le, rest = t.substr(2);
  else if (t.starts_with("<>")) c.op_ = Op::Ne, rest = t.substr(2);
  else if (t[0] == '<') c.op_ = Op::Lt, rest = t.substr(1);
  else if (t[0] == '>') c.op_ = Op::Gt, rest = t.substr(1);
  else if (t[0] == '=') c.op_ = Op::Eq, rest = t.substr(1);
  if (rest.empty()) {
    c.operand_ = Operand::None;
    return c;
  }
  // The operand is tried as number, boolean and error before it counts as text. The trimming
  // serves the number attempt alone, so spaces in a text operand are kept.
  if (auto n = core::parse::parse_numeric(core::text::trim(rest), false)) {
    c.operand_ = Operand::Number;
    c.num_ = n->value;
    return c;
  }
  if (core::text::iequals_ascii(rest, "true") || core::text::iequals_ascii(rest, "false")) {
    c.operand_ = Operand::Bool;
    c.flag_ = core::text::iequals_ascii(rest, "true");
    return c;
  }
  if (auto e = core::value::parse_error(rest)) {
    c.operand_ = Operand::Error;
    c.err_ = *e;
    return c;
  }
  c.operand_ = Operand::Text;
  c.text_ = std::string(rest);
  c.toks_ = tokenize(rest);
  // When each token is a literal, the lowered text replaces token matching. Escapes are already
  // resolved by then: "~*" is stored as a plain "*".
  c.literal_ = true;
  std::string lowered;
  for (const Tok& tok : c.toks_) {
    if (tok.kind != Tok::Kind::Literal) {
      c.literal_ = false;
      break;
    }
    core::text::append_utf8(lowered, tok.ch);
  }
  if (c.literal_) c.lowered_ = std::move(lowered);
  return c;
}

bool Criterion::match_text(std::string_view t) const {
  if (literal_) return criteria_detail::equal_lowered(t, lowered_);
  // The buffer is reused across calls on the same thread to save an allocation per tested cell, so
  // it has to be cleared first.
  thread_local std::u32string chars;
  chars.clear();
  criteria_detail::append_lower_chars(chars, t);
  return match_from(toks_, chars, true).matched;
}

bool Criterion::matches(const Value& arg) const {
  using core::value::Kind;
  // An array is represented by its first element, so it must not be empty.
  const Value& v = arg.is_array() ? arg.as_array().data()[0] : arg;
  const bool ne = op_ == Op::Ne;
  switch (operand_) {
    case Operand::Blank: return v.is_empty() || (v.is_text() && v.as_text().empty());
    case Operand::Number:
      if (v.is_number())
        return (criteria_detail::kAccept[static_cast<int>(op_)] >> criteria_detail::number_bit(v.as_number(), num_)) & 1;
      // Text that reads as a number takes part in equality tests but not in ordering: the text "5"
      // satisfies "=5" yet not ">4". Other kinds of value satisfy nothing but "<>".
      if (v.is_text() && (op_ == Op::Eq || ne)) {
        if (auto n = core::parse::parse_number_text(v.as_text()))
          return criteria_detail::apply(op_, core::value::compare_numbers(*n, num_));
      }
      return ne;
    case Operand::Bool:
      if (v.is_bool()) return criteria_detail::apply(op_, criteria_detail::order(v.as_bool(), flag_));
      return ne;
    case Operand::Error:
      if (v.is_error())
        return criteria_detail::apply(op_, criteria_detail::order(static_cast<int>(v.as_error()), static_cast<int>(err_)));
      return ne;
    case Operand::None:
      // An operator with nothing after it. "=" and "<>" test for empty cells, so "=" does not
      // accept an empty text, while the Blank operand does. The ordering operators behave as a
      // comparison with "" and accept text alone.
      switch (op_) {
        case Op::Eq: return v.is_empty();
        case Op::Ne: return !v.is_empty();
        case Op::Lt: return false;
        case Op::Le: return v.is_text() && v.as_text().empty();
        case Op::Gt: return v.is_text() && !v.as_text().empty();
        case Op::Ge: return v.is_text();
      }
      return false;
    case Operand::Text:
      if (op_ == Op::Eq || ne) {
        if (!v.is_text()) return ne;
        // Comparing with ne inverts the match for "<>": a matching text gives false there and true
        // for "=".
        return match_text(v.as_text()) != ne;
      }
      if (!v.is_text()) return false;
      // Ordering uses text_, the operand as it was written, and not the wildcard tokens.
      return criteria_detail::apply(op_, core::value::compare_text(v.as_text(), text_));
  }
  return false;
}

}  // namespace functions::criteria
