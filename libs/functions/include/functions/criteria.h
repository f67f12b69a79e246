#pragma once
// Criteria ("<>10", ">=b", "Sm?th*", TRUE, #N/A ...) parsed once and tested against
// many cells, and wildcard patterns with "*", "?" and the "~" escape. All text
// comparisons ignore case through the full Unicode lower-case mapping.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "functions/functions.h"

namespace functions::criteria {

// One element of a wildcard pattern.
struct Tok {
  enum class Kind : std::uint8_t { Literal, AnyOne, AnyRun };
  Kind kind = Kind::Literal;
  char32_t ch = 0;  // lower-cased literal
  friend bool operator==(const Tok&, const Tok&) = default;
};

// "*" any run, "?" one character, "~" before "*", "?" or "~" makes it literal; any
// other character (a "~" before an ordinary character or at the end included)
// stands for itself, lower-cased.
std::vector<Tok> tokenize(std::string_view pattern);

// The lower-cased characters of a text (a character may map to several).
std::u32string lower_chars(std::string_view text);

struct MatchEnd {
  bool matched = false;
  std::size_t end = 0;
};
// Matches tokens at the start of chars; with `whole` the match must cover them all.
MatchEnd match_from(std::span<const Tok> toks, std::u32string_view chars, bool whole);

// True when the whole text matches the pattern, ignoring case.
bool wildcard_match(std::string_view pattern, std::string_view text);

struct Found {
  bool found = false;
  std::size_t pos = 0;  // in lower-cased characters
};
// First position at or after start where the pattern matches a prefix of the rest.
Found wildcard_find(std::string_view pattern, std::string_view text, std::size_t start);

// True when the pattern holds "*" or "?" as wildcards, or escapes one with "~".
bool has_wildcards(std::string_view text);

// Equality of exact-match lookups: same kind only; numbers to 15 digits, texts
// ignoring case (as a wildcard pattern when `wildcards`).
bool lookup_equal(const Value& needle, const Value& candidate, bool wildcards);

enum class Op : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

// A parsed criteria value. Cheap to test repeatedly: a text pattern is tokenized once.
class Criterion {
 public:
  enum class Operand : std::uint8_t { Number, Bool, Error, Text, None, Blank };

  static Criterion parse(const Value& v);
  bool matches(const Value& v) const;

  Op op() const noexcept { return op_; }
  Operand operand() const noexcept { return operand_; }
  double number() const noexcept { return num_; }
  bool logical() const noexcept { return flag_; }
  CellError error() const noexcept { return err_; }
  const std::string& text() const noexcept { return text_; }
  // A text operand without wildcards, and its lower-cased form: such a criterion with
  // Op::Eq matches exactly the texts whose lower-case form equals lowered().
  bool literal() const noexcept { return literal_; }
  const std::string& lowered() const noexcept { return lowered_; }

 private:
  bool match_text(std::string_view t) const;

  Op op_ = Op::Eq;
  Operand operand_ = Operand::Number;
  bool flag_ = false;
  CellError err_ = CellError::Null;
  bool literal_ = false;  // text pattern without wildcards: plain case-insensitive equality
  double num_ = 0;
  std::string text_;       // text operand as written
  std::vector<Tok> toks_;  // its tokens
  std::string lowered_;    // its lower-cased form, for literals and ordering
};

}  // namespace functions::criteria
