/*
 * Parses a format code in two passes. The code is first cut at its top-level semicolons into at
 * most four sections. Each section is then tokenized without regard to its kind, with color,
 * condition and currency noted on the side, and the analysis picks the kind from the tokens found
 * and turns those with no role in it into literal text. No input is rejected: pieces that do not
 * read become literals or are dropped. Literals go in through push_lit, which merges neighbours,
 * so later steps can treat a stretch of text as one token.
 */
#include "numfmt/parse.h"

#include <algorithm>
#include <array>

#include "core/parse.h"
#include "core/text.h"

namespace numfmt::parse {

namespace {
namespace parse_detail {

// Folds ASCII only; the bytes of multi-byte UTF-8 characters pass through unchanged.
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool is_currency(char32_t cp) noexcept {
  switch (cp) {
    case U'$': case U'\u00A2': case U'\u00A3': case U'\u00A5': case U'\u0E3F':
    case U'\u20A9': case U'\u20AA': case U'\u20AB': case U'\u20AC': case U'\u20B9': case U'\u20BD':
      return true;
    default:
      return false;
  }
}

bool has_currency(std::string_view s) noexcept {
  // next_cp advances i, which is why the loop has no step of its own.
  for (std::size_t i = 0; i < s.size();)
    if (is_currency(core::text::next_cp(s, i))) return true;
  return false;
}

// Case-insensitive ASCII prefix test at position i.
bool starts_ci(std::string_view s, std::size_t i, std::string_view word) noexcept {
  // Needs i <= s.size(), or the unsigned subtraction wraps. The word must be lower case, since
  // only s is folded.
  if (s.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lower(s[i + k]) != word[k]) return false;
  return true;
}

// Length in bytes of the character starting at i (at least 1).
std::size_t char_len(std::string_view s, std::size_t i) noexcept {
  // next_cp advances the copy j, and the distance moved is the length.
  std::size_t j = i;
  core::text::next_cp(s, j);
  return j - i;
}

// Expects trimmed, lower-case content. A position in kNames is cast to Color::Name, so the two
// orders must agree.
std::optional<Color> read_color(std::string_view c) {
  static constexpr std::array<std::string_view, 8> kNames = {"black", "blue",  "cyan",  "green",
                                                            "magenta", "red", "white", "yellow"};
  for (std::size_t k = 0; k < kNames.size(); ++k)
    if (c == kNames[k]) return Color::named(static_cast<Color::Name>(k));
  if (!c.starts_with("color")) return std::nullopt;
  std::string_view rest = core::text::trim_start(c.substr(5));
  // Four digits at most keep n far from overflow while still allowing leading zeros: "color 0012"
  // is 12.
  if (rest.empty() || rest.size() > 4) return std::nullopt;
  int n = 0;
  for (char ch : rest) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  if (n < 1 || n > 56) return std::nullopt;
  return Color::numbered(static_cast<std::uint8_t>(n));
}

// A condition "<op><number>"; nothing when the number does not read or is not finite.
std::optional<Condition> read_condition(std::string_view c) {
  // The content must not be empty, as c[0] is read below; bracket calls this only after seeing
  // '<', '>' or '='.
  Condition cond;
  std::size_t n = 1;
  // Two-character operators come first, otherwise "<=5" would read as Lt followed by "=5". n is
  // the operator's length.
  if (c.starts_with("<=")) cond.op = CondOp::Le, n = 2;
  else if (c.starts_with(">=")) cond.op = CondOp::Ge, n = 2;
  else if (c.starts_with("<>")) cond.op = CondOp::Ne, n = 2;
  else if (c[0] == '<') cond.op = CondOp::Lt;
  else if (c[0] == '>') cond.op = CondOp::Gt;
  else cond.op = CondOp::Eq;
  std::string_view rest = core::text::trim(c.substr(n));
  bool negative = false;
  // The sign is taken off here and applied after the read, so "<-5" becomes Lt with the value -5.
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  auto v = core::parse::read_decimal(rest);
  if (!v) return std::nullopt;
  cond.value = negative ? -*v : *v;
  return cond;
}

// Holds a view of the section text, which must stay alive while run works. Tokens and the
// section-wide properties both collect in raw.
struct Tokenizer {
  std::string_view s;
  Raw raw;

  void lit(std::string_view t) { push_lit(raw.tokens, t); }
  void push(Tok t) { raw.tokens.push_back(std::move(t)); }

  // One bracketed item; content excludes the brackets.
  void bracket(std::string_view content) {
    // The tests run in the order color, condition, currency, elapsed time. Content that fits none
    // of them is dropped without leaving text.
    std::string_view trimmed = core::text::trim(content);
    std::string folded = core::text::ascii_lower(trimmed);
    if (auto color = read_color(folded)) {
      raw.color = color;
      return;
    }
    if (!folded.empty() && (folded[0] == '<' || folded[0] == '>' || folded[0] == '=')) {
      // A condition that does not read is dropped and an earlier one stays in force; a readable
      // one replaces it.
      if (auto cond = read_condition(folded)) raw.condition = cond;
      return;
    }
    if (!content.empty() && content[0] == '$') {
      std::string_view tag = content.substr(1);
      // The part from the first dash on is not shown. "[$€-407]" writes "€" and marks the section
      // as currency, while "[$-409]" has an empty tag and does neither.
      tag = tag.substr(0, tag.find('-'));
      if (!tag.empty()) {
        lit(tag);
        raw.currency = true;
      }
      return;
    }
    // The letters must all be the same: "[hh]" is elapsed hours with count 2, and "[hm]" is
    // dropped.
    if (!folded.empty() && (folded[0] == 'h' || folded[0] == 'm' || folded[0] == 's') &&
        std::all_of(folded.begin(), folded.end(), [&](char ch) { return ch == folded[0]; })) {
      DatePart p = folded[0] == 'h' ? DatePart::ElapsedHours
                   : folded[0] == 'm' ? DatePart::ElapsedMinutes
                                      : DatePart::ElapsedSeconds;
      // Counts are kept in one byte, so longer runs are capped at 255 instead of wrapping.
      push(Tok::date(p, static_cast<std::uint8_t>(std::min<std::size_t>(folded.size(), 255))));
    }
  }

  void run() {
    std::size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      char lc = lower(c);
      // A case that handles its character continues the while loop itself; only default breaks
      // out, to the letter tests after the switch.
      switch (c) {
        case '"': {
          std::size_t end = s.find('"', i + 1);
          // An unclosed quote runs to the end of the section. i then passes s.size(), which the
          // loop condition allows for.
          if (end == std::string_view::npos) end = s.size();
          std::string_view q = s.substr(i + 1, end - i - 1);
          if (has_currency(q)) raw.currency = true;
          lit(q);
          i = end + 1;
          continue;
        }
        case '0': case '#': case '?':
          push(Tok::placeholder(c));
          ++i;
          continue;
        case '.': push(Tok::of(TokKind::Point)); ++i; continue;
        case ',': push(Tok::of(TokKind::Comma)); ++i; continue;
        case '%': push(Tok::of(TokKind::Percent)); ++i; continue;
        case '@': push(Tok::of(TokKind::TextPlaceholder)); ++i; continue;
        case '*': {
          // A '*' with nothing after it ends the section without a token, as do a trailing
          // backslash and '_'.
          if (i + 1 >= s.size()) return;
          std::size_t j = i + 1;
          Tok t = Tok::of(TokKind::Fill);
          t.fill = core::text::next_cp(s, j);
          push(std::move(t));
          i = j;
          continue;
        }
        case '\\': {
          if (i + 1 >= s.size()) return;
          std::size_t n = char_len(s, i + 1);
          std::string_view ch = s.substr(i + 1, n);
          if (has_currency(ch)) raw.currency = true;
          lit(ch);
          i += 1 + n;
          continue;
        }
        case '_': {
          if (i + 1 >= s.size()) return;
          // The character after '_' only asks for its width, which is given as one space whatever
          // the character; it is skipped whole, even if multi-byte.
          lit(" ");
          i += 1 + char_len(s, i + 1);
          continue;
        }
        case '/': {
          push(Tok::of(TokKind::Slash));
          ++i;
          // A number starting with 1 to 9 right after the slash is a fixed denominator: "?/16"
          // gives Slash and FixedDenom "16", while in "?/0" the 0 stays a placeholder.
          if (i < s.size() && s[i] >= '1' && s[i] <= '9') {
            std::size_t j = i;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            Tok t = Tok::of(TokKind::FixedDenom);
            t.text = s.substr(i, j - i);
            push(std::move(t));
            i = j;
          }
          continue;
        }
        case '[': {
          std::size_t end = s.find(']', i + 1);
          if (end == std::string_view::npos) {
            // Without a closing bracket only the "[" is literal, and what follows is tokenized as
            // usual.
            lit("[");
            ++i;
            continue;
          }
          bracket(s.substr(i + 1, end - i - 1));
          i = end + 1;
          continue;
        }
        default:
          break;
      }
      // Has to come before the date letters, where a lone e means a year. The zeros of "E+00"
      // follow as ordinary placeholders.
      if (lc == 'e' && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
        Tok t = Tok::of(TokKind::Exponent);
        t.upper = c == 'E';
        t.plus = s[i + 1] == '+';
        push(std::move(t));
        i += 2;
        continue;
      }
      if (lc == 'y' || lc == 'e' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
        std::size_t j = i;
        while (j < s.size() && lower(s[j]) == lc) ++j;
        // The whole run of one letter makes one token, so "yyyy" is a single Year with count 4.
        std::size_t n = std::min<std::size_t>(j - i, 255);
        // Whether m means month or minute depends on its neighbours, so the choice is left to
        // analyze_date.
        DatePart p = lc == 'y' || lc == 'e' ? DatePart::Year
                     : lc == 'm'            ? DatePart::MonthOrMinute
                     : lc == 'd'            ? DatePart::Day
                     : lc == 'h'            ? DatePart::Hour
                                            : DatePart::Second;
        // A run of e is a four-digit year whatever its length.
        if (lc == 'e') n = 4;
        push(Tok::date(p, static_cast<std::uint8_t>(n)));
        i = j;
        continue;
      }
      if (lc == 'a') {
        if (starts_ci(s, i, "am/pm")) {
          push(Tok::date(DatePart::AmPm, 1));
          i += 5;
          continue;
        }
        if (starts_ci(s, i, "a/p")) {
          Tok t = Tok::date(DatePart::AP, 1);
          // The two letters are kept as typed, so "a/P" preserves its mixed case.
          t.ap[0] = s[i];
          t.ap[1] = s[i + 2];
          push(std::move(t));
          i += 3;
          continue;
        }
      }
      if (lc == 'g') {
        if (starts_ci(s, i, "general")) {
          push(Tok::of(TokKind::General));
          i += 7;
          continue;
        }
        // A cut-short "General" ("Gen") stays literal as a whole rather than reading
        // its "e" as a year.
        constexpr std::string_view kWord = "general";
        // The g has matched already, so the count starts at 1; "Gen" gives 3 and becomes one
        // literal.
        std::size_t n = 1;
        while (n < kWord.size() && i + n < s.size() && lower(s[i + n]) == kWord[n]) ++n;
        lit(s.substr(i, n));
        i += n;
        continue;
      }
      // Takes a whole character at a time, so a multi-byte one is never split between tokens.
      std::size_t n = char_len(s, i);
      std::size_t j = i;
      if (is_currency(core::text::next_cp(s, j))) raw.currency = true;
      lit(s.substr(i, n));
      i += n;
    }
  }
};

// Date sections: mm next to hours or seconds means minutes; ".0…" after seconds is a fraction.
Section analyze_date(Section sec, std::vector<Tok> toks) {
  // parts and at run in parallel: parts[k] is the date part of the token at toks[at[k]]. This
  // makes neighbours adjacent even with literals such as ":" between them.
  std::vector<DatePart> parts;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < toks.size(); ++i)
    if (toks[i].kind == TokKind::DatePart) parts.push_back(toks[i].part), at.push_back(i);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    Tok& t = toks[at[k]];
    // Three or more m's stay a month even beside hours. In "m/d h:mm" the first m stays a month
    // because a day follows, and the second becomes minutes because an hour precedes it.
    if (t.part != DatePart::MonthOrMinute || t.count >= 3) continue;
    bool minute = false;
    if (k > 0 && (parts[k - 1] == DatePart::Hour || parts[k - 1] == DatePart::ElapsedHours)) minute = true;
    else if (k + 1 < parts.size() && (parts[k + 1] == DatePart::Second || parts[k + 1] == DatePart::ElapsedSeconds))
      minute = true;
    if (minute) t.part = DatePart::Minute;
  }
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (t.kind == TokKind::Point && i + 1 < toks.size() && toks[i + 1].kind == TokKind::Digit &&
        toks[i + 1].digit == '0') {
      // The point and its run of zeros, wherever they stand, fold into one token: the ".000" of
      // "ss.000" gives SubSecond with count 3.
      std::size_t j = i + 1;
      while (j < toks.size() && toks[j].kind == TokKind::Digit && toks[j].digit == '0') ++j;
      sec.tokens.push_back(
          Tok::date(DatePart::SubSecond, static_cast<std::uint8_t>(std::min<std::size_t>(j - i - 1, 255))));
      // Stops on the last zero, since the loop's own step moves past it.
      i = j - 1;
      continue;
    }
    // Other tokens print as typed, such as the slashes in "m/d/yy". Those whose literal text is
    // empty, like "@", disappear because push_lit ignores empty text.
    if (t.kind == TokKind::DatePart || t.kind == TokKind::Fill) sec.tokens.push_back(t);
    else push_lit(sec.tokens, t.literal_text());
  }
  return sec;
}

// Keeps the tokens of one kind (and fills); everything else becomes literal text.
void keep_only(Section& sec, const std::vector<Tok>& toks, TokKind keep) {
  // "@" has no literal text, so in a General section it vanishes instead of printing.
  for (const Tok& t : toks) {
    if (t.kind == keep || t.kind == TokKind::Fill) sec.tokens.push_back(t);
    else push_lit(sec.tokens, t.literal_text());
  }
}

// The index of the slash that makes a fraction, or npos.
std::size_t fraction_slash(const std::vector<Tok>& toks) {
  constexpr auto npos = static_cast<std::size_t>(-1);
  // An exponent anywhere in the section rules out a fraction, hence the separate pass before the
  // search.
  for (const Tok& t : toks)
    if (t.kind == TokKind::Exponent) return npos;
  bool digit = false;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (t.kind == TokKind::Digit) digit = true;
    // Only the first slash is considered. It makes a fraction when a digit placeholder and no
    // point come before it, and a placeholder or fixed number follows with at most literals
    // between. In "# ?/?" the result is 3, counting the space as a token.
    if (t.kind == TokKind::Point) return npos;
    if (t.kind != TokKind::Slash) continue;
    if (!digit) return npos;
    std::size_t j = i + 1;
    while (j < toks.size() && toks[j].kind == TokKind::Literal) ++j;
    if (j < toks.size() && (toks[j].kind == TokKind::Digit || toks[j].kind == TokKind::FixedDenom)) return i;
    return npos;
  }
  return npos;
}

// Copies the tokens into the section and demotes to text those whose role is taken or impossible.
// Grouping and scaling commas leave no token, just a flag or a count.
void analyze_number(Section& sec, const std::vector<Tok>& toks) {
  const std::size_t slash = fraction_slash(toks);
  sec.fraction = slash != static_cast<std::size_t>(-1);
  bool seen_digit = false, seen_point = false, seen_exp = false;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    switch (t.kind) {
      case TokKind::Literal:
        push_lit(sec.tokens, t.text);
        break;
      case TokKind::Percent:
        ++sec.percents;
        sec.tokens.push_back(t);
        break;
      case TokKind::Fill:
        sec.has_fill = true;
        sec.tokens.push_back(t);
        break;
      case TokKind::Digit:
        seen_digit = true;
        sec.has_digit = true;
        sec.tokens.push_back(t);
        break;
      case TokKind::TextPlaceholder:
        sec.tokens.push_back(t);
        break;
      case TokKind::Point:
        // Only the first point before any exponent is the decimal point. In "0.0.0" the second one
        // prints as text, as does one in a fraction.
        if (!sec.fraction && !seen_point && !seen_exp) {
          seen_point = true;
          sec.tokens.push_back(t);
        } else {
          push_lit(sec.tokens, ".");
        }
        break;
      case TokKind::Exponent:
        // An exponent needs a digit placeholder before it, and only the first one counts.
        if (seen_digit && !seen_exp) {
          seen_exp = true;
          sec.scientific = true;
          sec.tokens.push_back(t);
        } else {
          push_lit(sec.tokens, t.literal_text());
        }
        break;
      case TokKind::Comma: {
        // What follows the whole run of commas decides its meaning, but each comma is handled in
        // its own turn. "#,##0" sets grouping, "0,," brings scale_commas to 2, and in ",0" or
        // "0.0,0" the comma prints as text.
        std::size_t j = i + 1;
        while (j < toks.size() && toks[j].kind == TokKind::Comma) ++j;
        bool next_digit = j < toks.size() && toks[j].kind == TokKind::Digit;
        if (seen_digit && !seen_point && !seen_exp && next_digit) sec.grouping = true;
        else if (seen_digit && !next_digit) ++sec.scale_commas;
        else push_lit(sec.tokens, ",");
        break;
      }
      case TokKind::Slash:
        if (i == slash) sec.tokens.push_back(t);
        else push_lit(sec.tokens, "/");
        break;
      case TokKind::FixedDenom:
        // Without a fraction the number is plain text, so "0.0/16" prints "/16" after the digits.
        // The fraction test must come first, because slash + 1 wraps to 0 when there is no slash.
        if (sec.fraction && i == slash + 1) sec.tokens.push_back(t);
        else push_lit(sec.tokens, t.text);
        break;
      // analyze sends sections holding either of these elsewhere, so this only completes the
      // switch.
      case TokKind::General:
      case TokKind::DatePart:
        push_lit(sec.tokens, t.literal_text());
        break;
    }
  }
}

}  // namespace parse_detail
}  // namespace

// The text a token shows once it loses its role. Kinds that stand for something computed give an
// empty string and so leave no trace.
std::string Tok::literal_text() const {
  switch (kind) {
    case TokKind::Literal:
    case TokKind::FixedDenom: return text;
    case TokKind::Digit: return std::string(1, digit);
    case TokKind::Point: return ".";
    case TokKind::Comma: return ",";
    case TokKind::Percent: return "%";
    case TokKind::Slash: return "/";
    case TokKind::Exponent: return std::string{upper ? 'E' : 'e', plus ? '+' : '-'};
    case TokKind::Fill:
    case TokKind::TextPlaceholder:
    case TokKind::General:
    case TokKind::DatePart: return {};
  }
  return {};
}

// Compares only the fields that matter for the kind, so leftover values in the others do not make
// equal tokens differ.
bool operator==(const Tok& a, const Tok& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TokKind::Literal:
    case TokKind::FixedDenom: return a.text == b.text;
    case TokKind::Digit: return a.digit == b.digit;
    case TokKind::Exponent: return a.upper == b.upper && a.plus == b.plus;
    case TokKind::Fill: return a.fill == b.fill;
    case TokKind::DatePart:
      if (a.part != b.part) return false;
      // AmPm has one form, so its count is ignored, whereas AP compares the letters and with them
      // their case.
      if (a.part == DatePart::AmPm) return true;
      if (a.part == DatePart::AP) return a.ap[0] == b.ap[0] && a.ap[1] == b.ap[1];
      return a.count == b.count;
    default: return true;
  }
}

// Exact comparisons with no tolerance; NaN satisfies only Ne.
bool Condition::matches(double x) const noexcept {
  switch (op) {
    case CondOp::Eq: return x == value;
    case CondOp::Ne: return x != value;
    case CondOp::Lt: return x < value;
    case CondOp::Le: return x <= value;
    case CondOp::Gt: return x > value;
    case CondOp::Ge: return x >= value;
  }
  return false;
}

// Keeps literals non-empty and merged: "a" then "b" become one token "ab". Literals pushed
// straight into the vector would break that.
void push_lit(std::vector<Tok>& tokens, std::string_view text) {
  if (text.empty()) return;
  if (!tokens.empty() && tokens.back().kind == TokKind::Literal) tokens.back().text += text;
  else tokens.push_back(Tok::literal(text));
}

Raw tokenize(std::string_view section) {
  parse_detail::Tokenizer t{section, {}};
  t.run();
  return std::move(t.raw);
}

Section analyze(Raw raw) {
  Section sec;
  sec.condition = raw.condition;
  sec.color = raw.color;
  sec.currency = raw.currency;
  // One pass collects the kinds present, and the tests below rank them: date, General, text
  // without digits, then number. An unquoted date letter is enough to win, so "0 days" is a date
  // section while 0 "days" is a number.
  bool date = false, general = false, text = false, digit = false;
  for (const Tok& t : raw.tokens) {
    date |= t.kind == TokKind::DatePart;
    general |= t.kind == TokKind::General;
    text |= t.kind == TokKind::TextPlaceholder;
    digit |= t.kind == TokKind::Digit;
  }
  sec.has_text_placeholder = text;
  if (date) {
    sec.kind = SectionKind::DateTime;
    return parse_detail::analyze_date(std::move(sec), std::move(raw.tokens));
  }
  if (general) {
    sec.kind = SectionKind::General;
    parse_detail::keep_only(sec, raw.tokens, TokKind::General);
  } else if (text && !digit) {
    sec.kind = SectionKind::Text;
    parse_detail::keep_only(sec, raw.tokens, TokKind::TextPlaceholder);
  } else {
    sec.kind = SectionKind::Number;
    parse_detail::analyze_number(sec, raw.tokens);
  }
  // Needed for General and Text sections, as analyze_number has set the flag already.
  for (const Tok& t : sec.tokens) sec.has_fill |= t.kind == TokKind::Fill;
  return sec;
}

std::vector<Section> parse_sections(std::string_view code) {
  std::vector<std::string_view> parts;
  // Follows the tokenizer's quoting, so a semicolon inside quotes or brackets, or right after a
  // backslash, '*' or '_', does not split.
  bool quoted = false, bracket = false;
  std::size_t start = 0, i = 0;
  for (; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == '[') bracket = true;
    else if (c == ']') bracket = false;
    if (bracket) continue;
    if (c == '\\' || c == '*' || c == '_') {
      // Skips just one byte. If the escaped character is longer in UTF-8, its other bytes are
      // above ASCII and match none of these tests.
      ++i;
      continue;
    }
    if (c == ';') {
      parts.push_back(code.substr(start, i - start));
      start = i + 1;
      // A fourth semicolon ends the scan, and the text after it is dropped.
      if (parts.size() == 4) break;
    }
  }
  // Adds the section after the last semicolon, even an empty one: "" gives one section and "0;"
  // gives two.
  if (parts.size() < 4) parts.push_back(code.substr(std::min(start, code.size())));
  std::vector<Section> out;
  out.reserve(parts.size());
  for (std::string_view p : parts) out.push_back(analyze(tokenize(p)));
  return out;
}

}  // namespace numfmt::parse
