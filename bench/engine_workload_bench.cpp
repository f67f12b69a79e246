// The chain A1 = 1, A{n} = A{n-1}+1 to row 100,000 edited through Session::run: a
// typed A1 makes every formula dirty, and the results are written back into the
// workbook that the undo history shares.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/band_pool.h"
#include "model/store.h"
#include "model/workbook.h"

namespace engine_workload_bench {

using core::value::Value;

// Resident memory of the process in MB.
double resident_mb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long pages = 0, resident = 0;
  const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return got == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

engine::Session chain_session() {
  auto wb = model::workbook::Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value({0, 0}, Value(1.0));
  for (std::uint32_t r = 1; r < 100'000; ++r)
    s->set_cell({r, 0}, model::cell::Cell(Value(), model::cell::Formula::create("=A" + std::to_string(r) + "+1")));
  engine::Session session;
  session.docs.push_back(engine::DocState::create(std::move(wb), std::nullopt, "Chain"));
  return session;
}

void BM_W2EditThroughSession(benchmark::State& state) {
  engine::Session session = chain_session();
  int i = 1;
  // With state.range(0) edits made first: 100 fill the undo history, so that every timed
  // edit also drops the oldest entry. One more edit warms what a long session has warm:
  // the calculation thread, and the bands the first dropped entry hands to the pool.
  for (std::int64_t k = 0; k <= state.range(0); ++k) session.run("cell.set", {{"cell", "A1"}, {"input", std::to_string(++i)}});
  auto copies = model::store::CellStore::band_copies();
  auto fresh = model::store::fresh_bands();
  long faults = minor_faults();
  for (auto _ : state) {
    auto r = session.run("cell.set", {{"cell", "A1"}, {"input", std::to_string(++i)}});
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.counters["band_copies_per_edit"] =
      double(model::store::CellStore::band_copies() - copies) / double(state.iterations());
  state.counters["fresh_bands_per_edit"] =
      double(model::store::fresh_bands() - fresh) / double(state.iterations());
  state.counters["page_faults_per_edit"] = double(minor_faults() - faults) / double(state.iterations());
  state.counters["A100000"] = session.docs[0].workbook->sheets[0]->value({99'999, 0}).as_number();
}
BENCHMARK(BM_W2EditThroughSession)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Resident memory after the first edit, after 100 (the undo history full), and after
// undoing all of them one by one and redoing them again; A100000 after each.
void BM_W2EditMemory(benchmark::State& state) {
  for (auto _ : state) {
    engine::Session session = chain_session();
    auto edit = [&](int v) { return session.run("cell.set", {{"cell", "A1"}, {"input", std::to_string(v)}}); };
    auto a100000 = [&] { return session.docs[0].workbook->sheets[0]->value({99'999, 0}).as_number(); };
    if (!edit(2)) state.SkipWithError("edit failed");
    const double first = resident_mb();
    for (int v = 3; v <= 101; ++v) edit(v);
    const double hundred = resident_mb();
    const double edited = a100000();
    for (int k = 0; k < 100; ++k) session.run("edit.undo", nlohmann::json::object());
    const double undone = resident_mb();
    const double undone_value = a100000();
    for (int k = 0; k < 100; ++k) session.run("edit.redo", nlohmann::json::object());
    state.counters["rss_after_1_MB"] = first;
    state.counters["rss_after_100_MB"] = hundred;
    state.counters["rss_100_over_1"] = hundred / first;
    state.counters["rss_after_undo_MB"] = undone;
    state.counters["rss_after_redo_MB"] = resident_mb();
    state.counters["A100000_edited"] = edited;
    state.counters["A100000_undone"] = undone_value;
    state.counters["A100000_redone"] = a100000();
  }
}
BENCHMARK(BM_W2EditMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace engine_workload_bench
