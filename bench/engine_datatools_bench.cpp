// The data tools through the session as an agent drives them: removing duplicates
// from a million rows by three keys, splitting a million cells into five fields, and
// subtotalling 100,000 rows in 1,000 groups.
#include <benchmark/benchmark.h>

#include <random>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace {

using nlohmann::json;
using core::value::Value;

// Calls fill once with the first sheet of a new workbook, then recalculates, because fill writes
// to the sheet directly and not through Session::run.
engine::Session session_with(auto&& fill) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  fill(*wb.sheet_mut(0));
  s.docs[0].calc.recalc_all(wb);
  return s;
}

// Times one command on fresh data in each pass. The commands change the sheet they work on, so
// make is called again every time, with the clock stopped; params is only read and serves all
// passes. The caller sets the item count afterwards.
template <class Make, class Params>
void run_fresh(benchmark::State& state, std::string_view id, Make&& make, Params&& params) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = make();
    state.ResumeTiming();
    auto r = s.run(id, params);
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    // Releases the workbook before the clock restarts, so that its destruction is not timed.
    s = engine::Session();
    state.ResumeTiming();
  }
}

// A header over `rows` rows of three key columns (a text, a number, a text) drawn so
// that about a third of the rows repeat an earlier one.
void BM_RemoveDuplicatesMillionThreeKeys(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  auto make = [&] {
    return session_with([&](model::sheet::Sheet& sheet) {
      sheet.set_value({0, 0}, Value("Region"));
      sheet.set_value({0, 1}, Value("Qty"));
      sheet.set_value({0, 2}, Value("Name"));
      std::mt19937 gen(11);
      for (std::uint32_t r = 1; r <= rows; ++r) {
        // All three keys come from k, and the name holds k itself, so two rows are duplicates
        // exactly when they drew the same k. For k = 123456 the row is "Region 56", 234, "Item
        // 123456". With 1,000,000 rows k stays below 666,666; rows must be at least 2, or the
        // modulus is zero.
        const std::uint32_t k = gen() % (rows * 2 / 3);
        sheet.set_value({r, 0}, Value("Region " + std::to_string(k % 100)));
        sheet.set_value({r, 1}, Value(double(k / 100 % 1000)));
        sheet.set_value({r, 2}, Value("Item " + std::to_string(k)));
      }
    });
  };
  const json params{{"range", "A1:C" + std::to_string(rows + 1)}, {"header", true}, {"columns", {"A", "B", "C"}}};
  run_fresh(state, "data.removeDuplicates", make, params);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RemoveDuplicatesMillionThreeKeys)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TextToColumnsMillionFiveFields(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  auto make = [&] {
    // There is no header, so the data starts in row 1 and the range below ends at rows itself. Row
    // index 1000 holds north,1000,Item 23,"a,b",12.5, which makes five fields only if the quoted
    // comma stays inside its field.
    return session_with([&](model::sheet::Sheet& sheet) {
      for (std::uint32_t r = 0; r < rows; ++r)
        sheet.set_value({r, 0}, Value("north," + std::to_string(r) + ",Item " + std::to_string(r % 977) + ",\"a,b\"," +
                                      std::to_string(r % 13) + ".5"));
    });
  };
  const json params{{"range", "A1:A" + std::to_string(rows)}, {"delimiters", {","}}};
  run_fresh(state, "data.textToColumns", make, params);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_TextToColumnsMillionFiveFields)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SubtotalHundredThousandRows(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t groups = 1'000;
  auto make = [&] {
    return session_with([&](model::sheet::Sheet& sheet) {
      sheet.set_value({0, 0}, Value("Key"));
      sheet.set_value({0, 1}, Value("Qty"));
      sheet.set_value({0, 2}, Value("Amount"));
      for (std::uint32_t r = 1; r <= rows; ++r) {
        // Integer division gives equal, adjacent groups: with 100,000 rows, r = 1 to 100 fall in
        // group 0, r = 101 starts group 1 and the last row is in group 999. The product is 32-bit,
        // so rows far above 4 million would overflow it.
        sheet.set_value({r, 0}, Value("Group " + std::to_string((r - 1) * groups / rows)));
        sheet.set_value({r, 1}, Value(double(r % 7)));
        sheet.set_value({r, 2}, Value(double(r % 1000) / 10.0));
      }
    });
  };
  // The inner list of two strings becomes a JSON array; it would become an object only if each of
  // its elements were itself a key and value pair.
  const json params{{"range", "A1:C" + std::to_string(rows + 1)}, {"groupBy", "A"}, {"columns", {"B", "C"}}};
  run_fresh(state, "data.subtotal", make, params);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SubtotalHundredThousandRows)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
