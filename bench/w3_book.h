// W3, the lookup workbook of the benchmarks: a sheet "Table" (id, category of 100 values,
// region of 7, value) and a sheet "Calc" whose rows each hold
// =VLOOKUP(key,Table!A:D,4,FALSE) and =SUMIFS(Table!D:D,Table!B:B,cat,Table!C:C,region).
// A few keys are missing from the table (#N/A). Also the peak-memory probes of the open
// benchmarks that use it.
#pragma once

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace bench_w3 {

// `placed`: each formula made at its own cell, as typed, filled or loaded ones are, so
// that the rows of a column share one relative tree; otherwise each row parses its own.
inline model::workbook::Workbook w3_book(std::uint32_t table_rows, std::uint32_t calc_rows, bool placed = true) {
  using core::addr::CellRef;
  using core::value::Value;
  auto wb = model::workbook::Workbook::create();
  wb.sheets.clear();
  wb.add_sheet(model::sheet::Sheet::create("Table"));
  wb.add_sheet(model::sheet::Sheet::create("Calc"));
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  auto& t = *wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < table_rows; ++r) {
    t.set_value(CellRef{r, 0}, Value(double(r + 1)));
    t.set_value(CellRef{r, 1}, Value("cat" + std::to_string(next() % 100)));
    t.set_value(CellRef{r, 2}, Value("region" + std::to_string(next() % 7)));
    t.set_value(CellRef{r, 3}, Value(double(next() % 100'000) / 100));
  }
  auto& c = *wb.sheet_mut(1);
  for (std::uint32_t r = 0; r < calc_rows; ++r) {
    c.set_value(CellRef{r, 0}, Value(double(next() % (table_rows + table_rows / 100) + 1)));
    c.set_value(CellRef{r, 1}, Value("CAT" + std::to_string(next() % 100)));
    c.set_value(CellRef{r, 2}, Value("region" + std::to_string(next() % 7)));
    const std::string row = std::to_string(r + 1);
    auto formula = [&](const std::string& text, std::uint32_t col) {
      return placed ? model::cell::Formula::create_at(text, CellRef{r, col}) : model::cell::Formula::create(text);
    };
    c.set_cell(CellRef{r, 3}, model::cell::Cell(Value(), formula("=VLOOKUP(A" + row + ",Table!A:D,4,FALSE)", 3)));
    c.set_cell(CellRef{r, 4},
               model::cell::Cell(Value(), formula("=SUMIFS(Table!D:D,Table!B:B,B" + row + ",Table!C:C,C" + row + ")", 4)));
  }
  return wb;
}

// A field of /proc/self/status in MiB (0 where it cannot be read).
inline double status_mib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

// Starts the process's peak resident size afresh from what it holds live: free memory
// is handed back first, so that an open reusing pages others freed counts them too.
inline void reset_peak_rss() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench_w3
