// Pivot source blocks and field items.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_set>

#include <fmt/format.h>

#include "core/date.h"
#include "core/pieces.h"
#include "core/text.h"
#include "engine/display.h"
#include "engine/params.h"
#include "engine/pivot.h"
#include "model/pages.h"
#include "model/workbook.h"
#include "numfmt/numfmt.h"
#include "pivot/pivot_parts.h"

namespace engine::pivot {

using core::value::CellError;
using core::value::Kind;
using model::features::PivotDateGroup;

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Trims on both sides of the '=' removal, so "= A1:C9" and "==A1:C9" both become "A1:C9". The
// result is a view into the caller's text and may be empty.
std::string_view strip_equals(std::string_view text) {
  text = core::text::trim(text);
  while (!text.empty() && text.front() == '=') text.remove_prefix(1);
  return core::text::trim(text);
}

// The overlap runs from the larger of the two starts to the smaller of the two ends. A1:C5 and
// B3:D9 give B3:C5. Ends are inclusive, so ranges sharing a single row or column still meet.
std::optional<RangeRef> intersect(const RangeRef& a, const RangeRef& b) {
  RangeRef r{{std::max(a.start.row, b.start.row), std::max(a.start.col, b.start.col)},
             {std::min(a.end.row, b.end.row), std::min(a.end.col, b.end.col)}};
  if (r.start.row > r.end.row || r.start.col > r.end.col) return std::nullopt;
  return r;
}

// The date group of a number, when it reads as a date: (label, sort key).
std::optional<std::pair<std::string, double>> date_group(bool is1904, double x, PivotDateGroup group) {
  auto d = core::date::datetime_from_serial(is1904, x);
  // Guards the kMonths lookup below. A number that gives no date returns nullopt, and the callers
  // then treat it as a plain number.
  if (!d || d->month < 1 || d->month > 12) return std::nullopt;
  const std::string_view month = kMonths[static_cast<std::size_t>(d->month - 1)];
  switch (group) {
    case PivotDateGroup::Years: return std::pair{std::to_string(d->year), double(d->year)};
    case PivotDateGroup::Quarters: {
      // Whole-number division puts months 1 to 3 in quarter 1; May gives (5 - 1) / 3 + 1 = 2.
      const int q = (d->month - 1) / 3 + 1;
      return std::pair{fmt::format("Qtr{}", q), double(q)};
    }
    case PivotDateGroup::Months: return std::pair{std::string(month), double(d->month)};
    // The key places the month above the day: 28-Feb is 228 and 5-Mar is 305, so they sort by
    // calendar. The year is in neither part, so the same day of different years falls into one
    // item.
    case PivotDateGroup::Days: return std::pair{fmt::format("{}-{}", d->day, month), double(d->month * 100 + d->day)};
    case PivotDateGroup::None: break;
  }
  return std::nullopt;
}

std::string format_number(bool is1904, double x, std::string_view format) {
  return numfmt::format_value(Value(x), display::parsed(format), is1904).text;
}

}  // namespace

bool is_date_format(std::string_view code) {
  const numfmt::NumberFormat f = display::parsed(code);
  // One date section is enough, so a format that mixes date and other sections still counts as a
  // date format.
  return std::ranges::any_of(f.sections(),
                             [](const auto& s) { return s.kind == numfmt::parse::SectionKind::DateTime; });
}

bool ranges_meet(const RangeRef& a, const RangeRef& b) { return intersect(a, b).has_value(); }

// Returns the first match, ignoring ASCII case. read_source makes names distinct under that same
// folding, so a name it produced leads to one field.
std::optional<std::size_t> Source::col(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (core::text::iequals_ascii(names[i], name)) return i;
  return std::nullopt;
}

std::string_view Source::format(std::size_t field) const {
  return field < formats.size() ? std::string_view(formats[field]) : std::string_view("General");
}

// Tries the text as a table name, then as a range with an optional sheet, then as a defined name.
// `sheet` is where an unqualified range lies and where a name is looked up; the returned index is
// the sheet the block really sits on.
std::expected<std::pair<std::size_t, RangeRef>, std::string> resolve_inner(const model::workbook::Workbook& wb,
                                                                           std::string_view text, std::size_t sheet,
                                                                           int depth) {
  const std::string invalid(kInvalidReference);
  text = strip_equals(text);
  // The depth limit is what ends names that refer to each other in a circle: they come out as an
  // invalid reference.
  if (text.empty() || depth >= kMaxNameDepth) return std::unexpected(invalid);
  if (auto t = wb.table(text)) {
    const auto& table = wb.sheets[t->first]->tables[t->second];
    if (!table.header_row) return std::unexpected(std::string(kNoHeaderRow));
    RangeRef r = table.range;
    std::uint32_t last = r.end.row;
    // The totals row is not a record. A table on rows 1 to 10 with totals gives rows 1 to 9; the
    // check keeps the end from moving above the header.
    if (table.totals_row && last > r.start.row) --last;
    const std::uint32_t c0 = std::min(r.start.col, r.end.col), c1 = std::max(r.start.col, r.end.col);
    return std::pair{t->first, RangeRef{{r.start.row, c0}, {last, c1}}};
  }
  const auto [sheet_part, ref] = cmd::split_sheet(text);
  if (auto range = RangeRef::parse(ref)) {
    std::size_t at = sheet;
    if (sheet_part) {
      auto found = wb.sheet_index(*sheet_part);
      if (!found) return std::unexpected(invalid);
      at = *found;
    }
    const auto* s = wb.sheet(at);
    if (!s) return std::unexpected(invalid);
    // A whole-column or whole-row reference is cut to the used range, so A:C on a sheet used in
    // B2:F40 becomes B2:C40. No overlap at all is an invalid reference.
    if (range->is_whole_cols() || range->is_whole_rows()) {
      auto used = s->used_range();
      if (!used) return std::unexpected(invalid);
      auto cut = intersect(*range, *used);
      if (!cut) return std::unexpected(invalid);
      range = cut;
    }
    return std::pair{at, *range};
  }
  // A name's formula goes through the same steps one level deeper, so a name may stand for a
  // table, a range or another name. Text with a sheet part is not tried as a name.
  if (!sheet_part) {
    if (const auto* name = wb.name(text, sheet)) return resolve_inner(wb, name->formula, sheet, depth + 1);
  }
  return std::unexpected(invalid);
}

namespace {

// Record slots without a value point here, so a slot can be read without a null check. Static
// storage keeps the pointers good for as long as records exist.
const Value kBlankValue;
// Rows read by one thread at a time: 256 bands.
constexpr std::uint32_t kRowsPerPiece = 16'384;

// Calls on_record(values) for each record of rows r0..r1 of the block's columns, in row
// order: rows with no value are not records. A value is viewed where it is stored; an
// array's top-left element is kept in `made`.
template <class F>
void walk(const model::sheet::Sheet& s, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1,
          std::deque<Value>& made, std::vector<const Value*>& row, F&& on_record) {
  const std::size_t ncols = c1 - c0 + 1;
  // Slots start out blank and flush() blanks them again, so put() has to touch just the columns
  // that hold something.
  row.assign(ncols, &kBlankValue);
  bool any = false;
  auto put = [&](std::uint32_t col, const Value& stored) {
    const Value* v = &stored;
    if (stored.is_array()) {
      Value top = stored.scalar();
      if (top.is_empty()) return;
      // The scalar is a temporary and needs a home that outlives this call. A deque keeps its
      // elements in place when it grows at the end; a vector would move them and leave earlier
      // pointers dangling.
      v = &made.emplace_back(std::move(top));
    } else if (stored.is_empty()) {
      return;
    }
    row[col - c0] = v;
    any = true;
  };
  // The row buffer is reused after on_record returns, so the callback must copy the pointers it
  // wants to keep.
  auto flush = [&] {
    if (!any) return;
    on_record(row.data());
    std::fill(row.begin(), row.end(), &kBlankValue);
    any = false;
  };
  if (s.spill_values.empty()) {
    // Stored cells only: walk them in row order instead of probing every position.
    std::uint32_t current = r0;
    for (const auto& item : s.cells.iter_range(RangeRef{{r0, c0}, {r1, c1}})) {
      // A new row number closes the row before it, which relies on cells arriving row by row. The
      // last row has no successor, hence the extra flush after the loop.
      if (item.pos.row != current) {
        flush();
        current = item.pos.row;
      }
      put(item.pos.col, item.cell.value);
    }
    flush();
    return;
  }
  // With spilled values present the stored cells don't tell the whole story, so each position is
  // asked through value_ref.
  for (std::uint32_t r = r0; r <= r1; ++r) {
    for (std::uint32_t c = c0; c <= c1; ++c)
      if (const Value* v = s.value_ref(CellRef{r, c})) put(c, *v);
    flush();
  }
}

}  // namespace

// Reads the records of a block in two passes over pieces of rows on the machine's cores:
// the first counts each piece's records (and notes which fields hold values that aren't
// numbers), the second writes every piece's records at its place in one block.
struct RecordsBuilder {
  // `block` must leave out the header row, and `seen` and `other` must arrive with one false entry
  // per column, since they are only ever set to true here.
  static void read(Records& out, const std::shared_ptr<const model::sheet::Sheet>& sheet, const RangeRef& block,
                   std::vector<bool>& seen, std::vector<bool>& other) {
    const model::sheet::Sheet& s = *sheet;
    const std::uint32_t c0 = block.start.col, c1 = block.end.col;
    const std::size_t ncols = c1 - c0 + 1;
    const std::uint64_t nrows = std::uint64_t(block.end.row) - block.start.row + 1;
    // Rounds up: 40,000 rows make three pieces, the last one shorter.
    const std::size_t npieces = static_cast<std::size_t>((nrows + kRowsPerPiece - 1) / kRowsPerPiece);
    // Turns a half-open piece into inclusive sheet rows. For a block starting at row 1, the piece
    // 16384 to 32768 covers rows 16385 to 32768.
    auto rows_of = [&](std::uint64_t lo, std::uint64_t hi) {
      return std::pair{block.start.row + static_cast<std::uint32_t>(lo), block.start.row + static_cast<std::uint32_t>(hi - 1)};
    };
    // Each piece writes to its own Count, so the threads share no flags; the merge into the
    // callers' bit vectors happens after the run, on one thread.
    struct Count {
      std::size_t records = 0;
      std::vector<std::uint8_t> seen, other;
    };
    std::vector<Count> counts(npieces);
    core::pieces::run(nrows, kRowsPerPiece, [&](std::uint64_t lo, std::uint64_t hi) {
      // The division finds the piece's slot because pieces start at multiples of kRowsPerPiece.
      Count& n = counts[lo / kRowsPerPiece];
      n.seen.assign(ncols, 0);
      n.other.assign(ncols, 0);
      // The counting pass needs array elements just long enough to look at their kind, so they are
      // dropped with the piece and made again in the second pass.
      std::deque<Value> scratch;
      std::vector<const Value*> row;
      const auto [r0, r1] = rows_of(lo, hi);
      walk(s, r0, r1, c0, c1, scratch, row, [&](const Value* const* rec) {
        ++n.records;
        for (std::size_t c = 0; c < ncols; ++c) {
          if (rec[c]->is_empty()) continue;
          n.seen[c] = 1;
          if (!rec[c]->is_number()) n.other[c] = 1;
        }
      });
    });
    // Running totals give each piece its first record: counts of 3, 0 and 5 give 0, 3, 3 and 8.
    // Records therefore end up in row order whichever thread finishes first.
    std::vector<std::size_t> at(npieces + 1, 0);
    for (std::size_t p = 0; p < npieces; ++p) {
      at[p + 1] = at[p] + counts[p].records;
      for (std::size_t c = 0; c < ncols; ++c) {
        if (counts[p].seen[c]) seen[c] = true;
        if (counts[p].other[c]) other[c] = true;
      }
    }
    const std::size_t total = at[npieces];
    out.width_ = ncols;
    out.count_ = total;
    // The cells point into this sheet's stored values, so the records share ownership of it.
    // Dropping this would leave them dangling once the workbook replaces the sheet.
    out.sheet_ = sheet;
    if (total == 0) return;
    // Left uninitialised: every slot is written below, each page first by the thread that fills it.
    std::shared_ptr<const Value*[]> cells(new const Value*[total * ncols]);
    model::pages::advise_huge(cells.get(), total * ncols * sizeof(const Value*));
    // Each deque sits behind a pointer, so handing it to `made_` later moves no element that a
    // cell already points to.
    std::vector<std::shared_ptr<std::deque<Value>>> made(npieces);
    core::pieces::run(nrows, kRowsPerPiece, [&](std::uint64_t lo, std::uint64_t hi) {
      const std::size_t p = lo / kRowsPerPiece;
      made[p] = std::make_shared<std::deque<Value>>();
      std::vector<const Value*> row;
      // Writing stays inside the piece's own stretch because both passes walk the same const sheet
      // by the same rules and so find the same number of records. A change to walk() must keep
      // that true.
      const Value** next = cells.get() + at[p] * ncols;
      const auto [r0, r1] = rows_of(lo, hi);
      walk(s, r0, r1, c0, c1, *made[p], row, [&](const Value* const* rec) {
        std::copy_n(rec, ncols, next);
        next += ncols;
      });
    });
    out.cells_ = std::move(cells);
    for (auto& m : made)
      if (!m->empty()) out.made_.push_back(std::move(m));
  }

  // Whether read_source(wb, text, sheet) would read `src` again: the text names the same
  // block, and every band of its rows is the very band that was read (an edit copies the
  // bands it writes, so a shared band holds the same cells).
  static bool unchanged(const Source& src, const model::workbook::Workbook& wb, std::string_view text,
                        std::size_t sheet) {
    const model::sheet::Sheet* held = src.records.sheet_.get();
    // No sheet is held when the source had a header row and nothing below it; such a source is
    // reported as changed and read again.
    if (!held) return false;
    auto resolved = resolve_inner(wb, text, sheet, 0);
    if (!resolved || resolved->second != src.range) return false;
    const model::sheet::Sheet* now = wb.sheet(resolved->first);
    if (!now) return false;
    // The records keep their sheet alive, so an equal address is the same object and not a later
    // sheet in reused memory.
    if (now == held) return true;
    // Spilled values are kept apart from the cell bands, so comparing bands says nothing about
    // them.
    if (!now->spill_values.empty() || !held->spill_values.empty()) return false;
    const RangeRef& r = src.range;
    using model::store::kBandRows;
    // Bands are compared whole, including rows outside the block at its first and last band. An
    // edit there can give false for an unaffected block, which costs a new read but no wrong
    // answer.
    for (std::uint32_t b = r.start.row / kBandRows; b <= r.end.row / kBandRows; ++b) {
      if (now->cells.shares_band(held->cells, b)) continue;
      const RangeRef rows{{b * kBandRows, 0}, {b * kBandRows + (kBandRows - 1), core::addr::kMaxCols - 1}};
      auto none = [&](const model::sheet::Sheet& s) {
        return s.cells.iter_range(rows).begin() == std::default_sentinel;
      };
      // Bands that are not shared still match when neither sheet has a cell in them.
      if (!none(*now) || !none(*held)) return false;
    }
    return true;
  }
};

bool source_unchanged(const Source& src, const model::workbook::Workbook& wb, std::string_view text,
                      std::size_t sheet) {
  return RecordsBuilder::unchanged(src, wb, text, sheet);
}

// Takes names from the range's first row, formats from the second and records from everything
// below the header. An error at one of the checks returns before a Source is handed out.
std::expected<Source, std::string> read_source(const model::workbook::Workbook& wb, std::string_view text,
                                               std::size_t sheet) {
  auto resolved = resolve_inner(wb, text, sheet, 0);
  if (!resolved) return std::unexpected(resolved.error());
  const auto [at, range] = *resolved;
  const auto* s = wb.sheet(at);
  if (!s) return std::unexpected(std::string(kInvalidReference));
  // Checked before headers and records are read, so an oversized range is refused cheaply. The
  // header row counts towards the size.
  if (range.rows() * range.cols() > kMaxSourceCells) return std::unexpected(std::string(kSourceTooLarge));

  Source src;
  src.sheet = at;
  src.range = range;
  const std::size_t ncols = static_cast<std::size_t>(range.cols());
  std::unordered_map<std::string, std::uint64_t> next_suffix;
  std::unordered_set<std::string> taken;
  for (std::uint32_t c = range.start.col; c <= range.end.col; ++c) {
    std::string header(core::text::trim(display::cell_text(wb, *s, range.start.row, c)));
    // One blank header refuses the whole range, because each field needs a name.
    if (header.empty()) return std::unexpected(std::string(kBadFieldName));
    const std::string lower = core::text::ascii_lower(header);
    // Repeats are numbered from 2, ignoring ASCII case: Sales, sales, Sales become Sales, sales2,
    // Sales3. If a header Sales2 came earlier, the loop finds it taken and moves on to 3.
    std::uint64_t& suffix = next_suffix.try_emplace(lower, 2).first->second;
    std::string candidate = header;
    while (taken.contains(core::text::ascii_lower(candidate))) candidate = fmt::format("{}{}", header, suffix++);
    taken.insert(core::text::ascii_lower(candidate));
    src.names.push_back(std::move(candidate));
  }
  const bool has_data = range.end.row > range.start.row;
  for (std::uint32_t c = range.start.col; c <= range.end.col; ++c) {
    if (!has_data) {
      src.formats.emplace_back("General");
      continue;
    }
    // The first data row speaks for the whole column; formats further down are not looked at.
    src.formats.emplace_back(wb.styles.get(s->style_id(CellRef{range.start.row + 1, c})).num_fmt.code());
  }

  src.numeric.assign(ncols, false);
  src.dates.assign(ncols, false);
  if (has_data) {
    std::vector<bool> seen(ncols, false), other(ncols, false);
    RecordsBuilder::read(src.records, wb.sheets[at], RangeRef{{range.start.row + 1, range.start.col}, range.end}, seen,
                         other);
    // Blanks don't stop a column from being numeric, but one text, logical or error value does,
    // and so does having no value at all.
    for (std::size_t c = 0; c < ncols; ++c) src.numeric[c] = seen[c] && !other[c];
  }
  // A date format alone is not enough: the column must hold numbers too, so this has to follow the
  // numeric flags.
  for (std::size_t c = 0; c < ncols; ++c) src.dates[c] = src.numeric[c] && is_date_format(src.formats[c]);
  return src;
}

namespace {

// The bytes go in as they lie in memory and may include zeros, so a key must be handled by length
// and not as a C string.
void append_bits(std::string& key, std::uint64_t bits) {
  char raw[sizeof bits];
  std::memcpy(raw, &bits, sizeof bits);
  key.append(raw, sizeof raw);
}

// A value's identity as an item: a kind letter and its payload (the number's bit
// pattern, the group's key, the lower-cased text, the logical or error literal).
void item_key(bool is1904, const Value& v, PivotDateGroup group, std::string& key) {
  key.clear();
  switch (v.kind()) {
    case Kind::Empty:
    case Kind::Array: key.push_back('b'); return;
    case Kind::Number: {
      const double x = v.as_number();
      if (group != PivotDateGroup::None) {
        // A number that doesn't read as a date falls through to the plain 'n' key, and the
        // different letter keeps it apart from a group whose key has the same value.
        if (auto g = date_group(is1904, x, group)) {
          key.push_back('g');
          append_bits(key, static_cast<std::uint64_t>(static_cast<std::int64_t>(g->second)));
          return;
        }
      }
      key.push_back('n');
      // Comparing bits means 0.0 and -0.0 are two items, in line with the order in cmp_items.
      append_bits(key, std::bit_cast<std::uint64_t>(x));
      return;
    }
    case Kind::Text: {
      key.push_back('t');
      const std::string_view t = v.as_text();
      // ASCII text is folded straight into the reused key without a temporary string. North and
      // NORTH get the same key on this path.
      if (core::text::is_ascii(t)) {
        for (char c : t) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
      } else {
        key += core::text::to_lower(t);
      }
      return;
    }
    case Kind::Bool: key += v.as_bool() ? "lTRUE" : "lFALSE"; return;
    case Kind::Error:
      key.push_back('e');
      key += core::value::error_literal(v.as_error());
      return;
  }
}

// Must branch as item_key does, or values sharing a key could differ in label. `kind` sets the
// order of groups in cmp_items: numbers and dates, text, logicals, errors, then blanks.
Item build_item(bool is1904, const Value& v, PivotDateGroup group, std::string_view format, std::uint64_t first) {
  Item item;
  item.first = first;
  switch (v.kind()) {
    case Kind::Empty:
    case Kind::Array:
      item.label = "(blank)";
      item.value = Value("(blank)");
      item.kind = 4;
      break;
    case Kind::Number: {
      const double x = v.as_number();
      if (group != PivotDateGroup::None) {
        if (auto g = date_group(is1904, x, group)) {
          item.label = std::move(g->first);
          // A grouped date carries its label as a text value but sorts by the numeric key, so Apr
          // comes after Mar and not ahead of it.
          item.value = Value(item.label);
          item.sort_key = g->second;
          item.kind = 0;
          break;
        }
      }
      item.label = format_number(is1904, x, format);
      item.value = v;
      item.sort_key = x;
      item.is_number = true;
      item.kind = 0;
      break;
    }
    case Kind::Text:
      item.label = std::string(v.as_text());
      item.value = v;
      item.kind = 1;
      break;
    case Kind::Bool:
      item.label = v.as_bool() ? "TRUE" : "FALSE";
      item.value = v;
      item.sort_key = v.as_bool() ? 1 : 0;
      item.kind = 2;
      break;
    case Kind::Error:
      item.label = std::string(core::value::error_literal(v.as_error()));
      item.value = v;
      item.kind = 3;
      break;
  }
  item.sort_text = core::text::to_lower(item.label);
  return item;
}

}  // namespace

std::pair<std::string, Item> make_item(bool is1904, const Value& value, PivotDateGroup group, std::string_view format,
                                       std::uint64_t first) {
  const Value v = value.is_array() ? value.scalar() : value;
  std::string key;
  item_key(is1904, v, group, key);
  return {std::move(key), build_item(is1904, v, group, format, first)};
}

// Returns the item's position in `items`, adding it when its key is new. The first spelling met
// wins: North followed by NORTH gives the same position twice, with the label North.
std::uint32_t FieldItems::intern(bool is1904, const Value& value, PivotDateGroup group, std::string_view format,
                                 std::uint64_t first) {
  // One key buffer per thread: looking up an item that exists allocates nothing.
  thread_local std::string key;
  // The scalar needs a named local so that `v` can refer to it; a plain value is referred to
  // directly and not copied.
  const Value scalar = value.is_array() ? value.scalar() : Value();
  const Value& v = value.is_array() ? scalar : value;
  item_key(is1904, v, group, key);
  if (auto it = index.find(key); it != index.end()) return it->second;
  const auto at = static_cast<std::uint32_t>(items.size());
  index.emplace(key, at);
  items.push_back(build_item(is1904, v, group, format, first));
  return at;
}

std::string item_label(const model::workbook::Workbook& wb, const Value& value, PivotDateGroup group,
                       std::string_view format) {
  return make_item(wb.date_system == core::date::DateSystem::D1904, value, group, format, 0).second.label;
}

// Compares kind, then sort key, then lower-cased label, and returns -1, 0 or 1.
int cmp_items(const Item& a, const Item& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  // Total order of doubles: the sign-flipped bit pattern orders like the numbers (-0 before 0).
  auto total = [](double x) {
    auto bits = std::bit_cast<std::int64_t>(x);
    // For a negative number the mask has all bits set but the sign, so larger magnitudes turn into
    // smaller integers and -2 lands before -1. For the rest the mask is zero. NaN gets a fixed
    // place too, which sorting needs.
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  const auto ka = total(a.sort_key), kb = total(b.sort_key);
  if (ka != kb) return ka < kb ? -1 : 1;
  const int c = a.sort_text.compare(b.sort_text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// Interns the field's value of each record in record order, handing `each` the record's
// item; stops when `each` returns false. A field past the source's names has no values.
template <class Each>
void intern_records(const Source& source, std::size_t field, bool is1904, PivotDateGroup group, std::string_view format,
                    FieldItems& items, Each&& each) {
  if (field >= source.names.size()) return;
  Interner memo;
  for (std::size_t r = 0; r < source.records.size(); ++r)
    if (!each(memo.intern(items, is1904, source.records[r][field], group, format, r))) break;
}

// The first `count` items' indexes in ascending item order (stable).
std::vector<std::uint32_t> ascending(const std::vector<Item>& items, std::size_t count) {
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
  // Items that compare equal stay in the order they were first met.
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) { return cmp_items(items[a], items[b]) < 0; });
  return order;
}

}  // namespace

// The format is part of the match because it shapes the labels and decides nothing else about the
// field. Returns null when no such index has been built.
const FieldIndex* find_index(const Source& source, std::size_t field, PivotDateGroup group) {
  const std::string_view format = source.format(field);
  for (const auto& ix : source.indexes)
    if (ix->field == field && ix->group == group && ix->format == format) return ix.get();
  return nullptr;
}

// Builds the index once and keeps it with the source. The reference stays good when more indexes
// are added, because the list holds shared pointers and not the objects.
const FieldIndex& index_field(const model::workbook::Workbook& wb, const Source& source, std::size_t field,
                              PivotDateGroup group) {
  if (const FieldIndex* ix = find_index(source, field, group)) return *ix;
  const bool is1904 = wb.date_system == core::date::DateSystem::D1904;
  auto made = std::make_shared<FieldIndex>();
  made->field = field;
  made->group = group;
  made->format = std::string(source.format(field));
  if (field < source.names.size()) made->of_record.reserve(source.records.size());
  intern_records(source, field, is1904, group, made->format, made->items, [&](std::uint32_t item) {
    made->of_record.push_back(item);
    return true;
  });
  const auto& items = made->items.items;
  const std::vector<std::uint32_t> order = ascending(items, items.size());
  made->rank.resize(items.size());
  std::uint32_t place = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Items that compare equal share a rank and the next one follows without a gap, as in 0, 1, 1,
    // 2.
    if (k > 0 && cmp_items(items[order[k - 1]], items[order[k]]) != 0) ++place;
    made->rank[order[k]] = place;
  }
  source.indexes.push_back(made);
  return *made;
}

std::vector<std::uint32_t> label_order(const FieldIndex& ix, std::size_t limit) {
  // An index holds every item: those met before the bound are the ones interning stops with.
  const std::size_t met = std::min(ix.items.items.size(), kMaxDistinctItems + 1);
  // Ranks come from all items, so they can exceed the number of items taken here; the bound passed
  // is therefore the full size.
  std::vector<std::uint32_t> order = counting_order(std::span(ix.rank).first(met), ix.rank.size());
  if (order.size() > limit) order.resize(limit);
  return order;
}

// Uses an index that is already there and otherwise interns on the side without storing one. Both
// ways must consider the same leading items, or the labels would change once an index is built.
std::vector<std::string> distinct_labels(const model::workbook::Workbook& wb, const Source& source, std::size_t field,
                                         PivotDateGroup group, std::size_t limit) {
  std::vector<std::string> out;
  if (const FieldIndex* ix = find_index(source, field, group)) {
    const std::vector<std::uint32_t> order = label_order(*ix, limit);
    out.reserve(order.size());
    for (std::uint32_t i : order) out.push_back(ix->items.items[i].label);
    return out;
  }
  FieldItems own;
  intern_records(source, field, wb.date_system == core::date::DateSystem::D1904, group, source.format(field), own,
                 [&](std::uint32_t) { return own.items.size() <= kMaxDistinctItems; });
  const auto& items = own.items;
  const std::vector<std::uint32_t> order = ascending(items, std::min(items.size(), kMaxDistinctItems + 1));
  out.reserve(std::min(order.size(), limit));
  // The limit applies after sorting: the result is the lowest labels among the items met, not the
  // first ones met.
  for (std::size_t i = 0; i < order.size() && i < limit; ++i) out.push_back(items[order[i]].label);
  return out;
}

}  // namespace engine::pivot
