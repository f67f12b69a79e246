// The data commands and reads through the session as an agent drives them: sorting
// a million records by two keys, filtering a million rows by value, reading 100,000 cells.
#include <benchmark/benchmark.h>

#include <random>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace {

using nlohmann::json;

// A header row over `rows` records of 5 columns: a region text (10 kinds), a number
// (repeats, so the second key decides), an id, a text and a number.
engine::Session records(std::uint32_t rows) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  const char* header[] = {"Region", "Qty", "Id", "Name", "Price"};
  for (std::uint32_t c = 0; c < 5; ++c) sheet->set_value({0, c}, core::value::Value(header[c]));
  // The fixed seed gives the same records on every call with the same row count, so runs stay
  // comparable.
  std::mt19937 gen(7);
  for (std::uint32_t r = 1; r <= rows; ++r) {
    sheet->set_value({r, 0}, core::value::Value("Region " + std::to_string(gen() % 10)));
    sheet->set_value({r, 1}, core::value::Value(double(gen() % 1000)));
    sheet->set_value({r, 2}, core::value::Value(double(r)));
    sheet->set_value({r, 3}, core::value::Value("Item " + std::to_string(gen() % 50'000)));
    sheet->set_value({r, 4}, core::value::Value(double(gen() % 100'000) / 100.0));
  }
  // The cells were written straight into the sheet, not through Session::run, so the calculation
  // is brought up to date here, as part of the setup.
  s.docs[0].calc.recalc_all(wb);
  return s;
}

// Sorting reorders the records in place, so each pass builds a new session with the clock stopped;
// otherwise the second pass would sort data already in order.
void BM_SortMillionByTwoKeys(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = records(rows);
    // The header takes row 1, so 1,000,000 records end at row 1,000,001.
    json params{{"range", "A1:E" + std::to_string(rows + 1)},
                {"header", true},
                {"keys", json::array({json{{"column", "A"}}, json{{"column", "B"}, {"order", "desc"}}})}};
    state.ResumeTiming();
    auto r = s.run("data.sort", params);
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    // Frees the sorted workbook while the clock is stopped. Left to the end of the loop body, the
    // destructor would run after ResumeTiming and be counted.
    s = engine::Session();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SortMillionByTwoKeys)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ValueFilterMillion(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  engine::Session s = records(rows);
  // Sets up the filter once, outside the timing; the loop then only changes its criteria. An error
  // reported here keeps the loop from running.
  if (!s.run("data.filter", json{{"range", "A1:E" + std::to_string(rows + 1)}})) state.SkipWithError("no filter");
  bool flip = false;
  for (auto _ : state) {
    // Alternates between two regions and one, about 20% and 10% of the rows, so each pass has to
    // change the result of the one before.
    flip = !flip;
    json values = flip ? json::array({"Region 3", "Region 7"}) : json::array({"Region 1"});
    auto r = s.run("data.filterBy", json{{"column", "A"}, {"values", values}});
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ValueFilterMillion)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SheetRead100k(benchmark::State& state) {
  // 20,000 records of 5 columns make the 100,000 cells counted below; the range starts at A2 to
  // leave out the header.
  engine::Session s = records(20'000);
  for (auto _ : state) {
    auto r = s.run("sheet.read", json{{"range", "A2:E20001"}});
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_SheetRead100k)->Unit(benchmark::kMillisecond);

}  // namespace
