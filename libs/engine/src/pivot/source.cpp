// Pivot source blocks and field items.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "core/date.h"
#include "core/text.h"
#include "engine/display.h"
#include "engine/params.h"
#include "engine/pivot.h"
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

std::string_view strip_equals(std::string_view text) {
  text = core::text::trim(text);
  while (!text.empty() && text.front() == '=') text.remove_prefix(1);
  return core::text::trim(text);
}

std::optional<RangeRef> intersect(const RangeRef& a, const RangeRef& b) {
  RangeRef r{{std::max(a.start.row, b.start.row), std::max(a.start.col, b.start.col)},
             {std::min(a.end.row, b.end.row), std::min(a.end.col, b.end.col)}};
  if (r.start.row > r.end.row || r.start.col > r.end.col) return std::nullopt;
  return r;
}

// The date group of a number, when it reads as a date: (label, sort key).
std::optional<std::pair<std::string, double>> date_group(bool is1904, double x, PivotDateGroup group) {
  auto d = core::date::datetime_from_serial(is1904, x);
  if (!d || d->month < 1 || d->month > 12) return std::nullopt;
  const std::string_view month = kMonths[static_cast<std::size_t>(d->month - 1)];
  switch (group) {
    case PivotDateGroup::Years: return std::pair{std::to_string(d->year), double(d->year)};
    case PivotDateGroup::Quarters: {
      const int q = (d->month - 1) / 3 + 1;
      return std::pair{fmt::format("Qtr{}", q), double(q)};
    }
    case PivotDateGroup::Months: return std::pair{std::string(month), double(d->month)};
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
  return std::ranges::any_of(f.sections(),
                             [](const auto& s) { return s.kind == numfmt::parse::SectionKind::DateTime; });
}

bool ranges_meet(const RangeRef& a, const RangeRef& b) { return intersect(a, b).has_value(); }

std::optional<std::size_t> Source::col(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (core::text::iequals_ascii(names[i], name)) return i;
  return std::nullopt;
}

std::string_view Source::format(std::size_t field) const {
  return field < formats.size() ? std::string_view(formats[field]) : std::string_view("General");
}

std::expected<std::pair<std::size_t, RangeRef>, std::string> resolve_inner(const model::workbook::Workbook& wb,
                                                                           std::string_view text, std::size_t sheet,
                                                                           int depth) {
  const std::string invalid(kInvalidReference);
  text = strip_equals(text);
  if (text.empty() || depth >= kMaxNameDepth) return std::unexpected(invalid);
  if (auto t = wb.table(text)) {
    const auto& table = wb.sheets[t->first]->tables[t->second];
    if (!table.header_row) return std::unexpected(std::string(kNoHeaderRow));
    RangeRef r = table.range;
    std::uint32_t last = r.end.row;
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
    if (range->is_whole_cols() || range->is_whole_rows()) {
      auto used = s->used_range();
      if (!used) return std::unexpected(invalid);
      auto cut = intersect(*range, *used);
      if (!cut) return std::unexpected(invalid);
      range = cut;
    }
    return std::pair{at, *range};
  }
  if (!sheet_part) {
    if (const auto* name = wb.name(text, sheet)) return resolve_inner(wb, name->formula, sheet, depth + 1);
  }
  return std::unexpected(invalid);
}

std::expected<Source, std::string> read_source(const model::workbook::Workbook& wb, std::string_view text,
                                               std::size_t sheet) {
  auto resolved = resolve_inner(wb, text, sheet, 0);
  if (!resolved) return std::unexpected(resolved.error());
  const auto [at, range] = *resolved;
  const auto* s = wb.sheet(at);
  if (!s) return std::unexpected(std::string(kInvalidReference));
  if (range.rows() * range.cols() > kMaxSourceCells) return std::unexpected(std::string(kSourceTooLarge));

  Source src;
  src.sheet = at;
  src.range = range;
  const std::size_t ncols = static_cast<std::size_t>(range.cols());
  std::unordered_map<std::string, std::uint64_t> next_suffix;
  std::unordered_set<std::string> taken;
  for (std::uint32_t c = range.start.col; c <= range.end.col; ++c) {
    std::string header(core::text::trim(display::cell_text(wb, *s, range.start.row, c)));
    if (header.empty()) return std::unexpected(std::string(kBadFieldName));
    const std::string lower = core::text::ascii_lower(header);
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
    src.formats.emplace_back(wb.styles.get(s->style_id(CellRef{range.start.row + 1, c})).num_fmt.code());
  }

  if (has_data) {
    const std::uint32_t first_row = range.start.row + 1;
    std::vector<Value> row(ncols);
    bool any = false;
    auto flush = [&] {
      if (any) src.records.push_back(std::move(row));
      row.assign(ncols, Value());
      any = false;
    };
    if (s->spill_values.empty()) {
      // Stored cells only: walk them in row order instead of probing every position.
      std::uint32_t current = first_row;
      for (const auto& item : s->cells.iter_range(RangeRef{{first_row, range.start.col}, range.end})) {
        if (item.pos.row != current) {
          flush();
          current = item.pos.row;
        }
        Value v = item.cell.value.is_array() ? item.cell.value.scalar() : item.cell.value;
        if (v.is_empty()) continue;
        row[item.pos.col - range.start.col] = std::move(v);
        any = true;
      }
      flush();
    } else {
      for (std::uint32_t r = first_row; r <= range.end.row; ++r) {
        for (std::uint32_t c = range.start.col; c <= range.end.col; ++c) {
          Value v = s->value(CellRef{r, c});
          if (v.is_array()) v = v.scalar();
          if (v.is_empty()) continue;
          row[c - range.start.col] = std::move(v);
          any = true;
        }
        flush();
      }
    }
  }
  src.numeric.assign(ncols, false);
  src.dates.assign(ncols, false);
  for (std::size_t c = 0; c < ncols; ++c) {
    bool seen = false, all_numbers = true;
    for (const auto& rec : src.records) {
      const Value& v = rec[c];
      if (v.is_empty()) continue;
      seen = true;
      if (!v.is_number()) {
        all_numbers = false;
        break;
      }
    }
    src.numeric[c] = seen && all_numbers;
    src.dates[c] = src.numeric[c] && is_date_format(src.formats[c]);
  }
  return src;
}

namespace {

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
        if (auto g = date_group(is1904, x, group)) {
          key.push_back('g');
          append_bits(key, static_cast<std::uint64_t>(static_cast<std::int64_t>(g->second)));
          return;
        }
      }
      key.push_back('n');
      append_bits(key, std::bit_cast<std::uint64_t>(x));
      return;
    }
    case Kind::Text: {
      key.push_back('t');
      const std::string_view t = v.as_text();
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

std::uint32_t FieldItems::intern(bool is1904, const Value& value, PivotDateGroup group, std::string_view format,
                                 std::uint64_t first) {
  // One key buffer per thread: looking up an item that exists allocates nothing.
  thread_local std::string key;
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

int cmp_items(const Item& a, const Item& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  // Total order of doubles: the sign-flipped bit pattern orders like the numbers (-0 before 0).
  auto total = [](double x) {
    auto bits = std::bit_cast<std::int64_t>(x);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  const auto ka = total(a.sort_key), kb = total(b.sort_key);
  if (ka != kb) return ka < kb ? -1 : 1;
  const int c = a.sort_text.compare(b.sort_text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::vector<std::string> distinct_labels(const model::workbook::Workbook& wb, const Source& source, std::size_t field,
                                         PivotDateGroup group, std::size_t limit) {
  const bool is1904 = wb.date_system == core::date::DateSystem::D1904;
  FieldItems fi;
  const std::string_view format = source.format(field);
  for (std::size_t r = 0; r < source.records.size(); ++r) {
    const auto& rec = source.records[r];
    if (field >= rec.size()) continue;
    fi.intern(is1904, rec[field], group, format, r);
    if (fi.items.size() >= kMaxDistinctItems + 1) break;
  }
  std::vector<std::uint32_t> order(fi.items.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) { return cmp_items(fi.items[a], fi.items[b]) < 0; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < order.size() && i < limit; ++i) out.push_back(fi.items[order[i]].label);
  return out;
}

}  // namespace engine::pivot
