// The extra module through the session: a script of 100,000 cell edits replayed as one
// undo step, the state store over a 1 MB value, listing 10,000 scripts, a watch window
// of 1,000 cells and toggling 1,000,000 stored checkbox cells.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/extra.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace {

using nlohmann::json;

// Setup and timed steps share this helper. SkipWithError records the failure but does not leave
// the caller, so the code after a failed call still runs.
void run_or_skip(benchmark::State& state, engine::Session& s, std::string_view id, const json& params) {
  if (auto r = s.run(id, params); !r) state.SkipWithError(r.error().c_str());
}

void BM_RunScript100kCellSets(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  json steps = json::array();
  // The modulo keeps the edits inside A1:A1000, so each cell is written 100 times: step 0 and step
  // 1000 both go to A1, and step 99,999 puts 99999 in A1000.
  for (int i = 0; i < 100'000; ++i)
    steps.push_back(json{{"command", "cell.set"}, {"params", {{"cell", "A" + std::to_string(i % 1000 + 1)}, {"input", std::to_string(i)}}}});
  run_or_skip(state, s, "automate.newScript", {{"name", "s"}, {"commands", steps}});
  for (auto _ : state) {
    // The undo depth is read anew in each iteration, because earlier runs may have left steps of
    // their own. One run may add at most one step, and an unchanged depth passes too.
    const auto undo = s.docs[0].undo.size();
    run_or_skip(state, s, "automate.runScript", {{"name", "s"}});
    if (s.docs[0].undo.size() > undo + 1) state.SkipWithError("more than one undo step");
  }
}
// The fixed count keeps the library from calling the function again, setup included, while it
// searches for an iteration count.
BENCHMARK(BM_RunScript100kCellSets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StashGetSet1MB(benchmark::State& state) {
  auto wb = model::workbook::Workbook::create();
  json v = json::object();
  // About 80 bytes an entry: 13,000 entries make about 1 MB.
  for (int i = 0; i < 13'000; ++i) v["script " + std::to_string(i)] = json{{{"command", "cell.set"}, {"params", {{"input", "say \"hi\""}}}}};
  engine::cmd::extra::stash_set(wb, "_qv_scripts", v);
  for (auto _ : state) {
    json got = engine::cmd::extra::stash_get(wb, "_qv_scripts");
    // What was read is written back unchanged, so the value has the same size in every iteration.
    engine::cmd::extra::stash_set(wb, "_qv_scripts", got);
    benchmark::DoNotOptimize(wb.names.back().formula.size());
  }
}
BENCHMARK(BM_StashGetSet1MB)->Unit(benchmark::kMillisecond);

void BM_AllScripts10k(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  json store = json::object();
  for (int i = 0; i < 10'000; ++i) store["script " + std::to_string(i)] = json{{{"command", "view.arrangeAll"}}};
  // The scripts are stored directly in the workbook, without a command, so the timed loop holds
  // nothing but the listing.
  engine::cmd::extra::stash_set(s.docs[0].workbook_mut(), "_qv_scripts", store);
  for (auto _ : state) run_or_skip(state, s, "automate.allScripts", json::object());
}
BENCHMARK(BM_AllScripts10k)->Unit(benchmark::kMillisecond);

void BM_WatchWindow1000(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  json list = json::array();
  // The list names B1 to B1000, none of which is given a value here.
  for (int i = 0; i < 1'000; ++i) list.push_back("Sheet1!B" + std::to_string(i + 1));
  engine::cmd::extra::stash_set(s.docs[0].workbook_mut(), "_qv_watch", list);
  for (auto _ : state) run_or_skip(state, s, "formulas.watchWindow", json::object());
}
BENCHMARK(BM_WatchWindow1000)->Unit(benchmark::kMillisecond);

void BM_ToggleCheckbox1M(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  // 1,000,000 stored checkbox cells in A1:J100000, made by ten insertions of 100,000.
  for (int c = 0; c < 10; ++c) {
    // One letter is enough for ten columns: c = 9 gives "J" and the range J1:J100000. Past Z this
    // arithmetic would no longer give a column name.
    const std::string col(1, static_cast<char>('A' + c));
    run_or_skip(state, s, "insert.checkbox", {{"range", col + "1:" + col + "100000"}});
  }
  // The cells are not reset between iterations, so each toggle starts from the state the one
  // before it left.
  for (auto _ : state) run_or_skip(state, s, "cell.toggleCheckbox", {{"cell", "A1:J100000"}});
}
BENCHMARK(BM_ToggleCheckbox1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
