/*
 * Answers what a position on a sheet shows and keeps the containers behind that answer in step.
 * Stored cells come first, then the values spilled from array ranges, and styles fall back from
 * cell to row to column. The writers that replace or remove cell content also drop any picture at
 * that position, so a picture never outlives the cell it was set on. Spilled values live outside
 * the cell store, which is why lookups and the used range consult both.
 */
#include "model/sheet.h"

#include <algorithm>

#include "json_traits.h"

namespace model::sheet {

Sheet Sheet::create(std::string name) {
  Sheet s;
  s.name = std::move(name);
  return s;
}

Value Sheet::value(CellRef at) const {
  const Value* v = value_ref(at);
  return v ? *v : Value();
}

const Value* Sheet::value_ref(CellRef at) const {
  // A cell that carries only a style does not hide a spilled value, while a formula does even when
  // its result is empty.
  if (const Cell* c = cells.get(at); c && (!c->value.is_empty() || c->formula)) return &c->value;
  if (auto it = spill_values.find(at); it != spill_values.end()) return &it->second;
  return nullptr;
}

StyleId Sheet::style_id(CellRef at) const {
  if (const Cell* c = cells.get(at)) return c->style;
  if (auto* r = rows.find(at.row); r && r->style) return *r->style;
  if (auto* c = cols.find(at.col); c && c->style) return *c->style;
  return 0;
}

void Sheet::set_value(CellRef at, Value v) {
  // Read before the write, so a style inherited from the row or column is fixed into the new cell.
  StyleId style = style_id(at);
  cell_pictures.erase(at);
  cells.set(at, Cell(std::move(v), {}, style));
}

void Sheet::set_cell(CellRef at, Cell c) {
  cell_pictures.erase(at);
  cells.set(at, std::move(c));
}

void Sheet::set_style(CellRef at, StyleId style) {
  if (const Cell* c = cells.get(at)) {
    Cell copy = *c;
    copy.style = style;
    cells.set(at, std::move(copy));
  } else {
    // The value stays empty, so value_ref still finds a spilled value here.
    cells.set(at, Cell(Value(), {}, style));
  }
}

void Sheet::set_picture(CellRef at, std::shared_ptr<const CellPicture> picture) {
  StyleId style = style_id(at);
  cells.set(at, Cell(Value(core::value::CellError::Value), {}, style));
  cell_pictures.insert_or_assign(at, std::move(picture));
}

std::optional<Cell> Sheet::remove_cell(CellRef at) {
  cell_pictures.erase(at);
  return cells.remove(at);
}

void Sheet::hold_file_spill(const RangeRef& array, std::vector<std::pair<CellRef, Value>> cached) {
  for (auto& [at, v] : cached)
    if (!v.is_empty() && at != array.start) spill_values.insert_or_assign(at, std::move(v));
  spill_ranges.insert_or_assign(array.start, array);
}

std::optional<RangeRef> Sheet::drop_spill(CellRef anchor) {
  auto it = spill_ranges.find(anchor);
  if (it == spill_ranges.end()) return std::nullopt;
  // Copied, since erasing the entry below would leave a reference dangling.
  const RangeRef area = it->second;
  // The map runs in row-major order, so the walk also meets positions outside the columns: for
  // B2:C3 it passes D2 and A3, which must stay.
  for (auto v = spill_values.lower_bound(area.start); v != spill_values.end() && v->first <= area.end;)
    v = area.contains(v->first) ? spill_values.erase(v) : std::next(v);
  spill_ranges.erase(it);
  return area;
}

std::vector<std::pair<CellRef, Cell>> Sheet::take_cells(RangeRef range) {
  // Corners may come in any order; the picture test needs them sorted.
  RangeRef n{{std::min(range.start.row, range.end.row), std::min(range.start.col, range.end.col)},
             {std::max(range.start.row, range.end.row), std::max(range.start.col, range.end.col)}};
  std::erase_if(cell_pictures, [&](const auto& kv) { return n.contains(kv.first); });
  return cells.take_range(n);
}

std::optional<RangeRef> Sheet::used_range() const {
  std::optional<RangeRef> r = cells.used_range();
  // Spilled cells are not in the store, so cells in A1:B2 plus a spill over D1:D5 give A1:D5.
  for (const auto& [anchor, spill] : spill_ranges) {
    if (!r) {
      r = spill;
      continue;
    }
    r->start.row = std::min(r->start.row, spill.start.row);
    r->start.col = std::min(r->start.col, spill.start.col);
    r->end.row = std::max(r->end.row, spill.end.row);
    r->end.col = std::max(r->end.col, spill.end.col);
  }
  return r;
}

const RangeRef* Sheet::merge_at(CellRef at) const {
  for (const auto& m : merges)
    if (m.contains(at)) return &m;
  return nullptr;
}

const features::Table* Sheet::table_at(CellRef at) const {
  for (const auto& t : tables)
    if (t.range.contains(at)) return &t;
  return nullptr;
}

float Sheet::row_height(std::uint32_t row) const {
  return static_cast<float>(features::effective_size(rows.find(row), default_row_height));
}

float Sheet::col_width(std::uint32_t col) const {
  return static_cast<float>(features::effective_size(cols.find(col), default_col_width));
}

bool Sheet::is_row_hidden(std::uint32_t row) const {
  auto* r = rows.find(row);
  return r && r->hidden;
}

bool Sheet::is_row_filtered(std::uint32_t row) const {
  if (!is_row_hidden(row)) return false;
  if (autofilter && !autofilter->criteria.empty()) {
    const RangeRef& r = autofilter->range;
    // The first row of the range is its header, which is not counted as filtered.
    if (row > r.start.row && row <= r.end.row) return true;
  }
  for (const auto& t : tables) {
    if (t.filter.empty()) continue;
    // Signed 64-bit bounds keep the subtraction below from wrapping at row 0. A table on rows 4 to
    // 10 with header and totals tests rows 5 to 9.
    std::int64_t first = std::int64_t(t.range.start.row) + (t.header_row ? 1 : 0);
    std::int64_t last = std::int64_t(t.range.end.row) - (t.totals_row ? 1 : 0);
    if (first > last) continue;
    if (std::int64_t(row) >= first && std::int64_t(row) <= last) return true;
  }
  return false;
}

double Sheet::row_top(std::uint32_t row) const { return features::line_offset(rows, row, default_row_height); }
double Sheet::col_left(std::uint32_t col) const { return features::line_offset(cols, col, default_col_width); }

void to_json(nlohmann::ordered_json& j, const Sheet& s) { jsonio::put(j, s); }

}  // namespace model::sheet

template <>
std::expected<model::sheet::Sheet, std::string> model::from_json<model::sheet::Sheet>(const nlohmann::ordered_json& j) {
  return model::jsonio::read<model::sheet::Sheet>(j);
}
