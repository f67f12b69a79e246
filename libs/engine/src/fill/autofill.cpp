// AutoFill: the pattern of each source line (number trend, month steps, list names,
// numbered texts) and its continuation into the target; also the fill-direction
// commands' copy.
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "core/text.h"
#include "engine/transaction.h"
#include "fill/fill.h"
#include "formula/adjust.h"
#include "formula/parser.h"
#include "model/workbook.h"
#include "xlsx/import_limits.h"

namespace engine::fill {

namespace {
namespace autofill_detail {

using core::value::Value;
using model::cell::Cell;

// Order matters in these tables, as a series steps by index: Sunday is 0, Monday 1, and Saturday
// is followed by Sunday again.
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                      "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 4> kQuarters = {"Q1", "Q2", "Q3", "Q4"};
constexpr std::uint64_t kMaxPadWidth = 65'535;
constexpr std::string_view kNotExtending = "The fill range must extend the source range up, down, left or right.";

template <std::size_t N>
std::vector<std::string> names(const std::array<std::string_view, N>& full, bool abbreviated) {
  std::vector<std::string> out;
  // The short form is the first three bytes, which works because the names are plain ASCII:
  // "Wednesday" gives "Wed", and "May" is the same in both forms.
  for (std::string_view n : full) out.emplace_back(abbreviated ? n.substr(0, 3) : n);
  return out;
}

// Whether a number format shows dates: a lower-case d or y, or m without h, outside
// quoted text, escaped characters and bracketed sections such as [Red].
bool is_date_format(std::string_view code) {
  // The three flags gather over the whole code and are weighed at the end, since an h may come
  // after the m: "yyyy-mm" is a date by its y, "h:mm" is not one.
  bool d = false, m = false, h = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      i = code.find('"', i + 1);
      // An unclosed quote or bracket ends the scan, and the flags found so far decide.
      if (i == std::string_view::npos) break;
    } else if (c == '[') {
      i = code.find(']', i + 1);
      if (i == std::string_view::npos) break;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after a backslash, underscore or asterisk is not a format letter, so it is
      // stepped over.
      ++i;
    } else {
      d = d || c == 'd' || c == 'y';
      m = m || c == 'm';
      h = h || c == 'h';
    }
  }
  return d || (m && !h);
}

// Linear search that ignores ASCII case; with duplicate entries the first one wins.
std::optional<std::size_t> index_in(const std::vector<std::string>& list, std::string_view text) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (core::text::iequals_ascii(list[i], text)) return i;
  return std::nullopt;
}

// next_cp moves i past the code point it returns, so the loop has no increment of its own.
bool has_letter(std::string_view s, bool (*pred)(char32_t)) {
  for (std::size_t i = 0; i < s.size();)
    if (pred(core::text::next_cp(s, i))) return true;
  return false;
}

// Last step for computed numbers: infinity or NaN becomes an error value in the cell instead of
// being stored as a number.
Value finish_number(double v) {
  if (!std::isfinite(v)) return Value(core::value::CellError::Num);
  if (v == 0) v = 0;  // no negative zero
  return Value(v);
}

// Expects every source cell to be a number, with y holding them in order and not empty. Each path
// returns a pattern, which detect relies on when it dereferences the result.
std::optional<Pattern> detect_numbers(const model::workbook::Workbook& wb, std::span<const std::optional<Cell>> source,
                                      const std::vector<double>& y) {
  const std::size_t n = y.size();
  const Cell* first = source[0] ? &*source[0] : nullptr;
  model::style::StyleId style = first ? first->style : 0;
  bool date = is_date_format(wb.styles.get(style).num_fmt.code());  // an unknown id reads as the default style
  // A single date counts on by one day, while a single plain number is just repeated.
  if (n == 1) {
    if (date) return Pattern{Pattern::Linear{y[0], y[0], 1}};
    return Pattern{Pattern::Copy{}};
  }
  if (date) {
    bool d1904 = wb.date_system == core::date::DateSystem::D1904;
    auto a = core::date::datetime_from_serial(d1904, y[0]);
    auto b = core::date::datetime_from_serial(d1904, y[1]);
    // The same day of the month in two different months means a step in months, which a fixed
    // number of days could not follow. The 31st of January and the 28th of February differ in day
    // and go to the straight line below.
    if (a && b && a->day == b->day && (a->year != b->year || a->month != b->month)) {
      // Counting in months carries over the year: November 2023 to January 2024 is 24289 - 24287 =
      // 2.
      std::int64_t step = (std::int64_t(b->year) * 12 + b->month) - (std::int64_t(a->year) * 12 + a->month);
      return Pattern{Pattern::Months{y[0], y[n - 1], step}};
    }
  }
  // Least-squares line through the points (0, y[0]), (1, y[1]) and so on, with positions taken
  // relative to their mean m. For 1, 2, 4 the mean is 7/3, sxx is 2 and sxy is 3, so the slope is
  // 1.5.
  double m = 0.5 * double(n - 1), sum = 0;
  for (double v : y) sum += v;
  double u = sum / double(n), sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double dx = double(i) - m;
    sxx += dx * dx;
    sxy += dx * (y[i] - u);
  }
  double slope = sxx == 0 ? 0 : sxy / sxx;
  // first and last are the ends of the fitted line, not the cell values: for 1, 2, 4 they are
  // about 0.83 and 3.83, so the next cell gets about 5.33.
  return Pattern{Pattern::Linear{u - m * slope, u + slope * (double(n - 1) - m), slope}};
}

// Lists are tried before numbered texts, so "Q4" goes on to "Q1" and not to "Q5". One list must
// hold all the texts; otherwise they must share prefix and suffix around a number, or the line is
// copied.
Pattern detect_texts(const std::vector<std::string_view>& texts, const std::vector<std::vector<std::string>>& lists) {
  const std::size_t n = texts.size();
  for (const auto& list : lists) {
    std::vector<std::size_t> idx;
    for (std::string_view t : texts) {
      auto i = index_in(list, t);
      if (!i) break;
      idx.push_back(*i);
    }
    // The loop above stops at the first text missing from the list, which leaves idx short and
    // rejects the list.
    if (idx.size() != n) continue;
    Pattern::List p;
    p.items = list;
    p.first = idx.front();
    p.last = idx.back();
    // A single text moves one item at a time; otherwise the first two set the step: "Mon", "Wed"
    // gives 3 - 1 = 2, so "Fri" follows.
    p.step = n == 1 ? 1 : std::int64_t(idx[1]) - std::int64_t(idx[0]);
    std::string_view t0 = texts.front();
    // "MON" is continued in capitals. A text of one byte does not count as written in capitals, as
    // it could as well be a capitalised word.
    p.upper = !has_letter(t0, core::text::is_lowercase) && has_letter(t0, core::text::is_alphabetic) && t0.size() > 1;
    p.no_capitals = !has_letter(t0, core::text::is_uppercase);
    return Pattern{std::move(p)};
  }
  std::vector<SplitNum> parts;
  for (std::string_view t : texts) {
    auto s = split_num(t);
    // A padding wider than 16 bits cannot be written back: no number pattern.
    if (!s || s->width > kMaxPadWidth) return Pattern{Pattern::Copy{}};
    // "A1" and "B2" differ in prefix, so they are repeated rather than counted on.
    if (!parts.empty() && (s->prefix != parts.front().prefix || s->suffix != parts.front().suffix))
      return Pattern{Pattern::Copy{}};
    parts.push_back(std::move(*s));
  }
  Pattern::TextNumber p;
  p.prefix = parts.front().prefix;
  p.suffix = parts.front().suffix;
  p.first = parts.front().number;
  p.last = parts.back().number;
  // The first text sets the zero padding for the whole line: "007", "008" continues with "009".
  p.width = parts.front().width;
  if (n == 1) {
    p.step = 1;
  } else if (__builtin_sub_overflow(parts[1].number, parts[0].number, &p.step)) {
    return Pattern{Pattern::Copy{}};
  }
  return Pattern{std::move(p)};
}

// Filling forward counts from the last source item, backward from the first, wrapping at both
// ends. After "Fri" (5) with step 1, j = 3 gives (5 + 3) % 7 = 1, "Mon". The length is not zero
// for a detected pattern, since an empty list matches no text.
std::string list_item(const Pattern::List& p, std::int64_t j) {
  const auto len = static_cast<std::int64_t>(p.items.size());
  std::int64_t base = static_cast<std::int64_t>(j > 0 ? p.last : p.first);
  // Reduce each term first so that no product or sum can overflow.
  std::int64_t idx = (base % len + ((j % len) * (p.step % len)) % len) % len;
  // The remainder keeps the sign of a negative number: one before "Sun" is -1, which becomes 6,
  // "Sat".
  if (idx < 0) idx += len;
  const std::string& item = p.items[static_cast<std::size_t>(idx)];
  if (p.upper) return core::text::to_upper(item);
  if (p.no_capitals) {
    std::size_t i = 0;
    if (!item.empty() && core::text::is_uppercase(core::text::next_cp(item, i))) return item;
    return core::text::to_lower(item);
  }
  return item;
}

std::optional<Value> text_number(const Pattern::TextNumber& p, std::int64_t j) {
  std::int64_t delta, v;
  // Overflow returns nothing, and fill then repeats the source text for that cell.
  if (__builtin_mul_overflow(j, p.step, &delta) || __builtin_add_overflow(j > 0 ? p.last : p.first, delta, &v))
    return std::nullopt;
  // The sign is dropped, so filling upwards from "Item 1" gives "Item 0", then "Item 1", "Item 2".
  // Negating as unsigned keeps the smallest 64-bit value from overflowing.
  std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  // The largest unsigned 64-bit number has 20 digits, so to_chars cannot run out of room.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, mag).ptr;
  std::size_t count = static_cast<std::size_t>(end - digits);
  std::string out = p.prefix;
  // Padding fills up to the width but cuts nothing: with width 3, 8 becomes "008" and 1000 stays
  // as it is.
  if (p.width > count) out.append(static_cast<std::size_t>(p.width) - count, '0');
  out.append(digits, count);
  out += p.suffix;
  // A number one digit longer must not take the text past what a cell holds.
  xlsx::import::cut_cell_text(out);
  return Value(out);
}

// One line of the fill: its source cells and pictures, its pattern.
struct Line {
  // cells and pictures run in parallel, one entry per source position, so a single index reads
  // both. The cells are copies and stay valid while the sheet is written.
  std::vector<std::optional<Cell>> cells;
  std::vector<std::shared_ptr<const model::cell::CellPicture>> pictures;
  Pattern pattern;
};

// Past this many written cells, as for the data tools, a fill into a workbook where
// nothing reads cells is not recalculated at all (a whole recalculation would only scan
// the cells to find nothing to compute) rather than listing every cell; rows are not
// fitted either way past it.
constexpr std::uint64_t kListedFillCells = 200'000;

// No formula (so no spill), and no table whose header names could follow the cells.
bool nothing_reads_cells(const model::workbook::Workbook& wb) {
  // The cheap table and spill checks of a sheet come before the scan of its cells, which stops at
  // the first formula.
  for (const auto& sp : wb.sheets) {
    if (!sp->tables.empty() || !sp->spill_values.empty() || !sp->spill_ranges.empty()) return false;
    for (auto item : sp->cells.iter())
      if (item.cell.formula) return false;
  }
  return true;
}

}  // namespace autofill_detail
}  // namespace

FillMode mode_from(std::string_view text) noexcept {
  if (text == "alternate") return FillMode::Alternate;
  if (text == "copy") return FillMode::Copy;
  if (text == "formats") return FillMode::Formats;
  if (text == "values") return FillMode::Values;
  return FillMode::Series;
}

// The last digit run is the one that counts: "Q1 2024 plan" splits into "Q1 ", 2024 and " plan". A
// minus sign stays in the prefix, so the number is not negative.
std::optional<SplitNum> split_num(std::string_view text) {
  std::size_t last = text.find_last_of("0123456789");
  if (last == std::string_view::npos) return std::nullopt;
  std::size_t first = last;
  while (first > 0 && text[first - 1] >= '0' && text[first - 1] <= '9') --first;
  std::string_view run = text.substr(first, last - first + 1);
  std::int64_t number = 0;
  auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), number);
  if (ec != std::errc() || ptr != run.data() + run.size()) return std::nullopt;
  // A leading zero marks fixed-width numbering: "007" has width 3, while "7" and "120" have width
  // 1 and get no padding.
  return SplitNum{std::string(text.substr(0, first)), number, std::string(text.substr(last + 1)),
                  run.front() == '0' ? run.size() : 1};
}

std::optional<double> add_months_clamped(core::date::DateSystem system, std::int64_t months, double serial) {
  const bool d1904 = system == core::date::DateSystem::D1904;
  auto parts = core::date::datetime_from_serial(d1904, serial);
  if (!parts) return std::nullopt;
  std::int64_t total;
  // Months are counted from year 0 with January as 0, so that adding carries into the year. One
  // month after 31 January 2024 is 24288 + 0 + 1 = 24289, which reads back as year 2024, month 2,
  // and the day is clamped to 29.
  if (__builtin_add_overflow(std::int64_t(parts->year) * 12 + (parts->month - 1), months, &total)) return std::nullopt;
  // Rounds down for negative totals too, where plain division would round towards zero: -1 gives
  // year -1, month 12.
  std::int64_t year = total >= 0 ? total / 12 : -((-total + 11) / 12);
  std::int64_t month = total - year * 12 + 1;
  // Years before the epoch are no dates (the serial reader would read them as offsets).
  if (year < (d1904 ? 1904 : 1900) || year > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  std::int64_t day = std::min<std::int64_t>(parts->day, core::date::days_in_month(year, static_cast<int>(month)));
  return core::date::serial_from_ymd(d1904, year, month, day);
}

double round15(double v) noexcept {
  if (v == 0 || !std::isfinite(v)) return v;
  // A whole number of at most 15 digits is its own rounding (the common trend of counts).
  if (std::fabs(v) < 1e15 && v == std::trunc(v)) return v;
  // The powers of ten by exponent, computed once.
  static const auto kPowers = [] {
    std::array<double, 700> p{};
    for (int i = 0; i < 700; ++i) p[static_cast<std::size_t>(i)] = std::pow(10.0, i - 350);
    return p;
  }();
  // Scales v so that 15 digits stand before the decimal point, rounds, and scales back. For
  // 0.30000000000000004 the exponent d is -1, the power is 10^15, and the result is 0.3.
  int d = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  // Finite doubles have d between -324 and 308, so the index runs from 56 to 688 and stays inside
  // the table.
  double p = kPowers[static_cast<std::size_t>(14 - d + 350)];
  // For the tiniest values the power itself is infinite; they are returned unrounded.
  if (!std::isfinite(p) || p == 0) return v;
  double scaled = v * p;
  if (!std::isfinite(scaled)) return v;
  return std::round(scaled) / p;
}

std::vector<std::vector<std::string>> lists(const model::workbook::Workbook& wb) {
  using namespace autofill_detail;
  // detect_texts takes the first list that fits, so this order decides ties: a lone "May" matches
  // the short month names and continues with "Jun". Custom lists come last and do not override the
  // built-in ones.
  std::vector<std::vector<std::string>> out{names(kDays, true), names(kDays, false), names(kMonths, true),
                                            names(kMonths, false), names(kQuarters, false)};
  out.insert(out.end(), wb.custom_lists.begin(), wb.custom_lists.end());
  return out;
}

Pattern Pattern::detect(const model::workbook::Workbook& wb, std::span<const std::optional<model::cell::Cell>> source,
                        FillMode mode, const std::vector<std::vector<std::string>>& lists) {
  using namespace autofill_detail;
  // The pattern is first worked out as for Series; Alternate then turns that choice round below.
  auto found = [&]() -> Pattern {
    if (mode == FillMode::Copy || mode == FillMode::Formats || mode == FillMode::Values || source.empty())
      return Pattern{Copy{}};
    std::vector<double> numbers;
    std::vector<std::string_view> texts;
    for (const auto& c : source) {
      // One formula makes the whole line a copy; fill moves the formulas itself, and plain cells
      // beside them repeat.
      if (c && c->formula) return Pattern{Copy{}};
      // A missing cell adds to neither list, so both counts fall short of the source size and a
      // line with gaps is copied.
      if (!c) continue;
      if (c->value.is_number()) numbers.push_back(c->value.as_number());
      if (c->value.is_text()) texts.push_back(c->value.as_text());
    }
    if (numbers.size() == source.size()) return *detect_numbers(wb, source, numbers);
    if (texts.size() == source.size()) return detect_texts(texts, lists);
    return Pattern{Copy{}};
  }();
  if (mode != FillMode::Alternate) return found;
  // Alternate does the opposite of Series: a single number that would be repeated counts up by
  // one, and anything else, such as a trend or a list, is repeated.
  if (std::holds_alternative<Copy>(found.v) && source.size() == 1 && source[0] && !source[0]->formula &&
      source[0]->value.is_number()) {
    double x = source[0]->value.as_number();
    return Pattern{Linear{x, x, 1}};
  }
  return Pattern{Copy{}};
}

// Positive j counts from the end of the source and negative j from its start. For 2, 4 with step
// 2, j = 1 gives 6 and j = -1 gives 0.
std::optional<core::value::Value> Pattern::value_at(std::int64_t j, core::date::DateSystem system) const {
  using namespace autofill_detail;
  if (const auto* p = std::get_if<Linear>(&v))
    return finish_number(round15((j > 0 ? p->last : p->first) + double(j) * p->step));
  if (const auto* p = std::get_if<Months>(&v)) {
    std::int64_t months;
    if (__builtin_mul_overflow(j, p->step, &months)) return std::nullopt;
    // Each cell is worked out from the source date and not from its neighbour, so a clamped day is
    // not carried on: 31 January, 31 March reaches 30 September and later 31 January again.
    auto r = add_months_clamped(system, months, j > 0 ? p->last : p->first);
    if (!r) return std::nullopt;
    return finish_number(*r);
  }
  if (const auto* p = std::get_if<TextNumber>(&v)) return text_number(*p, j);
  if (const auto* p = std::get_if<List>(&v)) return Value(list_item(*p, j));
  return std::nullopt;
}

model::cell::FormulaRef shift_formula(const model::cell::Formula& f, std::int64_t dr, std::int64_t dc) {
  if (!f.tree()) return model::cell::Formula::create_at(f.text(), {}, std::nullopt, f.legacy());
  return model::cell::Formula::shifted(f, dr, dc, std::nullopt);
}

// Works in three stages: find the direction and the stretch to fill, copy the source lines and
// detect a pattern for each, then write through BandWriter. Refusals and empty fills return before
// the sheet is opened for writing.
std::expected<void, EngineError> fill(cmd::Ctx& ctx, std::size_t sheet, RangeRef s, RangeRef t, FillMode mode) {
  using namespace autofill_detail;
  const auto* src_sheet = ctx.workbook.sheet(sheet);
  if (!src_sheet) return {};
  // Horizontal means the target keeps the row count and changes the column count; all other shapes
  // are treated as vertical and checked as such.
  const bool vertical = t.rows() != s.rows() || t.cols() == s.cols();
  // The target must run on from the source: the same columns (rows), no gap.
  bool forward;
  if (vertical) {
    // The target may include the source. With the source in rows 4 to 6, a target of 4 to 10 runs
    // forward and one of 1 to 6 runs backward.
    forward = t.end.row > s.end.row || t.start.row == s.start.row;
    bool joined = forward ? t.start.row <= std::uint64_t(s.end.row) + 1 : std::uint64_t(t.end.row) + 1 >= s.start.row;
    if (t.start.col != s.start.col || t.end.col != s.end.col || !joined)
      return std::unexpected(EngineError::msg(std::string(kNotExtending)));
  } else {
    forward = t.end.col > s.end.col || t.start.col == s.start.col;
    bool joined = forward ? t.start.col <= std::uint64_t(s.end.col) + 1 : std::uint64_t(t.end.col) + 1 >= s.start.col;
    if (t.start.row != s.start.row || t.end.row != s.end.row || !joined)
      return std::unexpected(EngineError::msg(std::string(kNotExtending)));
  }
  // Positions along a line, nearest to the source first.
  std::uint32_t lo, hi;  // the filled stretch, inclusive; empty when lo > hi
  if (vertical) {
    // Leaves out the source itself: for source rows 4 to 6, target 4 to 10 fills 7 to 10, and
    // target 1 to 6 fills 1 to 3.
    lo = forward ? s.end.row + 1 : t.start.row;
    hi = forward ? t.end.row : s.start.row - 1;
    // At row 0 the subtraction for hi has wrapped round, so this must return before hi is used.
    if (!forward && s.start.row == 0) return {};
    if (forward && s.end.row == core::addr::kLastRow) return {};
  } else {
    lo = forward ? s.end.col + 1 : t.start.col;
    hi = forward ? t.end.col : s.start.col - 1;
    if (!forward && s.start.col == 0) return {};
    if (forward && s.end.col == core::addr::kLastCol) return {};
  }
  // A target that ends inside the source leaves nothing to fill, which is not an error.
  if (lo > hi) return {};

  // Every source cell is read before anything is written.
  const auto all_lists = lists(ctx.workbook);
  std::vector<Line> lines;
  const std::uint32_t first_line = vertical ? s.start.col : s.start.row;
  const std::uint32_t last_line = vertical ? s.end.col : s.end.row;
  lines.reserve(last_line - first_line + 1);
  for (std::uint32_t l = first_line;; ++l) {
    Line line;
    for (std::uint32_t i = vertical ? s.start.row : s.start.col;; ++i) {
      CellRef at = vertical ? CellRef{i, l} : CellRef{l, i};
      const Cell* c = src_sheet->cells.get(at);
      line.cells.push_back(c ? std::optional<Cell>(*c) : std::nullopt);
      auto pic = src_sheet->cell_pictures.find(at);
      line.pictures.push_back(pic == src_sheet->cell_pictures.end() ? nullptr : pic->second);
      if (i == (vertical ? s.end.row : s.end.col)) break;
    }
    // Each line gets its own pattern, so one column can count up while the next repeats a text.
    line.pattern = Pattern::detect(ctx.workbook, line.cells, mode, all_lists);
    lines.push_back(std::move(line));
    if (l == last_line) break;
  }

  // Opened for writing once the source has been copied; src_sheet is not read after this point.
  auto sh = ctx.sheet_mut(sheet);
  if (!sh) return std::unexpected(sh.error());
  model::sheet::Sheet& dst = **sh;
  const auto system = ctx.workbook.date_system;
  const std::uint64_t n = vertical ? s.rows() : s.cols();
  const std::uint64_t written = std::uint64_t(hi - lo + 1) * lines.size();
  bool list = true;
  // Skipping the list is considered only if no earlier change is recorded and no full
  // recalculation is already due.
  if (written > kListedFillCells && ctx.changed.empty() && !ctx.full_recalc) {
    bool formulas = false;
    // Source formulas would be copied into the target, so they need the list even if the rest of
    // the workbook has none. Checking them first can also spare the workbook scan.
    for (const Line& line : lines)
      for (const auto& c : line.cells) formulas = formulas || (c && c->formula);
    list = formulas || !nothing_reads_cells(ctx.workbook);
  }
  if (list) ctx.changed.reserve(ctx.changed.size() + written);

  BandWriter out_cells(dst, mode == FillMode::Formats);  // in-cell pictures at the target stay for formats
  // k: the distance from the source (nearest 0); i: the source cell repeated there.
  auto place = [&](std::uint32_t pos) {
    const std::uint64_t k = forward ? pos - lo : hi - pos;
    // Keeps the source order in each repeated block. With three source cells, forward takes 0, 1,
    // 2, 0 and so on; backward starts next to the source with 2, then 1, 0, 2.
    return std::pair{k, static_cast<std::size_t>(forward ? k % n : n - 1 - k % n)};
  };
  auto put = [&](const Line& line, std::pair<std::uint64_t, std::size_t> where, CellRef at) {
    const auto [k, i] = where;
    if (list) ctx.changed.emplace_back(sheet, at);
    const std::optional<Cell>& from = line.cells[i];
    CellRef src_at = vertical ? CellRef{s.start.row + std::uint32_t(i), at.col} : CellRef{at.row, s.start.col + std::uint32_t(i)};
    const model::style::StyleId style = from ? from->style : 0;
    Cell out;
    // Formats changes the style alone: the value and formula already at the target are written
    // back with it.
    if (mode == FillMode::Formats) {
      if (const Cell* here = dst.cells.get(at)) out = Cell(here->value, here->formula, style);
      else out.style = style;
    } else if (from && from->formula) {
      // The shift is the distance from the source cell repeated here: =B1 in A1, filled down to
      // A4, moves by 3 rows and becomes =B4. Its value starts out empty.
      out = Cell(Value(), shift_formula(*from->formula, std::int64_t(at.row) - src_at.row, std::int64_t(at.col) - src_at.col),
                 style);
    } else if (auto v = line.pattern.value_at(forward ? std::int64_t(k) + 1 : -std::int64_t(k) - 1, system)) {
      out = Cell(std::move(*v), {}, style);
    } else if (from) {
      out = *from;
    }
    // Applied last, so that it replaces the source style set by any branch above with the style
    // the target already has.
    if (mode == FillMode::Values) {
      const Cell* here = dst.cells.get(at);
      out.style = here ? here->style : 0;
    }
    out_cells.put(at, std::move(out));
    if (mode != FillMode::Formats && line.pictures[i]) out_cells.picture(at, line.pictures[i]);
  };

  // Row by row, so that the writer takes whole bands.
  if (vertical) {
    for (std::uint32_t row = lo;; ++row) {
      const auto where = place(row);
      for (std::size_t l = 0; l < lines.size(); ++l) put(lines[l], where, CellRef{row, first_line + std::uint32_t(l)});
      if (row == hi) break;
    }
  } else {
    for (std::size_t l = 0; l < lines.size(); ++l)
      for (std::uint32_t col = lo;; ++col) {
        put(lines[l], place(col), CellRef{first_line + std::uint32_t(l), col});
        if (col == hi) break;
      }
  }
  // The last batch is still pending here; without this call its cells would not reach the sheet.
  out_cells.flush();
  return {};
}

void BandWriter::put(CellRef at, model::cell::Cell cell) {
  // Flushes when the row enters another band or the position does not come after the last one, so
  // a batch stays within one band and in the rising order set_sorted is given.
  if (last_ && (at.row / model::store::kBandRows != last_->row / model::store::kBandRows || !(*last_ < at))) flush();
  last_ = at;
  if (cell.is_blank())
    clear_.push_back(at);
  else
    batch_.emplace_back(at, std::move(cell));
}

void BandWriter::picture(CellRef at, std::shared_ptr<const model::cell::CellPicture> picture) {
  pictures_.emplace_back(at, std::move(picture));
}

// The order matters: old pictures go first and new ones are stored last, so that a picture queued
// with a cell is not erased by that cell's own write.
void BandWriter::flush() {
  if (!keep_pictures_ && !sheet_.cell_pictures.empty())
    for (const auto& w : batch_) sheet_.cell_pictures.erase(w.first);
  const std::size_t size = batch_.size();
  if (size) sheet_.cells.set_sorted(std::exchange(batch_, {}));
  // Moving the batch out gave up its storage; the next band is likely to be of similar size, so
  // room for it is taken at once.
  batch_.reserve(size);
  for (CellRef at : clear_) {
    if (keep_pictures_)
      sheet_.cells.remove(at);
    else
      sheet_.remove_cell(at);
  }
  clear_.clear();
  for (auto& [at, pic] : pictures_) sheet_.cell_pictures.insert_or_assign(at, std::move(pic));
  pictures_.clear();
  // Forgets the position, so the next put starts a fresh batch wherever it lies.
  last_.reset();
}

}  // namespace engine::fill
