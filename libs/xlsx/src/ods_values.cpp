// OpenDocument cells: their attributes when they open, the text of their paragraphs
// while they are open, and their saved value when they close.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/date.h"
#include "core/text.h"
#include "ods_import.h"
#include "xlsx/import_limits.h"

namespace xlsx::ods {

namespace {

constexpr std::string_view kFallback =
    "Some ODS values or formula caches were unsupported or missing; their displayed text (or raw value) was kept as "
    "text. A formula without either is marked [Unavailable ODS formula result].";
constexpr std::size_t kMaxAttr = 1'048'576;

// Empty input is refused. Callers use this ahead of from_chars to keep out signs, exponents and
// words that it might otherwise accept.
bool all_digits(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<std::uint32_t> two_digits(std::string_view s) noexcept {
  if (s.size() != 2 || !all_digits(s)) return std::nullopt;
  return static_cast<std::uint32_t>((s[0] - '0') * 10 + (s[1] - '0'));
}

}  // namespace

// Compares namespace URIs, so the prefixes a document chooses do not matter. Both kinds of root
// give DocumentContent, which lets the position checks in start() serve packaged and flat
// documents alike.
Tag tag(std::string_view ns, std::string_view l) noexcept {
  if (ns == kTableNs) {
    if (l == "table-cell") return Tag::Cell;
    if (l == "table-row") return Tag::Row;
    if (l == "covered-table-cell") return Tag::CoveredCell;
    if (l == "table") return Tag::Table;
    // These wrappers may nest around rows; start() looks through any chain of them.
    if (l == "table-rows" || l == "table-row-group" || l == "table-header-rows") return Tag::RowGroup;
    return Tag::Other;
  }
  if (ns == kTextNs) {
    if (l == "p" || l == "h") return Tag::Paragraph;
    if (l == "s") return Tag::Spaces;
    if (l == "tab") return Tag::Tab;
    if (l == "line-break") return Tag::LineBreak;
    // Text inside these elements belongs to the paragraph around them. Anything not listed becomes
    // Other, and text_counts then leaves its text out.
    if (l == "a" || l == "span" || l == "meta" || l == "ruby" || l == "ruby-base" || l == "meta-field")
      return Tag::Inline;
    return Tag::Other;
  }
  if (ns == kOfficeNs) {
    if (l == "document-content" || l == "document") return Tag::DocumentContent;
    if (l == "body") return Tag::Body;
    if (l == "spreadsheet") return Tag::Spreadsheet;
  }
  return Tag::Other;
}

// Three outcomes: an error, an empty optional for an absent attribute, or the value, which may
// itself be an empty string.
std::expected<std::optional<std::string>, IoError> attr(const Element& e, std::string_view ns, std::string_view local,
                                                        bool bounded) {
  for (const auto& a : e.attrs) {
    if (a.local != local || a.ns != ns) continue;
    std::string out;
    if (auto r = xml::unescape_attr(a.raw, out); !r) return std::unexpected(std::move(r.error()));
    // Measured after references are resolved, so the limit applies to the resulting bytes.
    if (bounded && out.size() > kMaxAttr) return std::unexpected(IoError::too_large("ODS attribute exceeds 1 MiB"));
    return std::optional<std::string>(std::move(out));
  }
  return std::optional<std::string>();
}

// Reads a repeat or span count. Absent means 1, "+3" gives 3, "-1" and an empty string are
// invalid, and 0 or anything above max is out of bounds.
std::expected<std::uint32_t, IoError> positive(std::optional<std::string_view> value, std::uint32_t max) {
  if (!value) return 1u;
  std::string_view s = *value;
  // from_chars does not accept a leading plus.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::uint32_t n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (!all_digits(s) || ec != std::errc() || p != s.data() + s.size())
    return std::unexpected(IoError::format("invalid ODS repeat or span count"));
  if (n == 0 || n > max) return std::unexpected(IoError::too_large("ODS repeat or span exceeds worksheet bounds"));
  return n;
}

// Accepts plain digits with an optional fraction and requires digits on both sides of the point:
// "1.5" passes, while ".5", "5.", "-2" and "1e3" do not.
std::optional<double> decimal(std::string_view s) {
  auto point = s.find('.');
  std::string_view whole = s.substr(0, point);
  if (!all_digits(whole)) return std::nullopt;
  if (point != std::string_view::npos && !all_digits(s.substr(point + 1))) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Reads yyyy-mm-dd with an optional Thh:mm:ss and fraction. "2024-02-29T12:30:00" gives that day's
// serial plus 45000 / 86400, about 0.5208. Forms not covered, such as a trailing Z, return none,
// and finish_cell then keeps the text.
std::optional<DateValue> parse_date(std::string_view text) {
  auto t = text.find('T');
  std::string_view date = text.substr(0, t);
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  if (!all_digits(date.substr(0, 4))) return std::nullopt;
  auto month = two_digits(date.substr(5, 2));
  auto day = two_digits(date.substr(8, 2));
  if (!month || !day) return std::nullopt;
  int year = 0;
  std::from_chars(date.data(), date.data() + 4, year);
  if (year < 1900 || year > 9999 || *month < 1 || *month > 12) return std::nullopt;
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February 2024 has 28 + 1 days, while 1900 is not a leap year, so 1900-02-29 is refused.
  std::uint32_t length = kDays[*month - 1] + (*month == 2 && leap ? 1 : 0);
  if (*day < 1 || *day > length) return std::nullopt;
  auto serial = core::date::serial_from_ymd(false, year, *month, *day);
  if (!serial) return std::nullopt;
  if (t == std::string_view::npos) return DateValue{*serial, "yyyy-mm-dd"};
  std::string_view time = text.substr(t + 1);
  auto c1 = time.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  auto c2 = time.find(':', c1 + 1);
  // Exactly two colons are required; hours and minutes alone are refused.
  if (c2 == std::string_view::npos || time.find(':', c2 + 1) != std::string_view::npos) return std::nullopt;
  auto hours = two_digits(time.substr(0, c1));
  auto minutes = two_digits(time.substr(c1 + 1, c2 - c1 - 1));
  std::string_view sec = time.substr(c2 + 1);
  // decimal() would take "5" or "123", so the two digits before the point are checked here.
  if (!hours || !minutes || sec.substr(0, sec.find('.')).size() != 2) return std::nullopt;
  auto seconds = decimal(sec);
  if (!seconds || *hours >= 24 || *minutes >= 60 || *seconds >= 60) return std::nullopt;
  double day_seconds = *hours * 3600.0 + *minutes * 60.0 + *seconds;
  return DateValue{*serial + day_seconds / 86400.0, "yyyy-mm-dd hh:mm:ss.000"};
}

// Reads a duration as days: "PT1H30M" is 5400 seconds, or 0.0625. Years and months have no fixed
// length in days and are refused, since only D may come before the T.
std::optional<double> parse_duration(std::string_view s) {
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] != 'P') return std::nullopt;
  s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double seconds = 0;
  bool time_needed = true;
  if (auto d = s.find('D'); d != std::string_view::npos) {
    std::string_view days = s.substr(0, d);
    if (!all_digits(days)) return std::nullopt;
    seconds += *decimal(days) * 86400.0;
    s.remove_prefix(d + 1);
    // "P2D" is complete as it stands, but a T, once written, must be followed by at least one
    // unit.
    if (s.empty()) time_needed = false;
  }
  if (time_needed) {
    if (s.empty() || s[0] != 'T') return std::nullopt;
    s.remove_prefix(1);
    bool any = false;
    struct Unit {
      char letter;
      double factor;
    };
    // Each unit found is cut off the front together with its number, which enforces the order. In
    // "PT30M1H" the search for H yields "30M1", which is not a number.
    for (Unit u : {Unit{'H', 3600}, Unit{'M', 60}, Unit{'S', 1}}) {
      auto at = s.find(u.letter);
      if (at == std::string_view::npos) continue;
      std::string_view num = s.substr(0, at);
      // Only seconds may carry a fraction.
      if (u.letter != 'S' && !all_digits(num)) return std::nullopt;
      auto v = decimal(num);
      if (!v) return std::nullopt;
      seconds += *v * u.factor;
      s.remove_prefix(at + 1);
      any = true;
    }
    if (!s.empty() || !any) return std::nullopt;
  }
  double days = seconds / 86400.0;
  // The sign is applied after this test, so the bound holds for negative durations too.
  if (!std::isfinite(days) || days > 2'958'465) return std::nullopt;
  return negative ? -days : days;
}

// ---- the pending cell ----

std::expected<void, IoError> Import::open_cell(const Element& e, bool covered) {
  // Of the calcext types only "error" counts, and it overrides the office type. finish_cell has no
  // branch for it, so such a cell keeps its displayed text and adds the fallback warning.
  auto ext_type = attr(e, kCalcExtNs, "value-type");
  if (!ext_type) return std::unexpected(std::move(ext_type.error()));
  std::optional<std::string> type;
  if (*ext_type && **ext_type == "error") {
    type = "error";
  } else {
    auto office_type = attr(e, kOfficeNs, "value-type");
    if (!office_type) return std::unexpected(std::move(office_type.error()));
    type = std::move(*office_type);
  }
  // Types not named below, including float, currency and percentage, read the plain value
  // attribute.
  std::string_view value_name = "value";
  if (type) {
    if (*type == "date") value_name = "date-value";
    else if (*type == "time") value_name = "time-value";
    else if (*type == "string") value_name = "string-value";
    else if (*type == "boolean") value_name = "boolean-value";
  }
  // Column repeats may use the whole 32-bit range because place_cell clamps empty filler; spans
  // are held to the sheet's own size.
  std::uint32_t counts[3];
  struct Count {
    std::string_view name;
    std::uint32_t max;
  };
  static constexpr Count kCounts[] = {
      {"number-columns-repeated", 4'294'967'295u}, {"number-columns-spanned", 16'384}, {"number-rows-spanned", 1'048'576}};
  for (std::size_t k = 0; k < 3; ++k) {
    auto raw = attr(e, kTableNs, kCounts[k].name);
    if (!raw) return std::unexpected(std::move(raw.error()));
    auto n = positive(*raw ? std::optional<std::string_view>(**raw) : std::nullopt, kCounts[k].max);
    if (!n) return std::unexpected(std::move(n.error()));
    counts[k] = *n;
  }
  // Its size is bounded by the content's; a long text value is cut like paragraph text.
  auto value = attr(e, kOfficeNs, value_name, false);
  if (!value) return std::unexpected(std::move(value.error()));
  // Only the presence of a formula is recorded; its text is not kept.
  bool formula = false;
  for (const auto& a : e.attrs)
    if (a.local == "formula" && a.ns == kTableNs) formula = true;

  // One draft serves every cell in turn, so each field has to be set again here. A field added to
  // CellDraft and missed would carry over from the previous cell.
  CellDraft& c = cell_;
  c.open = true;
  c.in_paragraph = false;
  c.paragraph_depth = 0;
  c.text.clear();
  c.chars = 0;
  c.cut = false;
  c.has_type = type.has_value();
  c.value_type = type ? std::move(*type) : std::string();
  c.has_value = value->has_value();
  c.value = *value ? std::move(**value) : std::string();
  // The cell's tag is not on the stack yet, hence the plus 1.
  c.depth = stack_.size() + 1;
  c.paragraphs = 0;
  c.cols_repeated = counts[0];
  c.cols_spanned = counts[1];
  c.rows_spanned = counts[2];
  c.covered = covered;
  c.formula = formula;
  c.has_content = false;
  c.pending_space = false;
  return {};
}

// Text counts when every element between the open paragraph and the current position is inline.
// Index paragraph_depth is the first entry inside the paragraph, as the paragraph itself sits one
// below.
bool Import::text_counts() const noexcept {
  if (!cell_.open || !cell_.in_paragraph) return false;
  for (std::size_t i = cell_.paragraph_depth; i < stack_.size(); ++i)
    if (stack_[i] != Tag::Paragraph && stack_[i] != Tag::Inline) return false;
  return true;
}

// Appends UTF-8 text to the pending cell; past the cell-text limit the rest is dropped.
void Import::put_text(std::string_view s) {
  CellDraft& d = cell_;
  if (d.cut) return;
  const std::size_t room = import::kMaxCellChars - d.chars;
  std::size_t i = 0, n = 0;
  for (; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The loop stops
    // only at a lead byte, so a character is never split: with room for 1, "éa" keeps both bytes
    // of é.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (n == room) break;
    ++n;
  }
  d.text.append(s.data(), i);
  d.chars += n;
  // Text that exactly fills the room is not cut; the flag means that something was dropped.
  if (i < s.size()) d.cut = true;
}

// Writes whitespace that came from an element, which is kept as it is and not collapsed as in
// append. The character must be a single byte, since n is added to both bytes and characters.
void Import::emit(char c, std::uint32_t n) {
  CellDraft& d = cell_;
  // A space waiting from earlier text comes first, so "a " followed by a tab element gives a,
  // space, tab.
  if (d.pending_space) {
    put_text(" ");
    d.pending_space = false;
  }
  d.has_content = true;
  if (d.cut) return;
  const std::size_t room = import::kMaxCellChars - d.chars;
  // The count may be any 32-bit number; limiting it to the room left also bounds the memory used.
  if (n > room) d.cut = true;
  const std::size_t k = std::min<std::size_t>(n, room);
  d.text.append(k, c);
  d.chars += k;
}

// Paragraph, space, tab and line-break elements; called before the element is pushed.
std::expected<void, IoError> Import::cell_start(Tag t, const Element& e) {
  if (!cell_.open) return {};
  if (t == Tag::Paragraph) {
    // Only paragraphs directly in the cell are taken. Those deeper down, as in a comment or a
    // nested table, are not part of its text.
    if (stack_.size() != cell_.depth) return {};
    if (cell_.paragraphs == 0) {
      cell_.paragraphs = 1;
    } else {
      // Paragraphs are joined by a line break, so "a" and "b" become "a\nb"; the break counts
      // toward the cell-text limit.
      put_text("\n");
      ++cell_.paragraphs;
    }
    cell_.in_paragraph = true;
    cell_.paragraph_depth = stack_.size() + 1;
    // Clearing both flags drops whitespace at the start of this paragraph and any left at the end
    // of the one before.
    cell_.has_content = false;
    cell_.pending_space = false;
    return {};
  }
  if (!text_counts()) return {};
  if (t == Tag::Tab) {
    emit('\t', 1);
    return {};
  }
  if (t == Tag::LineBreak) {
    emit('\n', 1);
    return {};
  }
  // text:s
  auto c = attr(e, kTextNs, "c");
  if (!c) return std::unexpected(std::move(c.error()));
  // An element without a count stands for one space.
  std::uint32_t n = 1;
  if (*c) {
    std::string_view s = **c;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::unexpected(ods_xml("cannot parse a space count from empty text"));
    if (!all_digits(s)) return std::unexpected(ods_xml("invalid digit found in a space count"));
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The digits were checked above, so only a number too large can fail here.
    if (ec != std::errc()) return std::unexpected(ods_xml("space count too large to fit in 32 bits"));
  }
  emit(' ', n);
  return {};
}

// Collapses each run of whitespace to one space, and drops it at the start and end of a paragraph:
// "  a \n b " becomes "a b". The space is held back until more content comes, and this carries
// over between calls, so runs broken by a span still collapse.
std::expected<void, IoError> Import::append(std::string_view s) {
  if (!text_counts()) return {};
  CellDraft& d = cell_;
  std::size_t i = 0;
  while (i < s.size()) {
    if (is_ws(s[i])) {
      // Whitespace before any content leaves nothing pending.
      d.pending_space = d.has_content;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < s.size() && !is_ws(s[j])) ++j;
    if (d.pending_space) {
      put_text(" ");
      d.pending_space = false;
    }
    put_text(s.substr(i, j - i));
    d.has_content = true;
    i = j;
  }
  return {};
}

// Each format code gets one style, derived from style 0 and reused for the whole workbook. Only
// four codes are ever passed in, so a linear search is enough.
model::style::StyleId Import::format_style(std::string_view code) {
  for (const auto& [c, id] : formats_)
    if (c == code) return id;
  auto id = workbook.styles.derive(0, [&](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create(code); });
  formats_.emplace_back(std::string(code), id);
  return id;
}

// A text cell, cut to the cell-text limit with the one warning.
model::cell::Cell Import::text_cell(std::string_view text, bool cut) {
  using core::value::Value;
  const std::size_t n = import::cell_text_length(text);
  // Text cut by put_text already fits the limit, so its length no longer shows the loss; the flag
  // carries it.
  if (cut || n < text.size()) report.warn(import::kCutTextWarning);
  return model::cell::Cell(Value(text.substr(0, n)));
}

// Turns the draft into a cell according to its type. A branch that can't convert its value does
// not fail the import: it falls out of the chain to the fallback at the bottom.
model::cell::Cell Import::finish_cell() {
  using core::value::Value;
  CellDraft& d = cell_;
  d.open = false;
  std::string_view type = d.value_type;
  const bool has_value = d.has_value;
  auto number = [&]() -> std::optional<double> {
    if (!has_value) return std::nullopt;
    return xml::parse_f64(d.value);
  };
  if (d.has_type) {
    if (type == "float" || type == "currency") {
      if (auto n = number()) return model::cell::Cell(Value(*n));
    } else if (type == "percentage") {
      // The value is stored as the fraction it is, so 0.25 displays as 25.00%.
      if (auto n = number()) return model::cell::Cell(Value(*n), {}, format_style("0.00%"));
    } else if (type == "date") {
      if (has_value)
        if (auto v = parse_date(d.value)) return model::cell::Cell(Value(v->serial), {}, format_style(v->format));
    } else if (type == "time") {
      if (has_value)
        if (auto v = parse_duration(d.value)) return model::cell::Cell(Value(*v), {}, format_style("[h]:mm:ss.000"));
    } else if (type == "boolean") {
      if (has_value && (d.value == "true" || d.value == "1")) return model::cell::Cell(Value(true));
      if (has_value && (d.value == "false" || d.value == "0")) return model::cell::Cell(Value(false));
    } else if (type == "string") {
      // The saved string takes precedence over the paragraphs. Without it the paragraphs are used
      // even when empty; only a formula that has neither goes on to the fallback.
      if (has_value) return text_cell(d.value, false);
      if (d.paragraphs > 0 || !d.formula) return text_cell(d.text, d.cut);
    } else if (type == "void") {
      if (!d.formula) return model::cell::Cell();
    }
  } else if (!d.formula) {
    // An untyped cell without text is truly empty, which lets place_cell skip it.
    if (d.text.empty()) return model::cell::Cell();
    return text_cell(d.text, d.cut);
  }
  report.warn(kFallback);
  // Displayed text is preferred, then the raw value, then a marker. A date of 1850-01-01 is
  // outside the accepted years, so the cell keeps its shown text.
  if (!d.text.empty()) return text_cell(d.text, d.cut);
  if (has_value) return text_cell(d.value, false);
  return model::cell::Cell(
      Value(d.formula ? std::string_view("[Unavailable ODS formula result]") : std::string_view("[Unsupported ODS value]")));
}

}  // namespace xlsx::ods
