// A pivot cache computed at save time from the table's current source cells: fields named
// from the header row, shared items and statistics, date-group and calculated fields, and
// the records while they stay small.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "core/date.h"
#include "core/text.h"
#include "model/workbook.h"
#include "xlsx/pivot.h"
#include "xlsx/xml.h"

namespace xlsx::pivot {

using core::addr::RangeRef;
using core::value::Value;
using model::features::PivotDateGroup;

namespace {

// Builds the cache in stages that depend on one another. resolve_source turns the table's source
// text into a rectangle and its source element. build_cache_or_reason then names one field per
// column, keeps the non-empty rows as pointers to cell values and gathers Stats for each column.
// Those statistics decide which fields can be grouped by date and which are written as shared
// items, and the records then refer to the shared items by index. Group fields and calculated
// fields are appended behind the source columns, so a column's number stays its field index
// throughout.
std::string_view trim(std::string_view s) { return core::text::trim(s); }

// Row 0 to the last row is how a reference such as A:C arrives here. range_on cuts such ranges
// down to the used cells.
bool is_whole_cols(const RangeRef& r) { return r.start.row == 0 && r.end.row == core::addr::kLastRow; }
bool is_whole_rows(const RangeRef& r) { return r.start.col == 0 && r.end.col == core::addr::kLastCol; }

// A table name that the cache can name as such; otherwise it is written as a range.
bool plain_name(std::string_view name) {
  // A table named like a cell, such as "Q1", would read as a reference, so it is refused here and
  // written as a range.
  if (name.empty() || core::addr::CellRef::parse(name)) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    char32_t cp = core::text::next_cp(name, i);
    bool ascii_letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    // Code points from 0x80 to 0xA9 are refused whatever the text library says of them. From 0xAA
    // on, its alphabetic and numeric tests decide.
    bool wide = cp >= 0xAA;
    bool wide_alpha = wide && core::text::is_alphabetic(cp);
    bool wide_alnum = wide && (core::text::is_alphabetic(cp) || core::text::is_numeric(cp));
    if (first) {
      // The first character has stricter rules than the rest: "_2024" passes, while "2024Sales"
      // fails on its leading digit.
      if (!ascii_letter && !wide_alpha && cp != '_') return false;
      first = false;
      continue;
    }
    if (!ascii_letter && !(cp >= '0' && cp <= '9') && cp != '.' && cp != '_' && !wide_alnum) return false;
  }
  return true;
}

// Ignores case for ASCII letters only and returns an index into wb.sheets. The first match wins.
std::optional<std::size_t> sheet_by_name(const model::workbook::Workbook& wb, std::string_view name) {
  for (std::size_t i = 0; i < wb.sheets.size(); ++i)
    if (core::text::iequals_ascii(wb.sheets[i]->name, name)) return i;
  return std::nullopt;
}

// Whole-column and whole-row ranges are cut to the used cells; other ranges are kept as given,
// even where their cells are empty. A:C on a sheet used from B2 to D10 becomes B2:C10. There is no
// result for a sheet index out of range, or for a whole range on a sheet without used cells.
std::optional<Source> range_on(const model::workbook::Workbook& wb, std::size_t sheet, RangeRef r) {
  if (sheet >= wb.sheets.size()) return std::nullopt;
  const auto& s = *wb.sheets[sheet];
  if (is_whole_cols(r) || is_whole_rows(r)) {
    auto used = s.used_range();
    if (!used) return std::nullopt;
    RangeRef c{{std::max(r.start.row, used->start.row), std::max(r.start.col, used->start.col)},
               {std::min(r.end.row, used->end.row), std::min(r.end.col, used->end.col)}};
    // The cut can turn inside out. Column A on a sheet used from column C on gives a start column
    // of 2 and an end column of 0, which means nothing overlaps.
    if (c.start.row > c.end.row || c.start.col > c.end.col) return std::nullopt;
    r = c;
  }
  // The element is built from the cut range, so the written reference covers the same cells as the
  // fields and records.
  return Source{r, sheet, range_source_xml(s.name, r)};
}

// Gives whole seconds without a time zone. A serial that has no calendar date yields nothing, and
// append_item_xml then writes the plain number.
std::optional<std::string> iso_date(bool date1904, double serial) {
  auto d = core::date::datetime_from_serial(date1904, serial);
  if (!d) return std::nullopt;
  char b[48];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", d->year, d->month, d->day, d->hour, d->minute, d->second);
  return std::string(b);
}

// Month, day and year without leading zeros, so 5 March 2024 is "3/5/2024". A serial without a
// date falls back to its number text, which keeps the bounds in group_items from being empty.
std::string mdy(bool date1904, double serial) {
  auto d = core::date::datetime_from_serial(date1904, serial);
  if (!d) return core::value::number_to_text(serial);
  return std::to_string(d->month) + "/" + std::to_string(d->day) + "/" + std::to_string(d->year);
}

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view group_name(PivotDateGroup g) {
  switch (g) {
    case PivotDateGroup::Years: return "Years";
    case PivotDateGroup::Quarters: return "Quarters";
    case PivotDateGroup::Months: return "Months";
    case PivotDateGroup::Days: return "Days";
    case PivotDateGroup::None: break;
  }
  return "";
}

// Sort key that puts the finest grouping first. build_cache_or_reason relies on this order to link
// each grouping to the next coarser one.
int fineness(PivotDateGroup g) {
  switch (g) {
    case PivotDateGroup::Days: return 0;
    case PivotDateGroup::Months: return 1;
    case PivotDateGroup::Quarters: return 2;
    case PivotDateGroup::Years: return 3;
    case PivotDateGroup::None: break;
  }
  return 4;
}

// Lower-cases into `out` without allocating for ASCII text.
void lower_into(std::string& out, std::string_view s) {
  if (core::text::is_ascii(s)) {
    out.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
  } else {
    out = core::text::to_lower(s);
  }
}

// Two cells are the same shared item when their keys are equal. The caller reuses one Key for many
// cells, so each branch must reset both bits and text, or a value would inherit leftovers from the
// cell before it.
void key_into(Key& k, const Value& raw) {
  Value top;
  // An array counts as its scalar. The scalar is stored in `top` so that the reference `v` stays
  // valid for the rest of the function.
  const Value& v = raw.is_array() ? (top = raw.scalar()) : raw;
  k.bits = 0;
  switch (v.kind()) {
    case core::value::Kind::Empty:
    case core::value::Kind::Array:
      k.kind = Key::Kind::Empty;
      k.text.clear();
      return;
    case core::value::Kind::Number: {
      double x = v.as_number();
      if (x == 0) x = 0;  // -0 and 0 are one item
      k.kind = Key::Kind::Number;
      k.bits = std::bit_cast<std::uint64_t>(x);
      k.text.clear();
      return;
    }
    case core::value::Kind::Text:
      k.kind = Key::Kind::Text;
      // Text is compared without case, so "East" and "EAST" become one item, shown in the spelling
      // that came first.
      lower_into(k.text, v.as_text());
      return;
    case core::value::Kind::Bool:
      k.kind = Key::Kind::Bool;
      k.bits = v.as_bool() ? 1 : 0;
      k.text.clear();
      return;
    case core::value::Kind::Error:
      k.kind = Key::Kind::Error;
      k.text = std::string(core::value::error_literal(v.as_error()));
      return;
  }
}

// Unique without regard to case: "{}{}" with a suffix from 2 while the name is taken.
struct Namer {
  // Next suffix to try for each lower-cased name, so that many equal headers do not search again
  // from 2.
  std::unordered_map<std::string, std::uint32_t> next;
  std::unordered_set<std::string> taken;
  // The suffixed name is itself checked and recorded. For the headers "Sales", "sales", "Sales2"
  // the results are "Sales", "sales2" and "Sales22", because "sales2" is already taken when the
  // third one arrives.
  std::string give(const std::string& name) {
    std::string low = core::text::to_lower(name);
    std::string cand = name;
    if (taken.contains(low)) {
      auto [it, _] = next.try_emplace(low, 2);
      std::string c_low;
      do {
        cand = name + std::to_string(it->second++);
        c_low = core::text::to_lower(cand);
      } while (taken.contains(c_low));
      taken.insert(std::move(c_low));
      return cand;
    }
    taken.insert(std::move(low));
    return cand;
  }
};

}  // namespace

// An empty cell, the number 0 and FALSE all have empty text and zero bits, so the kind has to
// enter the hash to set them apart.
std::size_t KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::hash<std::string_view>()(k.text);
  return h ^ (std::hash<std::uint64_t>()(k.bits) + 0x9e3779b97f4a7c15ull + (static_cast<std::size_t>(k.kind) << 6));
}

Key key(const Value& v) {
  Key k;
  key_into(k, v);
  return k;
}

// The flags are only ever set, never cleared, so the result describes all values added so far
// whatever their order. Arrays count as their scalar, as they do in key_into.
void Stats::add(const Value& raw) {
  Value top;
  const Value& v = raw.is_array() ? (top = raw.scalar()) : raw;
  switch (v.kind()) {
    case core::value::Kind::Empty:
    case core::value::Kind::Array: blank = true; break;
    case core::value::Kind::Text: {
      string = true;
      auto t = v.as_text();
      // 256 characters or more; a byte count below that cannot reach it.
      if (t.size() >= 256 && core::text::char_count(t) >= 256) long_text = true;
      break;
    }
    case core::value::Kind::Bool: boolean = true; break;
    case core::value::Kind::Error: error = true; break;
    case core::value::Kind::Number: {
      double x = v.as_number();
      // min and max mean something only once `number` is set; the first number initialises both,
      // so readers must test the flag first.
      if (!number) {
        min = max = x;
        number = true;
      } else {
        min = std::min(min, x);
        max = std::max(max, x);
      }
      if (x != std::trunc(x)) non_integer = true;
      break;
    }
  }
}

// Display text of a value, also used for header cells. Since an empty value gives "(blank)", a
// caller that wants a different name for empty headers must test for emptiness first.
std::string label(const Value& raw) {
  const Value v = raw.is_array() ? raw.scalar() : raw;
  switch (v.kind()) {
    case core::value::Kind::Number: return core::value::number_to_text(v.as_number());
    case core::value::Kind::Text: return std::string(v.as_text());
    case core::value::Kind::Bool: return v.as_bool() ? "TRUE" : "FALSE";
    case core::value::Kind::Error: return std::string(core::value::error_literal(v.as_error()));
    default: return "(blank)";
  }
}

void append_item_xml(std::string& out, const Value& raw, bool date1904, bool is_date) {
  const Value v = raw.is_array() ? raw.scalar() : raw;
  switch (v.kind()) {
    case core::value::Kind::Number:
      // is_date affects numbers only. If the serial has no calendar date, control falls through to
      // the plain number element below.
      if (is_date)
        if (auto d = iso_date(date1904, v.as_number())) {
          out += "<d v=\"" + *d + "\"/>";
          return;
        }
      out += "<n v=\"";
      xml::append_num(out, v.as_number());
      out += "\"/>";
      return;
    case core::value::Kind::Text:
      out += "<s v=\"";
      xml::append_esc_attr(out, v.as_text());
      out += "\"/>";
      return;
    case core::value::Kind::Bool: out += v.as_bool() ? "<b v=\"1\"/>" : "<b v=\"0\"/>"; return;
    case core::value::Kind::Error:
      out += "<e v=\"";
      out += core::value::error_literal(v.as_error());
      out += "\"/>";
      return;
    default: out += "<m/>"; return;
  }
}

std::string item_xml(const Value& v, bool date1904, bool is_date) {
  std::string out;
  append_item_xml(out, v, date1904, is_date);
  return out;
}

std::string range_source_xml(std::string_view sheet_name, const RangeRef& range) {
  // The sheet name is cut at 31, the length Excel allows, before it is escaped; cutting afterwards
  // could split an entity such as "&amp;".
  std::string sheet(sheet_name.substr(0, core::text::byte_offset(sheet_name, 31)));
  return "<worksheetSource ref=\"" + range.a1() + "\" sheet=\"" + xml::esc_attr(sheet) + "\"/>";
}

// Tries the text as a table name, then as a range with a sheet, then as a bare range on `sheet`,
// and last as a defined name. The first form that matches decides: a table without a header row or
// a reference to an unknown sheet fails at once and does not fall through to the later forms.
std::optional<Source> resolve_source(const model::workbook::Workbook& wb, std::string_view raw, std::size_t sheet,
                                     unsigned depth) {
  std::string_view text = trim(raw);
  while (!text.empty() && text.front() == '=') text.remove_prefix(1);
  text = trim(text);
  // Defined names may refer to other names. Depth starts at 0 and may reach 4, so the text itself
  // and four nested names are followed, and names that refer to each other in a circle end here.
  if (depth > 4 || text.empty()) return std::nullopt;

  if (auto t = wb.table(text); t && t->first < wb.sheets.size()) {
    const auto& s = *wb.sheets[t->first];
    const auto& table = s.tables[t->second];
    // The first row of the range becomes the field names, so a table without a header row cannot
    // serve as a source.
    if (!table.header_row) return std::nullopt;
    std::uint32_t r0 = std::min(table.range.start.row, table.range.end.row);
    std::uint32_t r1 = std::max(table.range.start.row, table.range.end.row);
    const std::uint32_t c0 = std::min(table.range.start.col, table.range.end.col);
    const std::uint32_t c1 = std::max(table.range.start.col, table.range.end.col);
    // The totals row would otherwise count as a record. The test keeps a one-row range from ending
    // above its own header.
    if (table.totals_row && r1 > r0) --r1;
    RangeRef r{{r0, c0}, {r1, c1}};
    std::string el = plain_name(table.name) ? "<worksheetSource name=\"" + xml::esc_attr(table.name) + "\"/>"
                                            : range_source_xml(s.name, r);
    return Source{r, t->first, std::move(el)};
  }

  // Splits at the last '!', so a quoted sheet name may contain one itself.
  if (auto bang = text.rfind('!'); bang != std::string_view::npos) {
    std::string_view sheet_part = text.substr(0, bang);
    while (!sheet_part.empty() && sheet_part.front() == '\'') sheet_part.remove_prefix(1);
    while (!sheet_part.empty() && sheet_part.back() == '\'') sheet_part.remove_suffix(1);
    // The outer quotes are gone by now and each doubled quote becomes one: 'Year''s end'!A1:C9
    // looks for the sheet named Year's end.
    std::string name;
    for (std::size_t i = 0; i < sheet_part.size(); ++i) {
      name += sheet_part[i];
      if (sheet_part[i] == '\'' && i + 1 < sheet_part.size() && sheet_part[i + 1] == '\'') ++i;
    }
    auto r = RangeRef::parse(text.substr(bang + 1));
    if (!r) return std::nullopt;
    auto at = sheet_by_name(wb, name);
    if (!at) return std::nullopt;
    return range_on(wb, *at, *r);
  }

  if (auto r = RangeRef::parse(text)) return range_on(wb, sheet, *r);

  if (const auto* dn = wb.name(text, sheet)) {
    // The name's formula is resolved relative to the same sheet, so a bare range inside it refers
    // to that sheet.
    auto inner = resolve_source(wb, dn->formula, sheet, depth + 1);
    if (!inner) return std::nullopt;
    // The name element carries no sheet, so a name that belongs to one sheet is written as its
    // range instead. With nested names each level overwrites the element on the way out, and the
    // outermost name decides.
    if (dn->scope) inner->xml = range_source_xml(wb.sheets[inner->sheet]->name, inner->range);
    else inner->xml = "<worksheetSource name=\"" + xml::esc_attr(dn->name) + "\"/>";
    return inner;
  }
  return std::nullopt;
}

// The first and last entries are the "before start" and "after end" buckets, so the real groups
// begin at index 1. `end` is exclusive: it is the day after the last date.
std::vector<std::string> group_items(bool date1904, PivotDateGroup by, double start, double end) {
  std::vector<std::string> out;
  out.push_back("<" + mdy(date1904, start));
  switch (by) {
    case PivotDateGroup::Years: {
      auto s = core::date::datetime_from_serial(date1904, start);
      std::int64_t first = s ? s->year : 1900;
      // Looks at the day before `end`. Data ending on 31 December 2023 has an end of 1 January
      // 2024, and without the subtraction 2024 would get an item.
      auto e = core::date::datetime_from_serial(date1904, end - 1);
      std::int64_t last = std::max<std::int64_t>(first, e ? e->year : first);
      // Bounds the list at 10,001 years however far apart the dates are.
      last = std::min<std::int64_t>(last, first + 10'000);
      for (std::int64_t y = first; y <= last; ++y) out.push_back(std::to_string(y));
      break;
    }
    case PivotDateGroup::Quarters:
      for (int q = 1; q <= 4; ++q) out.push_back("Qtr" + std::to_string(q));
      break;
    case PivotDateGroup::Months:
      for (auto m : kMonths) out.emplace_back(m);
      break;
    default: {
      // February has 29 days whatever the years in the data, so there are 366 day items and an
      // item's index does not depend on the year.
      constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      for (int m = 0; m < 12; ++m)
        for (int d = 1; d <= kDays[m]; ++d) out.push_back(std::to_string(d) + "-" + std::string(kMonths[m]));
      break;
    }
  }
  out.push_back(">" + mdy(date1904, end));
  return out;
}

// On failure the text is a clause about the table, meant to be completed by the caller. While this
// runs, row_vals and grid point straight at values inside the workbook, so nothing may change its
// cells until it returns.
std::expected<Cache, std::string> build_cache_or_reason(const model::workbook::Workbook& wb, const PivotTable& table,
                                                        std::size_t sheet) {
  auto src = resolve_source(wb, table.source, sheet, 0);
  if (!src || src->sheet >= wb.sheets.size()) return std::unexpected("its source could not be found");
  const RangeRef r = src->range;
  // Widened to 64 bits before multiplying: 1,048,576 rows by 16,384 columns is 2^34 and would
  // overflow 32 bits.
  const std::uint64_t rows = std::uint64_t(r.end.row) - r.start.row + 1;
  const std::uint64_t cols = std::uint64_t(r.end.col) - r.start.col + 1;
  // Checked before any memory is set aside for the grid. The header row counts towards the limit.
  if (rows * cols > kMaxSourceCells) return std::unexpected("its source holds more than 10,000,000 cells");
  const auto& s = *wb.sheets[src->sheet];
  const bool date1904 = wb.date_system == core::date::DateSystem::D1904;
  const std::size_t ncols = static_cast<std::size_t>(cols);

  // One pass over the rectangle: each row's values by column (null for empty).
  static const Value kEmpty;
  // Entries for empty cells point at kEmpty, so each one can be dereferenced without a test.
  std::vector<const Value*> row_vals(ncols);
  auto load_row = [&](std::uint32_t row) {
    std::fill(row_vals.begin(), row_vals.end(), &kEmpty);
    // Without spilled values, visiting the stored cells of the row is enough. With them, each
    // position is asked for through value_ref.
    if (s.spill_values.empty()) {
      for (const auto e : s.cells.row(row, r.start.col, r.end.col)) row_vals[e.col - r.start.col] = &e.cell.value;
    } else {
      for (std::size_t k = 0; k < ncols; ++k)
        if (const Value* v = s.value_ref({row, static_cast<std::uint32_t>(r.start.col + k)})) row_vals[k] = v;
    }
  };

  Cache cache;
  cache.source_xml = std::move(src->xml);
  Namer namer;
  load_row(r.start.row);
  cache.fields.resize(ncols);
  for (std::size_t k = 0; k < ncols; ++k) {
    std::string name;
    // label would return "(blank)" for an empty header, hence the test. Empty headers, and those
    // made of white space, are named by position: the third column becomes "Column3".
    if (!row_vals[k]->is_empty()) name = std::string(trim(label(*row_vals[k])));
    if (name.empty()) name = "Column" + std::to_string(k + 1);
    cache.fields[k].name = namer.give(name);
    cache.fields[k].column = static_cast<std::uint32_t>(k);
  }

  // Data rows: those holding at least one value.
  std::vector<const Value*> grid;
  grid.reserve(static_cast<std::size_t>((rows - 1) * cols));
  // The second condition ends the loop if the row number wraps to 0 after the largest 32-bit
  // value.
  for (std::uint32_t row = r.start.row + 1; row <= r.end.row && row > r.start.row; ++row) {
    load_row(row);
    // Fully empty rows give no record and do not mark their columns as containing blanks. One
    // value in the row is enough to keep it, and its empty cells then count as blanks.
    if (std::all_of(row_vals.begin(), row_vals.end(), [](const Value* v) { return v->is_empty(); })) continue;
    grid.insert(grid.end(), row_vals.begin(), row_vals.end());
    for (std::size_t k = 0; k < ncols; ++k) cache.fields[k].stats.add(*row_vals[k]);
    ++cache.record_count;
  }
  const std::size_t nrows = static_cast<std::size_t>(cache.record_count);
  // `row` is the record number, not the sheet row, since empty rows were left out.
  auto cell = [&](std::size_t row, std::size_t col) -> const Value& { return *grid[row * ncols + col]; };

  // Date grouping: kinds per source field, in the order fields first got one.
  auto source_field = [&](std::string_view name) -> std::optional<std::uint32_t> {
    for (std::uint32_t i = 0; i < cache.fields.size(); ++i)
      if (cache.fields[i].column && same(cache.fields[i].name, name)) return i;
    return std::nullopt;
  };
  std::vector<std::pair<std::uint32_t, std::vector<PivotDateGroup>>> kinds;
  auto consider = [&](const model::features::PivotField& pf) {
    if (pf.date_group == PivotDateGroup::None) return;
    auto f = source_field(pf.source_col);
    if (!f) return;
    const Stats& st = cache.fields[*f].stats;
    // Grouping needs a column whose values are numbers, with blanks allowed, and whose smallest
    // and largest serials are dates. Otherwise the request is dropped and axis_of uses the field
    // ungrouped.
    if (!st.number || st.string || st.boolean || st.error) return;
    if (!core::date::datetime_from_serial(date1904, st.min) || !core::date::datetime_from_serial(date1904, st.max))
      return;
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == *f; });
    if (it == kinds.end()) it = kinds.insert(kinds.end(), {*f, {}});
    if (std::find(it->second.begin(), it->second.end(), pf.date_group) == it->second.end())
      it->second.push_back(pf.date_group);
  };
  for (const auto& pf : table.rows) consider(pf);
  for (const auto& pf : table.columns) consider(pf);
  for (auto& [f, ks] : kinds) {
    std::sort(ks.begin(), ks.end(), [](PivotDateGroup a, PivotDateGroup b) { return fineness(a) < fineness(b); });
    // Whole days around the data: serials from 45000.25 to 45010.5 give a start of 45000 and an
    // end of 45011.
    const double start = std::floor(cache.fields[f].stats.min);
    const double end = std::floor(cache.fields[f].stats.max) + 1;
    // The finest grouping sits on the source field itself and each coarser one gets its own field.
    // "Date" grouped by Months and Years becomes a Months group on "Date", whose `par` is the
    // index of a new "Years" field.
    cache.fields[f].group = DateGroup{std::nullopt, f, start, end, ks[0], group_items(date1904, ks[0], start, end)};
    // An index rather than a reference, because push_back below can move the fields in memory.
    std::uint32_t prev = f;
    for (std::size_t i = 1; i < ks.size(); ++i) {
      CField g;
      g.name = namer.give(std::string(group_name(ks[i])));
      g.group = DateGroup{std::nullopt, f, start, end, ks[i], group_items(date1904, ks[i], start, end)};
      const auto idx = static_cast<std::uint32_t>(cache.fields.size());
      cache.fields.push_back(std::move(g));
      cache.fields[prev].group->par = idx;
      prev = idx;
    }
  }

  // Axes, and which fields are written as shared items.
  auto axis_of = [&](const model::features::PivotField& pf) -> std::optional<std::uint32_t> {
    auto f = source_field(pf.source_col);
    if (!f) return std::nullopt;
    std::optional<std::uint32_t> entry = f;
    if (pf.date_group != PivotDateGroup::None)
      for (std::uint32_t i = 0; i < cache.fields.size(); ++i)
        if (const auto& g = cache.fields[i].group; g && g->base == *f && g->by == pf.date_group) {
          entry = i;
          break;
        }
    if (*entry == *f && !cache.fields[*f].group) cache.fields[*f].shared = true;
    return entry;
  };
  // One entry per row field, then one per column field. Names that were not found keep an empty
  // entry, so positions still match the table's lists.
  for (const auto& pf : table.rows) cache.axis.push_back(axis_of(pf));
  for (const auto& pf : table.columns) cache.axis.push_back(axis_of(pf));
  for (const auto& flt : table.filters) {
    auto on_axis = [&](const auto& list) {
      return std::any_of(list.begin(), list.end(), [&](const auto& pf) {
        return core::text::to_lower(pf.source_col) == core::text::to_lower(flt.source_col);
      });
    };
    if (on_axis(table.rows) || on_axis(table.columns)) continue;
    if (auto f = source_field(flt.source_col)) cache.fields[*f].shared = true;
  }
  for (auto& f : cache.fields) {
    // Grouped fields are written as dates in the records, not as item indexes. Other columns
    // holding text, booleans or errors become shared; purely numeric ones stay inline unless an
    // axis or filter has marked them.
    if (f.group) f.shared = false;
    else if (f.column && (f.stats.string || f.stats.boolean || f.stats.error)) f.shared = true;
  }

  // Shared items, remembering each cell's item for the records.
  const std::size_t ncolumn_fields = ncols;
  const bool with_records = std::uint64_t(nrows) * ncolumn_fields <= kMaxRecordValues;
  std::vector<std::vector<std::uint32_t>> item_of(ncols);
  Key probe;
  for (std::size_t k = 0; k < ncols; ++k) {
    CField& f = cache.fields[k];
    if (!f.shared) continue;
    if (with_records) item_of[k].assign(nrows, UINT32_MAX);
    for (std::size_t row = 0; row < nrows; ++row) {
      const Value& v = cell(row, k);
      key_into(probe, v);
      auto it = f.item_index.find(probe);
      // Stays at this marker when the item list is full and the value is new; the record then
      // holds the value itself instead of an index.
      std::uint32_t at = UINT32_MAX;
      if (it != f.item_index.end()) {
        at = it->second;
      } else if (f.items.size() < kMaxItems) {
        at = static_cast<std::uint32_t>(f.items.size());
        f.items.push_back(v.is_array() ? v.scalar() : v);
        f.item_index.emplace(probe, at);
      }
      if (with_records) item_of[k][row] = at;
    }
  }

  if (with_records) {
    std::string rec;
    // An estimate of 12 bytes per value plus 7 for the row's opening and closing tags.
    rec.reserve(nrows * (ncols * 12 + 7));
    for (std::size_t row = 0; row < nrows; ++row) {
      rec += "<r>";
      // Records hold source columns only; the group fields appended after them get no value here.
      for (std::size_t k = 0; k < ncols; ++k) {
        const CField& f = cache.fields[k];
        if (f.shared && item_of[k][row] != UINT32_MAX) {
          rec += "<x v=\"";
          char b[16];
          auto n = std::snprintf(b, sizeof b, "%u", item_of[k][row]);
          rec.append(b, static_cast<std::size_t>(n));
          rec += "\"/>";
        } else {
          append_item_xml(rec, cell(row, k), date1904, !f.shared && f.group.has_value());
        }
      }
      rec += "</r>";
    }
    cache.records = std::move(rec);
  }

  // Calculated fields.
  for (const auto& c : table.calculated_fields) {
    std::string_view formula = trim(c.formula);
    // The cache stores the formula without its equals sign, so "= Price * Qty" is kept as "Price *
    // Qty".
    if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
    formula = trim(formula);
    if (trim(c.name).empty() || formula.empty()) continue;
    // An existing name, whether of a column, a group or an earlier calculated field, wins and the
    // later one is dropped. It is not renamed as a duplicate header would be.
    if (std::any_of(cache.fields.begin(), cache.fields.end(), [&](const CField& f) { return same(f.name, c.name); }))
      continue;
    CField f;
    f.name = c.name;
    f.formula = std::string(formula);
    cache.fields.push_back(std::move(f));
  }
  return cache;
}

std::optional<Cache> build_cache(const model::workbook::Workbook& wb, const PivotTable& table, std::size_t sheet) {
  auto c = build_cache_or_reason(wb, table, sheet);
  if (!c) return std::nullopt;
  return std::move(*c);
}

}  // namespace xlsx::pivot
