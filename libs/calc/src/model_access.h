#pragma once
// The calculation engine's window on the workbook model: every read and write of
// sheets, cells, names and spill maps goes through these few helpers, so the rest of
// the engine does not depend on how the model lays its records out.
//
// Until the model library provides its sheet and workbook records, a minimal
// stand-in with the same field and member names is defined here.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/addr.h"
#include "core/date.h"
#include "core/value.h"
#include "model/cell.h"
#include "model/features.h"
#include "model/store.h"
#include "model/style.h"

#if __has_include("model/workbook.h")
#include "model/sheet.h"
#include "model/workbook.h"
#define CALC_HAS_MODEL_WORKBOOK 1
#else
#define CALC_HAS_MODEL_WORKBOOK 0

namespace model::sheet {

struct Sheet {
  std::string name;
  store::CellStore cells;
  features::LineMap cols;
  features::LineMap rows;
  float default_col_width = 64.0f;
  float default_row_height = 20.0f;
  std::vector<core::addr::RangeRef> merges;
  std::vector<features::Table> tables;
  std::map<core::addr::CellRef, core::value::Value> spill_values;
  std::map<core::addr::CellRef, core::addr::RangeRef> spill_ranges;

  static Sheet create(std::string n) {
    Sheet s;
    s.name = std::move(n);
    return s;
  }
  core::value::Value value(core::addr::CellRef at) const {
    if (const auto* c = cells.get(at); c && (!c->value.is_empty() || c->formula)) return c->value;
    if (auto it = spill_values.find(at); it != spill_values.end()) return it->second;
    return {};
  }
  style::StyleId style_id(core::addr::CellRef at) const {
    if (const auto* c = cells.get(at)) return c->style;
    if (auto it = rows.find(at.row); it != rows.end() && it->second.style) return *it->second.style;
    if (auto it = cols.find(at.col); it != cols.end() && it->second.style) return *it->second.style;
    return 0;
  }
  float col_width(std::uint32_t col) const {
    auto it = cols.find(col);
    if (it == cols.end()) return default_col_width;
    if (it->second.hidden) return 0.0f;
    return it->second.size ? *it->second.size : default_col_width;
  }
  std::optional<core::addr::RangeRef> used_range() const {
    auto r = cells.used_range();
    for (const auto& [a, sr] : spill_ranges) {
      if (!r) {
        r = sr;
        continue;
      }
      r->start.row = std::min(r->start.row, sr.start.row);
      r->start.col = std::min(r->start.col, sr.start.col);
      r->end.row = std::max(r->end.row, sr.end.row);
      r->end.col = std::max(r->end.col, sr.end.col);
    }
    return r;
  }
  void set_value(core::addr::CellRef at, core::value::Value v) {
    cells.set(at, cell::Cell(std::move(v), {}, style_id(at)));
  }
  void set_cell(core::addr::CellRef at, cell::Cell c) { cells.set(at, std::move(c)); }
};

}  // namespace model::sheet

namespace model::workbook {

enum class CalcMode : std::uint8_t { Automatic, AutomaticExceptTables, Manual };

struct CalcSettings {
  CalcMode mode = CalcMode::Automatic;
  bool iterative = false;
  std::uint32_t max_iterations = 100;
  double max_change = 0.001;
  bool precision_as_displayed = false;
};

struct DefinedName {
  std::string name;
  std::optional<std::uint64_t> scope;
  std::string formula;
  std::string comment;
  bool hidden = false;
};

struct Workbook {
  std::vector<std::shared_ptr<sheet::Sheet>> sheets;
  std::vector<DefinedName> names;
  style::StyleTable styles;
  core::date::DateSystem date_system = core::date::DateSystem::D1900;
  CalcSettings calc;

  static Workbook create() {
    Workbook w;
    w.sheets.push_back(std::make_shared<sheet::Sheet>(sheet::Sheet::create("Sheet1")));
    return w;
  }
  sheet::Sheet* sheet_mut(std::size_t i) {
    if (i >= sheets.size()) return nullptr;
    if (sheets[i].use_count() > 1) sheets[i] = std::make_shared<sheet::Sheet>(*sheets[i]);
    return sheets[i].get();
  }
  std::optional<std::size_t> sheet_index(std::string_view n) const {
    for (std::size_t i = 0; i < sheets.size(); ++i)
      if (ascii_ieq(sheets[i]->name, n)) return i;
    return std::nullopt;
  }
  const DefinedName* name(std::string_view n, std::size_t sheet) const {
    for (const auto& d : names)
      if (d.scope && *d.scope == sheet && ascii_ieq(d.name, n)) return &d;
    for (const auto& d : names)
      if (!d.scope && ascii_ieq(d.name, n)) return &d;
    return nullptr;
  }
  std::optional<std::pair<std::size_t, std::size_t>> table(std::string_view n) const {
    for (std::size_t s = 0; s < sheets.size(); ++s)
      for (std::size_t t = 0; t < sheets[s]->tables.size(); ++t)
        if (ascii_ieq(sheets[s]->tables[t].name, n)) return std::pair{s, t};
    return std::nullopt;
  }
  static bool ascii_ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'a' && x <= 'z') x = char(x - 32);
      if (y >= 'a' && y <= 'z') y = char(y - 32);
      if (x != y) return false;
    }
    return true;
  }
};

}  // namespace model::workbook
#endif

namespace calc::wb {

using Workbook = model::workbook::Workbook;
using Sheet = model::sheet::Sheet;

inline std::size_t sheet_count(const Workbook& w) { return w.sheets.size(); }
inline const Sheet* sheet(const Workbook& w, std::size_t i) { return i < w.sheets.size() ? w.sheets[i].get() : nullptr; }
inline Sheet* sheet_mut(Workbook& w, std::size_t i) {
  return w.sheet_mut(i);
}
inline bool is1904(const Workbook& w) { return w.date_system == core::date::DateSystem::D1904; }
inline std::optional<std::size_t> sheet_index(const Workbook& w, std::string_view name) {
  auto r = w.sheet_index(name);
  if (!r) return std::nullopt;
  return static_cast<std::size_t>(*r);
}
inline std::string_view sheet_name(const Workbook& w, std::size_t i) { return w.sheets[i]->name; }

}  // namespace calc::wb
