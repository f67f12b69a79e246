/*
 * Turns a format code into a shared, read-only set of sections and applies it to values. Parsing
 * separates the numeric sections from the text one, and a mutex-guarded cache keeps parsed codes
 * so that repeated use skips that work. A value is dispatched on its kind; a number picks its
 * section by sign or condition, and its magnitude goes to the renderer for that section, with a
 * minus put in front only for one-section codes. The TEXT entry point takes the same route but
 * returns an error where a cell would show hash marks. The thread-local render buffers are swapped
 * with the caller's, so capacity is reused between calls.
 */
#include "numfmt/numfmt.h"

#include <cmath>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "core/parse.h"
#include "core/text.h"
#include "numfmt/decimal.h"

namespace numfmt {

namespace {
namespace numfmt_detail {

using core::value::CellError;
using core::value::Value;
using parse::DatePart;
using parse::Section;
using parse::SectionKind;

// Shown for a number with no displayable text, such as a negative serial in a one-section date
// code.
constexpr std::string_view kOverflow = "########";

// Default-constructed formats share this one object, so they cost no parsing and, after the first,
// no allocation.
std::shared_ptr<const Inner> general_inner() {
  static const std::shared_ptr<const Inner> g = [] {
    auto in = std::make_shared<Inner>();
    in->code = "General";
    in->general = true;
    return std::shared_ptr<const Inner>(std::move(in));
  }();
  return g;
}

// The transparent hash, together with std::equal_to<>, lets find take a string_view without
// building a std::string for each lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Two generations: when the current one fills up it becomes the previous one and the old
// previous one is dropped. Lookups that hit the previous generation move the entry back,
// so formats in steady use survive while one-off codes (TEXT with computed codes) age out.
struct FormatCache {
  using Map = std::unordered_map<std::string, NumberFormat, TextHash, std::equal_to<>>;
  std::mutex mu;
  // Both maps are touched only while mu is held.
  Map current, previous;

  std::optional<NumberFormat> find(std::string_view code) {
    std::lock_guard lock(mu);
    if (auto it = current.find(code); it != current.end()) return it->second;
    if (auto it = previous.find(code); it != previous.end()) {
      // Copied out before the erase invalidates the iterator. The erase also has to come before
      // insert_locked, which may replace the whole previous map.
      NumberFormat f = it->second;
      previous.erase(it);
      insert_locked(std::string(code), f);
      return f;
    }
    return std::nullopt;
  }

  NumberFormat insert(std::string_view code, NumberFormat f) {
    std::lock_guard lock(mu);
    // Another thread may have parsed and stored the same code since the caller's find missed; the
    // stored one wins, so callers end up sharing it.
    if (auto it = current.find(code); it != current.end()) return it->second;
    insert_locked(std::string(code), f);
    return f;
  }

  // The caller holds mu, which is not recursive, so this must not lock again. Rotating at
  // kFormatCacheGeneration entries bounds the cache to two generations.
  void insert_locked(std::string code, const NumberFormat& f) {
    if (current.size() >= kFormatCacheGeneration) {
      previous = std::move(current);
      // A moved-from map has unspecified contents, so a fresh one is assigned.
      current = Map{};
    }
    current.emplace(std::move(code), f);
  }
};

FormatCache& cache() {
  static FormatCache c;
  return c;
}

// Parsing has already turned mm beside hours or seconds into Minute, so "h:mm" has no calendar
// part while "m/d" has two.
bool has_calendar_part(const Section& s) {
  for (const auto& t : s.tokens)
    if (t.kind == parse::TokKind::DatePart &&
        (t.part == DatePart::Year || t.part == parse::kMonth || t.part == DatePart::Day))
      return true;
  return false;
}

void set_general(double x, Formatted& out) {
  // format_general_fit appends and can fail, so the text must start empty.
  out.text.clear();
  if (!decimal::format_general_fit(11, x, out.text)) out.text = kOverflow;
}

}  // namespace numfmt_detail
}  // namespace

std::string_view format_kind_name(FormatKind k) noexcept {
  // Indexed by the enumerator's value, so the names must stay in the order of FormatKind.
  static constexpr std::string_view kNames[] = {"General",    "Number",   "Currency",   "Accounting",
                                                "Date",       "Time",     "Percentage", "Fraction",
                                                "Scientific", "Text",     "Special",    "Custom"};
  return kNames[static_cast<std::size_t>(k)];
}

NumberFormat::NumberFormat() : inner_(numfmt_detail::general_inner()) {}

NumberFormat NumberFormat::parse(std::string_view code) {
  auto in = std::make_shared<Inner>();
  in->code = code;
  std::string_view trimmed = core::text::trim(code);
  // Trimming serves this test only. The sections are parsed from the untrimmed code, so outer
  // spaces there stay as literal text.
  if (trimmed.empty() || core::text::iequals_ascii(trimmed, "general") || trimmed == "checkbox") {
    in->general = true;
    return NumberFormat(std::move(in));
  }
  in->sections = numfmt::parse::parse_sections(code);
  // parse_sections returns at least one section, even for a code that is just ";", so back() below
  // has an element.
  const std::size_t n = in->sections.size();
  // A fourth section is the text section whatever its kind; with fewer, only a last section of
  // kind Text is. "0;-0;0;@" gives three numeric sections, "0;@" gives one, and "@" gives none.
  if (n == 4) {
    in->text_section = 3;
    in->numeric_sections = 3;
  } else if (in->sections.back().kind == numfmt::parse::SectionKind::Text) {
    in->text_section = n - 1;
    in->numeric_sections = n - 1;
  } else {
    in->numeric_sections = n;
  }
  return NumberFormat(std::move(in));
}

NumberFormat NumberFormat::cached(std::string_view code) {
  auto& c = numfmt_detail::cache();
  if (auto f = c.find(code)) return *f;
  // Parsing runs outside the lock, so two threads may both parse a new code; insert settles which
  // result is kept.
  return c.insert(code, parse(code));
}

std::size_t format_cache_size() {
  auto& c = numfmt_detail::cache();
  std::lock_guard lock(c.mu);
  return c.current.size() + c.previous.size();
}

// Formats already handed out stay usable, since they share ownership of their Inner.
void clear_format_cache() {
  auto& c = numfmt_detail::cache();
  std::lock_guard lock(c.mu);
  c.current.clear();
  c.previous.clear();
}

FormatKind NumberFormat::kind() const {
  using numfmt::parse::SectionKind;
  const Inner& in = *inner_;
  if (in.general) return FormatKind::General;
  if (in.numeric_sections == 0 && in.text_section) return FormatKind::Text;
  // Compared as whole codes before the sections are looked at, because "00000" would otherwise
  // count as a plain Number.
  if (in.code == "00000" || in.code == "00000-0000" || in.code == "000-00-0000" ||
      in.code == "[<=9999999]###-####;(###) ###-####")
    return FormatKind::Special;
  if (in.sections.empty()) return FormatKind::Custom;
  const auto& s = in.sections.front();
  switch (s.kind) {
    case SectionKind::General: return FormatKind::General;
    case SectionKind::Text: return FormatKind::Text;
    case SectionKind::DateTime:
      return numfmt_detail::has_calendar_part(s) ? FormatKind::Date : FormatKind::Time;
    case SectionKind::Number: break;
  }
  // The order decides where several tests hold: a fill with digits means Accounting even when a
  // currency sign is present, so "$* 0.00" is Accounting and "$0.00" is Currency.
  if (s.fraction) return FormatKind::Fraction;
  if (s.scientific) return FormatKind::Scientific;
  if (s.percents > 0) return FormatKind::Percentage;
  if (s.has_fill && s.has_digit) return FormatKind::Accounting;
  if (s.has_digit && s.currency) return FormatKind::Currency;
  if (s.has_digit) return FormatKind::Number;
  return FormatKind::Custom;
}

void NumberFormat::format_number(bool is1904, double x, Formatted& out) const {
  using numfmt::parse::Section;
  using numfmt::parse::SectionKind;
  out.clear();
  out.numeric = true;
  const Inner& in = *inner_;
  const std::size_t n = in.numeric_sections;
  // No numeric section means a text-only code such as "@"; numbers then show as General.
  if (in.general || n == 0) {
    numfmt_detail::set_general(x, out);
    return;
  }
  const auto& s = in.sections;
  const Section* sec = nullptr;
  bool minus = false;
  if (n == 1) {
    if (s[0].condition && !s[0].condition->matches(x)) {
      numfmt_detail::set_general(x, out);
      return;
    }
    sec = &s[0];
    // Only a one-section code gets an automatic minus. With more sections the chosen one shows the
    // sign itself: "0;(0)" renders -5 as "(5)".
    minus = x < 0;
  } else {
    const auto& c0 = s[0].condition;
    const auto& c1 = s[1].condition;
    if (!c0 && !c1) {
      // Zero goes to the third section only if there is one, otherwise to the first.
      sec = x < 0 ? &s[1] : (x == 0 && n == 3) ? &s[2] : &s[0];
    } else if (!c0) {
      sec = c1->matches(x) ? &s[1] : &s[0];
    } else if (c0->matches(x)) {
      sec = &s[0];
    } else if (!c1 || c1->matches(x)) {
      sec = &s[1];
    } else if (n == 3) {
      // The third section takes what both conditions refused, without a test of its own. With only
      // two sections the number falls back to General: 250 under "[<10]0;[<100]0.0" shows as
      // "250".
      sec = &s[2];
    } else {
      numfmt_detail::set_general(x, out);
      return;
    }
  }
  // Nothing here clears r, so each renderer has to start it afresh; after the last call it holds
  // old text and perhaps an old fill.
  thread_local render::Out r;
  const double ax = std::fabs(x);
  out.color = sec->color;
  switch (sec->kind) {
    case SectionKind::Number:
      render::render_number(*sec, ax, r);
      if (minus) r.prepend("-");
      break;
    case SectionKind::DateTime:
      // A negative serial overflows only when minus is set; a section picked by sign or condition
      // renders its magnitude as a date.
      if (minus || !render::render_date(*sec, is1904, ax, r)) {
        out.text = numfmt_detail::kOverflow;
        out.overflow = true;
        return;
      }
      break;
    case SectionKind::Text: {
      thread_local std::string g;
      g.clear();
      // Takes x rather than ax, so the minus arrives with the General text and none is prepended.
      decimal::format_general_fit(11, x, g);
      render::render_text(*sec, g, r);
      break;
    }
    case SectionKind::General:
      // One character less for negatives leaves room for the "-" within the same 11.
      render::render_general(*sec, minus ? 10 : 11, ax, r);
      if (minus) r.prepend("-");
      break;
  }
  std::swap(out.text, r.text);
  out.fill = r.fill;
}

Formatted NumberFormat::format_number(bool is1904, double x) const {
  Formatted out;
  format_number(is1904, x, out);
  return out;
}

void format_value(const core::value::Value& v, const NumberFormat& format, bool is1904, Formatted& out) {
  using core::value::Kind;
  switch (v.kind()) {
    case Kind::Empty:
      out.clear();
      return;
    case Kind::Number: {
      double x = v.as_number();
      // Caught before section choice, where NaN would fail the sign tests and land in the first
      // section.
      if (!std::isfinite(x)) {
        out.clear();
        out.text = "#NUM!";
        out.numeric = true;
        return;
      }
      format.format_number(is1904, x, out);
      return;
    }
    case Kind::Text: {
      out.clear();
      if (const auto* sec = format.text_section()) {
        thread_local render::Out r;
        render::render_text(*sec, v.as_text(), r);
        std::swap(out.text, r.text);
        out.fill = r.fill;
        out.color = sec->color;
      } else {
        out.text = v.as_text();
      }
      return;
    }
    // Booleans and errors ignore the format here, whereas text_function passes TRUE and FALSE
    // through the text section.
    case Kind::Bool:
      out.clear();
      out.text = v.as_bool() ? "TRUE" : "FALSE";
      return;
    case Kind::Error:
      out.clear();
      out.text = core::value::error_literal(v.as_error());
      return;
    case Kind::Array: {
      const auto& a = v.as_array();
      if (a.size() == 0) {
        out.clear();
        return;
      }
      // An array shows as its first element, with the recursion handling that element's own kind.
      format_value(a.data()[0], format, is1904, out);
      return;
    }
  }
}

Formatted format_value(const core::value::Value& value, const NumberFormat& format, bool is1904) {
  Formatted out;
  format_value(value, format, is1904, out);
  return out;
}

std::expected<std::string, core::value::CellError> text_function(const core::value::Value& value,
                                                                 std::string_view code, bool is1904) {
  using core::value::CellError;
  using core::value::Kind;
  // Tested before the value is looked at, so an empty code gives empty text even for an error
  // value.
  if (code.empty()) return std::string();
  const NumberFormat f = NumberFormat::cached(code);
  const core::value::Value v = value.scalar();
  auto through_text = [&](std::string_view text) -> std::string {
    if (const auto* sec = f.text_section()) return render::render_text(*sec, text).text;
    return std::string(text);
  };
  double x = 0;
  switch (v.kind()) {
    case Kind::Bool:
      return through_text(v.as_bool() ? "TRUE" : "FALSE");
    case Kind::Error:
      return std::unexpected(v.as_error());
    case Kind::Empty:
    case Kind::Array:
      x = 0;
      break;
    case Kind::Number:
      x = v.as_number();
      break;
    case Kind::Text: {
      // Text that reads as a number is formatted as one; other text goes through untrimmed.
      auto num = core::parse::parse_numeric(core::text::trim(v.as_text()), false);
      if (!num) return through_text(v.as_text());
      x = num->value;
      break;
    }
  }
  if (!std::isfinite(x)) return std::unexpected(CellError::Num);
  Formatted out = f.format_number(is1904, x);
  // The date path sets overflow, and here that becomes an error instead of hash marks.
  if (out.overflow) return std::unexpected(CellError::Value);
  return std::move(out.text);
}

}  // namespace numfmt
