#pragma once
// Number-format codes: a code splits into at most four sections, each read into
// tokens and then classified (number, date and time, text or General) with its
// tokens rewritten for that kind. Parsing never fails: anything unknown is literal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace numfmt::parse {

enum class TokKind : std::uint8_t {
  Literal,          // text
  Digit,            // digit: '0', '#' or '?'
  Point,            // .
  Comma,            // ,
  Percent,          // %
  Exponent,         // upper, plus
  Slash,            // /
  FixedDenom,       // text: the digits after a slash
  Fill,             // fill: the character after '*'
  TextPlaceholder,  // @
  General,          // the word General
  DatePart,         // part, count (and ap letters for A/P)
};

// Date/time part kinds, in their defined order.
enum class DatePart : std::uint8_t {
  Year,
  MonthOrMinute,  // before analysis
  Minute,         // after analysis
  Day,
  Hour,
  Second,
  SubSecond,  // fraction of a second
  ElapsedHours,
  ElapsedMinutes,
  ElapsedSeconds,
  AmPm,
  AP,  // A/P with the two letters as typed
};

// Month after analysis is a MonthOrMinute part that stayed a month.
inline constexpr DatePart kMonth = DatePart::MonthOrMinute;

struct Tok {
  TokKind kind = TokKind::Literal;
  char digit = 0;           // Digit
  bool upper = false;       // Exponent: letter was 'E'
  bool plus = false;        // Exponent: sign was '+'
  DatePart part = DatePart::Year;
  std::uint8_t count = 0;   // DatePart: 1 to 255
  char ap[2] = {0, 0};      // A/P: the letters as typed
  char32_t fill = 0;        // Fill
  std::string text;         // Literal, FixedDenom

  static Tok literal(std::string_view s) { Tok t; t.text = s; return t; }
  static Tok of(TokKind k) { Tok t; t.kind = k; return t; }
  static Tok placeholder(char c) { Tok t; t.kind = TokKind::Digit; t.digit = c; return t; }
  static Tok date(DatePart p, std::uint8_t n) { Tok t; t.kind = TokKind::DatePart; t.part = p; t.count = n; return t; }

  // The text the token stands for when treated as literal text.
  std::string literal_text() const;
  bool is_digit() const noexcept { return kind == TokKind::Digit; }

  friend bool operator==(const Tok& a, const Tok& b) noexcept;
};

enum class CondOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct Condition {
  CondOp op = CondOp::Eq;
  double value = 0;
  bool matches(double x) const noexcept;
  friend bool operator==(const Condition&, const Condition&) = default;
};

// A section colour: one of eight names, or a numbered colour 1 to 56.
struct Color {
  enum Name : std::uint8_t { Black, Blue, Cyan, Green, Magenta, Red, White, Yellow, Numbered };
  Name name = Black;
  std::uint8_t number = 0;  // 1 to 56 when Numbered
  static Color named(Name n) { return Color{n, 0}; }
  static Color numbered(std::uint8_t k) { return Color{Numbered, k}; }
  friend bool operator==(const Color&, const Color&) = default;
};

struct Raw {
  std::vector<Tok> tokens;
  std::optional<Condition> condition;
  std::optional<Color> color;
  bool currency = false;
};

enum class SectionKind : std::uint8_t { Number, DateTime, Text, General };

struct Section {
  SectionKind kind = SectionKind::Number;
  std::vector<Tok> tokens;
  std::optional<Condition> condition;
  std::optional<Color> color;
  // Number sections.
  std::uint32_t scale_commas = 0;
  std::uint32_t percents = 0;
  bool grouping = false;
  bool has_digit = false;
  bool scientific = false;
  bool fraction = false;
  bool currency = false;
  bool has_fill = false;
  // Every kind.
  bool has_text_placeholder = false;
};

std::vector<Section> parse_sections(std::string_view code);
Raw tokenize(std::string_view section);
Section analyze(Raw raw);
// Appends literal text, merging into a trailing literal; empty text is ignored.
void push_lit(std::vector<Tok>& tokens, std::string_view text);

}  // namespace numfmt::parse
