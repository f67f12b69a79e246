// The what-if commands through the session: a 100 x 100 two-variable data table over
// a 1,000-formula chain, goal seek running its 10,000 iterations, the advanced filter of
// a million rows by two criteria rows, and consolidation of 5,000,000 labelled cells.
#include <benchmark/benchmark.h>

#include <string>

#include "engine_session_setup.h"

namespace {

using nlohmann::json;
using core::value::Value;

using bench_engine::formula;
using bench_engine::run_fresh;
using bench_engine::session_with;

// Corner A1 reads the end of a chain ZZ1..ZZ1000 that starts from the inputs H1 and H2
// (placed at ZY1 and ZY2 to stay clear of the table).
void BM_DataTableTwoVariable100x100Chain1000(benchmark::State& state) {
  auto make = [] {
    return session_with([](model::workbook::Workbook& wb) {
      auto& s = *wb.sheet_mut(0);
      const std::uint32_t zy = 700, zz = 701;
      s.set_value({0, zy}, Value(1.0));
      s.set_value({1, zy}, Value(1.0));
      formula(s, {0, zz}, "ZY1*ZY2");
      for (std::uint32_t r = 1; r < 1000; ++r) formula(s, {r, zz}, "ZZ" + std::to_string(r) + "+1");
      formula(s, {0, 0}, "ZZ1000");
      for (std::uint32_t k = 1; k <= 100; ++k) {
        s.set_value({0, k}, Value(double(k)));
        s.set_value({k, 0}, Value(double(k) / 2));
      }
    });
  };
  run_fresh(state, "data.dataTable", make, {{"range", "A1:CW101"}, {"rowInput", "ZY1"}, {"columnInput", "ZY2"}});
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_DataTableTwoVariable100x100Chain1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A set cell that never shows a number: every step bisects, up to the 10,000 cap.
void BM_GoalSeekTenThousandIterations(benchmark::State& state) {
  auto make = [] {
    return session_with([](model::workbook::Workbook& wb) {
      wb.calc.max_iterations = 32'767;
      auto& s = *wb.sheet_mut(0);
      s.set_value({0, 1}, Value(5.0));
      formula(s, {1, 1}, "\"t\"&B1");
    });
  };
  run_fresh(state, "data.goalSeek", make, {{"set", "B2"}, {"to", 1}, {"changing", "B1"}});
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_GoalSeekTenThousandIterations)->Unit(benchmark::kMillisecond)->Iterations(3);

// Region, Amount and three more columns over a million rows; criteria: Amount > 900, or
// Region beginning with "east".
void BM_AdvancedFilterMillionRowsTwoCriteriaRows(benchmark::State& state) {
  const std::uint32_t rows = 1'000'000;
  auto make = [&] {
    return session_with([&](model::workbook::Workbook& wb) {
      auto& s = *wb.sheet_mut(0);
      const char* heads[] = {"Region", "Amount", "Item", "Qty", "Note"};
      const char* regions[] = {"East", "West", "North", "South", "eastern"};
      for (std::uint32_t c = 0; c < 5; ++c) s.set_value({0, c}, Value(heads[c]));
      for (std::uint32_t r = 1; r <= rows; ++r) {
        s.set_value({r, 0}, Value(regions[r % 5]));
        s.set_value({r, 1}, Value(double(r % 1000)));
        s.set_value({r, 2}, Value("Item " + std::to_string(r % 977)));
        s.set_value({r, 3}, Value(double(r % 13)));
        s.set_value({r, 4}, Value("n"));
      }
      s.set_value({0, 8}, Value("Amount"));
      s.set_value({0, 9}, Value("Region"));
      s.set_value({1, 8}, Value(">900"));
      s.set_value({2, 9}, Value("east"));
    });
  };
  run_fresh(state, "data.advancedFilter", make, {{"range", "A1:E1000001"}, {"criteria", "I1:J3"}});
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_AdvancedFilterMillionRowsTwoCriteriaRows)->Unit(benchmark::kMillisecond)->Iterations(2);

// Five sources of 200,000 rows x 5 columns (labels in the top row and left column, 1,000
// distinct row labels): 5,000,000 cells.
void BM_ConsolidateFiveMillionLabelledCells(benchmark::State& state) {
  const std::uint32_t rows = 200'000;
  auto make = [&] {
    return session_with([&](model::workbook::Workbook& wb) {
      auto& s = *wb.sheet_mut(0);
      for (std::uint32_t src = 0; src < 5; ++src) {
        const std::uint32_t c0 = src * 6;
        s.set_value({0, c0}, Value("Key"));
        for (std::uint32_t c = 1; c < 5; ++c) s.set_value({0, c0 + c}, Value("Col " + std::to_string(c)));
        for (std::uint32_t r = 1; r < rows; ++r) {
          s.set_value({r, c0}, Value("Label " + std::to_string((r * 7 + src) % 1000)));
          for (std::uint32_t c = 1; c < 5; ++c) s.set_value({r, c0 + c}, Value(double(r % 100 + c)));
        }
      }
    });
  };
  json sources = json::array();
  for (std::uint32_t src = 0; src < 5; ++src) {
    const std::uint32_t c0 = src * 6;
    sources.push_back(core::addr::RangeRef{{0, c0}, {rows - 1, c0 + 4}}.a1());
  }
  run_fresh(state, "data.consolidate", make,
            {{"sources", sources}, {"destination", "AG1"}, {"topRow", true}, {"leftColumn", true}});
  state.SetItemsProcessed(state.iterations() * 5'000'000);
}
BENCHMARK(BM_ConsolidateFiveMillionLabelledCells)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
