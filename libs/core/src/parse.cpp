/*
 * Reads typed text as a cell value together with a suggested number format. parse_input settles
 * quoted text, booleans and error names first, then asks parse_numeric, and keeps whatever is left
 * as text. parse_numeric peels parentheses and parse_plain strips sign, currency, percent and
 * grouping; when the remainder is no decimal, the text goes to fallbacks, which tries mixed
 * fractions, times, dates and a date followed by a time. Dates become day serials and times
 * fractions of a day, so the two can be added. Dates written without a year depend on the current
 * year.
 */
#include "core/parse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/date.h"
#include "core/text.h"

namespace core::parse {

using core::value::Value;

namespace {

constexpr std::string_view kCurrency0 = "\"$\"#,##0";
constexpr std::string_view kCurrency2 = "\"$\"#,##0.00";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view ltrim_ws(std::string_view s) { return core::text::trim_start(s); }

// Splits `s` at any of `seps` into at most N parts; returns the part count
// (which may exceed N, in which case only the first N are stored).
template <std::size_t N>
std::size_t split_any(std::string_view s, std::string_view seps, std::array<std::string_view, N>& out, bool drop_empty) {
  // A loop over the few separators rather than a library search per character: every
  // text field of an opened file passes through here.
  auto is_sep = [seps](char c) {
    for (char x : seps)
      if (x == c) return true;
    return false;
  };
  std::size_t count = 0, start = 0;
  // The loop runs one step past the last character so that the final part is stored too. Without
  // drop_empty, "1/2/" therefore yields three parts, the last one empty.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || is_sep(s[i])) {
      std::string_view part = s.substr(start, i - start);
      if (!(drop_empty && part.empty())) {
        if (count < N) out[count] = part;
        // Counting goes on past N so that callers can reject a text with too many parts: "1/2/3/4"
        // returns 4 instead of passing for "1/2/3".
        ++count;
      }
      start = i + 1;
    }
  }
  return count;
}

// A signed decimal integer: optional sign and digits.
std::optional<std::int64_t> whole_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    // Digits build up as a positive number and the sign is applied at the end, so overflow is
    // refused at the digit that causes it. The lowest 64-bit value is refused as well, because its
    // magnitude does not fit before negation.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return std::nullopt;
  }
  return neg ? -v : v;
}

// The month is checked before days_in_month is asked, so that function sees only 1 to 12.
bool day_exists(bool is1904, std::int64_t y, std::int64_t m, std::int64_t d) {
  if (m < 1 || m > 12 || d < 1) return false;
  int dim = core::date::days_in_month(y, static_cast<int>(m));
  // The 1900 date system counts a 29 February 1900 that the calendar never had, so that day must
  // be accepted there.
  if (!is1904 && y == 1900 && m == 2) dim = 29;
  return d <= dim;
}

// Shared last step of the date forms: refuses years before 1900 and days that do not exist, then
// attaches the format `code` to the serial.
std::optional<DateParse> make_date(bool is1904, std::int64_t y, std::int64_t m, std::int64_t d, std::string_view code) {
  if (y < 1900 || !day_exists(is1904, y, m, d)) return std::nullopt;
  auto s = core::date::serial_from_ymd(is1904, y, m, d);
  if (!s) return std::nullopt;
  return DateParse{*s, code};
}

// Goes by how many characters were written, not by the value: "29" gives 2029 and "30" gives 1930,
// while "0029" stays 29 and is later refused as too early.
std::int64_t two_char_year(std::string_view written, std::int64_t y) {
  if (written.size() <= 2) return y < 30 ? 2000 + y : 1900 + y;
  return y;
}

}  // namespace

std::optional<double> read_decimal(std::string_view s) noexcept {
  // No sign is accepted, so callers strip it first. Requiring a digit or a point also keeps out
  // words such as "inf" and "nan", which from_chars would read.
  if (s.empty() || !(is_digit(s[0]) || s[0] == '.')) return std::nullopt;
  for (char c : s)
    if (!(is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The number must use up the whole text. "1-2" passes the character check, but reading stops at
  // the dash, so it is refused here and can still be tried as a date.
  if (ptr != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as the nearest representable number; overflow is refused.
    const std::string copy(s);
    // from_chars gives no value when out of range, so strtod decides; it needs the terminated
    // copy. "1e-400" comes back as zero or a tiny number, while "1e400" comes back infinite and is
    // refused.
    v = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Accepts a prefix of at least three letters in either case, so "Sep", "sept" and "September" all
// give 9. Three letters are enough to tell the twelve names apart.
std::optional<int> month_from_name(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",
                                                               "may",     "june",     "july",      "august",
                                                               "september", "october", "november", "december"};
  // The upper limit is the length of "september" and also the size of `buf`, so the two must
  // change together.
  if (text.size() < 3 || text.size() > 9) return std::nullopt;
  char buf[9];
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  std::string_view t(buf, text.size());
  for (std::size_t m = 0; m < kMonths.size(); ++m)
    if (kMonths[m].starts_with(t)) return static_cast<int>(m + 1);
  return std::nullopt;
}

// Returns the time as a fraction of a day: "1:30 PM" becomes 13.5 hours, which is 0.5625.
std::optional<TimeOfDay> parse_time(std::string_view text) {
  std::string_view t = core::text::trim(text);
  if (t.empty()) return std::nullopt;
  auto ends_with_ci = [&](std::string_view suffix) {
    return t.size() >= suffix.size() && core::text::iequals_ascii(t.substr(t.size() - suffix.size()), suffix);
  };
  int mark = 0;  // 1 = AM, 2 = PM
  if (ends_with_ci("am")) { mark = 1; t.remove_suffix(2); }
  else if (ends_with_ci("pm")) { mark = 2; t.remove_suffix(2); }
  else if (ends_with_ci("a")) { mark = 1; t.remove_suffix(1); }
  else if (ends_with_ci("p")) { mark = 2; t.remove_suffix(1); }
  if (mark) t = core::text::trim(t);
  std::array<std::string_view, 3> parts;
  std::size_t n = split_any(t, ":", parts, false);
  // With an AM/PM mark the hour alone will do, as in "3 PM". Without one a colon is required, or a
  // bare "3" would count as a time.
  if (mark ? (n < 1 || n > 3) : (n < 2 || n > 3)) return std::nullopt;
  double v[3] = {0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    if (parts[i].empty()) return std::nullopt;
    auto x = read_decimal(parts[i]);
    if (!x) return std::nullopt;
    v[i] = *x;
  }
  double h = v[0], m = v[1], s = v[2];
  if (h < 0 || m < 0 || m >= 60 || s < 0 || s >= 60) return std::nullopt;
  if (mark) {
    if (h > 12) return std::nullopt;
    // Twelve counts as zero before PM adds its twelve hours: 12:30 AM becomes 0:30 and 12:30 PM
    // stays 12:30.
    if (h == 12) h = 0;
    if (mark == 2) h += 12;
  } else if (h >= 10000) {
    return std::nullopt;
  }
  // Unmarked hours may pass 24, so the fraction can exceed 1: "30:00" gives 1.25.
  return TimeOfDay{(h * 3600 + m * 60 + s) / 86400, n == 3, mark != 0};
}

// Tries parts split at slash, dash or point first, then three words. A split that matches no form
// falls through to the words, but once a form is chosen its result is final, even when the day
// does not exist.
std::optional<DateParse> parse_date(std::string_view text, bool is1904) {
  text = core::text::trim(text);
  while (!text.empty() && text.back() == ',') text.remove_suffix(1);
  // Every form below holds a whole number: a text without a digit is no date.
  if (std::none_of(text.begin(), text.end(), is_digit)) return std::nullopt;

  std::array<std::string_view, 3> p;
  std::size_t n = split_any(text, "/-.", p, false);
  if (n <= 3)
    for (std::size_t i = 0; i < n; ++i) p[i] = core::text::trim(p[i]);

  if (n == 2) {
    auto a = whole_number(p[0]), b = whole_number(p[1]);
    if (a && b && *a >= 1 && *a <= 12) {
      // The second number is taken as a day when it can be one: "3/15" is 15 March of the current
      // year, and "3/2024" is 1 March 2024.
      if (*b >= 1 && *b <= 31) return make_date(is1904, core::date::current_year(), *a, *b, "d-mmm");
      if (p[1].size() == 4) return make_date(is1904, *b, *a, 1, "mmm-yy");
    }
    if (a) {
      if (auto m = month_from_name(p[1])) return make_date(is1904, core::date::current_year(), *m, *a, "d-mmm");
    }
    if (b) {
      if (auto m = month_from_name(p[0])) {
        // After a month name the number is a year, not a day: "Mar-15" means March 2015, whereas
        // "15-Mar" was matched above as a day.
        std::int64_t y = two_char_year(p[1], *b);
        if (y <= 1899) return std::nullopt;
        return make_date(is1904, y, *m, 1, "mmm-yy");
      }
    }
  } else if (n == 3) {
    auto a = whole_number(p[0]), b = whole_number(p[1]), c = whole_number(p[2]);
    // A first part of four characters puts the year first, as in "2024-03-05". This must come
    // before the month-first reading, which would take 2024 for a month.
    if (p[0].size() == 4 && a && b && c) return make_date(is1904, *a, *b, *c, "yyyy-mm-dd");
    if (a && b && c) return make_date(is1904, two_char_year(p[2], *c), *a, *b, "m/d/yyyy");
    if (a && c) {
      if (auto m = month_from_name(p[1])) return make_date(is1904, two_char_year(p[2], *c), *m, *a, "d-mmm-yy");
    }
  }

  std::array<std::string_view, 3> w;
  // Empty parts are dropped so that the comma and space in "Jan 5, 2024" act as one separator.
  std::size_t k = split_any(text, " ,", w, true);
  if (k == 3) {
    if (auto m = month_from_name(w[0])) {
      auto d = whole_number(w[1]), y = whole_number(w[2]);
      if (d && y) {
        // Years in the worded forms are not expanded, so "Jan 5 24" is refused.
        if (*y <= 1899) return std::nullopt;
        return make_date(is1904, *y, *m, *d, "d-mmm-yy");
      }
    }
    if (auto m = month_from_name(w[1])) {
      auto d = whole_number(w[0]), y = whole_number(w[2]);
      if (d && y) {
        if (*y <= 1899) return std::nullopt;
        return make_date(is1904, *y, *m, *d, "d-mmm-yy");
      }
    }
  }
  return std::nullopt;
}

namespace {

std::optional<Numeric> fallbacks(std::string_view text, bool is1904) {
  // Whole number and fraction: "1 1/2".
  if (auto sp = text.find(' '); sp != std::string_view::npos) {
    std::string_view whole = text.substr(0, sp);
    while (!whole.empty() && whole[0] == '-') whole.remove_prefix(1);
    if (auto w = read_decimal(whole)) {
      std::string_view rest = core::text::trim(text.substr(sp + 1));
      if (auto sl = rest.find('/'); sl != std::string_view::npos) {
        auto num = read_decimal(rest.substr(0, sl)), den = read_decimal(rest.substr(sl + 1));
        if (num && den && *den != 0) {
          double v = *w + *num / *den;
          // The sign covers the whole sum: "-1 1/2" gives -1.5, not -0.5.
          if (text[0] == '-' && sp != 0) v = -v;
          return Numeric{v, "# ?/?"};
        }
      }
    }
  }
  if (auto t = parse_time(text)) {
    std::string_view code = t->has_ampm ? (t->has_seconds ? "h:mm:ss AM/PM" : "h:mm AM/PM")
                                        : (t->has_seconds ? "h:mm:ss" : "h:mm");
    // A day or more needs the elapsed-hours format, since "h" would start again at zero after 24
    // hours.
    if (t->fraction >= 1) code = "[h]:mm:ss";
    return Numeric{t->fraction, code};
  }
  if (auto d = parse_date(text, is1904)) return Numeric{d->serial, d->format};
  // A time holds at most one run of white space (before its AM/PM mark), so only a
  // space in one of the last two runs can start one; and every space of one run
  // splits the text into the same trimmed parts, so its first space stands for it.
  std::array<std::size_t, 2> last_runs{};
  std::size_t runs = 0;
  // White space at the end is left out, as no time could follow it.
  const std::size_t body_end = core::text::trim_end(text).size();
  bool in_white = false;
  std::size_t run_space = std::string_view::npos;
  for (std::size_t i = 0; i < body_end;) {
    const std::size_t at = i;
    const bool white = core::text::is_white_space(core::text::next_cp(text, i));
    if (white) {
      if (!in_white) run_space = std::string_view::npos;
      // Remembers the first plain space of the current run; a run made only of other white space
      // leaves it unset and is not recorded.
      if (run_space == std::string_view::npos && text[at] == ' ') run_space = at;
    } else if (in_white && run_space != std::string_view::npos) {
      // Keeps a sliding window of the two latest runs, with the newest in the second slot.
      last_runs[0] = last_runs[1];
      last_runs[1] = run_space;
      ++runs;
    }
    in_white = white;
  }
  // A single run sits in the second slot, so the first is skipped then. "3/5/2024 1:30 PM" has two
  // runs, and the earlier one separates date from time.
  for (std::size_t k = runs >= 2 ? 0 : 1; k < 2 && runs > 0; ++k) {
    const std::size_t i = last_runs[k];
    auto d = parse_date(text.substr(0, i), is1904);
    if (!d) continue;
    if (auto t = parse_time(text.substr(i + 1))) return Numeric{d->serial + t->fraction, "m/d/yyyy h:mm"};
  }
  return std::nullopt;
}

// `s` shrinks as the markers come off while `text` stays whole, because fallbacks needs the
// original: in "-1 1/2" it looks for the sign itself.
std::optional<Numeric> parse_plain(std::string_view text, bool is1904) {
  if (text.empty()) return std::nullopt;
  std::string_view s = text;
  bool neg = false, currency = false, percent = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    s = ltrim_ws(s.substr(1));
    if (s.empty()) return fallbacks(text, is1904);
  }
  if (!s.empty() && s[0] == '$') {
    currency = true;
    s = ltrim_ws(s.substr(1));
    if (s.empty()) return fallbacks(text, is1904);
    // A minus may stand before or after the currency sign, but not in both places: "-$5" and "$-5"
    // are both -5, while "-$-5" fails as a decimal.
    if (!neg && s[0] == '-') {
      neg = true;
      s.remove_prefix(1);
    }
  }
  if (!s.empty() && s.back() == '%') {
    percent = true;
    s = core::text::trim_end(s.substr(0, s.size() - 1));
    if (s.empty()) return fallbacks(text, is1904);
  }
  bool thousands = s.find(',') != std::string_view::npos;
  // `digits` may point into this string, so it has to live until the format is chosen.
  std::string joined;
  std::string_view digits = s;
  if (thousands) {
    std::size_t dot = s.find('.');
    std::string_view head = s.substr(0, dot == std::string_view::npos ? s.size() : dot);
    joined.reserve(s.size());
    std::size_t start = 0;
    bool first = true, ok = true;
    for (std::size_t i = 0; i <= head.size(); ++i) {
      if (i == head.size() || head[i] == ',') {
        std::size_t g = i - start;
        // The first group has one to three digits and each later one exactly three: "1,234,567"
        // passes, "12,34" does not. Only the part before the point is checked; a comma after it
        // makes read_decimal refuse the text.
        if (first ? (g < 1 || g > 3) : g != 3) { ok = false; break; }
        joined.append(head.substr(start, g));
        first = false;
        start = i + 1;
      }
    }
    if (!ok) return fallbacks(text, is1904);
    if (dot != std::string_view::npos) joined.append(s.substr(dot));
    digits = joined;
  }
  auto v = read_decimal(digits);
  if (!v) return fallbacks(text, is1904);
  double x = *v;
  if (percent) x /= 100;
  if (neg) x = -x;
  bool has_dot = digits.find('.') != std::string_view::npos;
  std::optional<std::string_view> code;
  // The first match wins, so "$1,234" gets the currency format rather than the grouped one. A
  // plain number leaves the format unset.
  if (currency) code = has_dot ? kCurrency2 : kCurrency0;
  else if (percent) code = has_dot ? std::string_view("0.00%") : std::string_view("0%");
  else if (digits.find_first_of("eE") != std::string_view::npos) code = "0.00E+00";
  else if (thousands) code = has_dot ? std::string_view("#,##0.00") : std::string_view("#,##0");
  return Numeric{x, code};
}

}  // namespace

std::optional<Numeric> parse_numeric(std::string_view text, bool is1904) {
  if (text.empty()) return std::nullopt;
  // Parentheses mean a negative number; peeled in a loop so that deep nesting
  // cannot exhaust the stack.
  bool neg = false;
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    // Each pair flips the sign, on top of any sign inside: "(5)" is -5, while "((5))" and "(-5)"
    // are both 5.
    neg = !neg;
    text = core::text::trim(text.substr(1, text.size() - 2));
    if (text.empty()) return std::nullopt;
  }
  auto r = parse_plain(text, is1904);
  if (r && neg) r->value = -r->value;
  return r;
}

// Drops the format, so text holding a date or time also yields its number, counted in the 1900
// system.
std::optional<double> parse_number_text(std::string_view text) {
  auto r = parse_numeric(core::text::trim(text), false);
  if (!r) return std::nullopt;
  return r->value;
}

Parsed parse_input(std::string_view text, bool is1904) {
  if (text.empty()) return {Value(), std::nullopt};
  // A leading apostrophe forces text: '123 is stored as the text 123.
  if (text[0] == '\'') return {Value(text.substr(1)), std::nullopt};
  std::string_view t = core::text::trim(text);
  if (core::text::iequals_ascii(t, "true")) return {Value(true), std::nullopt};
  if (core::text::iequals_ascii(t, "false")) return {Value(false), std::nullopt};
  if (auto e = core::value::parse_error(t)) return {Value(*e), std::nullopt};
  if (auto n = parse_numeric(t, is1904)) {
    double x = n->value;
    // Finite parts can still give an infinite result, as when a fraction has a huge numerator and
    // a tiny denominator.
    if (!std::isfinite(x)) return {Value(core::value::CellError::Num), n->format};
    if (x == 0) x = 0;  // -0 becomes 0
    return {Value(x), n->format};
  }
  // Stores the untrimmed input, so surrounding blanks survive in text.
  return {Value(text), std::nullopt};
}

}  // namespace core::parse
